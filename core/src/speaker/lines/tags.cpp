/*
 * Takes bracketed tags out of a line, remembering where each stood, and later puts them back as
 * grey segments around the translated text. split_bracket_tags fills the three lists that
 * label_segments reads, and the order leading, after-name, inline also numbers the caller's
 * replacement texts. For a labelled line prefix_speaker_label has to run first, because
 * label_segments with `after_label` takes the first two segments for the label and its space.
 */
#include "speaker/lines/tags.h"

#include <algorithm>

#include "ocr/speakers.h"
#include "speaker/marks.h"
#include "speaker/match.h"
#include "text/text.h"

namespace speaker {

namespace {

// Digits and other marks disqualify the brackets, so «[12]» or «[a/b]» remains part of the text.
// The length is counted in characters, not bytes.
bool tag_text(std::string_view inner) {
  const std::size_t n = text::char_count(inner);
  if (n < 1 || n > 40) return false;
  bool letter = false;
  for (std::size_t i = 0; i < inner.size();) {
    const char32_t c = text::next_char(inner, i);
    if (text::is_alphabetic(c)) {
      letter = true;
    } else if (c != U' ' && c != U'\'' && c != U'-' && c != U',') {
      return false;
    }
  }
  return letter;
}

std::string join_words(std::string_view s) {
  std::string out;
  for (std::string_view w : text::split_whitespace(s)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

memory::Segment plain(std::string text) { return {std::move(text), std::nullopt}; }

memory::Segment grey(std::string_view text) {
  return {"[" + std::string(text::trim(text)) + "]", "name:" + std::string(kTagColour)};
}

}  // namespace

std::optional<BracketTags> split_bracket_tags(std::string_view line) {
  BracketTags tags;
  bool found = false;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = line.find('[', pos);
    if (open == std::string_view::npos) {
      out.append(line.substr(pos));
      break;
    }
    const std::size_t close = line.find(']', open + 1);
    // An opening bracket that is never closed is ordinary text, and the remainder is copied
    // unchanged.
    if (close == std::string_view::npos) {
      out.append(line.substr(pos));
      break;
    }
    const std::string_view inner = text::trim(line.substr(open + 1, close - open - 1));
    if (tag_text(inner)) {
      found = true;
      out.append(line.substr(pos, open - pos));
      // The place is judged from the text kept so far, in which earlier tags are only spaces. In
      // «JASON: [sighs] [softly] Hey» both tags therefore still follow the name directly. `t` and
      // `words` point into `out`, so they must not be used once it grows.
      const std::string_view t = text::trim(out);
      const auto words = text::split_whitespace(t);
      if (words.empty()) {
        tags.leading.emplace_back(inner);
      } else if (ocr::label_word_count(words) == words.size()) {
        tags.after_name.emplace_back(inner);
      } else {
        tags.inline_tags.emplace_back(inner);
      }
      // Keeps the words on both sides of a tag apart: «wait[sighs]here» becomes «wait here».
      // join_words later reduces any surplus space.
      out.push_back(' ');
    } else {
      out.append(line.substr(pos, close + 1 - pos));
    }
    pos = close + 1;
  }
  if (!found) return std::nullopt;
  tags.text = join_words(out);
  return tags;
}

// Tags go first, since one at the front would hide the name or language behind it. The result is
// copied because `t` may point into the local `tags`.
std::string strip_tags(std::string_view line) {
  const auto tags = split_bracket_tags(line);
  const std::string_view t = tags ? std::string_view(tags->text) : line;
  if (auto spoken = line_text_only(t)) return std::string(*spoken);
  return std::string(t);
}

std::vector<memory::Segment> label_segments(const BracketTags& tags, const std::vector<std::string>& texts,
                                            bool after_label, std::vector<memory::Segment> segments) {
  // the text shown for the k-th tag of all, or the tag as read when the caller gave none
  const std::size_t nl = tags.leading.size();
  const std::size_t na = tags.after_name.size();
  // k runs through all three lists as if they were one. With two leading tags and one after-name
  // tag, k = 2 is after_name[0] and k = 3 is inline_tags[0].
  const auto shown = [&](std::size_t k) -> const std::string& {
    if (k < texts.size()) return texts[k];
    if (k < nl) return tags.leading[k];
    if (k < nl + na) return tags.after_name[k - nl];
    return tags.inline_tags[k - nl - na];
  };

  std::vector<memory::Segment> out;
  for (std::size_t k = 0; k < nl; ++k) {
    out.push_back(grey(shown(k)));
    out.push_back(plain(" "));
  }
  std::size_t used = 0;  // given segments placed already
  if (after_label && na > 0) {
    // The minimum covers a caller that passes fewer than two segments. When `after_label` is false
    // nothing is placed here, and the after-name tags come before all given segments.
    used = std::min<std::size_t>(2, segments.size());
    for (std::size_t i = 0; i < used; ++i) out.push_back(std::move(segments[i]));
  }
  for (std::size_t k = nl; k < nl + na; ++k) {
    out.push_back(grey(shown(k)));
    out.push_back(plain(" "));
  }
  for (std::size_t i = used; i < segments.size(); ++i) out.push_back(std::move(segments[i]));
  // More texts than tags is allowed: the extra ones are shown at the end like inline tags, and
  // `shown` finds them in `texts` before it reaches the lists.
  const std::size_t all = std::max(texts.size(), nl + na + tags.inline_tags.size());
  for (std::size_t k = nl + na; k < all; ++k) {
    out.push_back(plain(" "));
    out.push_back(grey(shown(k)));
  }
  while (!out.empty() && !out.back().tag && text::trim(out.back().text).empty()) out.pop_back();
  return out;
}

std::vector<memory::Segment> prefix_speaker_label(std::string_view name, std::string_view colour,
                                                  std::vector<memory::Segment> segments) {
  std::vector<memory::Segment> out;
  out.reserve(segments.size() + 2);
  out.push_back({std::string(name) + ":", "name:" + std::string(colour)});
  out.push_back(plain(" "));
  for (auto& s : segments) out.push_back(std::move(s));
  return out;
}

std::vector<memory::Segment> prefix_name_segment(std::string_view name, std::vector<memory::Segment> segments) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return segments;
  std::vector<memory::Segment> out;
  out.reserve(segments.size() + 1);
  out.push_back(plain(std::string(trimmed) + " "));
  for (auto& s : segments) out.push_back(std::move(s));
  return out;
}

// The prefix is compared with the label after its marks are normalised, and the text returned
// after it comes from that normalised copy. A label without the prefix is returned as given, not
// normalised.
std::optional<SpeakerLabel> strip_label_prefix(std::string_view prefix, const SpeakerLabel& label) {
  const std::string u = dash_marks(label.text);
  if (std::string_view(u).starts_with(prefix)) {
    const std::string_view rest = text::trim(std::string_view(u).substr(prefix.size()));
    if (rest.empty()) return std::nullopt;
    return SpeakerLabel{std::string(rest), label.colour};
  }
  if (label.text.empty()) return std::nullopt;
  return label;
}

}  // namespace speaker
