// Random memory lines, paired-TV lists, sync states and text-size tables survive writing and reading back.
#include <gtest/gtest.h>

#include <random>

#include "content_sync/state.h"
#include "engine/text_sizes.h"
#include "memory/entry.h"
#include "tv/records.h"

namespace {

// Fills records with random data, writes them to text, reads them back and demands equality.
// Memory lines and TV lists must also give the same text when written again. The seeds are fixed,
// so a failure repeats with the same standard library, and each assertion stops its test at the
// first mismatch.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string text() {
    static const char* pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\r", "\t", "\x01", "\x7f", "é", "ب", "\u200c",
                                   "😀", "/", "{", "[", "0"};
    std::string s;
    // Joins 0 to 7 pieces, so empty texts occur and map keys may repeat.
    for (int n = pick(8); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  }
  std::uint64_t u64() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  double size() { return std::uniform_real_distribution<double>(0.0001, 0.5)(rng_); }

 private:
  std::mt19937 rng_;
};

TEST(FilesRoundTrip, MemoryLines) {
  Gen g(1);
  for (int i = 0; i < 2000; ++i) {
    memory::Entry e{g.text(), g.text(), g.text(), std::nullopt, {}};
    if (g.pick(2)) e.n = g.u64();
    for (int k = g.pick(3); k > 0; --k) {
      memory::Alt a{g.text(), {}};
      for (int m = g.pick(3); m > 0; --m) a.after.push_back(g.text());
      e.alt.push_back(a);
    }
    const std::string line = memory::entry_to_line(e);
    // A raw newline inside an entry would split it in two in a file of lines.
    ASSERT_EQ(line.find('\n'), std::string::npos);
    auto back = memory::entry_from_line(line);
    ASSERT_TRUE(back) << line << ": " << back.error().text();
    ASSERT_EQ(*back, e);
    ASSERT_EQ(memory::entry_to_line(*back), line);
  }
}

TEST(FilesRoundTrip, TvListsStatesAndSizes) {
  Gen g(2);
  for (int i = 0; i < 500; ++i) {
    std::vector<tv::PairedTv> tvs;
    // The prefix keeps the third field from being empty, while the first two may be.
    for (int k = g.pick(4); k > 0; --k) tvs.push_back({g.text(), g.text(), "t" + g.text(), g.pick(2) == 1});
    const std::string text = tv::list_to_text(tvs);
    ASSERT_EQ(tv::parse_list(text), tvs) << text;
    ASSERT_EQ(tv::list_to_text(tv::parse_list(text)), text);

    content_sync::State s;
    for (int k = g.pick(4); k > 0; --k) s.versions[g.text()] = g.text();
    auto state = content_sync::state_from_text(content_sync::state_to_text(s));
    ASSERT_TRUE(state);
    ASSERT_EQ(*state, s);

    engine::SizeLock l;
    for (int k = g.pick(4); k > 0; --k) l.locked[g.text()] = g.size();
    if (g.pick(2)) l.res = engine::PictureSize{static_cast<std::uint32_t>(g.u64()), static_cast<std::uint32_t>(g.u64())};
    auto lock = engine::size_lock_from_text(engine::size_lock_to_text(l));
    ASSERT_TRUE(lock);
    // Sizes are compared exactly, so the text must carry enough digits to restore each double.
    ASSERT_EQ(*lock, l);
  }
}

}  // namespace
