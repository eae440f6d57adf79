// The source commands through the real command table and dispatcher, with the outside reached through fake ports:
// the window rule and argument errors, the source list, a window's still, the moving-picture search, the chooser,
// the sound inputs and the preview save with its numbering.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/source_commands.h"
#include "app/task_panic.h"
#include "base/base64.h"
#include "start/panic.h"
#include "capture/state.h"
#include "config/records.h"
#include "image_decode/decode.h"
#include "folders/folders.h"
#include "snapshot/picture.h"
#include "shell_support/recording_shell.h"
#include "test_calls.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A shell that records the chooser it was asked for, answers page pictures as the test says and has every window.
class FakeShell : public test_support::RecordingShell {
 public:
  // Guards dialogs, since the chooser may be asked for on a thread other than the test's.
  std::mutex m;
  std::vector<std::pair<std::string, shell::PathDialog>> dialogs;
  std::optional<std::string> chosen;
  // How a page behaves when asked for its picture: it gives page_png, keeps the callback without
  // ever calling it, lets the callback go unused, or reports an error.
  enum class Page { kAnswer, kNever, kDrop, kError } page = Page::kAnswer;
  std::string page_png;
  shell::PagePicture kept;  // a page that never answers keeps the callback

  // Records the request under the lock and answers after releasing it. The choice is copied into
  // the thread when the request is made, so the test may change chosen for the next call without
  // disturbing this one.
  void choose_path(std::string_view label, const shell::PathDialog& d, shell::PathChosen done) override {
    {
      std::lock_guard lock(m);
      dialogs.emplace_back(std::string(label), d);
    }
    // Answered later from another thread, as the event loop would.
    std::thread([done, c = chosen] { done(c); }).detach();
  }
  // With kDrop the callback is destroyed on return, with kNever it lives on in kept. The caller
  // thus meets both kinds of silence: a callback that is gone and one that is merely never called.
  void page_picture(std::string_view, shell::PagePicture done) override {
    switch (page) {
      case Page::kAnswer:
        return done(page_png);
      case Page::kError:
        return done(base::Error("the web view refused"));
      case Page::kNever:
        kept = std::move(done);
        return;
      case Page::kDrop:
        return;
    }
  }
  bool exists(std::string_view) override { return true; }
};

// An opaque frame of one colour, with rows packed at four bytes a pixel.
capture::FramePtr solid_frame(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = w;
  f->h = h;
  f->pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f->pixels.size(); i += 4) {
    f->pixels[i] = r;
    f->pixels[i + 1] = g;
    f->pixels[i + 2] = b;
    f->pixels[i + 3] = 255;
  }
  return f;
}

// A grey 320 x 240 picture with a block that changes with `step` at (64..192, 48..144).
capture::FramePtr moving_frame(int step) {
  // Writing through the cast is allowed because solid_frame created the frame as a non-const
  // object.
  auto f = std::const_pointer_cast<capture::CapturedFrame>(solid_frame(320, 240, 40, 40, 40));
  for (std::uint32_t y = 48; y < 144; ++y) {
    for (std::uint32_t x = 64; x < 192; ++x) {
      std::uint8_t* p = f->pixels.data() + (std::size_t{y} * 320 + x) * 4;
      // Each step shifts the channels by 90, 60 and 120, wrapped at 256, so every pixel of the
      // block changes from one step to the next. Red at (64, 48) is (448 + 144) % 256 = 80 at step
      // 0 and 170 at step 1.
      p[0] = static_cast<std::uint8_t>((x * 7 + y * 3 + step * 90) % 256);
      p[1] = static_cast<std::uint8_t>((x * 5 + step * 60) % 256);
      p[2] = static_cast<std::uint8_t>((y * 11 + step * 120) % 256);
    }
  }
  return f;
}

// The fake ports read the fixture's members when they are called, so a test can change windows,
// devices or grabs at any time. What dispatcher() copies, such as page_limit, must be set before
// the first call.
class SourceCommandsTest : public ::testing::Test {
 protected:
  SourceCommandsTest() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.capture->sound_status.set("card sound: off");
    ports.windows = [this] { return windows; };
    // The second screen has no name, so the lists must cope with an empty one.
    ports.monitors = [] {
      return std::vector<capture_windows::MonitorEntry>{{"\\\\.\\DISPLAY1", 1, "Left", 1920, 1080},
                                                       {"\\\\.\\DISPLAY2", 2, "", 1280, 1024}};
    };
    // Keeps the port and password it was given, so a test can see that the settings reach it.
    ports.obs = [this](std::uint16_t port, const std::string& password) -> base::Result<obs::SourceList> {
      seen_obs_port = port;
      seen_obs_password = password;
      return obs_answer;
    };
    ports.devices = [this] { return devices; };
    // Frames are handed out in order: the grab with index n gets grabs[n], and one past the end
    // fails like a window that gives no frame. Since the index is the length of grabbed, a test
    // that sets new grabs must clear grabbed too, or it starts in the middle of the list.
    ports.grab = [this](const std::string& source) -> base::Result<capture::FramePtr> {
      std::lock_guard lock(m);
      grabbed.push_back(source);
      const std::size_t n = grabbed.size() - 1;
      if (n < grabs.size()) return grabs[n];
      return base::Error("no frame within 5 s (is the window minimised?)");
    };
    // Only notes the wait, so the tests take no time over it and can check its length.
    ports.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(m);
      slept.push_back(d);
    };
    ports.sound_inputs = [] { return std::vector<std::string>{"USB Capture", "Mic"}; };
  }

  // Builds the dispatcher on first use and keeps it for the rest of the test. The source commands
  // are all task bindings, so the table's first argument is empty.
  shell::Dispatcher& dispatcher() {
    if (!dispatcher_) {
      app::SourceCommandsEnv env;
      env.ports = ports;
      env.shell = sh;
      env.previews = previews;
      env.page_limit = page_limit;
      app::TaskBindings t;
      app::bind_source_commands(t, state, std::move(env));
      dispatcher_ = std::make_unique<shell::Dispatcher>(app::table_commands({}, std::move(t)), runtime);
    }
    return *dispatcher_;
  }
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    return app::test::call(dispatcher(), name, args, label);
  }

  std::mutex m;
  std::vector<capture_windows::WindowEntry> windows;
  // A message and its cause; the source list shows them joined as "could not connect: Connection
  // refused".
  base::Result<obs::SourceList> obs_answer = base::Error("could not connect", "Connection refused");
  std::uint16_t seen_obs_port = 0;
  std::string seen_obs_password;
  base::Result<std::vector<std::string>> devices = base::Error("no devices");
  // The script for ports.grab, used from the front.
  std::vector<base::Result<capture::FramePtr>> grabs;
  std::vector<std::string> grabbed;
  std::vector<std::chrono::milliseconds> slept;

  // Named after the running test, so no two tests share a folder. It can outlive a run, which is
  // why the tests that look inside remove it first.
  fs::path dir = fs::path(::testing::TempDir()) /
                 ("previews-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  // The fixed time stamp is the name of the run's folder inside dir. dir is read through a lambda,
  // when it is needed.
  std::shared_ptr<app::PreviewRun> previews =
      std::make_shared<app::PreviewRun>([this] { return dir; }, [] { return std::string("2026-03-07_21-05-09"); });
  // How long save_preview waits for the page's picture. Ten seconds is far more than the fake
  // needs when it answers.
  std::chrono::milliseconds page_limit{10000};

  app::AppState state;
  app::SourcePorts ports;
  std::shared_ptr<FakeShell> sh = std::make_shared<FakeShell>();
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> dispatcher_;
};

TEST_F(SourceCommandsTest, WindowRuleAndArgumentErrors) {
  struct Case {
    std::string command, args, label;
    bool ok;
    std::string text;  // empty: any
  };
  const std::string refused = "not allowed in this window";
  std::vector<Case> cases;
  // "mainx" and "Main" show that the label is compared whole and with its case. The chooser and
  // the sound inputs are open to every window.
  for (std::string label : {"mainx", "Main", "ov-1"}) {
    cases.push_back({"list_sources", "{}", label, false, refused});
    cases.push_back({"window_still", R"({"title":"x"})", label, false, refused});
    cases.push_back({"save_preview", R"({"area":[1,2,3,4,5]})", label, false, refused});
    cases.push_back({"pick_video", R"({"folder":false,"title":"Pick"})", label, true, "null"});
    cases.push_back({"sound_inputs", "{}", label, true, ""});
  }
  // An argument the command doesn't know is ignored.
  cases.push_back({"list_sources", R"({"ignored":1})", "main", true, ""});
  cases.push_back({"pick_video", R"({"folder":false,"title":"Pick"})", "main", true, "null"});
  cases.push_back({"sound_inputs", "{}", "main", true, ""});
  // Argument errors come before the window rule.
  cases.push_back({"window_still", "{}", "ov-1", false,
                   "invalid args `title` for command `window_still`: command window_still missing required key title"});
  // Wrong types rather than missing keys. With no text given, the loop checks only that the error
  // starts as an argument error, which also shows that it came before the window rule.
  cases.push_back({"find_picture", R"({"title":3})", "Main", false, ""});
  cases.push_back({"save_preview", R"({"area":{"x":1}})", "ov-1", false, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label + " " + c.args);
    const auto r = call(c.command, c.args, c.label);
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(r.ok, c.ok) << r.text;
    if (!c.text.empty()) {
      EXPECT_EQ(r.text, c.text);
    }
    if (!c.ok && c.text.empty()) {
      EXPECT_TRUE(r.text.starts_with("invalid args `")) << r.text;
    }
  }
  // A bytes payload is an argument error too.
  shell::InvokeMessage m;
  m.name = "find_picture";
  // The message is built by hand because call() passes its arguments as JSON text, while a plain
  // string here is a payload of raw bytes.
  m.payload = std::string("\x01\x02");
  m.label = "ov-1";
  std::promise<std::string> p;
  // The answer may come from another thread. get() waits for it, and p stays alive until then.
  m.responder = shell::Responder([&p](bool, std::string t) { p.set_value(std::move(t)); });
  // True means that the command was found and will be answered, even though the answer is an
  // error.
  ASSERT_TRUE(dispatcher().handle(m));
  EXPECT_EQ(p.get_future().get(),
            "invalid args `title` for command `find_picture`: command find_picture expected a value for key title but "
            "the IPC call used a bytes payload");
  // A refused call reached nothing.
  EXPECT_TRUE(grabbed.empty());
}

TEST_F(SourceCommandsTest, WindowAndScreenListsOfThePickers) {
  // The last window is the app's own and must not be offered. The second has no process, which is
  // given as an empty string.
  windows = {{1, "beta", "b"}, {2, "Alpha", std::nullopt}, {3, "Tesmir", "quorvel"}};
  app::Bindings b;
  // These two are plain bindings and not tasks, so the test makes its own dispatcher instead of
  // using the fixture's. The ports are copied, but the copy's windows function still reads the
  // fixture's list.
  app::bind_window_lists(b, std::make_shared<const app::SourcePorts>(ports));
  shell::Dispatcher d(app::table_commands(std::move(b)), runtime);
  EXPECT_EQ(app::test::call(d, "list_windows", "{}", "main").text,
            R"([{"process":"","title":"Alpha"},{"process":"b","title":"beta"}])");
  EXPECT_TRUE(app::test::call(d, "list_screens", "{}", "main").text.starts_with(R"([{"h":1080,)"));
  for (const char* cmd : {"list_windows", "list_screens"})
    EXPECT_EQ(app::test::call(d, cmd, "{}", "ov-1").text, "not allowed in this window");
}

TEST_F(SourceCommandsTest, ListedWindows) {
  using W = capture_windows::WindowEntry;
  // Titles are trimmed, blank ones dropped, and so are the app's own windows and the desktop's
  // (Program Manager, Search, Start). The rest is sorted without regard to ASCII case: "Alpha"
  // comes directly before "alpha", both before "beta". "Ärger" comes last, as its first letter
  // isn't treated as an A.
  const std::vector<W> in = {
      {1, "beta", "beta-app"},
      {2, "  Alpha  ", std::nullopt},
      {3, "", "blank"},
      {4, " \t ", "blank"},
      {5, "Tesmir", "quorvel"},
      {6, "Xbox — Tesmir", "quorvel"},
      {7, "Program Manager", "explorer.exe"},
      {8, "Search", "SearchHost.exe"},
      {9, "Start", "StartMenuExperienceHost.exe"},
      {10, "Ärger", "editor"},
      {11, "alpha", "second"},
  };
  const std::vector<app::ListedWindow> want = {
      {"Alpha", ""}, {"alpha", "second"}, {"beta", "beta-app"}, {"Ärger", "editor"}};
  EXPECT_EQ(app::list_windows(in), want);
}

// Neither failure fails the command: the recording program's error goes into its own member with
// ok false, and the devices' error becomes an empty list. Screens and windows are still listed.
TEST_F(SourceCommandsTest, SourceListWithTheRecordingProgramClosed) {
  windows = {{1, "Game", "game.exe"}};
  state.config->update([](config::Config& c) {
    c.obs_port = 4466;
    c.obs_password = "pw";
  });
  const auto r = call("list_sources");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(seen_obs_port, 4466);
  EXPECT_EQ(seen_obs_password, "pw");
  // The whole text is compared, so the members' alphabetical order counts too. Inside the raw
  // string the backslashes are JSON escapes: four stand for the two that begin the screen's id.
  EXPECT_EQ(r.text,
            R"({"devices":[],"obs":{"detail":"could not connect: Connection refused","error":"could not connect: Connection refused",)"
            R"("ok":false},"ps5":"ps5:",)"
            R"("screens":[{"h":1080,"id":"\\\\.\\DISPLAY1","name":"Left","number":1,"w":1920},)"
            R"({"h":1024,"id":"\\\\.\\DISPLAY2","name":"","number":2,"w":1280}],)"
            R"("windows":[{"process":"game.exe","title":"Game"}],"xbox":"Xbox — Tesmir","xbox_native":"xbox:"})");
}

TEST_F(SourceCommandsTest, SourceListWithInputsWithoutCanvasAndDevices) {
  obs::SourceList list;
  list.inputs = {{"Cam", "v4l2_input"}, {"Scene text", "text_ft2_source_v2"}};
  // The list is copied into the answer. The canvas set on list further down therefore has no
  // effect until it is assigned again.
  obs_answer = list;
  devices = std::vector<std::string>{"USB Video"};
  const auto r = call("list_sources");
  ASSERT_TRUE(r.ok) << r.text;
  auto v = json::parse(r.text);
  ASSERT_TRUE(v);
  // Without a canvas size the member is null, not left out. The inputs keep the order they were
  // given in.
  EXPECT_EQ(json::to_string(*v->find("obs")),
            R"({"canvas":null,"ok":true,"sources":[{"kind":"v4l2_input","name":"Cam"},)"
            R"({"kind":"text_ft2_source_v2","name":"Scene text"}]})");
  EXPECT_EQ(json::to_string(*v->find("devices")), R"(["USB Video"])");

  list.canvas = obs::Canvas{1920, 1080};
  obs_answer = list;
  v = json::parse(call("list_sources").text);
  EXPECT_EQ(json::to_string(*v->find("obs")->find("canvas")), R"({"h":1080,"w":1920})");
}

// w and h tell the size of the grabbed frame, while the JPEG may be smaller: 3840 x 2160 is
// brought down to a width of 1600, and 2160 * 1600 / 3840 = 900. A frame of 1280 x 720 is not
// enlarged.
TEST_F(SourceCommandsTest, WindowStillKeepsTheGrabbedSizeAndScalesTheJpeg) {
  const struct {
    std::uint32_t w, h, jw, jh;
  } cases[] = {{3840, 2160, 1600, 900}, {1280, 720, 1280, 720}};
  for (const auto& c : cases) {
    grabs = {solid_frame(c.w, c.h, 200, 30, 30)};
    // Starts the script again: without this the second case would ask for grabs[1], which doesn't
    // exist.
    grabbed.clear();
    const auto r = call("window_still", R"({"title":"Game"})");
    ASSERT_TRUE(r.ok) << r.text;
    auto v = json::parse(r.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->find("w")->as_u64(), c.w);
    EXPECT_EQ(*v->find("h")->as_u64(), c.h);
    const std::string img = v->find("img")->str();
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(img.starts_with(prefix));
    auto bytes = base::base64_decode(img.substr(prefix.size()));
    ASSERT_TRUE(bytes);
    auto pic = image_decode::decode_bytes(*bytes);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, c.jw);
    EXPECT_EQ(pic->height, c.jh);
    // One grab is enough for a still, and the title is passed on as the source.
    EXPECT_EQ(grabbed, std::vector<std::string>{"Game"});
  }
  grabs.clear();
  grabbed.clear();
  // With no frames left in the script the grab fails, and its error reaches the page unchanged.
  EXPECT_EQ(call("window_still", R"({"title":"Gone"})").text, "no frame within 5 s (is the window minimised?)");
}

TEST_F(SourceCommandsTest, FindPicture) {
  // A moving block: its rectangle in fractions.
  grabs = {moving_frame(0), moving_frame(1), moving_frame(2)};
  // The three frames differ only inside the block, so the area that changes is the picture.
  auto r = call("find_picture", R"({"title":"Player"})");
  ASSERT_TRUE(r.ok) << r.text;
  auto v = json::parse(r.text);
  ASSERT_TRUE(v && v->is_array()) << r.text;
  const auto& a = *v->as_array();
  ASSERT_EQ(a.size(), 4u);
  // The answer is x, y, width and height as fractions of the window: 0.2, 0.2, 0.4 and 0.4. The
  // margins allow for a search coarser than a pixel; 0.03 of 320 is just under 10 pixels.
  EXPECT_NEAR(*a[0].as_f64(), 64.0 / 320, 0.03);
  EXPECT_NEAR(*a[1].as_f64(), 48.0 / 240, 0.04);
  EXPECT_NEAR(*a[2].as_f64(), 128.0 / 320, 0.05);
  EXPECT_NEAR(*a[3].as_f64(), 96.0 / 240, 0.05);
  // Three grabs with a wait between each two, and none after the last.
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{600ms, 600ms}));

  // A still window: null.
  grabbed.clear();
  slept.clear();
  // Three equal frames: nothing moves, which is an answer of null and not an error.
  grabs = {moving_frame(0), moving_frame(0), moving_frame(0)};
  EXPECT_EQ(call("find_picture", R"({"title":"Player"})").text, "null");

  // The second grab fails: its error after one wait, no third grab.
  grabbed.clear();
  slept.clear();
  // The script holds a single frame, so the second grab gets the error.
  grabs = {moving_frame(0)};
  r = call("find_picture", R"({"title":"Player"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "no frame within 5 s (is the window minimised?)");
  EXPECT_EQ(slept.size(), 1u);
  EXPECT_EQ(grabbed.size(), 2u);
}

TEST_F(SourceCommandsTest, PickVideoAsksForTheChooserAndAnswersItsChoice) {
  // The fake reads this when the chooser is asked for, so it must be set before the call.
  sh->chosen = "/videos/clip.mkv";
  EXPECT_EQ(call("pick_video", R"({"folder":false,"title":"Pick a video"})", "ov-2").text, R"("/videos/clip.mkv")");
  sh->chosen.reset();
  // A chooser closed without a choice answers null and is no error.
  EXPECT_EQ(call("pick_video", R"({"folder":true,"title":"Pick a folder"})").text, "null");
  ASSERT_EQ(sh->dialogs.size(), 2u);
  const auto& [label0, files] = sh->dialogs[0];
  // The chooser belongs to the window that asked, here an overlay.
  EXPECT_EQ(label0, "ov-2");
  EXPECT_EQ(files.title, "Pick a video");
  EXPECT_FALSE(files.folder);
  EXPECT_EQ(files.filter_name, "Video");
  // Only the file chooser has a filter; the folder chooser has none and opens in the frames folder
  // instead.
  EXPECT_EQ(files.extensions, (std::vector<std::string>{"mp4", "mov", "mkv", "m4v", "avi", "wmv", "webm", "ts"}));
  EXPECT_TRUE(files.start_folder.empty());
  const auto& folders = sh->dialogs[1].second;
  EXPECT_TRUE(folders.folder);
  EXPECT_TRUE(folders.extensions.empty());
  EXPECT_EQ(folders.start_folder, app::frames_folder().string());
}

TEST_F(SourceCommandsTest, SoundInputs) {
  // The names come from the port and the status from the capture state, as the fixture set it. An
  // overlay may ask.
  EXPECT_EQ(call("sound_inputs", "{}", "ov-1").text, R"({"inputs":["USB Capture","Mic"],"status":"card sound: off"})");
}

// A PNG of the page: 800 x 600, grey, with a red block at (100, 50) 320 x 180.
std::string page_png(std::uint32_t w = 800, std::uint32_t h = 600) {
  auto f = std::const_pointer_cast<capture::CapturedFrame>(solid_frame(w, h, 128, 128, 128));
  // The ends are exclusive: 50 + 180 = 230 and 100 + 320 = 420. The limits on w and h keep the
  // block inside a page smaller than the default.
  for (std::uint32_t y = 50; y < 230 && y < h; ++y)
    for (std::uint32_t x = 100; x < 420 && x < w; ++x) {
      std::uint8_t* p = f->pixels.data() + (std::size_t{y} * w + x) * 4;
      p[0] = 220;
      p[1] = 20;
      p[2] = 20;
    }
  auto png = snapshot::encode_png_rgb(*f);
  return std::string(png->begin(), png->end());
}

TEST_F(SourceCommandsTest, SavePreviewCutsThePageAndKeepsTheFrameBeside) {
  // The number of a new preview depends on the files already there, so one left from an earlier
  // run would change the names expected below.
  fs::remove_all(dir);
  sh->page_png = page_png();
  // page_w is the page width that the area was measured against. It equals the picture's 800
  // pixels here, so the cut is exactly 320 x 180.
  const std::string area = R"({"area":{"x":100,"y":50,"w":320,"h":180,"page_w":800}})";

  // No frame yet: the preview alone.
  auto r = call("save_preview", area);
  ASSERT_TRUE(r.ok) << r.text;
  const fs::path run = dir / "2026-03-07_21-05-09";
  EXPECT_EQ(r.text, json::to_string(json::Value((run / "preview_001.png").string())));
  EXPECT_FALSE(fs::exists(run / "frame_001.png"));
  auto pic = image_decode::decode_file(run / "preview_001.png");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 320u);
  EXPECT_EQ(pic->height, 180u);
  // Every pixel must be the red of the block: a cut shifted by a single row or column would bring
  // in the grey of 128.
  for (std::size_t i = 0; i < pic->rgba.size(); i += 4) {
    ASSERT_EQ(pic->rgba[i], 220);
    ASSERT_EQ(pic->rgba[i + 1], 20);
  }

  // With a frame: preview_002 and frame_002 at full size. Other names don't count.
  std::ofstream(run / "notes.txt") << "x";
  {
    auto f = solid_frame(64, 48, 1, 2, 3);
    // The pixels are copied because the frame is shared as const and can't be moved from.
    capture::store_frame(*state.capture, 64, 48, std::vector<std::uint8_t>(f->pixels));
  }
  r = call("save_preview", area);
  ASSERT_TRUE(r.ok) << r.text;
  // The folder now holds a preview and notes.txt. Counting every entry would have given 003.
  EXPECT_EQ(r.text, json::to_string(json::Value((run / "preview_002.png").string())));
  auto frame = image_decode::decode_file(run / "frame_002.png");
  ASSERT_TRUE(frame);
  // The frame is stored beside the preview under the same number, whole and not cut to the area.
  EXPECT_EQ(frame->width, 64u);
  EXPECT_EQ(frame->height, 48u);

  // A preview that isn't showing, the page's refusal: nothing written.
  const auto before = std::distance(fs::directory_iterator(run), fs::directory_iterator());
  // The area may also come as a list, in the order x, y, w, h, page_w. This one starts at 900 on a
  // page 800 wide, so none of it can be seen.
  EXPECT_EQ(call("save_preview", R"({"area":[900,50,320,180,800]})").text, "the preview isn't showing");
  sh->page = FakeShell::Page::kError;
  EXPECT_EQ(call("save_preview", area).text, "the web view refused");
  sh->page = FakeShell::Page::kAnswer;
  sh->page_png = "not a png";
  EXPECT_TRUE(call("save_preview", area).text.starts_with("the page's picture: "));
  // The same count as before the three failures: no picture was written, and no reserved name was
  // left behind as an empty file.
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), before);
}

TEST_F(SourceCommandsTest, APageThatNeverAnswers) {
  fs::remove_all(dir);
  // Must come before the first call, which copies it. Otherwise each silent page could hold the
  // test for up to ten seconds.
  page_limit = 200ms;
  // A callback that is kept and one that is destroyed unused must end in the same error, so the
  // page always gets an answer.
  for (auto mode : {FakeShell::Page::kNever, FakeShell::Page::kDrop}) {
    sh->page = mode;
    const auto r = call("save_preview", R"({"area":[0,0,100,100,100]})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "the page didn't answer");
  }
  // Not even the folder was made: it is created only once the page's picture has arrived.
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(SourceCommandsTest, ConcurrentPreviewsGetDifferentNumbersAndOverwriteNothing) {
  fs::remove_all(dir);
  const fs::path run = previews->folder();
  fs::create_directories(run);
  // A gap left by a deleted preview: the count would give 002, which is taken.
  std::ofstream(run / "preview_002.png") << "kept";
  std::vector<std::thread> threads;
  std::mutex pm;
  std::set<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    // reserve() must choose a number and claim it in one step. If two threads could look at the
    // folder before either had claimed a name, both would take the same one.
    threads.emplace_back([&] {
      auto p = previews->reserve();
      ASSERT_TRUE(p);
      // Guards only the set; reserve() itself runs unlocked, so the threads really compete.
      std::lock_guard lock(pm);
      paths.insert(p->filename().string());
    });
  }
  for (auto& t : threads) t.join();
  // The set drops duplicates, so eight entries mean eight different names.
  EXPECT_EQ(paths.size(), 8u);
  EXPECT_FALSE(paths.contains("preview_002.png"));
  std::ifstream kept(run / "preview_002.png");
  std::string text;
  kept >> text;
  // The file that was already there still has its text, so no reservation opened it for writing.
  EXPECT_EQ(text, "kept");
  // Only the word in front changes. The number is kept as it is, also when it has outgrown three
  // digits.
  EXPECT_EQ(app::frame_path_for(run / "preview_1000.png"), run / "frame_1000.png");
}

TEST(TaskPanicRecord, GoesToThePanicHook) {
  std::vector<app::PanicInfo> seen;
  // The hook is global to the process and the one set here refers to a local variable, so the old
  // one is kept and put back before the test ends.
  app::PanicHook old = app::take_panic_hook();
  app::set_panic_hook([&](const app::PanicInfo& i) { seen.push_back(i); });
  // Three kinds of exception: a standard one gives its what() as the message, a thrown int is
  // recorded without a message, and a Panic is left out because the hook would otherwise get it
  // twice. That makes two records.
  app::record_task_panic(std::make_exception_ptr(std::runtime_error("boom")));
  app::record_task_panic(std::make_exception_ptr(7));
  app::record_task_panic(std::make_exception_ptr(app::Panic("already recorded")));
  app::set_panic_hook(std::move(old));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, "boom");
  EXPECT_FALSE(seen[1].message);
}

}  // namespace
