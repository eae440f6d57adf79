// The main window's service commands through the real command table and dispatcher: take_snapshot with a recogniser
// that reads nothing (no frame, snap_save off and on, busy, a folder that can't be made), the map window on a shell
// that records its calls, the dubbed voices against a scripted service (no token, a cached voice, the prefetch's
// key rule, the cache's size), the two status readers and the developer-report stub, and the window rule.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/service_commands.h"
#include "app/snapshot_commands.h"
#include "capture/frame_saver.h"
#include "dub/dub.h"
#include "json/reader.h"
#include "shell_support/recording_shell.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "snapshot_env.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScriptedServer;

// A shell that records the window calls; a created window exists from then on.
using WindowShell = test_support::RecordingShell;

// Counts the folder's direct entries. A missing folder counts as 0, since the iterator would throw
// on one, so "nothing was written" can be checked whether or not the command made the folder.
std::size_t files_in(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Each test gets its own temporary folder, scripted server, state and recording shell. The
// dispatcher is declared last, so it is destroyed first, before the runtime, shell and state it
// was built from.
class ServiceCommands : public ::testing::Test {
 protected:
  ServiceCommands() {
    config::Config c;
    c.snap_service = "local";
    c.snap_save = false;
    state.config = std::make_shared<capture::SharedSettings>(std::move(c));
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.memory = std::make_shared<memory::MemoryContext>(dir.path / "translation-db", "ar");
    state.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
    state.dub->data_dir = dir.path / "data";
    // The voice service and the store of published voices both point at the scripted server, so
    // request_count() covers requests to either. The origin is copied into the lambda.
    state.dub->service_base = [o = server.origin()] { return o; };
    state.dub->audio_store = server.origin() + "/store/";
    // The work handed over is counted and dropped: no prefetch really runs, and the tests see only
    // that one would have started.
    state.dub->spawn = [this](std::function<void()>) { ++workers; };
    // A 404 as the answer means that no published voice is found.
    server.reply({.status = 404});
    env.recognisers = app::test::blind_recognisers();
    // The time of day is left at its default of midnight, which gives the id 2026-05-01_00-00-00.
    env.local_time = app::test::fixed_local_time(2026, 5, 1);
    // Only the path is set. The folder is not created here, so finding it empty or absent later
    // shows that a command wrote nothing.
    env.folder = dir.path / "snapshots";
  }

  // Binds the commands on the first call and keeps the dispatcher for later ones. A change to env
  // after that needs d.reset() to take effect, while settings changed through state.config are
  // seen at once because the object is shared.
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      app::bind_snapshot_commands(b, t, state, env);
      app::bind_service_commands(b, t, state, sh);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }
  void store_frame() {
    // Four bytes a pixel: 96 * 64 * 4 = 24576 bytes, all 200. The braces make the product a size_t
    // from the first factor on.
    std::vector<std::uint8_t> px(std::size_t{96} * 64 * 4, 200);
    capture::store_frame(*state.capture, 96, 64, std::move(px));
  }

  test_support::TempDir dir{"service-commands"};
  ScriptedServer server;
  app::AppState state;
  app::SnapshotEnv env;
  std::shared_ptr<WindowShell> sh = std::make_shared<WindowShell>();
  // Atomic because the command that calls spawn may run on one of the runtime's threads while the
  // test reads the count.
  std::atomic<int> workers{0};
  shell::Runtime runtime{1, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

// Three states in order on one dispatcher: no frame, a frame with snap_save off, then with it on.
// The file count after each shows that only the last one writes.
TEST_F(ServiceCommands, TakeSnapshotNeedsAFrameAndWritesOnlyWithSnapSave) {
  const auto none = call("take_snapshot");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "no picture yet: pick a source first");
  EXPECT_EQ(files_in(env.folder), 0u);

  store_frame();
  const auto r = call("take_snapshot");
  ASSERT_TRUE(r.ok) << r.text;
  const auto v = json::parse(r.text);
  ASSERT_TRUE(v) << r.text;
  // The record's members in its own order; no translated picture on this path.
  EXPECT_TRUE(r.text.starts_with(R"({"id":"2026-05-01_00-00-00","w":96,"h":64,"image":")")) << r.text.substr(0, 80);
  // The recogniser finds no words, so there is nothing to draw a translated picture from: the
  // member is null rather than absent, and blocks is still an array.
  EXPECT_TRUE(v->find("translated_image")->is_null());
  EXPECT_TRUE(v->find("blocks")->is_array());
  EXPECT_EQ(files_in(env.folder), 0u);

  state.config->update([](config::Config& c) { c.snap_save = true; });
  ASSERT_TRUE(call("take_snapshot").ok);
  EXPECT_TRUE(fs::exists(env.folder / "2026-05-01_00-00-00_original.png"));
  // Only the original is there, as this path has no translated picture to store beside it.
  EXPECT_EQ(files_in(env.folder), 1u);
}

TEST_F(ServiceCommands, TakeSnapshotRefusesWhileOneRunsAndGivesAFileErrorWithItsCauses) {
  store_frame();
  // Set by hand in place of a snapshot that is still running, so no second thread or timing is
  // needed. Nothing else would clear it, hence the reset two lines on.
  state.snapshots->busy = true;
  EXPECT_EQ(call("take_snapshot").text, "a snapshot is already being translated");
  state.snapshots->busy = false;

  // The snapshots folder is a file: the folder can't be made, and the command fails though the translation worked.
  state.config->update([](config::Config& c) { c.snap_save = true; });
  test_support::write_file(dir.path / "blocker", "x");
  // An ordinary file stands where a parent folder is needed, so making the folder fails with the
  // system's "Not a directory".
  env.folder = dir.path / "blocker" / "snapshots";
  d.reset();  // the commands take the environment when they are bound
  const auto r = call("take_snapshot");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Not a directory");
  // The flag must be released on the failing path too, or every later snapshot would be refused as
  // busy.
  EXPECT_FALSE(state.snapshots->busy.load());
}

// The first call creates the window, which the recording shell then reports as existing. The
// second call must not create another: it unminimizes, shows and focuses the one there, in that
// order. Both answer null.
TEST_F(ServiceCommands, TheMapWindowOpensOnceAndComesForwardAfter) {
  EXPECT_EQ(call("tesmir_map_open").text, "null");
  EXPECT_EQ(call("tesmir_map_open").text, "null");
  EXPECT_EQ(sh->calls(), (std::vector<std::string>{"create tesmir-map", "unminimize tesmir-map", "show tesmir-map",
                                                      "focus tesmir-map"}));
}

TEST_F(ServiceCommands, DubbedVoicesWithoutATokenAskLoginAndACachedOneNeedsNoRequest) {
  // The key comes from the English line alone: further down, the same line with another
  // translation finds the voice cached under this key.
  const std::string key = dub::line_key("Get in the car.");
  const auto login = json::parse(call("tesmir_dub_voice", R"({"en":"Get in the car.","tr":"سوار شو."})").text);
  ASSERT_TRUE(login);
  EXPECT_EQ(json::to_string(*login), R"({"k":")" + key + R"(","why":"login"})");
  const std::size_t asked = server.request_count();  // the published voice was looked for, the service not asked
  // The service itself is reached at /dub. Without a token the answer must be "login" before any
  // request goes there.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/dub");

  fs::create_directories(dub::cache_path(state.dub->data_dir, key).parent_path());
  // 600 letters are no real audio, yet the answer below is an audio/mp4 data URL: the cached bytes
  // are passed on without being decoded.
  test_support::write_file(dub::cache_path(state.dub->data_dir, key), std::string(600, 'v'));
  const auto cached = json::parse(call("tesmir_dub_voice", R"({"en":"Get in the car.","tr":"x"})").text);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->find("k")->str(), key);
  EXPECT_TRUE(cached->find("url")->str().starts_with("data:audio/mp4;base64,"));
  // The count is the same as before the cached call, so a voice on disk costs no request at all,
  // not even the look for a published one.
  EXPECT_EQ(server.request_count(), asked);

  const auto missing = call("tesmir_dub_voice", R"({"en":"x"})");
  EXPECT_TRUE(missing.text.starts_with("invalid args `tr`")) << missing.text;
}

TEST_F(ServiceCommands, ThePrefetchStartsOnlyForAKeyWithATokenAndTheCacheCountsItsFiles) {
  EXPECT_EQ(call("tesmir_dub_kept").text, R"({"bytes":0,"files":0})");  // no folder yet

  const std::string forty(40, 'a');
  state.config->update([](config::Config& c) { c.libre_key = "tsk_abc"; });
  // Keys that must be ignored: 39 characters, 41 characters, 40 with a "g" that is no hex digit,
  // and empty. The answer is null for these and for a good key alike, so only the worker count
  // tells them apart.
  for (const std::string& k : {std::string(39, 'a'), forty + "0", std::string(39, 'a') + "g", std::string()})
    EXPECT_EQ(call("tesmir_dub_ahead", json::to_string(json::Value(json::Object{{"k", json::Value(k)}}))).text, "null");
  EXPECT_EQ(workers.load(), 0);
  EXPECT_EQ(call("tesmir_dub_ahead", R"({"k":")" + forty + R"("})").text, "null");
  EXPECT_EQ(workers.load(), 1);
  // A token of blanks counts as none: the same good key starts no second worker, and the count
  // stays at 1.
  state.config->update([](config::Config& c) { c.libre_key = " "; });
  EXPECT_EQ(call("tesmir_dub_ahead", R"({"k":")" + forty + R"("})").text, "null");
  EXPECT_EQ(workers.load(), 1);

  fs::create_directories(dub::cache_path(state.dub->data_dir, forty).parent_path());
  test_support::write_file(dub::cache_path(state.dub->data_dir, forty), std::string(700, 'v'));
  test_support::write_file(dub::cache_path(state.dub->data_dir, std::string(40, 'b')), std::string(300, 'v'));
  // 700 + 300 = 1000 bytes in two files.
  EXPECT_EQ(call("tesmir_dub_kept").text, R"({"bytes":1000,"files":2})");
}

TEST_F(ServiceCommands, StatusReadersAndTheDeveloperStubAnswerEveryWindow) {
  state.capture->sound_status.set("playing|Card");
  state.config->update([](config::Config& c) { c.debug_save_frames = true; });
  state.frame_saver->count = 3;
  // Only reported, never opened: the folder need not exist. The count and folder come from the
  // frame saver's state, "on" from the debug_save_frames setting.
  state.frame_saver->folder.set(fs::path("/tmp/frames/run-1"));
  for (const char* window : {"main", "ov-a"}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(call("sound_status", "{}", window).text, R"("playing|Card")");
    EXPECT_EQ(call("frame_saver_status", "{}", window).text, R"({"count":3,"folder":"/tmp/frames/run-1","on":true})");
    const auto dev = call("dev_report", R"({"id":"x","value":{"a":1}})", window);
    // The refusal has to do with the build and not with the window, so main gets it as well.
    EXPECT_FALSE(dev.ok);
    EXPECT_EQ(dev.text, "dev builds only");
  }
}

TEST_F(ServiceCommands, MainOnlyCommandsRefuseAnOverlayAndDoNothing) {
  // All that the commands would need to succeed is in place: a frame, snap_save, a token and valid
  // arguments. A refusal can then come only from the window rule.
  store_frame();
  state.config->update([](config::Config& c) {
    c.snap_save = true;
    c.libre_key = "tsk_abc";
  });
  const std::string k(40, 'c');
  struct Case {
    const char* command;
    std::string args;
  } cases[] = {{"take_snapshot", "{}"},
               {"tesmir_map_open", "{}"},
               {"tesmir_dub_voice", R"({"en":"a","tr":"b"})"},
               {"tesmir_dub_ahead", R"({"k":")" + k + R"("})"},
               {"tesmir_dub_kept", "{}"}};
  for (const Case& c : cases) {
    const auto r = call(c.command, c.args, "ov-a");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "not allowed in this window") << c.command;
  }
  // One check for each effect the commands could have had: files, window calls, requests and
  // workers.
  EXPECT_EQ(files_in(env.folder), 0u);
  EXPECT_TRUE(sh->calls().empty());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(workers.load(), 0);
}

}  // namespace
