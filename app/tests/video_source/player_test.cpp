/*
 * Runs the player against small recordings and clips and checks what it leaves in the shared
 * capture state and in its status record. Most tests run it on the test's own thread with a clock
 * that moves when the player sleeps, so a turn is 4 ms and the numbers come out exact. A script
 * called after each sleep looks at the result of the turn and queues commands, which show their
 * effect in the next turn. The command reader, the queue and the status text are checked without a
 * player, and the last test uses real threads and real time.
 */
#include "video_source/player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "json/reader.h"
#include "media.h"
#include "support/files.h"
#include "support/test_clock.h"

namespace video_source {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
using test_media::write_png;

// Time moves only when the player sleeps; after each sleep the script sees the turn's number. The process clock reads
// 50,000 ms at the start and moves with the test clock.
struct PlayerClocks {
  // The hook keeps a pointer to this object, so it must stay at one address; the fixture holds it
  // on the heap.
  PlayerClocks() {
    test.on_sleep([this] {
      ++turns;
      if (after_turn) after_turn(turns);
    });
  }
  std::uint64_t process_ms() const {
    return 50000 + static_cast<std::uint64_t>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(test.now() - start).count());
  }
  test_support::TestClock test;
  // Initialised from the clock above, so it has to be declared after it.
  const Instant start = test.now();
  int turns = 0;
  std::function<void(int)> after_turn;
};

class PlayerTest : public testing::Test {
 protected:
  // At 4 ms a turn, 16 ms means a frame on show is stored again about every fourth turn. A test
  // that needs another pace changes the interval before it plays.
  PlayerTest() {
    cap->capture_interval_ms = 16;
    cap->preview_interval_ms = 16;
  }
  // Runs one player on this thread; the script gets each turn's number and returns false to stop.
  void play(const std::string& path, const std::function<bool(int)>& script) {
    std::atomic<bool> stop{false};
    clock->turns = 0;
    // Runs inside the player's sleep, on the same thread. The script can therefore read the state
    // between turns without racing the player, and a stop set here is seen when the sleep returns.
    clock->after_turn = [&](int turn) {
      if (!script(turn)) stop = true;
    };
    // Each run gets a new generation number, while the context and the capture state live on. That
    // is how a test can see what one player hands to the next.
    run_player(*ctx, ++gen, path, *cap, stop);
  }
  // Runs turns until `done` says so (at most `limit` turns).
  void play_until(const std::string& path, const std::function<bool()>& done, int limit = 2000) {
    play(path, [&](int turn) { return !done() && turn < limit; });
  }
  PlayerStatus st() { return status(*ctx); }
  // -1 stands for an empty slot; no red level can be mistaken for it.
  int shown_red() {
    auto f = capture::latest_frame(*cap);
    return f ? f->pixels[0] : -1;
  }
  std::string status_line() { return cap->status.get(); }

  // A recording of frames stamped at the given times, frame i red 10 * (i + 1).
  fs::path recording(const std::vector<std::string>& names) {
    // The red level follows the place in the list, not the stamp in the name: the third name gets
    // 30. Levels fit a byte up to 25 names. Callers create the folder first.
    for (std::size_t i = 0; i < names.size(); ++i) {
      write_png(dir.path / "rec" / names[i], static_cast<std::uint8_t>(10 * (i + 1)));
    }
    return dir.path / "rec";
  }

  test_support::TempDir dir{"player"};
  std::unique_ptr<PlayerClocks> clock = std::make_unique<PlayerClocks>();
  // The context's process clock holds a bare pointer to the clocks. They are declared before it,
  // so they are built first and destroyed last.
  std::shared_ptr<PlayerContext> ctx =
      std::make_shared<PlayerContext>(clock->test.clock(), [c = clock.get()] { return c->process_ms(); });
  std::shared_ptr<capture::CaptureState> cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::uint64_t gen = 0;
};

TEST_F(PlayerTest, LastOfTheLeadingZeroFramesShowsFirstInBothSlotsInTheFirstTurn) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"a_0ms.png", "b_0ms.png", "c_0ms.png", "d_500ms.png"});
  // The full slot is filled just while someone watches, so without this client the check of
  // cap->full below would find nothing.
  cap->full_picture_clients = 1;
  send_cmd(*ctx, Cmd{Cmd::Kind::Pause});  // before the opening: dropped
  // Returning false in the first turn proves that the frame is stored before the first sleep.
  // Three frames share time 0, and the last of them, red 30, is the one due.
  play(rec.string(), [&](int) {
    EXPECT_EQ(shown_red(), 30);
    auto full = cap->full.get();
    EXPECT_TRUE(full && full->pixels[0] == 30);
    return false;
  });
  const auto s = st();
  EXPECT_EQ(s.kind, "frames");
  EXPECT_EQ(s.path, rec.string());
  EXPECT_EQ(s.dur_ms, 500u);
  EXPECT_EQ(s.pos_ms, 0u);
  // Still playing, so the Pause queued before the opening had no effect.
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.rate, 1.0);
  EXPECT_EQ(s.w, 8u);
  EXPECT_EQ(s.h, 6u);
  EXPECT_EQ(status_line(), "Playing the recording \"rec\"");
}

TEST_F(PlayerTest, FramesFollowTheClockAndThePlayerPausesOnTheLastFrameThenPlayRestarts) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"f_0ms.png", "f_100ms.png", "f_200ms.png"});
  std::vector<std::pair<int, std::uint64_t>> seen;  // turn, position
  play(rec.string(), [&](int turn) {
    const auto s = st();
    // Keeps the turn in which each new position first shows. The position is the stamp of the
    // frame on show and not the running time, so it jumps from 0 to 100 to 200 with nothing
    // between.
    if (seen.empty() || seen.back().second != s.pos_ms) seen.emplace_back(turn, s.pos_ms);
    // By turn 100 there have been 99 sleeps, 396 ms, well past the last frame at 200 ms. Play sent
    // at the end starts over from the first frame instead of doing nothing.
    if (turn == 100) {
      EXPECT_FALSE(s.playing);  // at the end
      EXPECT_EQ(shown_red(), 30);
      send_cmd(*ctx, Cmd{Cmd::Kind::Play});
    }
    if (turn == 101) {
      EXPECT_TRUE(s.playing);
      EXPECT_EQ(s.pos_ms, 0u);
      EXPECT_EQ(shown_red(), 10);
    }
    return turn < 101;
  });
  // 4 ms a turn: 100 ms is reached in turn 26 (25 sleeps of 4 ms), 200 ms in turn 51.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], (std::pair<int, std::uint64_t>{26, 100}));
  EXPECT_EQ(seen[2], (std::pair<int, std::uint64_t>{51, 200}));
}

TEST_F(PlayerTest, StepsSeeksAndRates) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"f_0ms.png", "f_100ms.png", "f_200ms.png", "f_300ms.png"});
  struct Step {
    Cmd cmd;
    std::uint64_t pos;
    bool playing;
    int red;
  };
  // The steps build on each other: each starts from the position the one before it left. Steps and
  // seeks here leave the player paused, so the position can't drift between checks, and the first
  // Toggle finds it at the end.
  const Step steps[] = {
      {Cmd{Cmd::Kind::Step, 0, -1, 0}, 0, false, 10},       // -1 on the first frame: seek to 0, paused
      {Cmd{Cmd::Kind::Step, 0, 2, 0}, 200, false, 30},      // forward two
      {Cmd{Cmd::Kind::Step, 0, 0, 0}, 200, false, 30},      // 0: the frame on show again
      {Cmd{Cmd::Kind::Step, 0, -1, 0}, 100, false, 20},     // back one gap (100 ms)
      {Cmd{Cmd::Kind::Step, 0, 10, 0}, 300, false, 40},     // forward past the end: the last frame
      {Cmd{Cmd::Kind::Seek, 150, 0, 0}, 100, false, 20},    // between: the earlier
      {Cmd{Cmd::Kind::Seek, 99999, 0, 0}, 300, false, 40},  // beyond the end: the last
      {Cmd{Cmd::Kind::Toggle}, 0, true, 10},                // at the end: restarts
      {Cmd{Cmd::Kind::Toggle}, 0, false, 10},
  };
  std::size_t i = 0;
  play(rec.string(), [&](int turn) {
    // Nothing to check yet: the first command is queued here and takes effect in the next turn.
    if (turn == 1) {
      send_cmd(*ctx, steps[0].cmd);
      return true;
    }
    const auto s = st();
    EXPECT_EQ(s.pos_ms, steps[i].pos) << i;
    EXPECT_EQ(s.playing, steps[i].playing) << i;
    EXPECT_EQ(shown_red(), steps[i].red) << i;
    // Each later turn checks the command sent in the turn before and then sends the next, so nine
    // steps end in turn 10.
    if (++i == std::size(steps)) return false;
    send_cmd(*ctx, steps[i].cmd);
    // The main slot takes the frame at the capture interval: wait so each step's frame is stored.
    clock->test.advance(20ms);
    return true;
  });
  // Catches a player that returned early, which would otherwise leave the remaining steps
  // unchecked without a failure.
  EXPECT_EQ(i, std::size(steps));

  // Rates are held to the range 0.05 to 16, and zero and negative values go to the lower end. The
  // last one asked, -1, leaves 0.05 for the next player below.
  const struct {
    double asked, got;
  } rates[] = {{0, 0.05}, {100, 16}, {2, 2}, {-1, 0.05}};
  for (const auto& r : rates) {
    play(rec.string(), [&](int turn) {
      // Sent in turn 1 and applied in turn 2, in which the script stops the player.
      if (turn == 1) send_cmd(*ctx, Cmd{Cmd::Kind::Rate, 0, 0, r.asked});
      return turn < 2;
    });
    EXPECT_EQ(st().rate, r.got) << r.asked;
  }
  // The rate carries over to the next player that opens, and a failed start sets it to 1.0.
  play(rec.string(), [&](int) {
    EXPECT_EQ(st().rate, 0.05);
    return false;
  });
  play((dir.path / "nothing").string(), [&](int) { return false; });
  EXPECT_EQ(st().rate, 1.0);
}

TEST_F(PlayerTest, APausedPlayerKeepsStoringItsFrameAtTheCaptureInterval) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"f_0ms.png", "f_100ms.png"});
  cap->capture_interval_ms = 40;
  std::uint64_t first_seq = 0;
  play(rec.string(), [&](int turn) {
    if (turn == 1) {
      send_cmd(*ctx, Cmd{Cmd::Kind::Pause});
      // Taken as the base, since stores before the pause don't count. seq goes up with each store,
      // even when the picture is the same.
      first_seq = capture::latest_frame(*cap)->seq;
    }
    return turn < 101;  // 400 ms
  });
  const auto last = capture::latest_frame(*cap);
  // 400 ms have passed, yet the frame due at 100 ms was not shown: the pause held.
  EXPECT_EQ(last->pixels[0], 10);
  // One store every 40 ms (the 4 ms turns land on it every 10 turns).
  EXPECT_GE(last->seq - first_seq, 9u);
  // 100 turns of 4 ms at one store per 40 ms make 10; 9 is allowed because the base may fall
  // anywhere within an interval.
  EXPECT_LE(last->seq - first_seq, 10u);
  EXPECT_FALSE(st().playing);
}

TEST_F(PlayerTest, NoFullPictureWithoutWatchersOrWhileHeldAndAnUnchangedOneOnlyAfterHalfASecond) {
  fs::create_directories(dir.path / "rec");
  // The second frame is 5 s away and the test lasts 1.3 s, so the picture stays unchanged
  // throughout.
  const auto rec = recording({"f_0ms.png", "f_5000ms.png"});
  int stores = 0;
  std::uint64_t last_seen = 0;
  auto count = [&] {
    auto f = cap->full.get();
    // A store shows as a new pointer in the slot, looked at once a turn. An empty slot reads as 0,
    // the starting value of last_seen, so it does not count as a store.
    const std::uint64_t id = f ? reinterpret_cast<std::uintptr_t>(f.get()) : 0;
    if (id != last_seen) ++stores;
    last_seen = id;
  };
  play(rec.string(), [&](int turn) {
    count();
    if (turn == 10) cap->full_picture_clients = 1;
    if (turn == 20) { EXPECT_EQ(stores, 1); }  // stored once when the watcher came
    // The hold spans turns 30 to 200. Without it the second store would come in turn 137, as 126
    // turns are 504 ms, the first multiple of 4 above 500. The same gap lies between 202 and 328.
    if (turn == 30) cap->full_picture_hold = true;
    if (turn == 200) cap->full_picture_hold = false;
    return turn < 330;  // 1.3 s
  });
  EXPECT_FALSE(cap->full.get() == nullptr);
  // Turn 11 stores; the unchanged frame again only after more than 500 ms, on hold never: 11 and then 202, 328.
  EXPECT_EQ(stores, 3);
}

TEST_F(PlayerTest, OpeningErrorsShowInTheStatusLineAndTheRecord) {
  const std::string missing = (dir.path / "nope.mp4").string();
  play(missing, [](int) { return false; });
  // The record holds the reason alone; the status line puts the file's short name in front of it.
  EXPECT_EQ(st().error, "not found: " + missing);
  EXPECT_EQ(status_line(), "Can't play \"nope.mp4\": not found: " + missing);
  EXPECT_EQ(st().kind, "");
  EXPECT_FALSE(st().playing);

  fs::create_directories(dir.path / "empty");
  std::ofstream(dir.path / "empty" / "a.txt") << "x";
  // Queued ahead of an opening that fails. Where an opening succeeds, commands queued before it
  // are dropped; here it must still be in the queue at the end.
  send_cmd(*ctx, Cmd{Cmd::Kind::Play});
  play((dir.path / "empty").string(), [](int) { return false; });
  EXPECT_EQ(st().error, "no PNG pictures in " + (dir.path / "empty").string());
  EXPECT_EQ(status_line(), "Can't play \"empty\": no PNG pictures in " + (dir.path / "empty").string());
  // The record keeps the path even though nothing could be played, so the error can be matched to
  // what was asked for.
  EXPECT_EQ(st().path, (dir.path / "empty").string());
  // A failed player applies nothing and leaves the queue alone.
  base::MutexLock l(ctx->lock);
  EXPECT_EQ(ctx->commands.size(), 1u);
}

TEST_F(PlayerTest, ABrokenFileDuringPlayStopsAtTheFrameOnShow) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"f_0ms.png", "f_100ms.png", "f_200ms.png"});
  // Overwrites the second picture after the recording was made, so the opening and the first frame
  // still work and the fault comes up in mid-play.
  std::ofstream(rec / "f_100ms.png", std::ios::trunc) << "broken";
  // 30 turns hold 29 sleeps, 116 ms, which is enough to reach the broken frame at 100 ms. The
  // player pauses there and does not go on to the next file, though the source could.
  play(rec.string(), [&](int turn) { return turn < 30; });
  EXPECT_FALSE(st().playing);
  EXPECT_EQ(st().pos_ms, 0u);
  EXPECT_EQ(st().error.rfind((rec / "f_100ms.png").string() + ": ", 0), 0u) << st().error;
  EXPECT_EQ(status_line().rfind("Can't play \"rec\": " + (rec / "f_100ms.png").string(), 0), 0u);
}

TEST_F(PlayerTest, VideoWithoutDurationSeeksTo0AndAVideoSeekShowsTheLastFrameAtOrBeforeTheTarget) {
  const fs::path raw = dir.path / "clip.mkv";
  // Written to a pipe, this clip has time stamps but no duration, so steps work but a seek has no
  // length to be measured against.
  ASSERT_TRUE(test_media::grey_clip_streamed(raw, 64, 48, 10, 12));
  const fs::path mp4 = dir.path / "clip.mp4";
  ASSERT_TRUE(test_media::grey_clip(mp4, 64, 48, 10, 20));
  auto number = [&] { return test_media::number_of_rgba(capture::latest_frame(*cap)->pixels); };
  play(raw.string(), [&](int turn) {
    if (turn == 1) send_cmd(*ctx, Cmd{Cmd::Kind::Step, 0, 3, 0});
    if (turn == 2) {
      EXPECT_EQ(st().dur_ms, 0u);
      EXPECT_EQ(st().kind, "video");
      EXPECT_EQ(st().pos_ms, 300u) << st().error;
      // With the duration unknown the target of 700 is not used, and the player goes back to 0.
      send_cmd(*ctx, Cmd{Cmd::Kind::Seek, 700, 0, 0});
    }
    if (turn == 3) {
      EXPECT_EQ(st().pos_ms, 0u);
      clock->test.advance(20ms);
    }
    return turn < 4;
  });
  EXPECT_EQ(number(), 0);
  play(mp4.string(), [&](int turn) {
    // Key pictures are 500 ms apart, so the source lands on 1000 ms. The player has to read on
    // through 1100 and 1200 to 1300, the last picture not after 1350; showing the first one read
    // would give number 10.
    if (turn == 1) send_cmd(*ctx, Cmd{Cmd::Kind::Seek, 1350, 0, 0});
    // Longer than the 16 ms capture interval, so the main slot takes the new frame, and short
    // enough that the picture at 1400 ms isn't due yet.
    if (turn == 2) clock->test.advance(20ms);
    return turn < 3;
  });
  EXPECT_EQ(st().pos_ms, 1300u);
  EXPECT_EQ(number(), 13);
  EXPECT_EQ(status_line(), "Playing the video \"clip.mp4\"");
}

TEST(PlayerCommands, ReadingCommands) {
  // An empty want means the reading must fail with exactly the given text. Unknown keys such as
  // "extra" are passed over. 2147483648 is one more than an i32 can hold, and 1.5 is refused, not
  // rounded.
  const struct {
    const char* json;
    std::optional<Cmd> want;
    const char* error;
  } cases[] = {
      {R"({"do":"play","extra":1})", Cmd{Cmd::Kind::Play}, ""},
      {R"({"do":"pause"})", Cmd{Cmd::Kind::Pause}, ""},
      {R"({"do":"toggle"})", Cmd{Cmd::Kind::Toggle}, ""},
      {R"({"do":"seek","ms":1500})", Cmd{Cmd::Kind::Seek, 1500, 0, 0}, ""},
      {R"({"do":"step","frames":-3})", Cmd{Cmd::Kind::Step, 0, -3, 0}, ""},
      {R"({"do":"rate","rate":2})", Cmd{Cmd::Kind::Rate, 0, 0, 2.0}, ""},
      {R"({"do":"rate","rate":0.25})", Cmd{Cmd::Kind::Rate, 0, 0, 0.25}, ""},
      {R"({"do":"seek","ms":1.5})", {}, "invalid type: floating point `1.5`, expected u64"},
      {R"({"do":"seek"})", {}, "missing field `ms`"},
      {R"({"do":"step","frames":2147483648})", {}, "invalid value: integer `2147483648`, expected i32"},
      {R"({"do":"stop"})", {},
       "unknown variant `stop`, expected one of `play`, `pause`, `toggle`, `seek`, `step`, `rate`"},
      {R"({"ms":1})", {}, "missing field `do`"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    auto cmd = read_cmd(*v);
    if (c.want) {
      ASSERT_TRUE(cmd) << c.json << ": " << cmd.error().text();
      EXPECT_EQ(*cmd, *c.want) << c.json;
    } else {
      ASSERT_FALSE(cmd) << c.json;
      EXPECT_EQ(cmd.error().text(), c.error) << c.json;
    }
  }
}

TEST(PlayerCommands, ASeekReplacesTheQueuedSeeksAndStatusTexts) {
  PlayerContext ctx;
  send_cmd(ctx, Cmd{Cmd::Kind::Seek, 10, 0, 0});
  send_cmd(ctx, Cmd{Cmd::Kind::Play});
  send_cmd(ctx, Cmd{Cmd::Kind::Step, 0, 1, 0});
  send_cmd(ctx, Cmd{Cmd::Kind::Step, 0, 1, 0});
  send_cmd(ctx, Cmd{Cmd::Kind::Seek, 20, 0, 0});
  {
    // The queue is guarded by the context's lock, and the block lets go of it before the calls
    // below. Seek 10 is gone and seek 20 stands at the end, not in the old one's place; the two
    // equal steps both stay, since each moves the frame.
    base::MutexLock lock(ctx.lock);
    EXPECT_EQ(std::vector<Cmd>(ctx.commands.begin(), ctx.commands.end()),
              (std::vector<Cmd>{Cmd{Cmd::Kind::Play}, Cmd{Cmd::Kind::Step, 0, 1, 0}, Cmd{Cmd::Kind::Step, 0, 1, 0},
                                Cmd{Cmd::Kind::Seek, 20, 0, 0}}));
  }

  // No player has run on this context yet, so even the rate is 0.0 and not 1.0.
  EXPECT_EQ(write_status(status(ctx)),
            R"({"path":"","kind":"","pos_ms":0,"dur_ms":0,"playing":false,"rate":0.0,"w":0,"h":0,"error":""})");
  // The error is the second member of the struct but comes last in the JSON, and the quotes in the
  // path must be escaped.
  PlayerStatus s{"/v/a \"b\".mp4", "", "video", 1500, 60000, 1.5, 1920, 1080, true};
  EXPECT_EQ(write_status(s),
            R"({"path":"/v/a \"b\".mp4","kind":"video","pos_ms":1500,"dur_ms":60000,"playing":true,"rate":1.5,)"
            R"("w":1920,"h":1080,"error":""})");
  // A whole rate keeps its decimal part in the text: 1.0, not 1.
  s.rate = 1;
  EXPECT_NE(write_status(s).find(R"("rate":1.0,)"), std::string::npos);
}

// The supervisor stops an old player on its own thread while the new one starts: the old player's late stop must not
// wipe the new player's record.
TEST_F(PlayerTest, ALateStopLeavesTheNextPlayersRecord) {
  fs::create_directories(dir.path / "rec");
  const auto rec = recording({"f_0ms.png", "f_100ms.png"});
  fs::create_directories(dir.path / "rec2");
  write_png(dir.path / "rec2" / "g_0ms.png", 99);
  // Made with its default clocks, because these players run on threads of their own; the tests
  // below therefore poll in real time.
  auto real = std::make_shared<PlayerContext>();
  auto wait_for = [&](const std::string& path) {
    // Gives up after 1000 waits of 10 ms, about 10 seconds, and the comparison below then returns
    // false instead of hanging the test.
    for (int i = 0; i < 1000 && status(*real).path != path; ++i) std::this_thread::sleep_for(10ms);
    return status(*real).path == path;
  };
  PlayerHandle a = spawn_player(real, rec.string(), cap);
  ASSERT_TRUE(wait_for(rec.string()));
  // Sent once the first recording shows in the record, because a command queued before the opening
  // would be dropped.
  send_cmd(*real, Cmd{Cmd::Kind::Rate, 0, 0, 3});
  // The rate has to be applied before the second player starts, or there would be nothing for it
  // to carry over.
  for (int i = 0; i < 1000 && status(*real).rate != 3; ++i) std::this_thread::sleep_for(10ms);
  PlayerHandle b = spawn_player(real, (dir.path / "rec2").string(), cap);
  ASSERT_TRUE(wait_for((dir.path / "rec2").string()));
  // The first player is stopped after the second has taken over the record, so path and kind must
  // still be those of rec2.
  stop_player(a);
  EXPECT_EQ(status(*real).path, (dir.path / "rec2").string());
  EXPECT_EQ(status(*real).kind, "frames");
  EXPECT_EQ(status(*real).rate, 3.0);  // carried over
  // This player does own the record, so its stop clears the path and the kind.
  stop_player(b);
  const auto idle = status(*real);
  EXPECT_EQ(idle.path, "");
  EXPECT_EQ(idle.kind, "");
  EXPECT_FALSE(idle.playing);
  EXPECT_EQ(idle.rate, 3.0);  // the rate stays
}

}  // namespace
}  // namespace video_source
