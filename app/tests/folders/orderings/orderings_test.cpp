// The orderings of the program's source and file lists: keys, directions and ties.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "device/order.h"
#include "dub/order.h"
#include "folders/order.h"
#include "obs/order.h"
#include "text/text.h"
#include "video_source/order.h"

namespace {

// The id is the entry's place in the input, counted from 1, so the sorted ids also show whether
// ties kept their order.
struct Named {
  std::string name;
  int id;
};

std::vector<int> ids(const std::vector<Named>& v) {
  std::vector<int> out;
  for (const auto& e : v) out.push_back(e.id);
  return out;
}

TEST(Orderings, ObsInputsCaptureFirstCaseSensitive) {
  std::vector<Named> inputs = {{"browser_source", 1}, {"dshow_input", 2}, {"Game Capture", 3},
                               {"window_capture", 4}, {"image_source", 5}, {"av_capture_input", 6}};
  obs::sort_inputs_capture_first(inputs, [](const Named& n) -> const std::string& { return n.name; });
  // Captures 2, 4 and 6 come first and both groups keep their input order. dshow_input counts as a
  // capture without having the word in its name; "Game Capture", with a capital C, does not.
  EXPECT_EQ(ids(inputs), (std::vector<int>{2, 4, 6, 1, 3, 5}));
}

TEST(Orderings, WindowsByLowerCasedName) {
  std::vector<Named> windows = {{"beta", 1}, {"Alpha", 2}, {"ÄRGER", 3}, {"alpha", 4}, {"", 5}, {"Zeta", 6}};
  app::sort_windows_by_name(windows, [](const Named& n) -> const std::string& { return n.name; });
  // "" < "alpha" (Alpha, alpha keep their order) < "beta" < "zeta" < "ärger" (bytes of U+00E4 after ASCII).
  EXPECT_EQ(ids(windows), (std::vector<int>{5, 2, 4, 1, 6, 3}));
  // The overload without an accessor sorts plain strings; the two spellings of DejaVu Sans tie and
  // stay as given.
  std::vector<std::string> fonts = {"DejaVu Sans", "cantarell", "Ubuntu", "dejavu sans"};
  app::sort_windows_by_name(fonts);
  EXPECT_EQ(fonts, (std::vector<std::string>{"cantarell", "DejaVu Sans", "dejavu sans", "Ubuntu"}));
  EXPECT_EQ(text::to_lower("İSTANBUL ΣΑΣ"), "i̇stanbul σας");  // full mapping: dotted capital I, final sigma
}

TEST(Orderings, RecordingsNewestNameFirst) {
  std::vector<Named> recs = {{"2024-03-05 10.00.00", 1}, {"2024-11-05 10.00.00", 2}, {"2024-03", 3},
                             {"2024-03-05 10.00.00", 4}};
  video_source::sort_by_name_desc(recs, [](const Named& n) -> const std::string& { return n.name; });
  // "2024-03" is a prefix of the longer names, hence smallest and last. Entries 1 and 4 tie and
  // keep their order, which reversing a stable ascending sort would swap.
  EXPECT_EQ(ids(recs), (std::vector<int>{2, 1, 4, 3}));
}

TEST(Orderings, PathsComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // sign of a compared to b
  };
  // Digits are compared as characters, so frame10 precedes frame2. "/f/a-b" follows "/f/a/b"
  // because component "a" is a prefix of "a-b", though '-' is below '/' in a plain string
  // comparison. Inner dots, doubled slashes and a trailing slash don't count, but a leading "./"
  // does.
  const Case cases[] = {
      {"/f/frame10.png", "/f/frame2.png", -1}, {"/f/B.png", "/f/a.png", -1},   {"/f/a.jpg", "/f/a.png", -1},
      {"/f/a.png", "/f/a_1.png", -1},          {"/f/a", "/f/a/b", -1},         {"/f//a", "/f/a", 0},
      {"/f/./a", "/f/a", 0},                   {"/f/a/", "/f/a", 0},           {"/z", "a", -1},
      {"./a", "a", -1},                        {"../a", "a", -1},              {"/f/a-b", "/f/a/b", 1},
  };
  for (const Case& c : cases) {
    const auto r = app::path_compare(c.a, c.b);
    // Reduces the result to its sign, as only that is compared.
    const int got = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
  }
  std::vector<std::filesystem::path> paths = {"/f/frame2.png", "/f/frame10.png", "/f/a.png", "/f/B.png"};
  app::sort_paths(paths);
  EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/f/B.png", "/f/a.png", "/f/frame10.png", "/f/frame2.png"}));
  std::vector<std::filesystem::path> one = {"/x"};
  app::sort_paths(one);
  EXPECT_EQ(one.size(), 1u);
}

TEST(Orderings, FramesByKeyThenPath) {
  struct Frame {
    std::filesystem::path path;
    std::uint64_t key;
  };
  std::vector<Frame> frames = {{"/v/c.png", 200}, {"/v/b.png", 100}, {"/v/a.png", 200}, {"/v/d.png", 0}};
  // Sorts a copy, so the path sort below still starts from the unsorted list.
  auto by_key = frames;
  video_source::sort_by_key_then_path(by_key, [](const Frame& f) { return f.key; },
                                      [](const Frame& f) -> const std::filesystem::path& { return f.path; });
  std::vector<std::string> got;
  for (const auto& f : by_key) got.push_back(f.path.filename().string());
  // Keys run 0, 100, 200, 200; a.png and c.png share 200, and the path puts a.png first although
  // it came later in the input.
  EXPECT_EQ(got, (std::vector<std::string>{"d.png", "b.png", "a.png", "c.png"}));
  video_source::sort_by_path(frames, [](const Frame& f) -> const std::filesystem::path& { return f.path; });
  got.clear();
  for (const auto& f : frames) got.push_back(f.path.filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
}

TEST(Orderings, DubbingEntriesBySignedTime) {
  std::vector<std::pair<std::int64_t, int>> entries = {{500, 1}, {-20, 2}, {500, 3}, {0, 4}};
  dub::sort_by_time(entries, [](const auto& e) { return e.first; });
  // -20 comes before 0; read as unsigned it would land last. The two entries at 500 keep their
  // input order.
  EXPECT_EQ(entries, (std::vector<std::pair<std::int64_t, int>>{{-20, 2}, {0, 4}, {500, 1}, {500, 3}}));
}

TEST(Orderings, FormatCandidatesBestScoreFirst) {
  std::vector<std::pair<std::int64_t, std::uint64_t>> c = {{10, 3}, {12, 5}, {10, 1}, {-1, 0}};
  device::sort_formats(c);
  // Score falls while the second value rises within a score: {10, 1} goes before {10, 3}.
  EXPECT_EQ(c, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{12, 5}, {10, 1}, {10, 3}, {-1, 0}}));
}

TEST(Orderings, FloatsWithNanSortWithoutFailure) {
  const double nan = std::nan(""), neg_nan = -std::nan("");
  // Plain < is no valid ordering for std::sort once NaN is present. The expected order is total:
  // negative NaN, -infinity, -1, -0.0, 0.0, 3, positive NaN.
  std::vector<double> v = {3.0, nan, -1.0, neg_nan, 0.0, -0.0, -INFINITY};
  app::sort_floats(v);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
  EXPECT_EQ(v[1], -INFINITY);
  EXPECT_EQ(v[2], -1.0);
  // -0.0 == 0.0 holds, so only the sign bit shows that the two zeros, given the other way round,
  // were swapped.
  EXPECT_TRUE(v[3] == 0.0 && std::signbit(v[3]));
  EXPECT_TRUE(v[4] == 0.0 && !std::signbit(v[4]));
  EXPECT_EQ(v[5], 3.0);
  EXPECT_TRUE(std::isnan(v[6]) && !std::signbit(v[6]));
  std::vector<double> empty;
  app::sort_floats(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
