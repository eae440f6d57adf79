/*
 * Feeds a virtual camera through a POSIX shared memory block that another process reads.
 * VirtualCamera::cycle() opens or closes the camera as the setting says, takes a picture from the
 * screen grabber or else the latest captured frame, converts it to a letterboxed NV12 frame and
 * publishes it. The block holds a header and three slots written in turn; the counters and the
 * state in the header are stored atomically, in an order that tells the reader what is ready. A
 * Camera owns the mapping, the descriptor and the name, and releases all three when destroyed.
 */
#include "capture/vcam.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "base/thread_annotations.h"

namespace vcam {

static_assert(std::endian::native == std::endian::little, "the camera's layout is little-endian");

namespace {

constexpr std::uint32_t kHeaderZeroed = 80;

void put_u32(std::uint8_t* base, std::size_t off, std::uint32_t v) { std::memcpy(base + off, &v, 4); }
void put_u64(std::uint8_t* base, std::size_t off, std::uint64_t v) { std::memcpy(base + off, &v, 8); }
// A header word that the reader in the other process polls: stored whole, after everything written before it.
void publish_u32(std::uint8_t* base, std::size_t off, std::uint32_t v) {
  std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base + off)).store(v, std::memory_order_release);
}

// Names of the cameras this process holds, removed when the process ends normally, so a later start does not take
// a left-over name for another program's camera.
base::Mutex g_names_mutex;
std::set<std::string>* g_names QV_GUARDED_BY(g_names_mutex) QV_PT_GUARDED_BY(g_names_mutex) = nullptr;
void unlink_left_over_names() {
  base::MutexLock lock(g_names_mutex);
  if (g_names)
    for (const std::string& n : *g_names) shm_unlink(n.c_str());
}
void remember_name(const std::string& name) {
  base::MutexLock lock(g_names_mutex);
  if (!g_names) {
    g_names = new std::set<std::string>();  // lives to the end of the process, for the exit hook
    std::atexit(unlink_left_over_names);
  }
  g_names->insert(name);
}
void forget_name(const std::string& name) {
  base::MutexLock lock(g_names_mutex);
  if (g_names) g_names->erase(name);
}

std::uint32_t even_down(std::uint32_t v) { return v & ~1u; }

// round(v) with halves away from zero, for v >= 0, saturated to the frame side.
std::uint32_t round_side(double v, std::uint32_t cap) {
  const double r = std::round(v);
  // Written as a negated comparison so that a NaN also gives 0.
  if (!(r > 0)) return 0;
  return r >= cap ? cap : static_cast<std::uint32_t>(r);
}

std::uint8_t clamp_round(float v, int lo, int hi) {
  const float r = std::round(v);
  if (!(r >= static_cast<float>(lo))) return static_cast<std::uint8_t>(lo);
  if (r > static_cast<float>(hi)) return static_cast<std::uint8_t>(hi);
  return static_cast<std::uint8_t>(r);
}

}  // namespace

Layout layout_for(std::uint32_t f) {
  Layout l;
  l.frame_size = f;
  l.slot[0] = 96;
  // Each slot is a 32-byte head followed by the frame, and the next one starts at the next
  // multiple of 32. The 159 is the first slot's 96, plus 32 for its head, plus 31 for rounding up:
  // f = 100 gives slots at 96, 256 and 416 and a total of 576.
  l.slot[1] = (f + 159) & ~31u;
  l.slot[2] = (l.slot[1] + f + 63) & ~31u;
  l.total = (l.slot[2] + f + 63) & ~31u;
  return l;
}

Letterbox letterbox(std::uint32_t W, std::uint32_t H) {
  Letterbox b;
  if (W == 0 || H == 0) return b;
  // s is output pixels per source pixel, taken from the tighter side. On a 1920x1080 canvas a
  // 1024x768 picture would get s = 1.40625, w = 1440, h = 1080, x0 = 240 and y0 = 0. Sizes and
  // offsets are kept even because one chroma sample covers 2x2 pixels.
  b.s = std::min(static_cast<double>(kWidth) / W, static_cast<double>(kHeight) / H);
  b.w = even_down(round_side(W * b.s, kWidth));
  b.h = even_down(round_side(H * b.s, kHeight));
  b.x0 = even_down((kWidth - b.w) / 2);
  b.y0 = even_down((kHeight - b.h) / 2);
  return b;
}

void build_nv12(std::span<const std::uint8_t> rgba, std::uint32_t W, std::uint32_t H, std::span<std::uint8_t> out,
                std::vector<std::uint32_t>& columns) {
  if (out.size() < kFrameSize) return;
  std::uint8_t* luma = out.data();
  std::uint8_t* chroma = out.data() + std::size_t{kWidth} * kHeight;
  // Luma 16 with chroma 128 is black in limited-range video. It stays in the bars around the
  // picture, and fills the whole frame when the input is empty or shorter than W * H pixels.
  std::memset(luma, 16, std::size_t{kWidth} * kHeight);
  std::memset(chroma, 128, std::size_t{kWidth} * kHeight / 2);
  if (W == 0 || H == 0 || rgba.size() / 4 < std::uint64_t{W} * H) return;
  const Letterbox b = letterbox(W, H);
  const double s = b.s;
  auto src_index = [&](double v, std::uint32_t limit) {
    const double f = std::floor(v / s);
    return f >= limit - 1 ? limit - 1 : static_cast<std::uint32_t>(f);
  };

  // The source column of each output column, worked out once per frame.
  columns.resize(b.w);
  for (std::uint32_t c = 0; c < b.w; ++c) columns[c] = src_index(c + 0.5, W);
  for (std::uint32_t r = 0; r < b.h; ++r) {
    const std::uint8_t* row = rgba.data() + std::size_t{src_index(r + 0.5, H)} * W * 4;
    std::uint8_t* dst = luma + std::size_t{b.y0 + r} * kWidth + b.x0;
    for (std::uint32_t c = 0; c < b.w; ++c) {
      const std::uint8_t* p = row + std::size_t{columns[c]} * 4;
      // White, 255 in each channel, comes to about 234.99 and is stored as 235; black gives 16.
      // Adding the terms in another order could round differently.
      float y = 0.1826f * p[0];
      y = y + 16.0f;
      y = y + 0.6142f * p[1];
      y = y + 0.0620f * p[2];
      dst[c] = clamp_round(y, 16, 235);
    }
  }

  const std::uint32_t cw = b.w / 2, ch = b.h / 2;
  columns.resize(cw);
  // 2k + 1 is the middle of the two luma columns that share chroma sample k; a single source pixel
  // is read there, not an average.
  for (std::uint32_t k = 0; k < cw; ++k) columns[k] = src_index(2.0 * k + 1.0, W);
  for (std::uint32_t j = 0; j < ch; ++j) {
    const std::uint8_t* row = rgba.data() + std::size_t{src_index(2.0 * j + 1.0, H)} * W * 4;
    // U and V alternate, so a chroma row is kWidth bytes long and x0 is used whole, while the row
    // offset is halved. An odd x0 would swap U and V.
    std::uint8_t* dst = chroma + std::size_t{b.y0 / 2 + j} * kWidth + b.x0;
    for (std::uint32_t k = 0; k < cw; ++k) {
      const std::uint8_t* p = row + std::size_t{columns[k]} * 4;
      float u = -0.1006f * p[0];
      u = u + 128.0f;
      u = u - 0.3386f * p[1];
      u = u + 0.4392f * p[2];
      float v = 0.4392f * p[0];
      v = v + 128.0f;
      v = v - 0.3989f * p[1];
      v = v - 0.0403f * p[2];
      dst[2 * k] = clamp_round(u, 16, 240);
      dst[2 * k + 1] = clamp_round(v, 16, 240);
    }
  }
}

Opened check_obs_camera(std::uint32_t w, std::uint32_t h, std::uint64_t interval, const std::string& name) {
  const Layout layout = layout_for(static_cast<std::uint32_t>(std::uint64_t{w} * h * 3 / 2));
  // Exclusive: a name that exists belongs to a camera that is already on, and is never taken over.
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Opened{nullptr, std::string(kAlreadyOnText)};
    return Opened{nullptr, std::string("The camera couldn't start: ") + std::strerror(errno)};
  }
  if (ftruncate(fd, layout.total) != 0) {
    // Saved first, because close and shm_unlink may overwrite errno.
    const int e = errno;
    close(fd);
    shm_unlink(name.c_str());
    return Opened{nullptr, std::string("The camera couldn't start: ") + std::strerror(e)};
  }
  void* m = mmap(nullptr, layout.total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    close(fd);
    shm_unlink(name.c_str());
    return Opened{nullptr, std::string(kNoMemoryText)};
  }
  // Up to here each failure removes the name itself; from here on the Camera's destructor does it,
  // or the exit hook if that destructor never runs.
  remember_name(name);
  std::unique_ptr<Camera> cam(new Camera());
  cam->name_ = name;
  cam->fd_ = fd;
  cam->base_ = static_cast<std::uint8_t*>(m);
  cam->layout_ = layout;
  std::uint8_t* b = cam->base_;
  std::memset(b, 0, kHeaderZeroed);
  put_u32(b, 12, layout.slot[0]);
  put_u32(b, 16, layout.slot[1]);
  put_u32(b, 20, layout.slot[2]);
  put_u32(b, 24, 0);
  put_u32(b, 28, w);
  put_u32(b, 32, h);
  put_u64(b, 40, interval);
  // The state is stored last, so a reader that loads it with acquire order also finds the offsets,
  // size and interval in place.
  publish_u32(b, 8, kStateCreated);
  return Opened{std::move(cam), {}};
}

Camera::~Camera() {
  if (base_ != nullptr) {
    // The closed state is stored while the block is still mapped here; a reader with its own
    // mapping can see it even after the name is unlinked.
    publish_u32(base_, 8, kStateClosed);
    munmap(base_, layout_.total);
  }
  if (fd_ >= 0) close(fd_);
  shm_unlink(name_.c_str());
  forget_name(name_);
}

void Camera::publish(std::span<const std::uint8_t> frame, std::uint64_t timestamp_100ns) {
  if (frame.size() < layout_.frame_size) return;
  ++counter_;  // wraps; the first frame of an opening goes to slot 1
  const std::uint32_t off = layout_.slot[counter_ % 3];
  // Word 0 takes the new count before the slot is filled and word 4 takes it after, so word 4
  // names the last frame that is complete.
  publish_u32(base_, 0, counter_);
  put_u64(base_, off, timestamp_100ns);
  std::memcpy(base_ + off + 32, frame.data(), layout_.frame_size);
  publish_u32(base_, 4, counter_);
  publish_u32(base_, 8, kStateFrame);
}

void set_status(capture::CaptureState& state, std::string text) { state.vcam_status.set(std::move(text)); }
std::string status(const capture::CaptureState& state) { return state.vcam_status.get(); }

std::uint64_t unix_time_100ns() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // Whole units of 100 ns since 1970, so one second is 10,000,000; a clock set before 1970 gives
  // 0.
  return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) / 100;
}

VirtualCamera::VirtualCamera(std::shared_ptr<capture::SharedSettings> settings,
                             std::shared_ptr<capture::CaptureState> state,
                             std::shared_ptr<capture::ScreenGrabber> grabber, std::string shm_name)
    : settings_(std::move(settings)),
      state_(std::move(state)),
      grabber_(std::move(grabber)),
      shm_name_(std::move(shm_name)) {}

std::chrono::nanoseconds VirtualCamera::cycle() {
  using namespace std::chrono;
  const bool on = settings_->with([](const config::Config& c) { return c.virtual_camera; });
  if (!on) {
    camera_.reset();
    vcam::set_status(*state_, "");
    return milliseconds(300);
  }
  if (!camera_) {
    Opened o = check_obs_camera(kWidth, kHeight, kInterval, shm_name_);
    if (!o.camera) {
      vcam::set_status(*state_, std::move(o.error));
      return seconds(2);
    }
    camera_ = std::move(o.camera);
    vcam::set_status(*state_, std::string(kOnText));
  }
  const auto start = steady_clock::now();
  if (nv12_.size() != kFrameSize) nv12_.resize(kFrameSize);

  bool have = false;
  if (grabber_) {
    if (auto rect = grabber_->game_rect_on_screen(*state_)) {
      if (auto pic = grabber_->grab_screen_rect(*rect)) {
        build_nv12(pic->rgba, pic->w, pic->h, nv12_, columns_);
        have = true;
      }
    }
  }
  if (!have) {
    // Frames are never changed once stored, so the shared one is read in place.
    if (capture::FramePtr f = capture::latest_frame(*state_)) {
      build_nv12(f->pixels, f->w, f->h, nv12_, columns_);
      have = true;
    }
  }
  // Without a picture nothing is published, so the block keeps the last frame it was given.
  if (have) camera_->publish(nv12_, unix_time_100ns());
  const auto period = nanoseconds(33'333'333);
  const auto spent = steady_clock::now() - start;
  // Just the rest of the frame period is slept: 10 ms of work leaves about 23.3 ms, and work
  // longer than the period gives 0.
  return spent >= period ? nanoseconds(0) : duration_cast<nanoseconds>(period - spent);
}

void VirtualCamera::run(const std::atomic<bool>* stop) {
  while (!(stop && stop->load())) {
    const auto sleep = cycle();
    const auto until = std::chrono::steady_clock::now() + sleep;
    // Long sleeps are cut into short ones so a stop is seen soon.
    while (!(stop && stop->load()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(),
                                                                      std::chrono::milliseconds(50)));
  }
}

void run(std::shared_ptr<capture::SharedSettings> settings, std::shared_ptr<capture::CaptureState> state,
         std::shared_ptr<capture::ScreenGrabber> grabber) {
  VirtualCamera cam(std::move(settings), std::move(state), std::move(grabber));
  cam.run();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace vcam
