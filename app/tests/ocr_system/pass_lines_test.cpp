// The reading pass end to end with the system OCR: rendered frames 100 ms apart with subtitles in three areas (the
// stacked "subtitles", a centred area and a plain one), a translation memory read from its file, and the ordered log
// of events and worker messages compared with a reviewed golden file (QV_UPDATE_GOLDEN=1 writes it anew).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../core/tests/engine/support/pass_harness.h"
#include "english_engine/english_engine.h"
#include "text_render/render.h"

#ifndef QV_SOURCE_ROOT
// With this fallback the golden path is relative to the working directory, so the test must then
// run from the source root.
#define QV_SOURCE_ROOT "."
#endif

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;
using std::chrono::milliseconds;

// What one frame shows: the subtitle lines, the centred line and the notice (empty: nothing).
struct Shown {
  std::vector<std::string> subtitles;
  std::string centre;
  std::string notice;
};

std::shared_ptr<capture::CapturedFrame> render(const Shown& s, std::uint64_t seq) {
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(1920, 1080, {24, 30, 40});
  canvas.fill(300, 600, 700, 160, {70, 90, 60});  // scenery between the areas
  const auto centred = [&](const std::string& text, int baseline, int px) {
    font.draw(canvas, text, (1920 - font.measure(text, px)) / 2, baseline, px, {235, 235, 235});
  };
  // The last subtitle line stays at baseline 990 and earlier ones stack upwards by 60: two lines
  // start at 930, one at 990. The inner condition keeps the unsigned size from wrapping when there
  // are no lines.
  int baseline = 990 - 60 * int(s.subtitles.size() - (s.subtitles.empty() ? 0 : 1));
  for (const auto& line : s.subtitles) {
    centred(line, baseline, 42);
    baseline += 60;
  }
  if (!s.centre.empty()) centred(s.centre, 420, 40);
  // The notice is placed by its left edge, not centred. At x 1200 and baseline 95 it falls inside
  // the "notices" area, x 1152 to 1824 and y 32 to 118.
  if (!s.notice.empty()) font.draw(canvas, s.notice, 1200, 95, 34, {235, 235, 235});
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = canvas.width;
  f->h = canvas.height;
  f->pixels = std::move(canvas.rgba);
  f->seq = seq;
  return f;
}

TEST(PassLines, RenderedFramesThroughThePassGiveTheGoldenLog) {
  PassHarness h;
  // The temporary stream closes at the end of the statement, so the three entries are on disk
  // before the memory context is given the directory.
  std::ofstream(h.dir / "db" / "memory-ar.dat")
      << R"({"en":"Where have you been all this time?","ar":"أين كنت طوال هذا الوقت؟","source":"deepl"})" "\n"
      << R"({"en":"I waited for hours at the old station.","ar":"انتظرت ساعات في المحطة القديمة.","source":"deepl"})" "\n"
      << R"({"en":"Meet me at the harbour tonight.","ar":"قابلني عند الميناء الليلة.","source":"deepl"})" "\n";
  h.engine->setup.memory =
      std::make_shared<memory::MemoryContext>(h.dir / "db", "ar", h.clock.clock());
  h.start();
  h.edit([](config::Config& c) {
    config::Area centre = engine_test::area("center", 0.0, 0.3, 1.0, 0.15);
    centre.centered_only = true;
    c.areas = {engine_test::area("subtitles", 0.1, 0.78, 0.8, 0.18), centre,
               engine_test::area("notices", 0.6, 0.03, 0.35, 0.08)};
    // Frames come 100 ms apart, so a text seen in two successive frames has already outlasted 80
    // ms, while 300 ms of absence takes three frames.
    c.stable_ms = 80;
    c.clear_after_ms = 300;
  });

  const Shown first{{"Where have you been all this time?", "I waited for hours at the old station."},
                    "Meet me at the harbour tonight.",
                    "Find the red car"};
  // The lower line of the first dialogue moves up and a new one appears beneath it, while the
  // other two areas stay unchanged.
  const Shown second{{"I waited for hours at the old station.", "The train never came."},
                     "Meet me at the harbour tonight.",
                     "Find the red car"};
  // Only the notice remains, so the subtitle and centred areas go empty while frames still arrive.
  // The eight passes without a value then give no frame at all.
  const Shown quiet{{}, "", "Find the red car"};
  std::vector<std::optional<Shown>> frames = {first, first, first,  second, second, second,
                                              quiet, quiet, quiet,  quiet,  quiet,  quiet,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto& engines = ocr_fixture::english_engines();
  std::vector<std::string> log;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    PassRow row = PassRow().after(milliseconds(i == 0 ? 0 : 100)).reading_with(&engines);
    if (frames[i]) {
      // Each rendered frame gets its own sequence number, starting at 1, even when its pixels
      // equal those of the frame before.
      row.showing(render(*frames[i], i + 1));
    } else {
      row.without_frame();
    }
    h.run(row);
    log.push_back("pass " + std::to_string(i) + " at " + std::to_string(h.ms_since_start(h.clock.steady())));
    // The harness log is emptied after every pass, so its lines land under that pass's heading.
    // Searching backwards from position 0 can match only at the start, which makes it a prefix
    // test that leaves out "step " and "layouts " lines.
    for (auto& l : h.log->take())
      if (l.rfind("step ", 0) != 0 && l.rfind("layouts ", 0) != 0) log.push_back(std::move(l));
  }

  std::ostringstream got;
  for (const auto& l : log) got << l << "\n";
  const std::string golden = std::string(QV_SOURCE_ROOT) + "/app/tests/ocr_system/golden/pass_lines.log";
  // Setting the variable to any value, even an empty one, rewrites the file and skips the
  // comparison, so such a run proves nothing about the log.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(golden) << got.str();
    GTEST_SKIP() << "golden file written: " << golden;
  }
  std::ifstream in(golden);
  ASSERT_TRUE(in) << "no golden file " << golden << " (QV_UPDATE_GOLDEN=1 writes it)";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got.str(), want.str());
}

}  // namespace
