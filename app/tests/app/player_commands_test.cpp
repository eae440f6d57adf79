// The video player's commands through the dispatcher: the command reader's errors as argument errors, the queue, the
// status and the recordings of the frames folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "app/player_commands.h"
#include "base/thread_annotations.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;

// Gives each test process its own Pictures folder, named by its process id, so that recordings
// already on the machine don't show up and parallel runs don't meet.
class PlayerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qv-player-cmds-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    setenv("XDG_PICTURES_DIR", (root_ / "Pictures").string().c_str(), 1);
    app::Bindings b;
    app::bind_player_commands(b, state_);
    d_ = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b)), runtime_);
  }
  void TearDown() override {
    unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(root_);
  }
  app::test::Reply call(const char* name, const char* payload, const char* label = "main") {
    return app::test::call(*d_, name, payload, label);
  }
  fs::path root_;
  app::AppState state_;
  shell::Runtime runtime_{1, 1};
  std::unique_ptr<shell::Dispatcher> d_;
};

// A command that can't be read is answered as an argument error and must leave the queue empty;
// one that reads is queued and answered with null. The "ov-1" calls get that far because the row
// is open to any window.
TEST_F(PlayerCommands, ControlQueuesWhatReadsAndRefusesTheRest) {
  auto bad = call("video_control", R"({"cmd":{"do":"seek","ms":1.5}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text,
            "invalid args `cmd` for command `video_control`: invalid type: floating point `1.5`, expected u64");
  auto stop = call("video_control", R"({"cmd":{"do":"stop"}})", "ov-1");
  EXPECT_FALSE(stop.ok);
  EXPECT_NE(stop.text.find("unknown variant `stop`"), std::string::npos) << stop.text;
  {
    // The queue is read under the player's lock, and the block ends the lock before the next
    // command is sent.
    base::MutexLock lock(state_.player->lock);
    EXPECT_TRUE(state_.player->commands.empty());
  }

  auto ok = call("video_control", R"({"cmd":{"do":"step","frames":-3}})", "ov-1");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "null");
  {
    base::MutexLock lock(state_.player->lock);
    // ASSERT, because front() on an empty queue is undefined.
    ASSERT_EQ(state_.player->commands.size(), 1u);
  }
  {
    base::MutexLock lock(state_.player->lock);
    // The step keeps its sign, -3 for three frames back, and the fields a step doesn't use stay 0.
    EXPECT_EQ(state_.player->commands.front(), (video_source::Cmd{video_source::Cmd::Kind::Step, 0, -3, 0}));
  }
}

TEST_F(PlayerCommands, StateBeforeAnyPlayerAndTheRecordingsOfTheFramesFolder) {
  auto st = call("video_state", "{}");
  EXPECT_TRUE(st.ok);
  // Before any player has run the reply still has all its fields, and the rate is written as 0.0,
  // not 0.
  EXPECT_EQ(st.text,
            R"({"path":"","kind":"","pos_ms":0,"dur_ms":0,"playing":false,"rate":0.0,"w":0,"h":0,"error":""})");

  EXPECT_EQ(call("list_recordings", "{}").text, "[]");  // no frames folder yet
  const fs::path rec = root_ / "Pictures" / "Tesmir" / "debug-frames" / "run1";
  fs::create_directories(rec);
  std::ofstream(rec / "a_0ms.png") << "x";
  // Each recording is an array of folder name, full path and a count; the single picture written
  // above gives the 1.
  EXPECT_EQ(call("list_recordings", "{}", "ov-1").text, "[[\"run1\",\"" + rec.string() + "\",1]]");
}

}  // namespace
