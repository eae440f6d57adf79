#include "image_decode/decode.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace image_decode {
namespace {

constexpr const char* kUnsupported = "unsupported picture format";
constexpr const char* kTooLarge = "picture too large";

base::Error fail(std::string message, std::string cause = {}) {
  return base::Error(std::move(message), std::move(cause));
}

bool too_large(std::uint64_t w, std::uint64_t h, std::uint32_t max_side) {
  return w * h > kMaxPixels || w > max_side || h > max_side;
}

// What a header promises against the bytes that could hold it, checked before the pixels are allocated, so a few
// bytes claiming a huge picture fail at once (and the decoding time stays in step with the bytes given). Deflate
// packs at most 1032 bytes into one; a JPEG with Huffman coding spends at least one bit on every 8 x 8 block's DC
// value (an arithmetic-coded picture packed tighter than that is refused too).
std::string short_data(std::uint32_t w, std::uint32_t h) {
  return "not enough data for a " + std::to_string(w) + "x" + std::to_string(h) + " picture";
}
constexpr std::uint64_t kDeflateRatio = 1032;
constexpr std::uint64_t kJpegPixelsPerByte = 64 * 8;

// --- PNG -------------------------------------------------------------------------------------------------------

// Everything the libpng callbacks and the error path touch lives here, reached through one pointer that is not
// changed after setjmp, so nothing the long jump skips over is left in a register.
struct PngState {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  std::string error;
  bool too_large = false;
  Picture picture;
  std::vector<png_bytep> rows;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->bytes.size() - s->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, s->bytes.data() + s->pos, n);
  s->pos += n;
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  s->error = message != nullptr && *message != '\0' ? message : "unknown error";
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

Result decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  const auto state = std::make_unique<PngState>();
  state->bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), png_on_error, png_on_warning);
  if (png == nullptr) return fail("PNG decoding failed", "out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("PNG decoding failed", "out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (state->too_large) return fail(kTooLarge);
    return fail("PNG decoding failed", state->error);
  }
  png_set_read_fn(png, state.get(), png_read_memory);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (too_large(w, h, max_side)) {
    state->too_large = true;
    png_error(png, "too large");
  }
  // The rows as stored (a filter byte each) can't come out of fewer than 1/1032 as many compressed bytes.
  const std::uint64_t stored =
      static_cast<std::uint64_t>(h) * (1 + static_cast<std::uint64_t>(png_get_rowbytes(png, info)));
  if (stored > (static_cast<std::uint64_t>(bytes.size()) + 64) * kDeflateRatio) {
    state->error = short_data(w, h);
    png_longjmp(png, 1);
  }
  png_set_expand(png);       // palette to RGB, grey below 8 bits to 8 bits, tRNS to an alpha channel
  png_set_scale_16(png);     // 16-bit channels to 8 bits, rounded
  png_set_gray_to_rgb(png);  // grey (and grey + alpha) to RGB(A)
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // opaque alpha where the file has none
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected row layout");
  state->picture.width = w;
  state->picture.height = h;
  state->picture.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  state->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) state->rows[y] = state->picture.rgba.data() + static_cast<std::size_t>(y) * w * 4;
  png_read_image(png, state->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(state->picture);
}

// --- JPEG ------------------------------------------------------------------------------------------------------

Result decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return fail("JPEG decoding failed", tjGetErrorStr2(nullptr));
  tjhandle h = handle.get();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                          &colourspace) != 0)
    return fail("JPEG decoding failed", tjGetErrorStr2(h));
  if (width <= 0 || height <= 0) return fail("JPEG decoding failed", "empty picture");
  if (too_large(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), max_side))
    return fail(kTooLarge);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > static_cast<std::uint64_t>(bytes.size()) * kJpegPixelsPerByte)
    return fail("JPEG decoding failed",
                short_data(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  Picture p;
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  if (tjDecompress2(h, bytes.data(), static_cast<unsigned long>(bytes.size()), p.rgba.data(), width, 0, height,
                    TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(h) != TJERR_WARNING)  // a warning (such as a truncated scan) still leaves a full picture
    return fail("JPEG decoding failed", tjGetErrorStr2(h));
  return p;
}

}  // namespace

std::string sniff_format(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return "png";
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "jpeg";
  return {};
}

Result decode_bytes(std::span<const std::uint8_t> bytes) { return decode_bytes(bytes, UINT32_MAX); }

Result decode_bytes(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  const std::string format = sniff_format(bytes);
  try {
    if (format == "png") return decode_png(bytes, max_side);
    if (format == "jpeg") return decode_jpeg(bytes, max_side);
  } catch (const std::bad_alloc&) {
    return fail(kTooLarge, "out of memory");
  }
  return fail(kUnsupported);
}

std::vector<std::uint8_t> grey_bt709(const Picture& picture) {
  const std::size_t n = std::size_t{picture.width} * picture.height;
  std::vector<std::uint8_t> grey(n);
  for (std::size_t i = 0; i < n && i * 4 + 2 < picture.rgba.size(); ++i) {
    const std::uint8_t* p = picture.rgba.data() + i * 4;
    grey[i] = static_cast<std::uint8_t>(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
  }
  return grey;
}

Result decode_file(const std::filesystem::path& path) {
  const auto io_error = [&](int err) {
    return fail("could not read " + path.string(), std::error_code(err, std::generic_category()).message());
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return io_error(err);
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return decode_bytes(bytes);
}

}  // namespace image_decode
