/*
 * Plays a source on a thread of its own, keeping one frame on show and the one after it in hand.
 * Other threads reach that thread through the command queue and status in the context, both under
 * its lock, and through an atomic stop flag. Each turn of the loop applies the queued commands,
 * moves forward to the frame that the clock calls for, publishes the status and stores pictures
 * into the capture slots when they are due. A generation number decides which player may write the
 * shared record, so an older thread that is still winding down can't overwrite a newer one's
 * state.
 */
#include "video_source/player.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "capture/convert.h"
#include "json/codec.h"
#include "json/writer.h"
#include "video_source/frame_source.h"

namespace video_source {

namespace fs = std::filesystem;
using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// ---- commands and status ----

namespace {
// A missing key and a value of the wrong type give different errors, and the caller passes either
// on unchanged.
template <class T>
json::Result<T> member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m) return json::missing_field(key);
  return json::from_value<T>(*m);
}
}  // namespace

json::Result<Cmd> read_cmd(const json::Value& v) {
  if (!v.is_object()) return json::invalid_type(v, "internally tagged enum Cmd");
  const json::Value* tag = v.find("do");
  if (!tag) return json::missing_field("do");
  const std::string* name = tag->as_string();
  if (!name) return json::invalid_type(*tag, "variant identifier");
  Cmd c;
  if (*name == "play") {
    c.kind = Cmd::Kind::Play;
  } else if (*name == "pause") {
    c.kind = Cmd::Kind::Pause;
  } else if (*name == "toggle") {
    c.kind = Cmd::Kind::Toggle;
  } else if (*name == "seek") {
    auto ms = member<std::uint64_t>(v, "ms");
    if (!ms) return ms.error();
    // The braces fill kind, ms, frames and rate in declaration order, so reordering the fields of
    // Cmd would break these lines.
    c = Cmd{Cmd::Kind::Seek, *ms, 0, 0};
  } else if (*name == "step") {
    auto frames = member<std::int32_t>(v, "frames");
    if (!frames) return frames.error();
    c = Cmd{Cmd::Kind::Step, 0, *frames, 0};
  } else if (*name == "rate") {
    auto rate = member<double>(v, "rate");
    if (!rate) return rate.error();
    c = Cmd{Cmd::Kind::Rate, 0, 0, *rate};
  } else {
    return json::Error{"unknown variant `" + *name +
                       "`, expected one of `play`, `pause`, `toggle`, `seek`, `step`, `rate`"};
  }
  return c;
}

std::string write_status(const PlayerStatus& s) {
  std::string out;
  json::Writer w = json::Writer::compact(out);
  w.begin_object();
  w.key("path");
  w.string(s.path);
  w.key("kind");
  w.string(s.kind);
  w.key("pos_ms");
  w.u64(s.pos_ms);
  w.key("dur_ms");
  w.u64(s.dur_ms);
  w.key("playing");
  w.boolean(s.playing);
  w.key("rate");
  w.f64(s.rate);
  w.key("w");
  w.u64(s.w);
  w.key("h");
  w.u64(s.h);
  w.key("error");
  w.string(s.error);
  w.end_object();
  return out;
}

void send_cmd(PlayerContext& ctx, Cmd cmd) {
  base::MutexLock l(ctx.lock);
  // Only the newest seek target matters, so a burst of seeks costs one seek in the source. Other
  // commands keep their order: Seek 100, Pause, then Seek 200 leaves Pause, Seek 200.
  if (cmd.kind == Cmd::Kind::Seek) {
    std::erase_if(ctx.commands, [](const Cmd& c) { return c.kind == Cmd::Kind::Seek; });
  }
  ctx.commands.push_back(cmd);
}

PlayerStatus status(PlayerContext& ctx) {
  base::MutexLock l(ctx.lock);
  return ctx.status;
}

// ---- the player ----

void report_error(PlayerContext& ctx, std::uint64_t generation, capture::CaptureState& capture,
                  const std::string& name, const base::Error& error) {
  // The capture's status line is set whoever owns the record; only the error field below depends
  // on ownership.
  capture::set_status(capture, "Can't play \"" + name + "\": " + error.text());
  base::MutexLock l(ctx.lock);
  if (ctx.owner == generation) ctx.status.error = error.text();
}

namespace {

// The path's last component as text, or the whole path when it has none.
std::string display_name(const std::string& path) {
  // A trailing slash would make filename() empty, so "/a/b/" is cut to "/a/b" and gives "b". A
  // lone "/" is kept and falls back to the whole path.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string last = fs::path(p).filename().string();
  if (last.empty() || last == "." || last == "..") return lossy_text(path);
  return lossy_text(last);
}

// Milliseconds since `since`, whole and never negative.
std::uint64_t ms_since(Instant now, Instant since) {
  // Without this check a negative difference would wrap to a huge unsigned number.
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(now - since).count());
}

// The frames, anchor and playback flags belong to the thread inside run(), so they need no lock.
// The context's lock is held only to take commands and to publish the status, not while frames are
// read.
class Player {
 public:
  Player(PlayerContext& ctx, std::uint64_t generation, capture::CaptureState& capture, std::string name,
         std::unique_ptr<FrameSource> source, double rate)
      : ctx_(ctx), gen_(generation), cap_(capture), clock_(ctx.clock), name_(std::move(name)),
        source_(std::move(source)), rate_(rate) {}

  void run(const std::atomic<bool>& stop) {
    first_frames();
    const Instant start = clock_.now();
    // Dating both last stores one second back makes a picture due in the first turn for intervals
    // up to 1000 ms.
    last_main_ = start - std::chrono::seconds(1);
    last_full_ = start - std::chrono::seconds(1);
    while (!stop.load()) {
      turn();
      clock_.sleep(milliseconds(4));
    }
  }

 private:
  void report(const base::Error& e) { report_error(ctx_, gen_, cap_, name_, e); }

  // Restarts the clock at the stamp of the frame on show; position() counts from here.
  void set_anchor() {
    anchor_at_ = clock_.now();
    anchor_pos_ = cur_ ? cur_->ts_ms : 0;
  }

  // Fills cur_ and next_ before the loop starts. A failure drops both, so the first turn finds no
  // next frame, stops playing and stores no picture.
  void first_frames() {
    auto fail = [&](const base::Error& e) {
      cur_.reset();
      next_.reset();
      report(e);
    };
    if (auto s = source_->seek(0); !s) {
      fail(s.error());
    } else if (auto a = source_->next_frame(); !a) {
      fail(a.error());
    } else {
      cur_ = std::move(*a);
      if (auto b = source_->next_frame(); !b) {
        fail(b.error());
      } else {
        next_ = std::move(*b);
        // Of several leading frames stamped 0, the last is shown first.
        while (next_ && next_->ts_ms == 0) {
          cur_ = std::move(next_);
          auto n = source_->next_frame();
          if (!n) {
            fail(n.error());
            break;
          }
          next_ = std::move(*n);
        }
      }
    }
    set_anchor();
  }

  // The clock's position in milliseconds.
  std::uint64_t position() const {
    const double secs = std::chrono::duration<double>(clock_.now() - anchor_at_).count();
    const double pos = static_cast<double>(anchor_pos_) + secs * 1000.0 * rate_;
    // Written as a negation so that NaN gives 0 too.
    if (!(pos > 0)) return 0;
    // Converting a double this large to a 64-bit integer is undefined, so it is capped first.
    if (pos >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(pos);
  }

  // Needs next_ to hold a frame; callers check that first.
  void advance() {
    const std::uint64_t nts = next_->ts_ms;
    std::uint64_t gap = cur_ ? (nts > cur_->ts_ms ? nts - cur_->ts_ms : 0) : nts;
    // This gap is the length of one backward step. Frames at 1000 and 1040 give 40; equal or
    // falling stamps give 1, and a long pause between frames counts as 1000 at most.
    frame_gap_ = std::clamp<std::uint64_t>(gap, 1, 1000);
    cur_ = std::move(next_);
    // A moved-from optional still counts as full. Without the reset, a failed read below would
    // leave an emptied frame to be shown next.
    next_.reset();
    changed_ = true;
    auto n = source_->next_frame();
    if (!n) {
      report(n.error());
    } else {
      next_ = std::move(*n);
    }
  }

  // The last frame stamped at or before t (or the first the source gives after its seek, when that is later).
  void seek_to(std::uint64_t t) {
    if (auto s = source_->seek(t); !s) return report(s.error());
    auto f1 = source_->next_frame();
    if (!f1) return report(f1.error());
    std::optional<SourceFrame> first = std::move(*f1);
    // Reads one frame beyond t to know which is the last one before it. With t = 100 and frames at
    // 80, 96 and 112, it ends with 96 in cur_ and 112 in next_. Both are replaced together, so a
    // read error leaves the earlier pair in place.
    for (;;) {
      auto f2 = source_->next_frame();
      if (!f2) return report(f2.error());
      if (!*f2 || (*f2)->ts_ms > t) {
        cur_ = std::move(first);
        next_ = std::move(*f2);
        changed_ = true;
        return;
      }
      first = std::move(*f2);
    }
  }

  void apply(const Cmd& c) {
    const bool was = playing_;
    auto play = [&] {
      // No next frame means playback ran to the end or a read failed, so Play starts over from the
      // beginning.
      if (!was && !next_) seek_to(0);
      playing_ = true;
    };
    switch (c.kind) {
      case Cmd::Kind::Play:
        play();
        break;
      case Cmd::Kind::Pause:
        playing_ = false;
        break;
      case Cmd::Kind::Toggle:
        if (was) {
          playing_ = false;
        } else {
          play();
        }
        break;
      case Cmd::Kind::Seek:
        seek_to(std::min(c.ms, source_->duration_ms()));
        break;
      case Cmd::Kind::Step:
        if (c.frames > 0) {
          // Stops early at the last frame, which then stays on show.
          for (std::int32_t i = 0; i < c.frames && next_; ++i) advance();
          playing_ = false;
        } else {
          const std::uint64_t at = cur_ ? cur_->ts_ms : 0;
          // The count is widened before it is negated, because the lowest 32-bit value has no
          // positive counterpart. At 1000 ms with a gap of 33, stepping -3 goes back 99 and seeks
          // to 901; going back past the start gives 0.
          const std::uint64_t back = static_cast<std::uint64_t>(-static_cast<std::int64_t>(c.frames)) * frame_gap_;
          playing_ = false;
          seek_to(back > at ? 0 : at - back);
        }
        break;
      // The rate is kept from 0.05 to 16: 0.01 becomes 0.05 and 100 becomes 16.
      case Cmd::Kind::Rate:
        // NaN takes the lower bound.
        rate_ = c.rate >= 0.05 ? std::min(c.rate, 16.0) : 0.05;
        break;
    }
    // Re-anchoring after every command keeps earlier time out of the new state. Otherwise a
    // ten-second pause would make playback jump ahead, and a new rate would also apply to time
    // already played.
    set_anchor();
  }

  void turn() {
    std::deque<Cmd> cmds;
    {
      base::MutexLock l(ctx_.lock);
      // Swapping the queue out lets the slow work of seeking and decoding run without blocking
      // send_cmd.
      if (ctx_.owner == gen_) cmds.swap(ctx_.commands);
    }
    for (const Cmd& c : cmds) apply(c);

    if (playing_) {
      // Read once per turn; the loop then passes every frame already due. At rate 2, 50 ms after
      // an anchor at 0, the position is 100, so frames at 33, 66 and 99 are passed and 99 is
      // shown.
      const std::uint64_t pos = position();
      while (next_ && next_->ts_ms <= pos) advance();
      // Playback ends as soon as the last frame is on show.
      playing_ = next_.has_value();
    }
    {
      base::MutexLock l(ctx_.lock);
      if (ctx_.owner == gen_) {
        ctx_.status.playing = playing_;
        ctx_.status.rate = rate_;
        if (cur_) {
          ctx_.status.pos_ms = cur_->ts_ms;
          ctx_.status.w = cur_->w;
          ctx_.status.h = cur_->h;
        }
      }
    }
    if (!cur_) return;
    const Instant now = clock_.now();
    std::uint64_t interval = cap_.capture_interval_ms.load(std::memory_order_relaxed);
    if (interval < 16) interval = 15;
    if (ms_since(now, last_main_) >= interval) {
      last_main_ = now;
      // Stores a copy, since cur_ is still needed for the full picture and for later turns.
      capture::store_frame(cap_, cur_->w, cur_->h, std::vector<std::uint8_t>(cur_->pixels));
    }
    if (!capture::full_picture_wanted(cap_, ctx_.process_ms())) return;
    if (cap_.full_picture_hold.load(std::memory_order_relaxed)) return;
    std::uint64_t p = cap_.preview_interval_ms.load(std::memory_order_relaxed);
    if (p < 17) p = 16;
    const std::uint64_t since = ms_since(now, last_full_);
    // Three quarters of the interval is enough: with 100 ms, a store is allowed from 75 ms on.
    if (since < 3 * p / 4) return;
    // An unchanged picture is stored again only after more than 500 ms. changed_ stays set while
    // nothing is stored, so a new frame isn't forgotten in the meantime.
    if (!changed_ && since <= 500) return;
    last_full_ = now;
    capture::store_full_frame(
        cap_, capture::downscale_frame(cur_->pixels, cur_->w, cur_->h, std::size_t{cur_->w} * 4, false));
    changed_ = false;
  }

  PlayerContext& ctx_;
  const std::uint64_t gen_;
  capture::CaptureState& cap_;
  const base::Clock& clock_;
  const std::string name_;
  std::unique_ptr<FrameSource> source_;
  std::optional<SourceFrame> cur_;
  // Empty at the end of the source or after a failed read.
  std::optional<SourceFrame> next_;
  // Used for backward steps until advance() has measured a real gap.
  std::uint64_t frame_gap_ = 33;
  Instant anchor_at_{};
  std::uint64_t anchor_pos_ = 0;
  Instant last_main_{};
  Instant last_full_{};
  bool changed_ = true;
  bool playing_ = true;
  double rate_ = 1.0;
};

}  // namespace

void run_player(PlayerContext& ctx, std::uint64_t generation, const std::string& path,
                capture::CaptureState& capture, const std::atomic<bool>& stop) {
  const std::string name = display_name(path);
  std::unique_ptr<FrameSource> source;
  std::optional<base::Error> error;
  bool folder = false;
  // The error_code overloads don't throw on a failed lookup; such a path ends up as "not found".
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    folder = true;
    auto s = PngFolderSource::open(path);
    if (s) {
      source = std::move(*s);
    } else {
      error = s.error();
    }
  } else if (fs::exists(path, ec)) {
    auto s = VideoFileSource::open(path);
    if (s) {
      source = std::move(*s);
    } else {
      error = s.error();
    }
  } else {
    error = base::Error("not found: " + path);
  }

  // The thread stays alive after a failed opening, so `done` is not set until a stop is requested.
  if (error) {
    {
      base::MutexLock l(ctx.lock);
      ctx.owner = generation;
      ctx.status = PlayerStatus{path, "", "", 0, 0, 1.0, 0, 0, false};
    }
    report_error(ctx, generation, capture, name, *error);
    while (!stop.load()) ctx.clock.sleep(milliseconds(100));
    return;
  }

  double rate = 1.0;
  {
    base::MutexLock l(ctx.lock);
    ctx.owner = generation;
    // Takes over the rate left by the previous player; 0 means that none has opened yet.
    if (ctx.status.rate > 0) rate = ctx.status.rate;
    ctx.status = PlayerStatus{path, "", folder ? "frames" : "video", 0, source->duration_ms(), rate, 0, 0, true};
    ctx.commands.clear();  // commands sent before the opening are dropped
  }
  capture::set_status(capture, (folder ? "Playing the recording \"" : "Playing the video \"") + name + "\"");
  Player(ctx, generation, capture, name, std::move(source), rate).run(stop);
}

PlayerHandle spawn_player(std::shared_ptr<PlayerContext> ctx, std::string path,
                          std::shared_ptr<capture::CaptureState> capture) {
  PlayerHandle h;
  h.ctx = ctx;
  // Numbers start at 1, so no player matches the initial owner 0.
  h.generation = ctx->generations.fetch_add(1) + 1;
  h.stop = std::make_shared<std::atomic<bool>>(false);
  h.done = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own shared pointers, so the context, capture state and flags live as long
  // as it runs.
  h.thread = std::thread([ctx, gen = h.generation, path = std::move(path), capture = std::move(capture),
                          stop = h.stop, done = h.done] {
    run_player(*ctx, gen, path, *capture, *stop);
    done->store(true);
  });
  return h;
}

void stop_player(PlayerHandle& handle) {
  if (handle.stop) handle.stop->store(true);
  // Joined before the lock is taken: the thread locks the record every turn, so joining with the
  // lock held would deadlock.
  if (handle.thread.joinable()) handle.thread.join();
  if (!handle.ctx) return;
  base::MutexLock l(handle.ctx->lock);
  // A newer player that opened meanwhile keeps its record.
  if (handle.ctx->owner != handle.generation) return;
  // Kept for the next player to start with.
  const double rate = handle.ctx->status.rate;
  handle.ctx->status = PlayerStatus{};
  handle.ctx->status.rate = rate;
  handle.ctx->commands.clear();
}

namespace {
class PlayerWorker final : public capture::Worker {
 public:
  explicit PlayerWorker(PlayerHandle h) : h_(std::move(h)) {}
  // Destroying a std::thread that is still joinable ends the program, so the worker stops its
  // player here if stop() hasn't already run.
  ~PlayerWorker() override { stop(); }
  bool finished() const override { return h_.done->load(); }
  void stop() override {
    if (!stopped_) {
      stopped_ = true;
      stop_player(h_);
    }
  }

 private:
  PlayerHandle h_;
  bool stopped_ = false;
};
}  // namespace

capture::WorkerPtr start_video_worker(std::shared_ptr<PlayerContext> ctx, const std::string& path,
                                      const capture::StatePtr& capture) {
  return std::make_unique<PlayerWorker>(spawn_player(std::move(ctx), path, capture));
}

}  // namespace video_source
