// The capture devices as the capture-card code sees them: a list of named devices, and an open device with its native
// formats, the choice of one, the format it delivers now, a request to deliver 32-bit BGRX instead, and reads that wait
// at most a given time. `v4l2_devices` is the system's side; tests put a scripted device behind the same interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// In namespace capture_device: the interface the capture-card code reads through; V4L2 is its one side.
namespace capture_device {

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr std::uint32_t kYuyv = fourcc('Y', 'U', 'Y', 'V');
inline constexpr std::uint32_t kBgrx = fourcc('X', 'R', '2', '4');  // 32-bit B, G, R, unused
inline constexpr std::uint32_t kMjpg = fourcc('M', 'J', 'P', 'G');
inline constexpr std::uint32_t kJpeg = fourcc('J', 'P', 'E', 'G');
inline constexpr std::uint32_t kNv12 = fourcc('N', 'V', '1', '2');

// One picture format the device offers, in the device's order.
struct NativeFormat {
  std::uint32_t code = 0;  // FourCC
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0;  // 0 when the device names no rate
};

// The colour conventions the device states for its YUV pictures.
enum class Matrix { Unstated, Bt601, Bt709 };
enum class Range { Unstated, Limited, Full };

struct CurrentFormat {
  std::uint32_t code = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Matrix matrix = Matrix::Unstated;
  Range range = Range::Unstated;
};

// One delivered picture: the buffer, and where its rows lie when the device says (first row's offset and the signed
// distance between rows; negative for a picture stored bottom-up). Without a layout the rows follow each other.
struct Frame {
  std::vector<std::uint8_t> bytes;
  struct Layout {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t pitch = 0;
  };
  std::optional<Layout> layout;
};

// Read flags.
inline constexpr std::uint32_t kReadError = 0x1;
inline constexpr std::uint32_t kEndOfStream = 0x2;
inline constexpr std::uint32_t kFormatChanged = 0x20;

struct ReadResult {
  bool timed_out = false;   // nothing came within the wait
  std::uint32_t flags = 0;  // the flags above
  std::int64_t timestamp = 0;  // 100-ns units
  std::optional<Frame> frame;  // none: a tick without a picture
};

class OpenDevice {
 public:
  virtual ~OpenDevice() = default;
  virtual std::vector<NativeFormat> native_formats() = 0;
  // Makes the format at this index of native_formats() the one the device sends.
  virtual base::Status set_native_format(std::size_t index) = 0;
  virtual base::Result<CurrentFormat> current_format() = 0;
  // From now on delivers 32-bit BGRX pictures of this size, converting what the device sends.
  virtual base::Status convert_to_bgrx(std::uint32_t width, std::uint32_t height) = 0;
  // The next picture, waiting at most `wait`. A failure of the device is the error.
  virtual base::Result<ReadResult> read(std::chrono::milliseconds wait) = 0;

  // From now on a picture's buffer comes from `take` (a buffer of that many bytes, whose contents the device
  // overwrites), so that the reader can hand back the buffers it is done with. A device that makes no buffers of its
  // own may ignore it.
  using BufferSource = std::function<std::vector<std::uint8_t>(std::size_t size)>;
  virtual void take_buffers_from(BufferSource take) { (void)take; }
};

struct DeviceEntry {
  std::string name;
  std::string id;  // what open() takes
};

class DeviceSystem {
 public:
  virtual ~DeviceSystem() = default;
  // The capture devices in the system's order; a device whose name can't be read is left out.
  virtual base::Result<std::vector<DeviceEntry>> list() = 0;
  // Opens one device (the error's text ends with the system's code).
  virtual base::Result<std::unique_ptr<OpenDevice>> open(const DeviceEntry& entry) = 0;
};

// The system's video capture devices (V4L2).
std::shared_ptr<DeviceSystem> v4l2_devices();

// A system error as text: its message and its code's name in parentheses, as "Device or resource busy (EBUSY)".
std::string errno_text(int code);

}  // namespace capture_device
