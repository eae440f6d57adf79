// The capture supervisor: one long-lived thread that copies the capture settings into the capture state once a pass,
// places the overlays, and keeps exactly one worker running for the chosen source, starting, keeping or replacing
// workers. A worker that failed or ended by itself is started again on the next pass.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "capture/capture_handle.h"
#include "capture/state.h"

namespace capture {

// The kind of a source text, chosen by an exact, case-sensitive prefix.
enum class SourceKind { Monitor, Obs, Device, Ps5, Xbox, Video, Window };
struct CaptureSource {
  SourceKind kind = SourceKind::Window;
  std::string arg;  // the monitor, source, device or path after the prefix; the whole text for a window; empty for
                    // PS5 and Xbox
};
CaptureSource classify_source(std::string_view text);

// Least time between two pictures at a frame rate: 1000 / min(fps, 60) whole milliseconds, 1000 for 0.
std::uint64_t frame_interval_ms(std::uint32_t fps);
// The stream read interval: 0 for 0 (read every picture), else 1000 / min(fps, 60).
std::uint64_t stream_read_interval_ms(std::uint32_t fps);

// A running worker of one of the other kinds (stream-recording program, capture card, video file, PS5, Xbox).
class Worker {
 public:
  virtual ~Worker() = default;
  // Whether its threads have ended. Never waits.
  virtual bool finished() const = 0;
  // Sets its stop flag and waits for its threads to end (called on a stopper thread).
  virtual void stop() = 0;
};
using WorkerPtr = std::unique_ptr<Worker>;

// A worker made of one thread and its stop flag.
class FlagThreadWorker : public Worker {
 public:
  using Body = std::function<void(std::shared_ptr<std::atomic<bool>> stop)>;
  // Starts body on a new (unnamed) thread with a fresh stop flag (false). Whatever the body throws ends only the
  // worker, which then counts as finished.
  static WorkerPtr start(Body body);
  ~FlagThreadWorker() override;
  bool finished() const override;
  void stop() override;

 private:
  FlagThreadWorker() = default;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

using StatePtr = std::shared_ptr<CaptureState>;

// Everything the supervisor starts, stops or asks about. A start function that is not set starts nothing (its slot
// stays empty).
struct SupervisorPorts {
  // The window with that title (0: none).
  std::function<std::uint64_t(const std::string& title)> find_window;
  // The rectangle of the monitor with that id (none: not found).
  std::function<std::optional<ScreenRect>(const std::string& id)> monitor_rect;
  std::function<CaptureStart(const std::string& id, const StatePtr&)> capture_monitor;
  std::function<CaptureStart(const std::string& title, const StatePtr&)> capture_window;
  std::function<WorkerPtr(const std::string& source, std::uint16_t port, const std::string& password,
                          const StatePtr&)>
      start_obs;
  std::function<WorkerPtr(const std::string& device, const StatePtr&, bool picture_4k)> start_device;
  std::function<WorkerPtr(const std::string& path, const StatePtr&)> start_video;
  std::function<WorkerPtr(const StatePtr&)> start_ps5;
  // Cuts short the PS5 worker's waits (set when leaving a PS5 source for a card, monitor or window).
  std::function<void()> interrupt_ps5;
  // The body of the Xbox source thread; the supervisor makes its stop flag and thread.
  std::function<void(std::shared_ptr<std::atomic<bool>> stop, const StatePtr&)> run_xbox;
  // Runs a stop on a new thread that the supervisor does not wait for.
  std::function<void(std::function<void()>)> run_stopper = [](std::function<void()> job) {
    std::thread(std::move(job)).detach();
  };
};

struct SupervisorTiming {
  std::chrono::nanoseconds pass_wait = std::chrono::seconds(1);
  std::chrono::nanoseconds video_wait = std::chrono::milliseconds(250);
  std::chrono::milliseconds step = std::chrono::milliseconds(30);
};

// Returns once `wait` has passed (it may overrun by one step), or earlier, as soon as the setting window_title no
// longer equals `source` byte for byte (true then), or `stop` is set.
bool wait_source_change(const SharedSettings& settings, const std::string& source, std::chrono::nanoseconds wait,
                        std::chrono::milliseconds step = std::chrono::milliseconds(30),
                        const std::atomic<bool>* stop = nullptr);

class Supervisor {
 public:
  Supervisor(StatePtr state, std::shared_ptr<SharedSettings> settings, SupervisorPorts ports,
             SupervisorTiming timing = {});
  // Stops every worker it holds and waits for them.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  struct Pass {
    std::string source;
    std::chrono::nanoseconds wait{};
  };
  // One pass (settings copy, overlay placement, keep or replace the worker); returns this pass's source text and
  // how long to wait before the next.
  Pass pass();
  // Passes, each followed by its wait, until `stop` is set (for ever without one).
  void run(const std::atomic<bool>* stop = nullptr);

 private:
  template <class Key>
  struct Slot {
    WorkerPtr worker;
    Key key{};
  };
  struct ObsKey {
    std::string source;
    std::uint16_t port = 0;
    std::string password;
    bool operator==(const ObsKey&) const = default;
  };
  struct DeviceKey {
    std::string device;
    bool picture_4k = false;
    bool operator==(const DeviceKey&) const = default;
  };
  struct NoKey {
    bool operator==(const NoKey&) const = default;
  };

  template <class Key>
  bool stop_slot(Slot<Key>& slot);
  bool stop_capture();
  void replace_capture(const CaptureSource& src, const std::string& source, bool overlay_setting_empty);

  StatePtr state_;
  std::shared_ptr<SharedSettings> settings_;
  SupervisorPorts ports_;
  SupervisorTiming timing_;

  CaptureHandle capture_;
  std::string capture_key_;
  Slot<ObsKey> obs_;
  Slot<DeviceKey> device_;
  Slot<std::string> video_;
  Slot<NoKey> ps5_;
  Slot<NoKey> xbox_;
};

// The supervisor thread's body: never returns.
[[noreturn]] void run_supervisor(StatePtr state, std::shared_ptr<SharedSettings> settings, SupervisorPorts ports);

}  // namespace capture
