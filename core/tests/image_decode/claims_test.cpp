#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "image_decode/decode.h"

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A PNG signature, an IHDR chunk for the given size (8-bit RGBA, no interlace) and the head of an empty IDAT chunk.
std::string png_header(std::uint32_t w, std::uint32_t h) {
  std::string s = "\x89PNG\r\n\x1a\n";
  std::string chunk = "IHDR";
  for (std::uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) chunk += static_cast<char>((v >> (8 * k)) & 0xFF);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : chunk) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  s += std::string("\x00\x00\x00\x0d", 4) + chunk;
  for (int k = 3; k >= 0; --k) s += static_cast<char>((crc >> (8 * k)) & 0xFF);
  return s + std::string("\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e", 12);
}

// A small real JPEG whose frame header is rewritten to claim w x h.
std::string jpeg_claiming(int w, int h) {
  std::vector<std::uint8_t> rgb(16 * 16 * 3, 90);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  const auto sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return {};
  const char dims[4] = {static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8),
                        static_cast<char>(w & 0xFF)};
  jpeg.replace(sof + 5, 4, std::string(dims, 4));
  return jpeg;
}

TEST(PictureClaims, AFewBytesClaimingAHugePictureFailBeforeItsPixels) {
  // 16000 x 16000 is under the pixel limit (1 GiB of RGBA): only the bytes can tell the claim is empty.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"png", png_header(16000, 16000) + std::string(200, '\0'), "PNG decoding failed"},
      {"jpeg", jpeg_claiming(16000, 16000), "JPEG decoding failed"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    const auto r = image_decode::decode_bytes(bytes_of(c.bytes));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    // This cause comes before the pixels are allocated (a decoder that allocated first would fail on the data).
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"not enough data for a 16000x16000 picture"}) << c.name;
  }
  // The claims the bytes can hold are still read: the 16 x 16 JPEG as it is, and one claiming 128 x 128, which its
  // bytes could hold, read as a picture cut short (the codec fills in what is missing).
  auto small = image_decode::decode_bytes(bytes_of(jpeg_claiming(16, 16)));
  ASSERT_TRUE(small.ok()) << small.error().text();
  EXPECT_EQ(small->width, 16u);
  auto cut = image_decode::decode_bytes(bytes_of(jpeg_claiming(128, 128)));
  ASSERT_TRUE(cut.ok()) << cut.error().text();
  EXPECT_EQ(cut->rgba.size(), 128u * 128u * 4u);
  // The fuzzer's find: 57 bytes claiming 65396 x 255, seconds of decoding a picture of nothing under the sanitizers.
  const std::string found(
      "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\xfb\x01\x02\x00\x00\x01"
      "\x00\x00\x00\x00\xff\xc0\x00\x11\x08\x00\xff\xff\x74\x03\x01\x22"
      "\x00\x02\x11\x00\x03\x11\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11"
      "\x03\x11\x00\x06\x06\xff\x69\xff\x07",
      57);
  EXPECT_EQ(image_decode::decode_bytes(bytes_of(found)).error().causes(),
            std::vector<std::string>{"not enough data for a 65396x255 picture"});
}

}  // namespace
