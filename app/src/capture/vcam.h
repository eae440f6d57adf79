// The virtual camera output: while the setting virtual_camera is on, the game's picture is fed at 30 frames a second
// as 1920 x 1080 NV12 into the stream-recording program's virtual-camera shared memory, in that camera's own byte
// layout, scaled with its aspect ratio kept and black bars around it. Here the shared memory is a POSIX one, created
// exclusively with mode 0600 and removed when the camera stops (or the program ends).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/screen_grabber.h"
#include "capture/state.h"

// In namespace vcam: the virtual camera, a piece of its own beside the capture, as its callers name it.
namespace vcam {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint64_t kInterval = 333333;  // 100 ns units: 30 frames a second
constexpr std::uint32_t kFrameSize = kWidth * kHeight * 3 / 2;
constexpr const char* kShmName = "/OBSVirtualCamVideo";

constexpr std::string_view kOnText = "On: pick \"OBS Virtual Camera\" as the camera in the other app.";
constexpr std::string_view kAlreadyOnText =
    "OBS's own virtual camera is on: stop it in OBS (Stop Virtual Camera), then turn this on again.";
constexpr std::string_view kNoMemoryText = "The camera couldn't start (no shared memory).";

// Header states.
constexpr std::uint32_t kStateCreated = 1;
constexpr std::uint32_t kStateFrame = 2;
constexpr std::uint32_t kStateClosed = 3;

// Where the slots lie for a frame size F: slot 0 at 96, slot 1 at (F + 159) & ~31, slot 2 at (slot 1 + F + 63) &
// ~31, the whole mapping (slot 2 + F + 63) & ~31 bytes.
struct Layout {
  std::uint32_t frame_size = 0;
  std::uint32_t slot[3] = {};
  std::uint32_t total = 0;
};
Layout layout_for(std::uint32_t frame_size);

// How a W x H picture sits in the frame: scale s = min(1920 / W, 1080 / H); scaled size (w, h) rounded (halves away
// from zero), capped to the frame and made even; left and top edges (x0, y0) centred and made even.
struct Letterbox {
  double s = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  friend bool operator==(const Letterbox&, const Letterbox&) = default;
};
// W and H at least 1.
Letterbox letterbox(std::uint32_t W, std::uint32_t H);

// Fills `out` (kFrameSize bytes) with the NV12 frame of an RGBA picture: black (Y 16, U and V 128), then the picture
// scaled nearest-neighbour with pixel-centre sampling, BT.709 limited range. A picture with a zero side or fewer than
// W * H * 4 bytes leaves the frame black. `columns` is scratch space kept between frames.
void build_nv12(std::span<const std::uint8_t> rgba, std::uint32_t W, std::uint32_t H, std::span<std::uint8_t> out,
                std::vector<std::uint32_t>& columns);

// The open camera: the shared memory mapped, and the frame counter of this opening.
class Camera {
 public:
  ~Camera();  // writes the state 3, lets go of the mapping and removes its name
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Publishes one frame (kFrameSize bytes for the camera's size): write index, slot timestamp and pixels, read
  // index, then the state 2.
  void publish(std::span<const std::uint8_t> frame, std::uint64_t timestamp_100ns);
  std::uint32_t counter() const { return counter_; }
  const Layout& layout() const { return layout_; }

 private:
  friend struct Opened check_obs_camera(std::uint32_t, std::uint32_t, std::uint64_t, const std::string&);
  Camera() = default;
  std::string name_;
  int fd_ = -1;
  std::uint8_t* base_ = nullptr;
  Layout layout_;
  std::uint32_t counter_ = 0;
};

struct Opened {
  std::unique_ptr<Camera> camera;
  std::string error;  // the status text when there is no camera
};

// Creates the shared memory under `name` (exclusively, mode 0600) and writes its header. Errors: the name exists
// already (the other program's own camera is on), the memory can't be created or sized ("The camera couldn't start:
// {}" with the system's description), or can't be mapped.
Opened check_obs_camera(std::uint32_t w, std::uint32_t h, std::uint64_t interval,
                        const std::string& name = kShmName);

void set_status(capture::CaptureState& state, std::string text);
std::string status(const capture::CaptureState& state);

// Time since 1970 in 100 ns units (0 before 1970).
std::uint64_t unix_time_100ns();

// The camera thread's state.
class VirtualCamera {
 public:
  VirtualCamera(std::shared_ptr<capture::SharedSettings> settings, std::shared_ptr<capture::CaptureState> state,
                std::shared_ptr<capture::ScreenGrabber> grabber, std::string shm_name = kShmName);

  // One cycle: open or close as the setting says, then grab (the game's rectangle of the screen, else the newest
  // captured frame), convert and publish. Returns the time to sleep before the next cycle: 300 ms while off, 2 s
  // after a failed opening, else what is left of 33.3 ms since the cycle began.
  std::chrono::nanoseconds cycle();
  // Cycles until `stop` is set (for ever without one).
  void run(const std::atomic<bool>* stop = nullptr);
  bool is_open() const { return camera_ != nullptr; }

 private:
  std::shared_ptr<capture::SharedSettings> settings_;
  std::shared_ptr<capture::CaptureState> state_;
  std::shared_ptr<capture::ScreenGrabber> grabber_;
  std::string shm_name_;
  std::unique_ptr<Camera> camera_;
  std::vector<std::uint8_t> nv12_;
  std::vector<std::uint32_t> columns_;
};

// The thread's body (never returns).
[[noreturn]] void run(std::shared_ptr<capture::SharedSettings> settings, std::shared_ptr<capture::CaptureState> state,
                      std::shared_ptr<capture::ScreenGrabber> grabber);

}  // namespace vcam
