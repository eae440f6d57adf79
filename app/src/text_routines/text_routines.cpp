#include "text_routines/text_routines.h"

#include "text/text.h"

namespace app {

std::string segments_text(const std::vector<memory::Segment>& segments) {
  std::string out;
  for (const memory::Segment& s : segments) {
    if (!s.tag) {
      out += s.text;
    } else if (s.is_icon()) {
      out += "\xF0\x9F\x8E\xAE";
    } else {
      out += '[';
      out += s.text;
      out += ']';
    }
  }
  return out;
}

void extend_id_set(std::set<std::uint32_t>& ids, const std::vector<ocr::OcrWord>& words) {
  for (const ocr::OcrWord& w : words) ids.insert(w.line);
}

}  // namespace app

namespace tesmir_map {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) text::append_utf8(out, text::next_char(bytes, pos));
  return out;
}

std::string percent_encode(std::string_view text, std::string_view kept) { return text::percent_encode(text, kept); }

std::unordered_map<std::string, std::string> query_to_map(std::optional<std::string_view> query) {
  std::unordered_map<std::string, std::string> out;
  if (!query) return out;
  std::string_view rest = *query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    std::string name = form_decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    out.insert_or_assign(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace tesmir_map
