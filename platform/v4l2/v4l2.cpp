/*
 * Finds V4L2 capture nodes and reads pictures from them, as sent or converted to 32-bit BGRX. The
 * system object lists nodes and opens one, and the device object then owns the descriptor.
 * Choosing a format stops any stream, and the next read() maps the buffers and starts one. Each
 * read waits for the driver, copies or converts the filled buffer and gives it back. The native
 * format last queried is shared state: both the conversion setup and the row layout of unconverted
 * pictures rely on it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "v4l2/devices.h"

namespace capture_device {

// Both lookups return null for a code the C library does not know, which then reads as "Unknown
// error (9999)".
std::string errno_text(int code) {
  const char* message = ::strerrordesc_np(code);
  const char* name = ::strerrorname_np(code);
  std::string text = message != nullptr ? message : "Unknown error";
  text += " (" + (name != nullptr ? std::string(name) : std::to_string(code)) + ")";
  return text;
}

namespace {

// A signal can interrupt an ioctl before it has done anything, so EINTR is retried and callers see
// only real failures in errno.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

std::string card_name(const v4l2_capability& cap) {
  const auto* p = reinterpret_cast<const char*>(cap.card);
  // The name field has a fixed size, so the length is bounded in case no terminator is there.
  return std::string(p, ::strnlen(p, sizeof cap.card));
}

bool is_capture(const v4l2_capability& cap) {
  // `capabilities` covers the whole physical device and `device_caps` just this node. A card's
  // second node, for metadata say, is told apart only by the latter.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// Owns the descriptor, the mapped buffers and both decoders. The format list is read once at
// construction, so an index into it stays valid for the device's life.
class V4l2Device : public OpenDevice {
 public:
  explicit V4l2Device(int fd) : fd_(fd) { enumerate(); }
  ~V4l2Device() override {
    // The stream ends first and the descriptor closes last, because the steps between still work
    // on it.
    stop_streaming();
    if (convert_) v4lconvert_destroy(convert_);
    if (tj_) tjDestroy(tj_);
    ::close(fd_);
  }

  std::vector<NativeFormat> native_formats() override { return formats_; }

  base::Status set_native_format(std::size_t index) override {
    if (index >= formats_.size()) return base::Error("no such format");
    // Drivers refuse a new format with EBUSY while buffers are allocated.
    stop_streaming();
    const auto& f = formats_[index];
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = f.width;
    fmt.fmt.pix.height = f.height;
    fmt.fmt.pix.pixelformat = f.code;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return base::Error(errno_text(errno));
    // VIDIOC_S_FMT may succeed with the nearest format the driver supports, so a changed code or
    // size counts as a failure.
    if (fmt.fmt.pix.pixelformat != f.code || fmt.fmt.pix.width != f.width || fmt.fmt.pix.height != f.height) {
      return base::Error(errno_text(EINVAL));
    }
    if (f.fps > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parm.parm.capture.timeperframe.numerator = 1000;
      // V4L2 takes the time per frame, not the rate. For 59.94 fps this gives 59940, thus
      // 1000/59940 of a second; adding 0.5 rounds to the nearest whole number.
      parm.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(f.fps * 1000.0 + 0.5);
      (void)xioctl(fd_, VIDIOC_S_PARM, &parm);  // a device without rate control keeps its own
    }
    // A new format ends the conversion, so convert_to_bgrx() has to be called again after this.
    convert_to_ = false;
    return {};
  }

  base::Result<CurrentFormat> current_format() override {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return base::Error(errno_text(errno));
    const auto& pix = fmt.fmt.pix;
    CurrentFormat c;
    c.width = pix.width;
    c.height = pix.height;
    c.code = pix.pixelformat;
    // Encodings not tested here, the driver's default among them, leave the matrix Unstated.
    if (pix.ycbcr_enc == V4L2_YCBCR_ENC_601 || pix.ycbcr_enc == V4L2_YCBCR_ENC_XV601) c.matrix = Matrix::Bt601;
    if (pix.ycbcr_enc == V4L2_YCBCR_ENC_709 || pix.ycbcr_enc == V4L2_YCBCR_ENC_XV709) c.matrix = Matrix::Bt709;
    if (pix.quantization == V4L2_QUANTIZATION_FULL_RANGE) c.range = Range::Full;
    if (pix.quantization == V4L2_QUANTIZATION_LIM_RANGE) c.range = Range::Limited;
    // picture() takes its row distance from this copy and read() does not refresh it, so call this
    // after a change of format.
    native_ = pix;
    if (convert_to_) {
      // Pictures go out converted while the device still sends the size they were set up for.
      if (pix.width == out_w_ && pix.height == out_h_) {
        c.code = kBgrx;
      }
    }
    return c;
  }

  base::Status convert_to_bgrx(std::uint32_t width, std::uint32_t height) override {
    auto cur = current_format();
    if (!cur) return std::move(cur).error();
    // Conversion changes the pixel format and never the size, so the request must match what the
    // device sends now.
    if (width == 0 || height == 0 || native_.width != width || native_.height != height) {
      return base::Error(errno_text(EINVAL));
    }
    if (native_.pixelformat == kMjpg || native_.pixelformat == kJpeg) {
      if (!tj_) tj_ = tjInitDecompress();
      if (!tj_) return base::Error("the JPEG decoder could not start");
    } else {
      if (!convert_) convert_ = v4lconvert_create(fd_);
      if (!convert_) return base::Error(errno_text(ENOMEM));
      v4l2_format src{};
      src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      src.fmt.pix = native_;
      v4l2_format dst = src;
      // The library converts to three bytes a pixel, and picture() adds the fourth.
      dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
      dst.fmt.pix.bytesperline = width * 3;
      dst.fmt.pix.sizeimage = width * 3 * height;
      if (!v4lconvert_supported_dst_format(V4L2_PIX_FMT_BGR24)) return base::Error(errno_text(EINVAL));
      src_ = src;
      dst_ = dst;
    }
    // Set only once the decoder is ready, so a failed request leaves the earlier mode in force.
    convert_to_ = true;
    out_w_ = width;
    out_h_ = height;
    return {};
  }

  void take_buffers_from(BufferSource take) override { take_ = std::move(take); }

  base::Result<ReadResult> read(std::chrono::milliseconds wait) override {
    if (!streaming_) {
      if (auto started = start_streaming(); !started) return std::move(started).error();
    }
    ReadResult result;
    pollfd p{fd_, POLLIN | POLLPRI, 0};
    const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0) {
      // An interrupted wait counts as a timeout: the caller gets control back and may simply read
      // again.
      if (errno == EINTR) {
        result.timed_out = true;
        return result;
      }
      return base::Error(errno_text(errno));
    }
    if (n == 0) {
      result.timed_out = true;
      return result;
    }
    if (p.revents & POLLPRI) {
      v4l2_event ev{};
      // Takes all waiting events. The loop ends because the descriptor is non-blocking, so an
      // empty queue fails instead of waiting.
      while (xioctl(fd_, VIDIOC_DQEVENT, &ev) == 0) {
        if (ev.type == V4L2_EVENT_SOURCE_CHANGE) result.flags |= kFormatChanged;
        if (ev.type == V4L2_EVENT_EOS) result.flags |= kEndOfStream;
      }
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // A picture that is still waiting is delivered before the device's failure is reported.
      if (!(p.revents & POLLIN)) return base::Error(errno_text(ENODEV));
    }
    if (!(p.revents & POLLIN)) return result;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
      // Nothing was ready after all, so the result is a tick without a picture.
      if (errno == EAGAIN) return result;
      return base::Error(errno_text(errno));
    }
    // Seconds and microseconds become 100-ns units: 2 s and 500000 µs give 20000000 + 5000000 =
    // 25000000.
    result.timestamp = static_cast<std::int64_t>(buf.timestamp.tv_sec) * 10000000 + buf.timestamp.tv_usec * 10;
    if (buf.flags & V4L2_BUF_FLAG_LAST) result.flags |= kEndOfStream;
    // A buffer the driver marks as damaged gives no picture but still goes back to the queue
    // below; otherwise the driver would run out of buffers.
    if (!(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.index < buffers_.size()) {
      const auto* data = static_cast<const std::uint8_t*>(buffers_[buf.index].first);
      const std::size_t used = std::min<std::size_t>(buf.bytesused, buffers_[buf.index].second);
      result.frame = picture(data, used);
    }
    // Comes after the copy in picture(), since the driver may overwrite the buffer from here on.
    if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) return base::Error(errno_text(errno));
    return result;
  }

 private:
  void enumerate() {
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The ioctl fails one past the last index, which ends this loop and the ones like it.
    for (desc.index = 0; xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
      v4l2_frmsizeenum size{};
      size.pixel_format = desc.pixelformat;
      for (size.index = 0; xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        std::uint32_t w, h;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          w = size.discrete.width;
          h = size.discrete.height;
        } else {
          // A device that states a range of sizes is listed with its largest only, and the loop
          // stops after that one entry.
          w = size.stepwise.max_width;
          h = size.stepwise.max_height;
        }
        add_rates(desc.pixelformat, w, h);
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      }
    }
  }

  void add_rates(std::uint32_t code, std::uint32_t w, std::uint32_t h) {
    v4l2_frmivalenum iv{};
    iv.pixel_format = code;
    iv.width = w;
    iv.height = h;
    bool any = false;
    for (iv.index = 0; xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
      // For a range of intervals the shortest is taken, which is the highest rate.
      const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
      // The rate is the interval turned over: 1001/30000 of a second gives 29.97 fps.
      const double fps = f.numerator != 0 ? static_cast<double>(f.denominator) / f.numerator : 0.0;
      formats_.push_back({code, w, h, fps});
      any = true;
      if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    // A rate of 0 makes set_native_format() leave the device's rate alone.
    if (!any) formats_.push_back({code, w, h, 0.0});
  }

  base::Status start_streaming() {
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0) return base::Error(errno_text(errno));
    // The driver may grant more or fewer than the four asked for and writes the number back into
    // `count`.
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return base::Error(errno_text(errno));
      void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (p == MAP_FAILED) return base::Error(errno_text(errno));
      // Recorded as soon as it is mapped, so stop_streaming() unmaps it even when a later step
      // fails.
      buffers_.emplace_back(p, buf.length);
      if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) return base::Error(errno_text(errno));
    }
    v4l2_event_subscription sub{};
    sub.type = V4L2_EVENT_SOURCE_CHANGE;
    (void)xioctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &sub);  // not every device reports them
    sub.type = V4L2_EVENT_EOS;
    (void)xioctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &sub);
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return base::Error(errno_text(errno));
    streaming_ = true;
    return {};
  }

  void stop_streaming() {
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      (void)xioctl(fd_, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    // Mappings go before the request for zero buffers, which frees the driver's memory; a driver
    // may refuse that while they exist.
    for (auto& [p, len] : buffers_) ::munmap(p, len);
    if (!buffers_.empty()) {
      buffers_.clear();
      v4l2_requestbuffers req{};
      req.count = 0;
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      (void)xioctl(fd_, VIDIOC_REQBUFS, &req);
    }
  }

  // The delivered bytes as a picture in the form asked for: as sent, or converted to 32-bit BGRX.
  std::optional<Frame> picture(const std::uint8_t* data, std::size_t used) {
    Frame f;
    if (!convert_to_) {
      if (take_) {
        f.bytes = take_(used);
        // An empty buffer may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (used != 0) std::memcpy(f.bytes.data(), data, used);
      } else {
        f.bytes.assign(data, data + used);
      }
      // Compressed formats have no row length and report 0, so the frame goes out without a
      // layout.
      if (native_.bytesperline != 0) f.layout = Frame::Layout{0, static_cast<std::ptrdiff_t>(native_.bytesperline)};
      return f;
    }
    const std::size_t w = out_w_, h = out_h_;
    if (take_) f.bytes = take_(w * h * 4);
    f.bytes.resize(w * h * 4);
    f.layout = Frame::Layout{0, static_cast<std::ptrdiff_t>(w * 4)};
    if (tj_) {
      if (tjDecompress2(tj_, data, static_cast<unsigned long>(used), f.bytes.data(), static_cast<int>(w), 0,
                        static_cast<int>(h), TJPF_BGRX, 0) != 0) {
        // A picture that can't be decoded is dropped: read() returns no frame and the stream goes
        // on.
        return std::nullopt;
      }
      return f;
    }
    bgr_.resize(w * h * 3);
    const int n = v4lconvert_convert(convert_, &src_, &dst_, const_cast<std::uint8_t*>(data), static_cast<int>(used),
                                     bgr_.data(), static_cast<int>(bgr_.size()));
    if (n < 0) return std::nullopt;
    // Spreads three bytes to four: pixel 2 is read from 6 to 8 and written to 8 to 11, its last
    // byte 255.
    for (std::size_t i = 0, j = 0; i < w * h; ++i, j += 3) {
      f.bytes[i * 4] = bgr_[j];
      f.bytes[i * 4 + 1] = bgr_[j + 1];
      f.bytes[i * 4 + 2] = bgr_[j + 2];
      f.bytes[i * 4 + 3] = 255;
    }
    return f;
  }

  int fd_;
  std::vector<NativeFormat> formats_;
  // Address and length of each mapping, at the position the driver uses as the buffer's index.
  std::vector<std::pair<void*, std::size_t>> buffers_;
  bool streaming_ = false;
  v4l2_pix_format native_{};
  bool convert_to_ = false;
  BufferSource take_;  // where pictures' buffers come from, when the reader says
  std::uint32_t out_w_ = 0, out_h_ = 0;
  v4lconvert_data* convert_ = nullptr;
  tjhandle tj_ = nullptr;
  v4l2_format src_{}, dst_{};
  // Working space for the three-byte picture, kept between frames to spare an allocation.
  std::vector<std::uint8_t> bgr_;
};

class V4l2System : public DeviceSystem {
 public:
  base::Result<std::vector<DeviceEntry>> list() override {
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR* dir = ::opendir("/dev")) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (!n.starts_with("video")) continue;
        const std::string_view digits = n.substr(5);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          continue;
        nodes.emplace_back(std::stoi(std::string(digits)), "/dev/" + std::string(n));
      }
      ::closedir(dir);
    }
    // Sorts by number first, so video2 comes before video10, which plain text order would reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<DeviceEntry> out;
    for (const auto& [number, path] : nodes) {
      const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // A node that can't be opened is passed over, so one busy or forbidden device does not spoil
      // the list.
      if (fd < 0) continue;
      v4l2_capability cap{};
      if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && is_capture(cap)) {
        const std::string name = card_name(cap);
        if (!name.empty()) out.push_back({name, path});
      }
      ::close(fd);
    }
    return out;
  }

  base::Result<std::unique_ptr<OpenDevice>> open(const DeviceEntry& entry) override {
    // O_NONBLOCK matters beyond this call: read() relies on it to empty the event queue without
    // hanging.
    const int fd = ::open(entry.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return base::Error(errno_text(errno));
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0 || !is_capture(cap)) {
      const int e = errno != 0 ? errno : ENODEV;
      ::close(fd);
      return base::Error(errno_text(e));
    }
    // From here the device object owns the descriptor and closes it.
    return std::unique_ptr<OpenDevice>(std::make_unique<V4l2Device>(fd));
  }
};

}  // namespace

std::shared_ptr<DeviceSystem> v4l2_devices() { return std::make_shared<V4l2System>(); }

}  // namespace capture_device
