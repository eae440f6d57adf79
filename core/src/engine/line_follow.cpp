#include "engine/line_follow.h"

#include <algorithm>
#include <optional>

#include "engine/alnum_key.h"
#include "engine/context.h"
#include "engine/covers.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace engine {

namespace {

using std::chrono::milliseconds;

constexpr auto kShrunkenWindow = milliseconds(500);

void send_gone(Engine& engine, const std::string& area, Instant at, std::uint64_t number) {
  (void)engine.covers.send(CoverJob{CoverJob::Gone{area, at, number}});  // an ended worker drops it
}

void remove_cover(Engine& engine, const std::string& area) {
  emit_cover(*engine.setup.sink, *engine.setup.shared, area, std::nullopt);
}

// The line without its spoken part: only when the spoken part is the line's byte tail and starts on a character
// boundary; none otherwise.
std::optional<std::string_view> speaker_part(std::string_view line, std::string_view spoken) {
  if (spoken.size() > line.size() || line.substr(line.size() - spoken.size()) != spoken) return std::nullopt;
  const std::size_t cut = line.size() - spoken.size();
  if (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) return std::nullopt;
  return line.substr(0, cut);
}

std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : text::split_whitespace(text)) {
    std::string k = alnum_key(w);
    if (!k.empty()) out.push_back(std::move(k));
  }
  return out;
}

// The reading lost words since the last one: the same speaker, and the spoken words a shorter run (at least half)
// of the last spoken words in their order.
bool lost_words(const SpeakerSeam& speakers, std::string_view text, std::string_view last) {
  const auto a = speakers.line_text_only(text);
  const auto b = speakers.line_text_only(last);
  if (!a || !b) return false;
  const auto pa = speaker_part(text, *a), pb = speaker_part(last, *b);
  if (!pa || !pb) return false;
  const std::string key = alnum_key(*pa);
  if (key.empty() || key != alnum_key(*pb)) return false;
  const auto wa = word_keys(*a), wb = word_keys(*b);
  if (wa.empty() || wa.size() >= wb.size() || 2 * wa.size() < wb.size()) return false;
  std::size_t from = 0;
  for (const std::string& w : wa) {
    const auto it = std::find(wb.begin() + std::ptrdiff_t(from), wb.end(), w);
    if (it == wb.end()) return false;
    from = std::size_t(it - wb.begin()) + 1;
  }
  return true;
}

}  // namespace

bool same_line(std::string_view text_a, const std::vector<std::string>& lines_a, std::string_view text_b,
               const std::vector<std::string>& lines_b) {
  if (lines_a.empty() || lines_b.empty()) return ocr::similar_text(text_a, text_b);
  if (lines_a.size() != lines_b.size()) return false;
  for (std::size_t i = 0; i < lines_a.size(); ++i)
    if (!ocr::similar_text(lines_a[i], lines_b[i])) return false;
  return true;
}

bool precheck_area_line(PassRun& run, AreaRead& read, AreaState& state) {
  Engine& engine = run.engine;
  const std::string& id = read.area.id;
  const Instant now = read.now;

  if (read.text.empty()) {
    const bool waited = state.last_seen && now - *state.last_seen > read.wait;
    if (!state.sent_text.empty()) {
      if (!waited) return false;
      send_gone(engine, id, *state.last_seen, state.line_id);
      state.sent_read_time.reset();
      state.sent_text.clear();
      state.last_text.clear();
      state.sent_lines.clear();
      state.last_lines.clear();
      state.first_seen.reset();
      state.line_id = 0;
      remove_cover(engine, id);
    } else if (!state.last_text.empty() && waited) {
      state.last_text.clear();
      state.last_lines.clear();
      state.first_seen.reset();
      remove_cover(engine, id);
    }
    return false;
  }

  const std::optional<Instant> previous_seen = std::exchange(state.last_seen, now);
  if (same_line(read.text, read.line_texts, state.sent_text, state.sent_lines)) {
    state.sent_seen = now;
  } else if (!read.stacked && state.line_id != 0 && !state.cleared && state.sent_seen &&
             now - *state.sent_seen > read.wait) {
    send_gone(engine, id, *state.sent_seen, state.line_id);
    state.cleared = true;
  }

  const SpeakerSeam& speakers = *engine.setup.context->seams.speakers;
  if (auto spoken = speakers.line_text_only(state.last_text); spoken && ocr::similar_text(*spoken, read.text)) {
    read.text = state.last_text;
    read.line_texts = state.last_lines;
  }
  const bool same_as_last = same_line(read.text, read.line_texts, state.last_text, state.last_lines);
  if (previous_seen && now - *previous_seen <= kShrunkenWindow && !same_as_last &&
      lost_words(speakers, read.text, state.last_text)) {
    read.text = state.last_text;
    read.line_texts = state.last_lines;
  }
  return true;
}

void follow_area_line(PassRun& run, AreaRead& read, AreaState& state) {
  if (!precheck_area_line(run, read, state)) return;
}

}  // namespace engine
