// The system OCR end to end on rendered fixtures: cut, prepare, recognise with the real engine, and the words back
// in the pixels of the cut. Also its creation, errors and concurrent use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "english_engine/english_engine.h"
#include "fixtures.h"
#include "ocr/lines.h"
#include "ocr/prepare.h"
#include "ocr_system/windows_ocr.h"
#include "tesseract_ocr/engine.h"

namespace {

using text_render::InkBox;

const ocr::Recognizer& system_ocr() { return *ocr_fixture::english_engines().recognizer; }

// For each drawn word (boxes in the cut's pixels), the recognised word that overlaps it most, and that overlap.
struct Match {
  // Null when nothing read overlaps the drawn word. It points into the vector given to match,
  // which must outlive the result.
  const ocr::OcrWord* word = nullptr;
  double iou = 0.0;
};

// The result has one entry per drawn word, in the same order. A read word is not used up by a
// match, so two drawn words that were read as one can both point to it.
std::vector<Match> match(const std::vector<InkBox>& drawn, const std::vector<ocr::OcrWord>& read) {
  std::vector<Match> out;
  for (const auto& d : drawn) {
    Match best;
    for (const auto& w : read) {
      const double v = text_render::iou(d, int(w.x), int(w.y), int(w.w), int(w.h));
      // The strict comparison keeps the first of equal overlaps and leaves a word with no overlap
      // unmatched.
      if (v > best.iou) best = {&w, v};
    }
    out.push_back(best);
  }
  return out;
}

// Checks every drawn word against what was read: box overlap of at least 0.6, most texts equal, and one line index
// per drawn line, rising from the top line down.
void expect_layout(const std::vector<InkBox>& drawn, const std::vector<int>& drawn_lines,
                   const std::vector<ocr::OcrWord>& read) {
  const auto m = match(drawn, read);
  std::size_t same_text = 0;
  std::map<int, std::set<std::uint32_t>> line_indices;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    // A failed ASSERT returns from this helper only, and the calling test goes on. It stops here
    // because the lines below follow the pointer.
    ASSERT_NE(m[i].word, nullptr) << "nothing read over \"" << drawn[i].text << "\"";
    EXPECT_GE(m[i].iou, 0.6) << drawn[i].text << " read as " << m[i].word->text;
    if (m[i].word->text == drawn[i].text) ++same_text;
    line_indices[drawn_lines[i]].insert(m[i].word->line);
  }
  // Whole-number form of 80 %: of 7 words at least 6 must be equal, since 60 >= 56 but 50 is not.
  EXPECT_GE(same_text * 10, drawn.size() * 8) << "fewer than 80 % of the words read right";
  std::int64_t previous = -1;
  for (const auto& [line, indices] : line_indices) {
    EXPECT_EQ(indices.size(), 1u) << "drawn line " << line << " was split";
    // Strictly greater, so two drawn lines merged into one read line fail here as well as lines in
    // the wrong order. The map hands out the drawn lines from the top down.
    EXPECT_GT(static_cast<std::int64_t>(*indices.begin()), previous) << "line order";
    previous = *indices.begin();
  }
}

// Moves boxes from frame pixels into a cut's pixels by taking away the cut's top-left corner. It
// works on its own copy, so the fixture's boxes stay as they were.
std::vector<InkBox> shifted(std::vector<InkBox> boxes, int dx, int dy) {
  for (auto& b : boxes) {
    b.x -= dx;
    b.y -= dy;
  }
  return boxes;
}

// A recogniser that forwards to the system OCR and notes the size it was given.
class Watch : public ocr::Recognizer {
 public:
  // Mutable because the recognise calls are const. They hold the size of the latest call only and
  // have no lock, so a Watch belongs to one thread.
  mutable std::uint32_t w = 0, h = 0;
  ocr::WordsResult recognize(ocr::PictureBytes b, std::uint32_t width, std::uint32_t height) const override {
    w = width;
    h = height;
    return system_ocr().recognize(b, width, height);
  }
  // Passes on the real limit, so the preparation meets the same bound through Watch as with the
  // system OCR itself.
  std::uint32_t max_side() const override { return system_ocr().max_side(); }
  ocr::LinesResult recognize_lines(ocr::PictureBytes b, std::uint32_t width, std::uint32_t height) const override {
    w = width;
    h = height;
    return system_ocr().recognize_lines(b, width, height);
  }
  bool is_ready() const override { return true; }
};

TEST(SystemOcr, SubtitleAreaEndToEnd) {
  const auto f = ocr_fixture::subtitle_frame();
  const auto crop =
      ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, 0.8, 1.0, 0.185);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 1920u);
  // The cut starts at row 0.8 * 1080 = 864, the shift used below, and 0.185 * 1080 = 199.8 rows
  // come down to 199.
  EXPECT_EQ(crop->height, 199u);
  const auto read = ocr::recognize_words_prepared(system_ocr(), *crop, ocr::PrepMode::Brightest);
  ASSERT_TRUE(read.ok()) << read.error().message;
  expect_layout(shifted(f.words, 0, 864), f.lines, read.value());
}

TEST(SystemOcr, OtherModesReadTheSameArea) {
  const auto f = ocr_fixture::subtitle_frame();
  const auto crop =
      ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, 0.8, 1.0, 0.185);
  ASSERT_TRUE(crop);
  for (auto mode : {ocr::PrepMode::Contrast, ocr::PrepMode::Strokes}) {
    const auto read = ocr::recognize_words_prepared(system_ocr(), *crop, mode);
    ASSERT_TRUE(read.ok()) << read.error().message;
    expect_layout(shifted(f.words, 0, 864), f.lines, read.value());
  }
}

TEST(SystemOcr, WidePictureTakesTheHalvingPath) {
  text_render::Font font(text_render::dejavu("DejaVuSans-Bold.ttf"));
  text_render::Canvas canvas(5000, 180, {10, 10, 10});
  const auto drawn = font.draw(canvas, "Press the button to open the map", 900, 120, 84, {250, 250, 250});
  const auto pic = ocr_fixture::to_picture(std::move(canvas));
  Watch watch;
  const auto read = ocr::recognize_words_prepared(watch, pic, ocr::PrepMode::Brightest);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // 5000 pixels exceed the engine's limit of 2600 a side, and one halving brings them under it.
  EXPECT_EQ(watch.w, 2500u);
  EXPECT_EQ(watch.h, 90u);
  // The drawn boxes are in the full-size picture's pixels, so this also checks that the words are
  // scaled back up after the halving.
  expect_layout(drawn, std::vector<int>(drawn.size(), 0), read.value());
}

TEST(SystemOcr, LowPictureTakesTheDoublingPath) {
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(700, 40, {0, 0, 0});
  const auto drawn = font.draw(canvas, "Follow the car to the docks", 20, 28, 22, {255, 220, 90});
  const auto pic = ocr_fixture::to_picture(std::move(canvas));
  Watch watch;
  const auto read = ocr::recognize_words_prepared(watch, pic, ocr::PrepMode::Brightest);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // The 40-row picture reaches the engine at twice its size, yet the boxes below are compared in
  // the original 700 x 40 pixels.
  EXPECT_EQ(watch.w, 1400u);
  EXPECT_EQ(watch.h, 80u);
  expect_layout(drawn, std::vector<int>(drawn.size(), 0), read.value());
}

// A whole game screen, as a snapshot reads it: a title, a paragraph with a menu beside it on the same rows, and a
// hint in smaller letters. Every line is read, the paragraph's and the menu's apart, block by block in reading order.
TEST(SystemOcr, WholeScreenGivesEveryBlockOfText) {
  text_render::Font bold(text_render::dejavu("DejaVuSans-Bold.ttf"));
  text_render::Font plain(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(1920, 1080, {24, 28, 40});
  std::vector<InkBox> drawn;
  std::vector<int> lines;
  auto draw = [&](text_render::Font& font, const char* text, int x, int baseline, int px, text_render::Rgb colour) {
    // Each call starts a new drawn line, numbered one above the last, and each of its words gets
    // that number, so drawn and lines stay parallel.
    const int line = lines.empty() ? 0 : lines.back() + 1;
    for (auto& box : font.draw(canvas, text, x, baseline, px, colour)) {
      drawn.push_back(box);
      lines.push_back(line);
    }
  };
  // The order of these calls is the expected reading order, because expect_layout wants rising
  // line indices. The whole paragraph comes before the menu, although "Resume" at row 420 lies
  // between the paragraph's rows 400 and 448.
  draw(bold, "MISSION PAUSED", 700, 150, 56, {240, 200, 60});
  draw(bold, "Deliver the car to the garage", 200, 400, 36, {235, 235, 235});
  draw(bold, "before the timer runs out and", 200, 448, 36, {235, 235, 235});
  draw(bold, "keep the damage low.", 200, 496, 36, {235, 235, 235});
  draw(bold, "Resume", 1300, 420, 36, {250, 250, 250});
  draw(bold, "Options", 1300, 484, 36, {250, 250, 250});
  draw(plain, "Press Start to continue", 760, 1000, 26, {220, 220, 220});
  const auto pic = ocr_fixture::to_picture(std::move(canvas));
  const auto read = ocr::recognize_words_prepared(system_ocr(), pic, ocr::PrepMode::Brightest);
  ASSERT_TRUE(read.ok()) << read.error().message;
  expect_layout(drawn, lines, read.value());
}

TEST(SystemOcr, LinesOfTheSystemOcr) {
  const auto f = ocr_fixture::subtitle_frame({"Where have you been all this time?", "Waited for hours at the station."});
  const auto crop =
      ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, 0.8, 1.0, 0.185);
  ASSERT_TRUE(crop);
  const auto lines = ocr::recognize_lines_prepared(system_ocr(), *crop, ocr::PrepMode::Brightest);
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  // Stops the test before the two lines are indexed.
  ASSERT_EQ(lines.value().size(), 2u);
  const auto& top = lines.value()[0];
  EXPECT_EQ(top.text, "Where have you been all this time?");
  EXPECT_EQ(lines.value()[1].text, "Waited for hours at the station.");
  const auto& first = f.words.front();
  // The top line has seven words, so index 6 is its last, "time?".
  const auto& last = f.words[6];
  EXPECT_NEAR(top.x0, first.x, 3);
  // A line's start point lies at half its height, so half the first word's height is added after
  // the move into the cut's rows.
  EXPECT_NEAR(top.y0, first.y - 864 + first.h * 0.5, 4);
  EXPECT_NEAR(top.x1, last.x + last.w, 3);
  EXPECT_NEAR(top.height, 34, 4);
}

TEST(SystemOcr, ConcurrentReadsUseAnEngineEach) {
  const auto f = ocr_fixture::subtitle_frame();
  const auto crop =
      ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, 0.8, 1.0, 0.185);
  ASSERT_TRUE(crop);
  const auto reference = ocr::recognize_words_prepared(system_ocr(), *crop, ocr::PrepMode::Brightest);
  ASSERT_TRUE(reference.ok());
  constexpr int kThreads = 6;
  // One slot per read, made before the threads start. Thread t writes only slots t * 2 and t * 2 +
  // 1, so no lock is needed and nothing reallocates.
  std::vector<std::vector<ocr::OcrWord>> results(kThreads * 2);
  std::vector<std::string> errors(kThreads * 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it. The references stay
    // valid since the threads are joined inside this test.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2; ++k) {
        // Failures are stored rather than asserted here, and the main thread checks them after the
        // join.
        auto r = ocr::recognize_words_prepared(system_ocr(), *crop, ocr::PrepMode::Brightest);
        if (r.ok()) {
          results[t * 2 + k] = std::move(r).value();
        } else {
          errors[t * 2 + k] = r.error().message;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(results[i], reference.value()) << "read " << i;
  }
  // An unchecked cast that relies on the fixture's recogniser being a SystemOcr.
  auto& sys = static_cast<const windows_ocr::SystemOcr&>(system_ocr());
  EXPECT_GE(sys.engines().engines_made(), 1u);
  // At most one engine for each of the 6 threads and one more. The 12 threaded reads can stay
  // within 7 only if engines are used again.
  EXPECT_LE(sys.engines().engines_made(), static_cast<std::size_t>(kThreads + 1));
}

// Runs `fn` with standard error sent to a file, and returns what was written there.
template <class Fn>
std::string captured_stderr(Fn fn) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("qv-stderr-" + std::to_string(::getpid()));
  // Empties what was buffered earlier, which would otherwise land in the file.
  std::fflush(stderr);
  // Keeps the real standard error open under another number so that it can be put back.
  // Redirecting the descriptor itself also catches what C and C++ libraries print.
  const int saved = ::dup(2);
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  fn();
  // Must come before the descriptor is put back, or text still buffered would miss the file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return text;
}

TEST(SystemOcr, BlankPictureGivesNoWordsAndPrintsNothing) {
  ::unsetenv("QRV_DISK_DEBUG");
  system_ocr();  // loaded before the capture
  const auto f = ocr_fixture::subtitle_frame();
  const auto crop =
      ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, 0.8, 1.0, 0.185);
  ASSERT_TRUE(crop);
  ocr::RgbaPicture blank;
  blank.width = 640;
  blank.height = 120;
  blank.rgba.assign(640 * 120 * 4, 30);
  // Both starting values fail the checks below, so a read that returns an error cannot pass as a
  // blank or a full one.
  std::size_t blank_words = 99, text_words = 0;
  const auto err = captured_stderr([&] {
    auto r = ocr::recognize_words_prepared(system_ocr(), blank, ocr::PrepMode::Brightest);
    if (r.ok()) blank_words = r.value().size();
    auto t = ocr::recognize_words_prepared(system_ocr(), *crop, ocr::PrepMode::Brightest);
    if (t.ok()) text_words = t.value().size();
  });
  EXPECT_EQ(blank_words, 0u);
  // Shows that the silence also covers a read that really found text.
  EXPECT_GT(text_words, 10u);
  EXPECT_EQ(err, "");
}

TEST(SystemOcr, PictureSizeIsChecked) {
  // One byte short of the 4000 that 100 x 10 pixels need.
  const std::vector<std::uint8_t> bytes(100 * 10 * 4 - 1, 255);
  const auto& sys = static_cast<const windows_ocr::SystemOcr&>(system_ocr());
  const auto short_read = windows_ocr::recognize(sys, bytes, 100, 10);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().message, "bad picture size");
  // 65536 * 65536 is 2^32, which is 0 in 32 bits, so a wrapped size check would let this short
  // buffer through.
  const auto huge = windows_ocr::recognize(sys, bytes, 65536, 65536);  // the byte count would wrap in 32 bits
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "bad picture size");
  const auto short_lines = windows_ocr::recognize_lines(sys, bytes, 100, 10);
  ASSERT_FALSE(short_lines.ok());
  EXPECT_EQ(short_lines.error().message, "bad picture size");
  const auto empty = windows_ocr::recognize(sys, {}, 0, 0);  // no first pixel to read
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  // The byte count is right this time, so the size check passes and the refusal comes from the
  // width, with another message.
  const std::vector<std::uint8_t> big(40000ull * 4, 255);
  const auto too_wide = windows_ocr::recognize(sys, big, 40000, 1);
  ASSERT_FALSE(too_wide.ok());
  // Tests the beginning only, and the rest of the message is left open.
  EXPECT_EQ(too_wide.error().message.rfind("OCR failed: ", 0), 0u);
}

TEST(SystemOcr, BackEndAnswers) {
  const auto& sys = system_ocr();
  EXPECT_EQ(sys.max_side(), 2600u);
  EXPECT_TRUE(sys.is_ready());
  ocr::RgbaPicture pic;
  pic.width = 20;
  pic.height = 20;
  pic.rgba.assign(20 * 20 * 4, 200);
  // No value means that reading by regions is not offered, which differs from an empty list of
  // words. The free function below must pass that answer on.
  EXPECT_FALSE(sys.recognize_regions(pic.rgba, 20, 20, {{0, 0, 5, 5}}).has_value());
  EXPECT_FALSE(ocr::recognize_regions(sys, pic, {{0, 0, 5, 5}, {5, 5, 10, 10}}).has_value());
  EXPECT_TRUE(ocr_fixture::english_engines().primary_by_default);
  EXPECT_FALSE(ocr_fixture::english_engines().secondary);
}

TEST(SystemOcr, PairWithTheModelReaderBehind) {
  struct Stub : ocr::Recognizer {
    ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
      return std::vector<ocr::RecognizedWord>{};
    }
    // Differs from the system OCR's 2600, so the check below can tell which recogniser sits in the
    // secondary place.
    std::uint32_t max_side() const override { return 4096; }
    ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
      return std::vector<ocr::RecognizedLine>{};
    }
    bool is_ready() const override { return false; }
  };
  auto made = windows_ocr::new_english_engine(std::make_unique<Stub>());
  ASSERT_TRUE(made.ok());
  const auto& pair = made.value();
  EXPECT_TRUE(pair.primary_by_default);
  ASSERT_TRUE(pair.secondary);
  EXPECT_TRUE(pair.secondary->is_secondary);
  EXPECT_EQ(pair.secondary->recognizer->max_side(), 4096u);
  // Compares addresses: the pair itself has to come back, not a copy or its secondary.
  EXPECT_EQ(&ocr::pick_recognizer(pair), &pair);  // the model reader is not ready
}

TEST(SystemOcr, TheEngineFactoryMakesTheEnglishEngineAlone) {
  auto made = windows_ocr::engine_factory();
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE(made.value().recognizer);
  EXPECT_FALSE(made.value().secondary);
  EXPECT_EQ(made.value().recognizer->max_side(), 2600u);
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-tessdata-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    path_ = ::mkdtemp(tmpl.data());
  }
  // Runs on an early return from a failed ASSERT too, so the folder goes either way.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(SystemOcr, NoEnglishDataFailsWithTheInstallMessage) {
  TempDir empty;
  const auto none = windows_ocr::new_english_engine_in({empty.path()});
  ASSERT_FALSE(none.ok());
  // The wording is spelled out here once to pin it. The later checks use the constant.
  EXPECT_EQ(none.error().message,
            "Windows English OCR is not installed (Settings > Time & language > Language > English)");
  // The cause names the folder that was searched, which the message leaves out.
  EXPECT_NE(none.error().cause.find(empty.path().string()), std::string::npos);

  const auto no_dirs = windows_ocr::new_english_engine_in({});
  ASSERT_FALSE(no_dirs.ok());
  EXPECT_EQ(no_dirs.error().message, windows_ocr::kNotInstalled);

  // The data folder named by TESSDATA_PREFIX is the only one searched.
  const char* old = std::getenv("TESSDATA_PREFIX");
  // Copied at once, because the setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
  const auto env = windows_ocr::new_english_engine();
  // The variable is put back before the checks, since a failed ASSERT would leave the later tests
  // with the empty folder. One that was not set is removed, not set to an empty text.
  if (old) {
    ::setenv("TESSDATA_PREFIX", saved.c_str(), 1);
  } else {
    ::unsetenv("TESSDATA_PREFIX");
  }
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().message, windows_ocr::kNotInstalled);
}

TEST(SystemOcr, BrokenEnglishDataFailsWithTheInstallMessage) {
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // engine looks. The file has the right name, so finding it is not enough to succeed.
  std::ofstream(dir.path() / "eng.traineddata") << "not a language file";
  const auto broken = windows_ocr::new_english_engine_in({dir.path()});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, windows_ocr::kNotInstalled);
}

TEST(PlaceWord, TextAngle) {
  // At 0.2 degrees or less the box is taken as it is.
  const auto flat = windows_ocr::place_word("hi", 100.5f, 20.25f, 40.0f, 12.0f, 3, 0.15, 1000, 500);
  // Exact comparison works because 100.5 and 20.25 pass from float to double unchanged.
  EXPECT_EQ(flat, (ocr::RecognizedWord{"hi", 100.5, 20.25, 40.0, 12.0, 3}));
  // At -5 degrees the centre turns about the picture's centre and the size stays.
  const auto turned = windows_ocr::place_word("hi", 100.0f, 20.0f, 40.0f, 12.0f, 0, -5.0, 1000, 500);
  const double a = -5.0 * 0.017453292519943295;
  // The box's centre (120, 26) measured from the picture's centre (500, 250). Turned by -5 degrees
  // it lands at about (101.9, 60.0).
  const double dx = 120.0 - 500.0, dy = 26.0 - 250.0;
  // Adding half the width, and below half the height, gets the centre back from the returned
  // corner.
  EXPECT_NEAR(turned.x + 20.0, 500.0 + dx * std::cos(a) - dy * std::sin(a), 1e-9);
  EXPECT_NEAR(turned.y + 6.0, 250.0 + dx * std::sin(a) + dy * std::cos(a), 1e-9);
  EXPECT_EQ(turned.w, 40.0);
  EXPECT_EQ(turned.h, 12.0);
  // The turn keeps the distance from the picture's centre.
  EXPECT_NEAR(std::hypot(turned.x + 20.0 - 500.0, turned.y + 6.0 - 250.0), std::hypot(dx, dy), 1e-9);
}

}  // namespace
