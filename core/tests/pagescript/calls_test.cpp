/*
 * Page scripts are loaded into a runtime and their page functions called on made-up frames, to pin
 * down how an answer from JavaScript becomes a C++ result. Most cases load the shared pages, pass
 * a JSON argument that a page echoes back, and check the value, layout or number that comes out.
 * Calls also leave state behind in the call context, such as the scaled copy of the frame and the
 * frame pointer, and some cases inspect it afterwards. Limits are set before a script is loaded,
 * and cases that need other limits replace those of the fixture first.
 */
#include "pagescript/calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/writer.h"
#include "ocr/engines.h"
#include "pagescript/host.h"
#include "pagescript/limits.h"
#include "screens/layout_json.h"
#include "support.h"
#include "support/deadline.h"

namespace pagescript {
namespace {

using testing_support::DebugLines;
using testing_support::frame;
using testing_support::load;

// Several pages simply return their argument, so one script can produce many kinds of answer. The
// functions a page leaves out matter too: "size" has no reread, and the page with a quote in its
// id has no present.
const char* kPages = R"(
  pages.add({ id: 'size', present(f) { return [f.w, f.h]; } });
  pages.add({ id: 'value', present(f, arg) { return arg; }, same(f, arg) { return arg.title_en === 'x' ? 'yes' : true; } });
  pages.add({ id: 'shape', read(f, arg) { return arg; }, reread(f, arg) { return { title_en: 'again ' + arg.unchanged.buttons }; } });
  pages.add({ id: 'menu', hold: { follow: 'menu', content: { x: 0, y: 0.1, w: 1, h: 0.83 }, buttons: { x: 0.45, y: 0.935, w: 0.535, h: 0.05 } },
              read(f, arg) { return arg; } });
  pages.add({ id: 'promise', present() { return Promise.resolve(1); }, read() { return { then() {} }; } });
  pages.add({ id: 'stuck', present(f, arg) { if (arg) for (;;) {} return 'free'; } });
  pages.add({ id: 'big', present() { return 'x'.repeat(2097152 - 2 + 1); }, same() { return 'x'.repeat(2097152 - 2).length; } });
  pages.add({ id: 'quote"d', read() { return { title_en: 'q' }; } });
)";

// The cases are about what the calls answer: roomy script time, made before each case's runtime; the cases about the
// limits set their own.
class Calls : public ::testing::Test {
 protected:
  testing_support::RoomyLimits roomy;
};

TEST_F(Calls, TallFramesAreSeenAt1080RowsAndScaledOncePerFrame) {
  PageScripts s = load(kPages);
  struct Case {
    std::uint32_t w, h, seen_w, seen_h;
  };
  // The first two frames are higher than 1200 rows and are seen at 1080, with the width scaled in
  // proportion: 2560 x 1440 becomes 1920 x 1080. The third is exactly 1200 rows high and stays as
  // it is, which fixes the edge of the rule.
  for (const Case& c : {Case{3840, 2160, 1920, 1080}, Case{2560, 1440, 1920, 1080}, Case{1920, 1200, 1920, 1200}}) {
    auto f = frame(c.w, c.h, c.w);
    const auto copies = call_context().scaled_copies;
    json::Value want = json::Value::array();
    want.arr().push_back(json::Value(c.seen_w));
    want.arr().push_back(json::Value(c.seen_h));
    EXPECT_EQ(call_page_function(s, "size", "present", f, nullptr, nullptr), want) << c.w << "x" << c.h;
    EXPECT_EQ(call_page_function(s, "size", "present", f, nullptr, nullptr), want);
    // Two calls were made on the same frame, so a difference of 1 rather than 2 shows that the
    // second call reused the first one's scaled copy.
    EXPECT_EQ(call_context().scaled_copies - copies, c.h > 1200 ? 1u : 0u);
  }
}

// A smooth picture scaled down is close to ImageMagick's triangle-filtered resize of it.
TEST_F(Calls, ScaledFrameIsCloseToATriangleFilterResize) {
  auto f = frame(3840, 2160, 7);
  for (std::uint32_t y = 0; y < f.h; ++y) {
    for (std::uint32_t x = 0; x < f.w; ++x) {
      std::uint8_t* p = &f.pixels[(std::size_t{y} * f.w + x) * 4];
      // Each channel stays within 0 to 255, so the casts never wrap, and it changes slowly from
      // pixel to pixel; sharp edges would make small differences between two resizers look large.
      p[0] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x / 150.0));
      p[1] = static_cast<std::uint8_t>(y * 255 / (f.h - 1));
      p[2] = static_cast<std::uint8_t>(127.5 + 127.5 * std::cos((x + y) / 200.0));
      p[3] = 255;
    }
  }
  const auto dir = std::filesystem::temp_directory_path() / ("qv-scale-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream before the converter runs, so the whole picture is on disk
    // by then.
    std::ofstream out(dir / "in.ppm", std::ios::binary);
    out << "P6\n" << f.w << " " << f.h << "\n255\n";
    // P6 holds three bytes per pixel, so the alpha byte of each pixel is left out.
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) out.write(reinterpret_cast<const char*>(&f.pixels[i]), 3);
  }
  // The "!" makes ImageMagick use exactly this size instead of fitting the picture inside it.
  const std::string cmd = "/usr/bin/convert '" + (dir / "in.ppm").string() + "' -filter Triangle -resize 1920x1080! '" +
                          (dir / "out.ppm").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "out.ppm", std::ios::binary);
  std::string magic;
  unsigned w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // every channel by one byte.
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 1920u);
  ASSERT_EQ(h, 1080u);
  std::vector<unsigned char> want(std::size_t{w} * h * 3);
  in.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size()));
  std::filesystem::remove_all(dir);

  PageScripts s = load(kPages);
  // The answer is dropped: the call is made for the scaled copy it leaves in the call context.
  call_page_function(s, "size", "present", f, nullptr, nullptr);
  const capture::FramePtr& seen = call_context().scaled.copy;
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->w, 1920u);
  double total = 0;
  int worst = 0;
  // The copy has four bytes per pixel and the reference three, so the two indexes advance at
  // different steps and alpha is not compared.
  for (std::size_t i = 0, j = 0; j < want.size(); i += 4, j += 3) {
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(seen->pixels[i + c]) - int(want[j + c]));
      total += d;
      worst = std::max(worst, d);
    }
  }
  EXPECT_LT(total / double(want.size()), 1.0);
  EXPECT_LE(worst, 4);
}

TEST_F(Calls, PresentAnswers) {
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  struct Case {
    const char* arg;
    bool present;
  };
  for (const Case& c : {Case{"0", true}, Case{"\"\"", true}, Case{"false", false}, Case{"null", false},
                        Case{"{}", true}}) {
    auto arg = json::parse(c.arg);
    ASSERT_TRUE(arg);
    // present is always asked with null: the page answers its argument only through call_page_function
    EXPECT_EQ(call_page_function(s, "value", "present", f, nullptr, *arg), *arg) << c.arg;
  }
  EXPECT_FALSE(page_present(s, "value", f, nullptr));  // its argument is null
  EXPECT_FALSE(page_present(s, "nobody", f, nullptr));
  // This page answers the array [16, 16], which counts as present.
  EXPECT_TRUE(page_present(s, "size", f, nullptr));
}

TEST_F(Calls, ReadAnswersThatAreNotLayoutsGiveNone) {
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  ocr::OcrEngines engines;
  for (const char* arg : {"[1,2]", "\"text\"", "null", "3"}) {
    auto v = json::parse(arg);
    // For read, an answer that is not an object already becomes null here, while present hands
    // back numbers and strings unchanged.
    EXPECT_TRUE(call_page_function(s, "shape", "read", f, nullptr, *v).is_null()) << arg;
    EXPECT_FALSE(read_page(s, "shape", f, engines, *v)) << arg;
  }
  EXPECT_FALSE(read_page(s, "nobody", f, engines, nullptr));
  EXPECT_FALSE(reread_page(s, "size", f, engines, screens::ScreenLayout{}));  // no reread function
  auto read = read_page(s, "shape", f, engines, *json::parse(R"({"title_en":"Hello"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "shape");
  EXPECT_EQ(read->title_en, "Hello");
  screens::ScreenLayout shown;
  shown.title_en = "x";
  auto again = reread_page(s, "shape", f, engines, shown);
  ASSERT_TRUE(again);
  // The page joins "again " with arg.unchanged.buttons, so this text shows that reread was given
  // an "unchanged" object beside the shown layout, with buttons set to true.
  EXPECT_EQ(again->title_en, "again true");
}

TEST_F(Calls, SameGivesOneZeroOrTwo) {
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  screens::ScreenLayout shown;
  // The title is not "x" yet, so the page answers a real true, which gives 1.
  EXPECT_EQ(call_same(s, "value", f, nullptr, shown), 1);
  shown.title_en = "x";
  EXPECT_EQ(call_same(s, "value", f, nullptr, shown), 2);  // a string, not a boolean
  EXPECT_EQ(call_same(s, "nobody", f, nullptr, shown), 2);
}

TEST_F(Calls, BlankAndOversizedAnswersAreIgnoredWithTheirDebugLines) {
  // Building the 2 MB answer can take longer than a call's script time on a loaded machine; the size is what counts.
  Limits roomy;
  roomy.call_time = std::chrono::seconds(5);
  roomy.wall_time = std::chrono::seconds(20);
  // This replaces the fixture's limits and has to come before load, because the runtime reads the
  // limits when it is made.
  set_limits_for_tests(roomy);
  struct Restore {
    // A destructor also runs when a fatal assertion leaves the test early, so these limits cannot
    // leak into later cases.
    ~Restore() { set_limits_for_tests(Limits{}); }
  } restore;
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  ocr::OcrEngines engines;
  {
    testing::internal::CaptureStderr();
    // A title rectangle without area and a title of spaces count as nothing to show, so no layout
    // comes back. Without debug lines switched on, this happens silently.
    EXPECT_FALSE(read_page(s, "shape", f, engines, *json::parse(R"({"title":{"x":0,"y":0,"w":0,"h":0},"title_en":"  "})")));
    EXPECT_TRUE(call_page_function(s, "big", "present", f, nullptr, nullptr).is_null());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  DebugLines debug;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_page(s, "shape", f, engines, *json::parse(R"({"title":{"x":0,"y":0,"w":0,"h":0},"title_en":"  "})")));
  EXPECT_TRUE(call_page_function(s, "big", "present", f, nullptr, nullptr).is_null());
  EXPECT_EQ(call_same(s, "big", f, nullptr, screens::ScreenLayout{}), 2);  // a number: the answer was read
  EXPECT_FALSE(read_page(s, "shape", f, engines, *json::parse(R"({"title_en":5})")));
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[pages] shape.read: a layout with nothing to show: ignored\n"), std::string::npos) << lines;
  // The size is that of the answer as JSON text: 2097151 characters plus two quotes make 2097153
  // bytes, one more than 2 MiB.
  EXPECT_NE(lines.find("[pages] big.present: a result of 2097153 bytes: ignored\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[pages] shape.read: not a layout: "), std::string::npos) << lines;
}

TEST_F(Calls, FollowAndRectanglesOfThePageAreCarried) {
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  ocr::OcrEngines engines;
  auto plain = read_page(s, "menu", f, engines, *json::parse(R"({"title_en":"Map","follow":"other"})"));
  ASSERT_TRUE(plain);
  // The page's own hold.follow wins over the "other" in the answer, while its rectangles fill in
  // those the answer lacks.
  EXPECT_EQ(plain->follow, "menu");
  ASSERT_TRUE(plain->content_rect);
  EXPECT_DOUBLE_EQ(plain->content_rect->y, 0.1);
  EXPECT_DOUBLE_EQ(plain->content_rect->h, 0.83);
  ASSERT_TRUE(plain->buttons_rect);
  EXPECT_DOUBLE_EQ(plain->buttons_rect->x, 0.45);
  auto own = read_page(s, "menu", f, engines,
                       *json::parse(R"({"title_en":"Map","content_rect":{"x":0.2,"y":0.2,"w":0.5,"h":0.5}})"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->follow, "menu");
  // A rectangle given in the answer is kept, unlike follow, which the page overrides.
  EXPECT_DOUBLE_EQ(own->content_rect->x, 0.2);
  // a page without follow leaves the layout's own
  auto other = read_page(s, "shape", f, engines, *json::parse(R"({"title_en":"Map","follow":"other"})"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->follow, "other");
  EXPECT_FALSE(other->content_rect);
}

TEST_F(Calls, PromisesAndStuckPagesFailAndTheNextCallWorks) {
  // Short limits replace the fixture's roomy ones before the load, so the endless loop below is
  // cut off quickly.
  testing_support::ShortLimits limits;
  PageScripts s = load(kPages);
  auto f = frame(16, 16);
  ocr::OcrEngines engines;
  DebugLines debug;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(page_present(s, "promise", f, nullptr));
  // This read returns a plain object with a then function, and it is refused just like a real
  // Promise.
  EXPECT_FALSE(read_page(s, "promise", f, engines, nullptr));
  const auto t0 = std::chrono::steady_clock::now();
  // The argument true sends the page into its endless loop; the interrupted call gives null.
  EXPECT_TRUE(call_page_function(s, "stuck", "present", f, nullptr, true).is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, test_support::deadline_limit(std::chrono::seconds(2)));
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[pages] promise.present: script error: promise.present returned a promise\n"),
            std::string::npos) << lines;
  EXPECT_NE(lines.find("[pages] promise.read: script error: promise.read returned a promise\n"), std::string::npos);
  EXPECT_NE(lines.find("[pages] stuck.present: interrupted: "), std::string::npos);
  // The same runtime answers normally right after the interruption, since false skips the loop.
  EXPECT_EQ(call_page_function(s, "stuck", "present", f, nullptr, false), json::Value("free"));
  // The context must not keep a pointer to a frame the caller owns, nor an old deadline, even
  // after calls that failed.
  EXPECT_EQ(call_context().frame, nullptr);
  EXPECT_FALSE(call_context().wall_deadline);
}

TEST_F(Calls, SmallQuestions) {
  PageScripts s = load(kPages);
  // The id contains a double quote, so the lookup must not break when an id holds characters that
  // are special in script text.
  EXPECT_TRUE(page_has_function(s, "quote\"d", "read"));
  EXPECT_FALSE(page_has_function(s, "quote\"d", "present"));
  EXPECT_FALSE(page_has_function(s, "nobody", "read"));
  EXPECT_TRUE(has_page(s, "menu"));
  EXPECT_FALSE(has_page(s, "Menu"));
  ASSERT_TRUE(find_page(s, "menu"));
  EXPECT_EQ(find_page(s, "menu")->follow, "menu");
  // Only a real true counts: the number 1 and a thrown error both give false.
  EXPECT_FALSE(eval_bool(s, "1"));
  EXPECT_FALSE(eval_bool(s, "throw new Error('x')"));
  EXPECT_TRUE(eval_bool(s, "true"));
  auto f = frame(16, 16);
  ocr::OcrEngines engines;
  EXPECT_TRUE(has_recognizer(s, f, engines));  // no recogniser: "size" is present
  PageScripts r = load("pages.recognize((f) => f.w === 16); pages.add({ id: 'p', present() { return 1; } });");
  EXPECT_TRUE(has_recognizer(r, f, engines));
  auto g = frame(8, 8);
  // The page "p" is present on every frame, yet the answer is false: once a script registers a
  // recogniser, its verdict on the 8 pixel wide frame decides, not the pages' present functions.
  EXPECT_FALSE(has_recognizer(r, g, engines));
}

}  // namespace
}  // namespace pagescript
