/*
 * Prepares a read line for translation and packs the outcome for display. job_from_line builds
 * segments from the marked text or from the pieces, then hands them to tag_phrases, which splits
 * untagged segments around coloured phrases. Icons must be cut out first, because their tag is
 * what keeps phrases from matching inside them. make_line_event joins those segments with a
 * separately made display text, the result and a wall-clock time. The functions keep no state
 * between calls.
 */
#include "engine/jobs.h"

#include <chrono>

#include "text/text.h"

namespace engine {

namespace {

constexpr std::string_view kOpen = "\u27E6";
constexpr std::string_view kClose = "\u27E7";
constexpr std::string_view kPadGlyph = "\U0001F3AE";

// The icon number of a mark's inner text: an optional "+" and at least one decimal digit, without overflow.
std::optional<std::size_t> icon_number(std::string_view inner) {
  if (!inner.empty() && inner.front() == '+') inner.remove_prefix(1);
  if (inner.empty()) return std::nullopt;
  std::size_t n = 0;
  for (char c : inner) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t d = static_cast<std::size_t>(c - '0');
    // Tested before multiplying: n * 10 + d fits exactly when n is at most (SIZE_MAX - d) / 10. A
    // wrapped number could otherwise land in range and pick a wrong icon.
    if (n > (SIZE_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so a cut is allowed before any other byte or at
// the end of the text.
bool on_boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// Where the phrase stands in the segment's text: exact first, else case-blind on character boundaries.
std::optional<std::size_t> find_phrase(std::string_view text, std::string_view phrase) {
  if (const std::size_t p = text.find(phrase); p != std::string_view::npos) return p;
  const std::string lower_text = text::to_lower(text);
  const std::size_t p = lower_text.find(text::to_lower(phrase));
  // The match was made in lowered copies, but the offset and length are applied to the original,
  // so both are checked against its size. Testing p first keeps the subtraction from wrapping.
  if (p == std::string::npos || p > text.size() || phrase.size() > text.size() - p) return std::nullopt;
  if (!on_boundary(text, p) || !on_boundary(text, p + phrase.size())) return std::nullopt;
  return p;
}

}  // namespace

// With one icon named "a", "Press ⟦1⟧ or ⟦7⟧" gives "Press ", an empty segment tagged "icon:a",
// and " or " followed by the pad glyph, since 7 is out of range.
std::vector<memory::Segment> icon_segments(std::string_view text, const std::vector<std::string>& icons) {
  std::vector<memory::Segment> out;
  std::string pending;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    pending.append(text.substr(pos, open - pos));
    const std::string_view inner = text.substr(open + kOpen.size(), close - open - kOpen.size());
    const std::optional<std::size_t> n = icon_number(inner);
    if (n && *n >= 1 && *n <= icons.size()) {
      // Text gathered so far must go out before the icon to keep the reading order; the exchange
      // leaves the buffer empty for what follows.
      if (!pending.empty()) out.push_back({std::exchange(pending, {}), std::nullopt});
      out.push_back({"", "icon:" + icons[*n - 1]});
    } else {
      pending.append(kPadGlyph);
    }
    pos = close + kClose.size();
  }
  // After a break on an unclosed mark, pos still stands before that mark, so the tail carries both
  // it and the text ahead of it.
  pending.append(text.substr(std::min(pos, text.size())));
  if (!pending.empty()) out.push_back({std::move(pending), std::nullopt});
  return out;
}

// The phrase "car" in "Take the car now" leaves "Take the ", tagged "car" and " now". Later
// phrases can match only in the untagged ends, so the order of the phrases matters when they
// overlap.
std::vector<memory::Segment> tag_phrases(std::vector<memory::Segment> segments,
                                         const std::vector<SpeakerLabel>& phrases) {
  for (const SpeakerLabel& phrase : phrases) {
    const std::string_view wanted = text::trim(phrase.text);
    if (wanted.empty()) continue;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (segments[i].tag) continue;
      const std::string_view seg = segments[i].text;
      const std::optional<std::size_t> p = find_phrase(seg, wanted);
      if (!p) continue;
      std::vector<memory::Segment> parts;
      if (*p > 0) parts.push_back({std::string(seg.substr(0, *p)), std::nullopt});
      parts.push_back({std::string(seg.substr(*p, wanted.size())), phrase.colour});
      if (*p + wanted.size() < seg.size()) parts.push_back({std::string(seg.substr(*p + wanted.size())), std::nullopt});
      // seg is a view into this segment's text, so the parts had to be copied out before the erase
      // ends its life.
      segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
      segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
      break;
    }
  }
  return segments;
}

std::vector<memory::Segment> job_from_line(const TranslateJob& job) {
  std::vector<memory::Segment> segments;
  // A lone piece is ignored in favour of the job's whole text, the only path on which icon marks
  // are resolved.
  if (job.pieces.size() < 2) {
    segments = icon_segments(job.text, job.icons);
  } else {
    for (std::size_t i = 0; i < job.pieces.size(); ++i) {
      if (i > 0) segments.push_back({"\n", std::nullopt});
      segments.push_back({job.pieces[i].first, std::nullopt});
    }
  }
  return tag_phrases(std::move(segments), job.phrases);
}

std::vector<std::string> split_layout_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view w : text::split_whitespace(text)) {
    // The number inside is not checked here, unlike in icon_segments, and a mark with punctuation
    // attached, such as "⟦1⟧,", stays as written.
    const bool mark = w.size() >= kOpen.size() + kClose.size() && w.starts_with(kOpen) && w.ends_with(kClose);
    words.emplace_back(mark ? kPadGlyph : w);
  }
  return words;
}

std::string layout_text(std::string_view text) {
  std::string out;
  for (const std::string& w : split_layout_words(text)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::uint64_t unix_ms_at(const Clocks& clocks, Instant t) {
  using std::chrono::milliseconds;
  const auto wall = clocks.wall().time_since_epoch();
  const auto since_epoch = wall.count() < 0 ? decltype(wall){} : wall;
  const auto elapsed = clocks.steady() - t;
  // Compared before subtracting, so the difference is never negative and the unsigned cast cannot
  // wrap. With the wall clock at 10000 ms and t 250 ms ago, the result is 9750.
  if (elapsed > since_epoch) return 0;
  const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) -
                  std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  return static_cast<std::uint64_t>(std::chrono::floor<milliseconds>(at).count());
}

LineEvent make_line_event(const Clocks& clocks, const TranslateJob& job, std::vector<memory::Segment> en_segments,
                          base::Result<std::vector<memory::Segment>> translation, bool cached, std::string stats) {
  LineEvent e;
  e.text_box = job.text_box;
  e.game_box = job.game_box;
  e.area = job.area;
  e.en = layout_text(job.text);
  e.en_segments = std::move(en_segments);
  e.stats = std::move(stats);
  e.line_h = job.line_h;
  e.at = unix_ms_at(clocks, job.read_at);
  if (translation.ok()) {
    e.segments = std::move(translation).value();
    e.cached = cached;
  } else {
    e.error = translation.error().text();
    e.cached = false;
  }
  return e;
}

}  // namespace engine
