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

std::string form_decode(std::string_view s) { return text::form_decode(s); }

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
