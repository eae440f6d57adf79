// The video-file and recording player: a video file or a folder of recorded PNG frames played as the game's picture,
// in step with a playback clock that the user pauses, seeks, steps and speeds up or slows down. The frame on show is
// stored into the capture slots like any captured picture. Its status and the queue of the user's commands live in
// one PlayerContext that the program makes once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/thread_annotations.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "json/error.h"
#include "json/value.h"

namespace video_source {

// A user's command to the player.
struct Cmd {
  enum class Kind { Play, Pause, Toggle, Seek, Step, Rate };
  Kind kind = Kind::Play;
  std::uint64_t ms = 0;     // Seek
  std::int32_t frames = 0;  // Step
  double rate = 0;          // Rate
  friend bool operator==(const Cmd&, const Cmd&) = default;
};

// {"do":"play"|"pause"|"toggle"} or {"do":"seek","ms":u64}, {"do":"step","frames":i32}, {"do":"rate","rate":number};
// other keys are ignored. Errors are the JSON reader's ("missing field `ms`", type and range errors, "unknown variant
// ..." naming the six).
json::Result<Cmd> read_cmd(const json::Value& v);

// What the interface shows of the player.
struct PlayerStatus {
  std::string path;
  std::string error;  // the last error of this player with its causes, "" for none
  std::string kind;   // "video", "frames", or "" when no source is open
  std::uint64_t pos_ms = 0;
  std::uint64_t dur_ms = 0;  // 0 when the source tells none
  double rate = 0;           // 0 until a player has opened
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool playing = false;
};
// {"path":..,"kind":..,"pos_ms":..,"dur_ms":..,"playing":..,"rate":1.0,"w":..,"h":..,"error":..}
std::string write_status(const PlayerStatus& s);

// The player's shared record: made once by the program, reached by the player thread, the commands and the
// supervisor's stopping thread, each holding `lock` only to copy fields or change the queue.
struct PlayerContext {
  // `clock` gives the playback instants and the loop's sleeps; `process_ms` is the capture's process clock (the time of
  // the last picture demand is kept on it). Tests put clocks of their own in their place.
  explicit PlayerContext(base::Clock clock = {}, std::function<std::uint64_t()> process_ms = capture::process_ms)
      : clock(std::move(clock)), process_ms(std::move(process_ms)) {}

  const base::Clock clock;                          // set at creation
  const std::function<std::uint64_t()> process_ms;  // set at creation
  std::atomic<std::uint64_t> generations{0};        // spawn_player numbers its players from it

  base::Mutex lock;  // guards the three members below
  // Written by the player thread that owns it (at its opening and every turn), the error by report_error, the idle
  // values by stop_player; read by status().
  PlayerStatus status QV_GUARDED_BY(lock);
  // Appended by send_cmd (commands); emptied by the owning player thread at every turn and at its opening, and by
  // stop_player.
  std::deque<Cmd> commands QV_GUARDED_BY(lock);
  // The player that opened last (its generation); a thread or a stop of an older player leaves the record alone.
  std::uint64_t owner QV_GUARDED_BY(lock) = 0;
};

// Queues a command for the player; a Seek first drops the Seeks already queued.
void send_cmd(PlayerContext& ctx, Cmd cmd);
PlayerStatus status(PlayerContext& ctx);

// A running player, owned by the capture supervisor.
struct PlayerHandle {
  std::shared_ptr<PlayerContext> ctx;
  std::uint64_t generation = 0;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> done;  // set when the thread body has returned
  std::thread thread;
};

// Starts the player thread for `path` and returns at once.
PlayerHandle spawn_player(std::shared_ptr<PlayerContext> ctx, std::string path,
                          std::shared_ptr<capture::CaptureState> capture);
// Sets the stop flag, waits for the thread, then writes the idle values (the rate stays) when the record still
// belongs to this player.
void stop_player(PlayerHandle& handle);

// The thread body: opens the path, then plays until `stop` is set. `generation` names this player in the record.
void run_player(PlayerContext& ctx, std::uint64_t generation, const std::string& path,
                capture::CaptureState& capture, const std::atomic<bool>& stop);

// The status line "Can't play \"{name}\": {error}" and, while this player owns the record, its error field.
void report_error(PlayerContext& ctx, std::uint64_t generation, capture::CaptureState& capture,
                  const std::string& name, const base::Error& error);

// The player as the capture supervisor's worker for a "video:" source.
capture::WorkerPtr start_video_worker(std::shared_ptr<PlayerContext> ctx, const std::string& path,
                                      const capture::StatePtr& capture);

}  // namespace video_source
