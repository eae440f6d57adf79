/*
 * Turns segment lists into text and JSON, and builds them back from a translated template.
 * fill_template walks the template once from left to right, reading numbers with parse_count and
 * adding plain pieces through push_plain, so segments come out in template order.
 * segments_key_text writes an icon by its name and line_text trims that result, while the two
 * texts in translate differ only in whether an icon leaves an emoji or nothing. No state is kept
 * between calls.
 */
#include "memory/segments.h"

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace memory {

namespace {

// A decimal count: one optional leading "+", then ASCII digits only; none for a lone sign, an empty text, any other
// character, or a value past 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since an unsigned value would wrap round silently. With v =
    // 1844674407370955161 a next digit of 5 still gives UINT64_MAX, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void push_plain(std::vector<Segment>& out, std::string_view s) { out.push_back(Segment{std::string(s), std::nullopt}); }

}  // namespace

std::string line_text(const std::vector<Segment>& segments) {
  const std::string s = memory::segments_key_text(segments);
  const std::string_view t = text::trim(s);
  if (t.size() == s.size()) return s;
  return std::string(t);
}

// With the icon name "A" and one span tagged "red", "Press {1} <c1>now</c1>" gives four segments:
// "Press ", an icon tagged "icon:A", " ", and "now" tagged "red".
std::vector<Segment> fill_template(std::string_view templ, const std::vector<std::string>& icon_names,
                                   const std::vector<Span>& spans) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t brace = templ.find('{', pos);
    const std::size_t run = templ.find("<c", pos);
    // npos is the largest size_t, so a mark that is not found loses to one that is, and mark is
    // npos only when both are missing.
    const std::size_t mark = brace < run ? brace : run;
    if (mark == std::string_view::npos) {
      if (pos < templ.size()) push_plain(out, templ.substr(pos));
      return out;
    }
    if (mark > pos) push_plain(out, templ.substr(pos, mark - pos));
    if (mark == brace) {
      const std::size_t close = templ.find('}', brace + 1);
      if (close == std::string_view::npos) {
        push_plain(out, templ.substr(brace));
        return out;
      }
      const auto n = parse_count(templ.substr(brace + 1, close - brace - 1));
      // Numbers count from 1 and the list from 0, hence the test for at least 1 before the
      // subtraction.
      if (n && *n >= 1 && *n <= icon_names.size()) out.push_back(Segment{"", "icon:" + icon_names[*n - 1]});
      pos = close + 1;
    } else {
      const std::size_t gt = templ.find('>', run + 2);
      if (gt == std::string_view::npos) {
        push_plain(out, templ.substr(run));
        return out;
      }
      const std::string_view number = templ.substr(run + 2, gt - run - 2);
      // The closing mark repeats the number exactly as written, so a run with another number
      // inside stays as raw text: "<c1>a<c2>b</c2></c1>" is one run with the text "a<c2>b</c2>".
      std::string closing = "</c";
      closing.append(number);
      closing.push_back('>');
      const std::size_t end = templ.find(closing, gt + 1);
      if (end == std::string_view::npos) {
        push_plain(out, templ.substr(run));
        return out;
      }
      Segment seg{std::string(templ.substr(gt + 1, end - gt - 1)), std::nullopt};
      const auto n = parse_count(number);
      // A number without a span leaves the tag absent, so the words survive as plain text; only an
      // icon, which has no words, is dropped for a bad number.
      if (n && *n >= 1 && *n <= spans.size()) seg.tag = spans[*n - 1].second;
      out.push_back(std::move(seg));
      pos = end + closing.size();
    }
  }
}

}  // namespace memory

namespace translate {

std::string segments_text(const std::vector<memory::Segment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (s.is_icon()) out += "\xF0\x9F\x8E\xAE";  // U+1F3AE
    else out += s.text;
  }
  return out;
}

std::string segments_plain_text(const std::vector<memory::Segment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (!s.is_icon()) out += s.text;
  }
  return out;
}

json::Value strings_json(const std::vector<std::string>& strings) {
  json::Array a;
  a.reserve(strings.size());
  for (const auto& s : strings) a.emplace_back(s);
  return json::Value(std::move(a));
}

}  // namespace translate

namespace live {

json::Value segments_json(const std::vector<memory::Segment>& segments) {
  json::Array a;
  a.reserve(segments.size());
  for (const auto& s : segments) {
    json::Array pair;
    pair.reserve(2);
    pair.emplace_back(s.text);
    // An absent tag becomes null, which keeps it apart from a tag that is an empty string.
    pair.push_back(s.tag ? json::Value(*s.tag) : json::Value());
    a.emplace_back(std::move(pair));
  }
  return json::Value(std::move(a));
}

}  // namespace live

namespace memory {

std::string segments_key_text(const std::vector<Segment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (s.is_icon()) {
      out.push_back('{');
      out.append(s.icon_name());
      out.push_back('}');
    } else {
      out += s.text;
    }
  }
  return out;
}

}  // namespace memory
