// Learning text sizes: the lock at the fifth measurement, the move of a settled size, the restart from the file, the
// answer without learning, and the file kept beside it.

#include "engine/text_sizes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class Sizes : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("qv-text-sizes-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "text-sizes.json";
  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::map<std::string, double> saved() { return engine::parse_text_sizes(file).lock.locked; }
  void write(const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(Sizes, FileKeepsOnlyValidSizes) {
  write(R"({"locked":{"a":0.04,"b":0.7,"c":0}})");
  EXPECT_EQ(saved(), (std::map<std::string, double>{{"a", 0.04}}));
  write(R"({"res":[1920,1080]})");  // no "locked": malformed
  engine::TextSizes t = engine::parse_text_sizes(file);
  EXPECT_TRUE(t.lock.locked.empty());
  EXPECT_FALSE(t.lock.res);
  write(R"([{"a":0.04},[1920,1080]])");  // the record as a pair
  EXPECT_EQ(saved(), (std::map<std::string, double>{{"a", 0.04}}));
}

TEST_F(Sizes, LockAtTheFifthAndMoveAtTheEighth) {
  engine::TextSizes t = engine::parse_text_sizes(file);
  const double first[] = {0.040, 0.041, 0.039, 0.044, 0.042};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(engine::observe_text_size(t, "subtitles", first[i], 0.0), 0.040);
    EXPECT_FALSE(fs::exists(file));  // nothing is written while learning
  }
  EXPECT_EQ(engine::observe_text_size(t, "subtitles", first[4], 0.0), 0.040);  // median 0.041 within 12 %
  EXPECT_EQ(saved(), (std::map<std::string, double>{{"subtitles", 0.040}}));
  EXPECT_EQ(engine::observe_text_size(t, "subtitles", std::nullopt, 0.3), 0.040);

  for (int i = 1; i <= 7; ++i) EXPECT_EQ(engine::observe_text_size(t, "subtitles", 0.050, 0.0), 0.040) << i;
  EXPECT_EQ(engine::observe_text_size(t, "subtitles", 0.050, 0.0), 0.050);  // eight values 25 % above
  EXPECT_EQ(saved(), (std::map<std::string, double>{{"subtitles", 0.050}}));
  EXPECT_TRUE(t.runs.at("subtitles").window.empty());

  // A restart learns again from the saved size: 0.045 lies within 20 % of 0.050 and its median within 12 %.
  engine::TextSizes again = engine::parse_text_sizes(file);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine::observe_text_size(again, "subtitles", 0.045, 0.0), 0.050) << i;
  EXPECT_EQ(saved(), (std::map<std::string, double>{{"subtitles", 0.050}}));
}

TEST_F(Sizes, SettledSizeHoldsAgainstMixedOrFewDrifts) {
  engine::TextSizes t;
  engine::lock_text_size(t, "title", 0.040);  // no path: nothing saved
  EXPECT_EQ(t.lock.locked.at("title"), 0.040);
  // Nine values up and three down: the down side is more than a quarter of the up side.
  for (int i = 0; i < 3; ++i) engine::observe_text_size(t, "title", 0.030, 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(engine::observe_text_size(t, "title", 0.050, 0.0), 0.040);
  // The window keeps the last 15: the low values leave it as more high ones come.
  double last = 0.0;
  for (int i = 0; i < 3 && last != 0.050; ++i) last = engine::observe_text_size(t, "title", 0.050, 0.0);
  EXPECT_EQ(last, 0.050);
}

TEST_F(Sizes, LearningWithoutMeasurements) {
  engine::TextSizes t;
  t.lock.locked["help"] = 0.03;
  EXPECT_EQ(engine::observe_text_size(t, "help", std::nullopt, 0.2), 0.03);
  EXPECT_EQ(engine::observe_text_size(t, "new", 0.7, 0.6), 0.0);  // both out of range
  EXPECT_EQ(engine::observe_text_size(t, "other", std::nullopt, 0.02), 0.02);
  EXPECT_EQ(engine::observe_text_size(t, "other", std::nullopt, 0.4), 0.02);  // the fallback became current
  EXPECT_EQ(engine::observe_text_size(t, "other", 0.06, 0.0), 0.02);
}

TEST_F(Sizes, SizeForWithoutLearning) {
  engine::TextSizes t;
  t.lock.locked["subtitles"] = 0.035;
  struct Case {
    std::optional<double> measured;
    std::optional<double> want;
  } cases[] = {{0.030, 0.035}, {0.025, 0.025}, {std::nullopt, 0.035}, {0.9, 0.035}, {0.043, 0.043}};
  for (const auto& c : cases) EXPECT_EQ(engine::text_size_for(t, "subtitles", c.measured), c.want);
  EXPECT_EQ(engine::text_size_for(t, "help", 0.02), 0.02);
  EXPECT_EQ(engine::text_size_for(t, "help", std::nullopt), std::nullopt);
  t.runs["subtitles"].current = 0.05;
  EXPECT_EQ(engine::text_size_for(t, "subtitles", 0.02), 0.05);
  EXPECT_TRUE(t.runs.count("help") == 0);  // asking learns nothing
}

TEST_F(Sizes, BoundariesAsDoublesGiveThem) {
  // 12/10 - 1 and 8/10 - 1 fall just inside 0.2; 0.04/0.05 - 1 just outside.
  EXPECT_EQ(engine::size_values({13, 15, 11.9, 7, 12}, 10, 1), (std::vector<double>{13, 15}));
  EXPECT_EQ(engine::size_values({7, 9, 8}, 10, -1), (std::vector<double>{7}));
  EXPECT_EQ(engine::size_values({0.04}, 0.05, -1), (std::vector<double>{0.04}));
  EXPECT_EQ(engine::size_values({10, 10}, 10, 0), (std::vector<double>{}));
  EXPECT_EQ(engine::size_values({12.5}, 10, 0), (std::vector<double>{12.5}));  // 0 counts as up

  // The settling test: a median 12 % above (0.112 over 0.1, just under in double) keeps the first value; 12 % below
  // (0.088, just over) takes the median.
  for (auto [later, want] : {std::pair{0.112, 0.1}, std::pair{0.088, 0.088}}) {
    engine::TextSizes t;
    engine::observe_text_size(t, "k", 0.1, 0.0);
    double got = 0.0;
    for (int i = 0; i < 4; ++i) got = engine::observe_text_size(t, "k", later, 0.0);
    EXPECT_EQ(got, want) << later;
  }
}

TEST_F(Sizes, PictureSizeAndUnwritableFolder) {
  write(R"({"locked":{"subtitles":0.04},"res":[1920,1080]})");
  engine::TextSizes t = engine::parse_text_sizes(file);
  EXPECT_FALSE(engine::note_picture_size(t, 1922, 1080));
  EXPECT_EQ(t.lock.locked.size(), 1u);
  ASSERT_TRUE(engine::note_picture_size(t, 1280, 720));
  (void)engine::save_text_sizes(t);
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(engine::parse_text_sizes(file).lock.res, (engine::PictureSize{1280, 720}));

  // A folder that cannot be made: its parent is a file.
  engine::TextSizes blocked = t;
  blocked.path = file / "text-sizes.json";
  engine::lock_text_size(blocked, "help", 0.03);
  for (int i = 0; i < 5; ++i) engine::observe_text_size(blocked, "subtitles", 0.05, 0.0);
  EXPECT_EQ(blocked.lock.locked, (std::map<std::string, double>{{"help", 0.03}, {"subtitles", 0.05}}));
  EXPECT_TRUE(blocked.runs.at("subtitles").settled);
  EXPECT_TRUE(saved().empty());  // the file as it was
}

}  // namespace
