// The look-alike search against a plain reading of its rules (texts, maps and sorts, no ids, no kept shapes) on a
// generated memory, in both modes: the shortcuts of the real search change no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "helpers.h"
#include "memory/keys.h"
#include "memory/similar.h"
#include "text/text.h"

namespace {

using memory::Entry;

// Keeps empty pieces: "a  b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split_spaces(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = s.find(' ', start);
    out.push_back(s.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) return out;
    start = sp + 1;
  }
}

std::string no_spaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

double chars(const std::string& s) { return static_cast<double>(text::char_count(s)); }

// Expects a normalized key. A candidate of rank 5 or more that matches at all beats a
// better-scoring one of lower rank; in trusted mode lower ranks are never admitted.
std::optional<std::string> reference_find(const memory::TranslationMemory& m, const std::string& k, bool trusted) {
  // Dereferences the found entry unchecked, so it may only be asked about held keys: candidates
  // from the postings are held, and variants are looked up first.
  const auto rank_of = [&](const std::string& key) { return memory::engine_kind(m.entries.find(key)->source); };
  const auto variants = memory::line_variants(m, k);
  const double len = chars(k);
  double min_len = len;
  for (const auto& v : variants) min_len = std::min(min_len, chars(v));
  const auto ph = std::count(k.begin(), k.end(), '{');

  std::vector<std::string> words;
  for (const auto& w : split_spaces(k)) words.push_back(memory::fold_lookalikes(w));
  std::sort(words.begin(), words.end());
  // Duplicates go after folding, so two words that fold alike count a candidate once, not twice.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::vector<std::vector<std::string>> lists;
  for (const auto& w : words) {
    if (const auto* ids = m.entries.postings(w)) {
      std::vector<std::string> keys;
      for (auto id : *ids) keys.push_back(m.entries.entry(id).en);
      lists.push_back(keys);
    }
  }
  // Stable, because the order of equally long lists decides which candidate is counted first, and
  // that order breaks ties further down.
  std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  lists = memory::pick_short_candidates(lists, [](const std::vector<std::string>& l) { return l.size(); });

  std::vector<std::pair<std::string, std::uint64_t>> counts;  // in the order first counted
  std::map<std::string, std::size_t> at;
  for (const auto& list : lists) {
    for (const auto& c : list) {
      if (auto it = at.find(c); it != at.end()) {
        ++counts[it->second].second;
        continue;
      }
      // The window spans all variants: with a key of 20 characters and no shorter variant it
      // admits 15 to 25.
      if (chars(c) <= len * 1.15 + 2 && chars(c) >= min_len - 0.15 * min_len - 2 &&
          std::count(c.begin(), c.end(), '{') == ph && (!trusted || rank_of(c) >= 5)) {
        at[c] = counts.size();
        counts.emplace_back(c, 1);
      }
    }
  }
  for (std::size_t i = 1; i < variants.size(); ++i) {
    if (!m.entries.find(variants[i]) || (trusted && rank_of(variants[i]) < 5)) continue;
    if (auto it = at.find(variants[i]); it != at.end()) {
      // The largest count sorts a held variant to the front, so popular words cannot push it past
      // the cut. These variants skip the length and brace checks.
      counts[it->second].second = UINT64_MAX;
    } else {
      at[variants[i]] = counts.size();
      counts.emplace_back(variants[i], UINT64_MAX);
    }
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (counts.size() > 600) counts.resize(600);

  std::optional<std::string> best, best_trusted;
  double best_score = 0, trusted_score = 0;
  for (const auto& [c, n] : counts) {
    const std::string c0 = no_spaces(c);
    // Comes after the cut, so a candidate this short still uses up one of the 600 places.
    if (chars(c0) < 4) continue;
    double score = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const double v = chars(variants[i]);
      if (std::abs(chars(c) - v) > 0.15 * v + 2) continue;
      if (auto sim = memory::fuzzy_match(c0, no_spaces(variants[i]), v <= 11 ? 0.88 : 0.86)) {
        // Any match with the first variant outranks matches with the others: 0.86 there becomes
        // 1.86, above 0.99 elsewhere.
        score = std::max(score, *sim + (i == 0 ? 1.0 : 0.0));
      }
    }
    if (score == 0) continue;
    // Strictly greater, so on equal scores the earlier candidate in the count order stays.
    if (!best || score > best_score) best = c, best_score = score;
    if (rank_of(c) >= 5 && (!best_trusted || score > trusted_score)) best_trusted = c, trusted_score = score;
  }
  return best_trusted ? best_trusted : best;
}

TEST(MemorySimilarReference, SameAnswersAsThePlainRules) {
  // The fixed seed and plain remainders, rather than library distributions, build the same memory
  // on each run.
  std::mt19937 rng(4242);
  std::vector<std::string> vocab;
  const std::string letters = "aeioulnrstmdcb015";
  for (int i = 0; i < 400; ++i) {
    std::string w;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 6); k < n; ++k) w.push_back(letters[rng() % letters.size()]);
    vocab.push_back(w);
  }
  auto sentence = [&] {
    std::string s = rng() % 10 ? "the" : "";  // one word in most lines: a list too long to scan
    for (int k = 0, n = 2 + static_cast<int>(rng() % 6); k < n; ++k) {
      if (!s.empty()) s += ' ';
      // The smaller of two draws favours low indexes, so some words get long lists and others very
      // short ones.
      s += rng() % 9 == 0 ? "{1}" : vocab[std::min<std::size_t>(rng() % vocab.size(), rng() % vocab.size())];
    }
    return s;
  };
  static const char* sources[] = {"deepl", "reviewed", "openai", "phrasebook", "libre"};
  memory::TranslationMemory m;
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) {
    const std::string k = memory::normalize_key(sentence());
    memory::add_entry(m, k, Entry{k, "x", sources[rng() % 5], std::nullopt, {}});
    keys.push_back(k);
  }
  int answered = 0;
  for (int i = 0; i < 150; ++i) {
    std::string r = keys[rng() % keys.size()];
    switch (rng() % 4) {
      case 0: r[rng() % r.size()] = letters[rng() % letters.size()]; break;
      case 1: r = "jasn " + r; break;
      case 2: r += " " + vocab[rng() % vocab.size()]; break;
      default: r = sentence(); break;
    }
    const std::string k = memory::normalize_key(r);
    for (bool trusted : {false, true}) {
      // Without this, an answer kept from an earlier round could be returned and the search itself
      // would not run.
      m.similar_cache.clear();
      const auto got = memory::find_similar(m, k, trusted);
      ASSERT_EQ(got, reference_find(m, k, trusted)) << k << (trusted ? " (trusted)" : "");
      answered += got.has_value();
    }
  }
  // There are 300 answers in all, 150 keys in two modes. The bounds demand over 60 finds and at
  // least 11 refusals, so agreement cannot come from one outcome alone.
  EXPECT_GT(answered, 60);
  EXPECT_LT(answered, 290);
  memtest::expect_sound(m);
}

}  // namespace
