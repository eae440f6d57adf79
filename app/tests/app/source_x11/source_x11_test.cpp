// The source pickers' steps against a real X server: the window list as the program sees it (own windows left out,
// sorted by lower-cased title), the monitors by number, the stream-recording program's inputs or why there are none,
// a window's still at its grabbed size, and the moving picture inside a window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/source_commands.h"
#include "base/base64.h"
#include "fake_obs.h"
#include "image_decode/decode.h"
#include "json/writer.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using x11_test::TestWindow;

// Runs the source steps on real windows opened on an X display, with the ports that the program
// itself gets from app::system_source_ports(). A test opens its windows, holds their handles while
// the step runs, then reads the JSON value or the typed result the step gives back. Steps find a
// window by its title, so the titles used within a test have to differ. The comma expression calls
// install_environment() for its effect during static initialisation, which puts it ahead of the
// first test's fixture.
const bool kInstalled = (x11_test::install_environment(), true);

class SourceSteps : public x11_test::XTest {
 protected:
  app::SourcePorts ports = app::system_source_ports();
};

// Keeps the order of the reply, so comparing the result checks the sorting as well as the
// contents. The argument must be an array whose elements have a string title, because nothing is
// checked before the dereference.
std::vector<std::string> titles(const json::Value& windows) {
  std::vector<std::string> out;
  for (const json::Value& w : *windows.as_array()) out.push_back(w.find("title")->str());
  return out;
}

TEST_F(SourceSteps, ListsTheWindowsSortedWithoutTheProgramsOwnAndTheRecordingProgramsState) {
  // Owns the windows until the test ends, so all six are still held when the list is read.
  std::vector<std::unique_ptr<TestWindow>> open;
  // Six windows give four rows: the two titles with Tesmir in them are left out and the spaces
  // around Alpha are trimmed. Ärger comes last because its first UTF-8 byte, 0xC3, is above every
  // ASCII letter.
  for (const char* t : {"beta", "Tesmir", "  Alpha  ", "Xbox — Tesmir", "alpha two", "Ärger"}) {
    open.push_back(TestWindow::open({.title = t, .w = 120, .h = 90}));
    ASSERT_TRUE(open.back()) << t;
  }
  obs_test::FakeObs obs;
  obs.set_inputs(json::parse(R"([{"inputName":"Cam","inputKind":"v4l2_input"}])").value());
  obs.set_video_settings(json::parse(R"({"fpsNumerator":30,"fpsDenominator":1})").value());

  const json::Value got(app::list_sources_step(obs.port(), "", ports));
  EXPECT_EQ(titles(*got.find("windows")), (std::vector<std::string>{"Alpha", "alpha two", "beta", "Ärger"}));
  for (const json::Value& w : *got.find("windows")->as_array())
    EXPECT_FALSE(w.find("process")->str().empty()) << "the helper's process is read from the window";
  const json::Value* o = got.find("obs");
  EXPECT_EQ(json::to_string(*o), R"({"canvas":null,"ok":true,"sources":[{"kind":"v4l2_input","name":"Cam"}]})")
      << "no base size: no canvas";
  // Devices: this machine's capture devices; without any, an empty list and no error.
  ASSERT_TRUE(got.find("devices")->is_array());
  // Capture devices differ between machines, so the contents are checked only where /dev has no
  // video node; elsewhere the reply just has to be an array.
  bool any_video = false;
  for (const auto& e : std::filesystem::directory_iterator("/dev"))
    any_video |= e.path().filename().string().starts_with("video");
  if (!any_video) EXPECT_TRUE(got.find("devices")->as_array()->empty());

}

TEST_F(SourceSteps, TheRecordingProgramClosedGivesItsErrorAndTheWindowsStill) {
  auto w = TestWindow::open({.title = "Still here", .w = 120, .h = 90});
  ASSERT_TRUE(w);
  std::uint16_t port = 0;
  {
    // The fake lives only in this inner scope. Its port number is copied out first, so the step
    // below calls a port whose server object is already gone.
    obs_test::FakeObs obs;
    port = obs.port();
  }
  const json::Value got(app::list_sources_step(port, "", ports));
  const json::Value* o = got.find("obs");
  EXPECT_EQ(o->find("ok")->as_bool(), false);
  // The list's line is the dictionaries' phrase; the port and the socket's own words are its tooltip.
  EXPECT_EQ(o->find("error")->str(), app::kObsNotAnswering);
  EXPECT_NE(o->find("detail")->str().find("port " + std::to_string(port)), std::string::npos) << o->find("detail")->str();
  EXPECT_EQ(titles(*got.find("windows")), std::vector<std::string>{"Still here"});
}

TEST_F(SourceSteps, MonitorsByNumber) {
  // Each geometry is pixels/millimetres for width and height, then the offset: RIGHT starts at
  // x=960, exactly where LEFT ends.
  x11_test::ScopedMonitors set({{"LEFT", "960/254x1080/286+0+0"}, {"RIGHT", "960/254x1080/286+960+0"}});
  ASSERT_TRUE(set.ok());
  const json::Value m = app::monitors_json(ports.monitors());
  // The list has three entries while two are set here. Only the first two are compared; numbers
  // start at 1, so entry 0 is DISPLAY1.
  ASSERT_EQ(m.as_array()->size(), 3u);
  EXPECT_EQ(json::to_string((*m.as_array())[0]),
            R"({"h":1080,"id":"\\\\.\\DISPLAY1","name":"LEFT","number":1,"w":960})");
  EXPECT_EQ(json::to_string((*m.as_array())[1]),
            R"({"h":1080,"id":"\\\\.\\DISPLAY2","name":"RIGHT","number":2,"w":960})");
}

TEST_F(SourceSteps, AWindowsStillKeepsItsGrabbedSizeWithTheJpegAtMost1600Wide) {
  const struct {
    // w and h are the window's size, jw and jh the size expected of the JPEG. 3840 is over 1600,
    // so the height becomes 2160 * 1600 / 3840 = 900; 1280 is under it and is not enlarged.
    int w, h;
    std::uint32_t jw, jh;
  } cases[] = {{3840, 2160, 1600, 900}, {1280, 720, 1280, 720}};
  for (const auto& c : cases) {
    const std::string title = "Still " + std::to_string(c.w);
    auto w = TestWindow::open({.title = title, .w = c.w, .h = c.h, .solid = 0xC81E1E});
    ASSERT_TRUE(w) << title;
    auto got = app::window_still_step(title, ports);
    ASSERT_TRUE(got) << got.error().text();
    // The reply gives the window's size, not the picture's: 3840 here although the JPEG decodes to
    // 1600 wide.
    EXPECT_EQ(*got->find("w")->as_u64(), std::uint64_t(c.w));
    EXPECT_EQ(*got->find("h")->as_u64(), std::uint64_t(c.h));
    const std::string img = got->find("img")->str();
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(img.starts_with(prefix));
    // The JPEG is decoded and measured, since the reply's own w and h say nothing about its
    // scaling.
    auto bytes = base::base64_decode(img.substr(prefix.size()));
    ASSERT_TRUE(bytes);
    auto pic = image_decode::decode_bytes(*bytes);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, c.jw);
    EXPECT_EQ(pic->height, c.jh);
    w->close();
  }
  auto none = app::window_still_step("No such window", ports);
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().text().empty());
}

TEST_F(SourceSteps, FindsTheMovingPictureOfAWindowAndNothingInAStillOne) {
  auto still = TestWindow::open({.title = "Quiet", .w = 400, .h = 300});
  ASSERT_TRUE(still);
  auto quiet = app::find_picture_step("Quiet", ports);
  ASSERT_TRUE(quiet) << quiet.error().text();
  // The result has two layers: the outer one tells whether the step ran, the inner one whether it
  // found a picture. A still window is therefore a success holding nothing, not an error.
  EXPECT_FALSE(*quiet) << "a still window has no moving picture";

  auto moving = TestWindow::open({.title = "Busy", .w = 400, .h = 300, .animate = true});
  ASSERT_TRUE(moving);
  auto busy = app::find_picture_step("Busy", ports);
  ASSERT_TRUE(busy) << busy.error().text();
  ASSERT_TRUE(*busy) << "the whole window moves";
  EXPECT_GT((*busy)->w, 0.5);
  EXPECT_GT((*busy)->h, 0.5);
}

}  // namespace
