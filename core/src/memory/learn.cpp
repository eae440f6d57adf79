/*
 * Puts new translations into the in-memory entries and the store file together, under keys made by
 * normalize_key. A new line gives way to a held one whose source ranks higher, while equal ranks
 * may replace each other. Reviewed lines go through two stages, a preparation that needs no memory
 * and a step that applies and appends the result. Shared sets are kept per language, and the set
 * of the memory's own language is also merged into the entries when sharing is on.
 */
#include "memory/learn.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "config/atomic.h"
#include "memory/keys.h"
#include "memory/similar.h"
#include "memory/store.h"
#include "text/text.h"

namespace memory {

namespace {

// Store lines that read as an entry whose en, as written or as its key, is one of `keys` are dropped; the store is
// rewritten (atomically) only when a line was dropped.
std::error_code drop_covered_store_lines(const TranslationMemory& m, const std::unordered_set<std::string_view>& keys) {
  if (m.store_path.empty()) return {};
  // A store that can't be read counts as having nothing to drop, so this is a success. The lines
  // are views into these bytes, which must therefore live until join_lines has copied them.
  const auto bytes = read_file(m.store_path);
  if (!bytes) return {};
  std::vector<std::string_view> lines = split_lines(*bytes);
  const std::size_t read = lines.size();
  std::erase_if(lines, [&](std::string_view line) {
    auto e = entry_from_line(line);
    // Both forms are tested because a store line may carry its en unnormalized, while the keys
    // given are normalized. Lines that don't parse as an entry are kept.
    return e && (keys.count(e->en) != 0 || keys.count(normalize_key(e->en)) != 0);
  });
  if (lines.size() == read) return {};
  std::string kept;
  kept.reserve(bytes->size());
  join_lines(lines, kept);
  return config::write_atomic(m.store_path, kept);
}

}  // namespace

// Icons and tagged runs are numbered separately, each from 1: an icon, the plain text "Hi " and a
// tagged "Bob" give "{1}Hi <c1>Bob</c1>".
std::string segments_template(const std::vector<Segment>& segments) {
  std::string out;
  unsigned icons = 0;
  unsigned runs = 0;
  for (const Segment& s : segments) {
    if (!s.tag) {
      out += s.text;
    } else if (s.is_icon()) {
      out.push_back('{');
      out += std::to_string(++icons);
      out.push_back('}');
    } else {
      const std::string n = std::to_string(++runs);
      out.append("<c").append(n).append(">").append(s.text).append("</c").append(n).append(">");
    }
  }
  return out;
}

std::error_code store_pack_lines(TranslationMemory& m, std::string_view text, const std::vector<Segment>& segments,
                                 std::string_view source) {
  std::string k = normalize_key(text);
  if (k.empty()) return {};
  // A tagged segment counts even when its text is empty, since an icon is content; untagged white
  // space alone doesn't.
  const bool anything =
      std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.tag || !text::trim(s.text).empty(); });
  if (!anything) return {};
  const std::uint8_t rank = engine_kind(source);
  const Entry* held = m.entries.find(k);
  // Strictly greater, so "openai" may replace "claude" (both 4), but neither replaces "reviewed"
  // (6).
  if (held && engine_kind(held->source) > rank) return {};
  // Sources below kTrustedRank also give way when a similar key is found; "phrasebook" and
  // "reviewed" skip this search.
  if (rank < kTrustedRank && find_similar_id(m, k, true) != kNoKey) return {};

  Entry e{k, segments_template(segments), std::string(source), std::nullopt, {}};
  held = m.entries.find(k);
  // An unchanged translation from the same source returns here, so repeating a call doesn't append
  // the same line again.
  if (held && held->ar == e.ar && held->source == e.source) return {};

  std::error_code err;
  if (m.store_path.empty()) {
    err = std::make_error_code(std::errc::invalid_argument);
  } else {
    std::string line;
    write_entry_line(line, e);
    line.push_back('\n');
    err = append_lines(m.store_path, line);
  }
  // Runs even after a failed append or without a store path: the error then means the entry is in
  // memory but not on disk. The line is written out above because e is moved from here.
  add_entry(m, std::move(k), std::move(e));
  return err;
}

std::error_code save_store(TranslationMemory& m, std::string_view language, std::vector<Entry> lines) {
  for (Entry& e : lines) {
    e.en = normalize_key(e.en);
    for (Alt& a : e.alt) {
      for (std::string& after : a.after) after = normalize_key(after);
    }
  }
  std::error_code err;
  // For another language, or with sharing off, the normalized lines are just filed under m.shared.
  if (language == m.language && m.shared_translations) {
    m.script.clear();
    m.line_positions.clear();
    for (const Entry& e : lines) {
      if (!e.n) continue;
      m.script[*e.n] = e.en;
      // A key that occurs at several positions collects them all: the same en at 3 and 9 gives {3,
      // 9}.
      m.line_positions[e.en].push_back(*e.n);
    }

    // These are views into the en strings of lines, so lines must stay unchanged until the store
    // has been filtered.
    std::unordered_set<std::string_view> keys;
    for (const Entry& e : lines) keys.insert(e.en);
    std::vector<std::string> withdrawn;
    if (const auto prev = m.shared.find(std::string(language)); prev != m.shared.end()) {
      for (const Entry& w : prev->second) {
        if (keys.count(w.en) != 0) continue;
        const Entry* held = m.entries.find(w.en);
        // An entry from the earlier set is withdrawn only while it is still what the memory holds;
        // one since replaced by another text or source stays.
        if (held && held->ar == w.ar && held->source == w.source) withdrawn.push_back(w.en);
      }
    }
    // Removal waits until the walk is over, so the memory isn't changed while held points into it.
    for (const std::string& key : withdrawn) remove_key(m, key);

    for (const Entry& u : lines) {
      const Entry* held = m.entries.find(u.en);
      if (held && engine_kind(held->source) > engine_kind(u.source)) continue;
      add_entry(m, u.en, u);
    }
    err = drop_covered_store_lines(m, keys);
  }
  // Done whatever err says, so a failed store rewrite still leaves the new set in place.
  m.shared[std::string(language)] = std::move(lines);
  return err;
}

ReviewedLines prepare_reviewed_lines(std::string_view language, std::vector<Entry> lines) {
  ReviewedLines out;
  out.language = std::string(language);
  out.ends.reserve(lines.size());
  for (Entry& e : lines) {
    e.en = normalize_key(e.en);
    // Skipped before anything is pushed, which keeps lines and ends parallel. With lines of 40 and
    // 30 bytes, newlines included, ends is {40, 70} and the second line is bytes [40, 70).
    if (e.en.empty()) continue;
    for (Alt& a : e.alt) {
      for (std::string& after : a.after) after = normalize_key(after);
    }
    write_entry_line(out.text, e);
    out.text.push_back('\n');
    out.ends.push_back(out.text.size());
    out.lines.push_back(std::move(e));
  }
  return out;
}

std::error_code keep_reviewed_lines(TranslationMemory& m, ReviewedLines prepared) {
  const std::string_view language = prepared.language;
  // Checked first because the code becomes part of a file name below.
  if (!valid_language_code(language)) return std::make_error_code(std::errc::invalid_argument);
  const bool own = language == m.language;
  const std::filesystem::path path =
      own ? m.store_path
          : (m.folder.empty() ? std::filesystem::path() : m.folder / ("memory-" + std::string(language) + ".dat"));
  // The store text of the lines kept: the prepared text itself while no line is left out.
  std::string kept;
  bool left_out = false;
  for (std::size_t i = 0; i < prepared.lines.size(); ++i) {
    Entry& e = prepared.lines[i];
    // Lines for another language are appended to that language's file without a comparison, and m
    // stays unchanged.
    if (own) {
      const Entry* held = m.entries.find(e.en);
      const bool skip =
          held && (engine_kind(held->source) > engine_kind(e.source) || (held->ar == e.ar && held->source == e.source));
      if (skip && !left_out) {
        left_out = true;
        // The first skipped line copies everything before it; later kept lines are added one by
        // one. With ends {40, 70, 100} and the second line skipped, kept gets bytes 0-40, then
        // 70-100.
        kept.assign(prepared.text, 0, i == 0 ? 0 : prepared.ends[i - 1]);
      }
      if (skip) continue;
    }
    if (left_out) {
      const std::size_t begin = i == 0 ? 0 : prepared.ends[i - 1];
      kept.append(prepared.text, begin, prepared.ends[i] - begin);
    }
    if (own) {
      // Copied first, because e is moved from in the same call.
      std::string key = e.en;
      add_entry(m, std::move(key), std::move(e));
    }
  }
  const std::string_view data = left_out ? std::string_view(kept) : std::string_view(prepared.text);
  if (data.empty()) return {};
  // By now the own language's entries are already in memory, so this error concerns just the file.
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  return append_lines(path, data);
}

std::error_code keep_reviewed_lines(TranslationMemory& m, std::string_view language, std::vector<Entry> lines) {
  return keep_reviewed_lines(m, prepare_reviewed_lines(language, std::move(lines)));
}

std::error_code restore_shared(TranslationMemory& m, std::map<std::string, std::vector<Entry>> previous) {
  std::optional<std::vector<Entry>> own;
  if (const auto it = previous.find(m.language); it != previous.end()) {
    own = std::move(it->second);
    previous.erase(it);
  }
  // The own set has been taken out of the map, so save_store finds no earlier set for it and
  // withdraws nothing; it then files the set again.
  m.shared = std::move(previous);
  if (!own) return {};
  return save_store(m, m.language, std::move(*own));
}

}  // namespace memory
