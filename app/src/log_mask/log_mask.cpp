/*
 * Prepares log text for sending by shortening it, masking key-like values and repairing its
 * encoding. The three public functions share no state. log_tail is meant to run before redact_log:
 * it drops a partly cut first line when a line feed follows, so the masking rules judge whole
 * lines. redact_log hands each line to mask_line, which first asks is_sensitive how strict to be
 * and then copies the line in one pass, holding back a possible key until its length is known.
 */
#include "log_mask/log_mask.h"

#include <array>

#include "text/utf8.h"

namespace tesmir {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_key_char(char c) { return is_alnum(c) || c == '+' || c == '/' || c == '='; }

bool is_sensitive(std::string_view line) {
  if (line.find_first_of("=:") == std::string_view::npos) return false;
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 7> kWords = {"regist", "morning", "rp-key", "account",
                                                             "token",  "nonce",   "auth"};
  for (std::string_view w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

void mask_line(std::string_view line, std::string& out) {
  const bool sensitive = is_sensitive(line);
  // With "token=deadbeef" the line is sensitive. The run opens at the "e" of "token", the first
  // hexadecimal digit, and reaches the end with 11 characters, so the result is "tok***".
  const std::size_t masked_from = sensitive ? 8 : 16;
  std::size_t run = std::string_view::npos;  // where the open run began
  auto close = [&](std::size_t end) {
    if (run == std::string_view::npos) return;
    const std::string_view r = line.substr(run, end - run);
    out += r.size() >= masked_from ? std::string_view("***") : r;
    run = std::string_view::npos;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (run != std::string_view::npos) {
      if (is_hex(c) || (sensitive && is_key_char(c))) continue;
      // The character that ends a run is not hexadecimal, so it cannot open the next one and is
      // written as it stands.
      close(i);
      out += c;
    } else if (is_hex(c)) {
      run = i;
    } else {
      out += c;
    }
  }
  // A run that reaches the end of the line is still held back; without this call it would be lost.
  close(line.size());
  out += '\n';
}

}  // namespace

std::string log_tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = text.size() - limit;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  std::string_view kept = text.substr(cut);
  // For "ab\ncd\nef" and a limit of 4 the cut leaves "d\nef", and the result is "ef".
  if (const auto nl = kept.find('\n'); nl != std::string_view::npos) kept.remove_prefix(nl + 1);
  return std::string(kept);
}

std::string redact_log(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 1);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      mask_line(text, out);  // the last piece keeps a carriage return at its end
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    mask_line(line, out);
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const std::size_t bad = text::first_invalid_utf8(s);
    out.append(s.substr(0, bad));
    if (bad == s.size()) break;
    out += "\xEF\xBF\xBD";
    const auto ch = text::decode_utf8(s, bad);
    // Stepping at least one byte keeps the loop moving when the decoder reports a length of 0.
    s.remove_prefix(bad + (ch.len > 0 ? ch.len : 1));
  }
  return out;
}

}  // namespace tesmir
