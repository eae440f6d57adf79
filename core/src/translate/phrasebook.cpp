/*
 * Answers a line of a game with a stored hand-made translation when the two read the same or
 * nearly so. install turns each template into its comparison form through normalize and swaps the
 * result in under the writer lock; match_line puts the line through the same function, so both
 * sides of a comparison follow the same rules. In a comparison form '{' comes from icons alone,
 * since ordinary words lose their braces, which is why counting '{' counts icons.
 */
#include "translate/phrasebook.h"

#include <algorithm>
#include <mutex>

#include "memory/segments.h"
#include "text/text.h"

namespace phrasebook {

namespace {

constexpr char32_t kOpen = 0x27E6;   // ⟦
constexpr char32_t kClose = 0x27E7;  // ⟧
constexpr std::string_view kOpenUtf8 = "\u27E6";
constexpr std::string_view kCloseUtf8 = "\u27E7";
constexpr double kMinScore = 0.9;

bool kept_outer(char32_t c) { return text::is_alnum(c) || c == kOpen || c == kClose; }

// The largest distance d with 1 - d / longer still at least the minimum score.
std::size_t max_distance(std::size_t longer) {
  const auto passes = [&](std::size_t d) {
    return 1.0 - static_cast<double>(d) / static_cast<double>(longer) >= kMinScore;
  };
  // Starts one above a tenth of the length and steps down until the score passes. For 25
  // characters, 3 gives 0.88 and fails, 2 gives 0.92 and passes; below 10 characters only 0 is
  // left, so a short line must match exactly.
  std::size_t d = longer / 10 + 1;
  while (d > 0 && !passes(d)) --d;
  return d;
}

// from must not be empty, or the search would stay in one place. Inserted text is not searched
// again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, i)) {
    out.append(s.substr(i, at - i));
    out.append(to);
    i = at + from.size();
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t icons = 0;
  for (std::string_view word : text::split_whitespace(text)) {
    // Remembered so that the separating space can be taken back when nothing of the word is kept:
    // "Press ⟦7⟧, -- RUN!" becomes "press {1} run".
    const std::size_t before = out.size();
    if (before != 0) out.push_back(' ');
    const std::string_view trimmed = text::trim_chars(word, [](char32_t c) { return !kept_outer(c); });
    if (trimmed.size() >= 3 && trimmed.starts_with(kOpenUtf8) && trimmed.ends_with(kCloseUtf8)) {
      out += '{' + std::to_string(++icons) + '}';
      continue;
    }
    const std::size_t start = out.size();
    std::string kept;
    for (std::size_t i = 0; i < word.size();) {
      const std::size_t at = i;
      const char32_t c = text::next_char(word, i);
      if (text::is_alnum(c) || c == '\'' || c == '+') kept.append(word.substr(at, i - at));
    }
    out += text::to_lower(kept);
    if (out.size() == start) out.resize(before);
  }
  return out;
}

void Phrasebook::install(std::string_view game, std::string_view lang, std::vector<Entry> entries) {
  // everything that can fail happens before the lock; the swap under it cannot fail
  Content next{std::string(game), std::string(lang), {}};
  next.entries.reserve(entries.size());
  for (Entry& e : entries) {
    std::string templ = replace_all(replace_all(e.first, "{", kOpenUtf8), "}", kCloseUtf8);
    const std::string form = normalize(templ);
    next.entries.push_back(Prepared{text::chars(form), static_cast<std::size_t>(std::count(form.begin(), form.end(), '{')),
                                    std::move(e.second)});
  }
  {
    base::WriterLock guard(lock_);
    // next now holds the old content and is destroyed after the guard, so freeing the old entries
    // keeps no reader waiting.
    std::swap(content_, next);
  }
}

std::optional<std::vector<memory::Segment>> Phrasebook::match_line(std::string_view game, std::string_view lang,
                                                                   std::string_view line,
                                                                   const std::vector<std::string>& icon_names) const {
  // Held until the return, because best points into the guarded entries.
  base::ReaderLock guard(lock_);
  if (game != content_.game || lang != content_.lang || content_.entries.empty()) return std::nullopt;
  const std::string normal = normalize(line);
  if (normal.empty()) return std::nullopt;
  const std::u32string l = text::chars(normal);
  const auto icons = static_cast<std::size_t>(std::count(normal.begin(), normal.end(), '{'));

  // the first exact match wins outright; among near matches the earliest of the highest score
  const Prepared* best = nullptr;
  double best_score = 0;
  for (const Prepared& e : content_.entries) {
    if (e.icons != icons) continue;
    if (e.form == l) {
      best = &e;
      break;
    }
    if (e.form.empty()) continue;
    const std::size_t longer = std::max(e.form.size(), l.size());
    const std::size_t limit = max_distance(longer);
    const std::size_t d = text::levenshtein(e.form, l, limit);
    if (d > limit) continue;
    const double score = 1.0 - static_cast<double>(d) / static_cast<double>(longer);
    if (score >= kMinScore && (best == nullptr || score > best_score)) {
      best = &e;
      best_score = score;
    }
  }
  if (best == nullptr) return std::nullopt;
  // Brings both notations of a translation to "{n}" before the icons are filled in.
  const std::string translation =
      replace_all(replace_all(best->translation, kOpenUtf8, "{"), kCloseUtf8, "}");
  return memory::fill_template(translation, icon_names, {});
}

}  // namespace phrasebook
