/*
 * Learns which line follows which during play and uses the game script to guess what comes next.
 * note_recent records under each line the latest lines seen after it, and predict_next looks those
 * up in the script and weighs the lines that come after them there. recent_line then uses the
 * prediction to settle a doubtful reading. Wrong predictions are counted per line, and two in a
 * row empty its list of followers.
 */
#include "memory/succession.h"

#include <algorithm>
#include <chrono>

#include "memory/keys.h"
#include "memory/orderings.h"
#include "memory/similar.h"
#include "text/text.h"

namespace memory {

namespace {

constexpr std::size_t kSeenLimit = 4096;

// Whole seconds from `then` to `now` (0 when `then` is later).
long long whole_seconds(Instant then, Instant now) {
  // Guards against a clock that moved back; a time in the future counts as just now.
  if (now <= then) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

// A miss after a line with followers: the second in a row empties the list.
void count_miss(Followers& f) {
  if (++f.misses >= 2) {
    f.lines.clear();
    f.misses = 0;
  }
}

// Short lines such as "yes" occur in many places and say little about where in the script the game
// is.
bool names_conversation(std::string_view t) { return split_spaces(t).size() >= 3 || text::char_count(t) >= 12; }

// Puts (line, weight) into the list, a line already there keeping the larger weight.
void weigh(Prediction& out, std::string_view line, double weight) {
  // Takes the larger weight, not the sum, so a line reached by several routes does not gain from
  // their number.
  const auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == line; });
  if (it == out.end()) {
    out.emplace_back(std::string(line), weight);
  } else if (weight > it->second) {
    it->second = weight;
  }
}

}  // namespace

bool note_recent(TranslationMemory& m, std::string_view previous, std::string_view line) {
  const Instant now = m.now();
  // Old sightings are cleared only when the map has grown past the limit, which spares most calls
  // the full scan. Lines seen within the last 60 seconds stay, so the map can remain above the
  // limit.
  if (m.seen.size() > kSeenLimit) {
    std::erase_if(m.seen, [&](const auto& kv) { return whole_seconds(kv.second, now) >= 60; });
  }
  if (const auto it = m.seen.find(line); it != m.seen.end()) {
    it->second = now;
  } else {
    m.seen.emplace(std::string(line), now);
  }
  if (previous.empty()) return false;

  if (const auto it = m.followers.find(previous); it != m.followers.end()) {
    const auto& lines = it->second.lines;
    if (std::any_of(lines.begin(), lines.end(), [&](const auto& p) { return p.first == line; })) return true;
  }
  // Asked before the new line is added, so that the line cannot influence the prediction it is
  // tested against.
  const Prediction prediction = predict_next(m, previous);
  const bool expected =
      std::any_of(prediction.begin(), prediction.end(), [&](const auto& p) { return p.first == line; });

  auto it = m.followers.find(previous);
  if (it == m.followers.end()) it = m.followers.emplace(std::string(previous), Followers{}).first;
  Followers& f = it->second;
  if (expected) {
    f.misses = 0;
  } else if (!f.lines.empty()) {
    count_miss(f);
  } else if (f.misses > 1) {
    f.misses = 0;
  }
  std::erase_if(f.lines, [&](const auto& p) { return p.first == line; });
  f.lines.emplace_back(std::string(line), now);
  // New lines go to the back, so the front one is the oldest. predict_next relies on this order
  // when it walks from the back.
  if (f.lines.size() > 2) f.lines.erase(f.lines.begin());
  return expected;
}

// Records a miss for `previous`; its followers are emptied only when this is the second miss in a
// row, and a line without followers is left alone.
void remove_entry(TranslationMemory& m, std::string_view previous) {
  const auto it = m.followers.find(previous);
  if (it != m.followers.end() && !it->second.lines.empty()) count_miss(it->second);
}

Prediction predict_next(const TranslationMemory& m, std::string_view line) {
  Prediction out;
  const auto it = m.followers.find(line);
  if (it == m.followers.end() || m.line_positions.empty()) return out;
  const Instant now = m.now();
  const auto& lines = it->second.lines;
  double factor = 1.0;
  // The newest follower counts in full and the older one half. The factor drops even when the
  // newest is skipped, so the older one never gets full weight.
  for (auto f = lines.rbegin(); f != lines.rend(); ++f, factor = 0.5) {
    const auto& [t, at] = *f;
    if (whole_seconds(at, now) > 19) continue;
    const auto pos = m.line_positions.find(std::string_view(t));
    // A line found at more than 20 places in the script is too common to show the current
    // position.
    if (pos == m.line_positions.end() || pos->second.size() > 20 || !names_conversation(t)) continue;
    const auto& positions = pos->second;
    const double share = 1.0 / static_cast<double>(positions.size());
    Prediction from_t;
    for (std::uint64_t x : positions) {
      double weight = 1.0;
      for (auto s = m.script.upper_bound(x); s != m.script.end() && weight >= 0.25; ++s, weight /= 2) {
        weigh(from_t, s->second, weight * share);
      }
    }
    for (const auto& [next, weight] : from_t) weigh(out, next, weight * factor);
  }
  return out;
}

std::optional<std::string> recent_line(const TranslationMemory& m, std::string_view previous, std::string_view line) {
  const Prediction prediction = predict_next(m, previous);
  if (prediction.empty()) return std::nullopt;
  std::string k = normalize_key(line);
  if (k.empty()) return std::nullopt;
  // A reading that is itself a held key is never exchanged for a similar one: it is confirmed if
  // predicted, otherwise there is no answer.
  if (m.entries.find(k)) {
    const bool predicted =
        std::any_of(prediction.begin(), prediction.end(), [&](const auto& p) { return p.first == k; });
    if (predicted) return k;
    return std::nullopt;
  }
  const std::vector<std::string> variants = line_variants(m, k);
  std::vector<std::pair<double, const std::string*>> scored;
  for (const auto& [candidate, weight] : prediction) {
    const auto [comparable, score] = match_score(k, candidate, variants);
    // The pointers refer to strings inside `prediction`, which must stay unchanged until the
    // winner is copied out.
    if (comparable) scored.emplace_back(score, &candidate);
  }
  if (scored.empty()) return std::nullopt;
  sort_by_score_desc(scored);
  const double best = scored[0].first;
  const double second = scored.size() > 1 ? scored[1].first : 0.0;
  // The lead also settles cut-off readings: one that begins two predicted lines scores 1 for both,
  // the lead is 0, and nothing is returned.
  if (best >= 0.75 && best - second >= 0.08) return *scored[0].second;
  return std::nullopt;
}

}  // namespace memory
