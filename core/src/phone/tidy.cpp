/*
 * Cleans recognised text token by token: tidy_rtl_line takes out stray symbols and fix_ok_word
 * mends a zero read for the O of "Ok".
 */
#include "phone/tidy.h"

#include <vector>

#include "ocr/text_tests.h"
#include "text/text.h"

namespace phone {

namespace {

// Leaves out 0x40, the "@": if it were trimmed away, it could never be the core that is_mark_token
// compares with.
bool is_punct_but_at(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_mark_token(std::string_view token) {
  const std::string_view core = text::trim_chars(token, is_punct_but_at);
  return core == "\u00A9" || core == "\u00AE" || core == "@";
}

}  // namespace

std::string tidy_rtl_line(std::string_view line, std::size_t index, std::size_t count, std::size_t item_bytes) {
  std::vector<std::string_view> tokens;
  // The loop ends at the token that no space follows. Two spaces in a row give an empty token,
  // which is kept here, so the join below restores both.
  for (std::size_t pos = 0;;) {
    const std::size_t sp = line.find(' ', pos);
    const std::string_view token = line.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
    if (!is_mark_token(token)) tokens.push_back(token);
    if (sp == std::string_view::npos) break;
    pos = sp + 1;
  }
  if (text::any_char(line, [](char32_t c) { return c >= 0x0600 && c <= 0x06FF; })) {
    const bool shorter = line.size() < item_bytes;
    if (index + 1 == count || shorter) {
      while (tokens.size() > 1 && ocr::is_symbol_token(tokens.back())) tokens.pop_back();
    }
    if (index == 0 || shorter) {
      // Tokens are counted first and erased in one go; the count stops while one token is left, so
      // that one stays.
      std::size_t drop = 0;
      while (tokens.size() - drop > 1 && ocr::is_symbol_token(tokens[drop])) ++drop;
      tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += ' ';
    out += tokens[i];
  }
  return out;
}

std::string fix_ok_word(std::string_view token) {
  std::string_view core = token;
  while (!core.empty() && (core.back() == ',' || core.back() == '.' || core.back() == '!' || core.back() == '?')) {
    core.remove_suffix(1);
  }
  if (core == "0k" || core == "0K" || core == "0kay") return "O" + std::string(token.substr(1));
  return std::string(token);
}

}  // namespace phone
