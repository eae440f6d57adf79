/*
 * Exercises the path of a captured frame from painting out rectangles, through scaling to a
 * maximum width, to JPEG, PNG and data URLs, and the way back from a data URL to bytes. The inputs
 * are synthetic gradients, so a pixel's bytes tell where it came from and a shifted or swapped
 * result shows up. Several tests work out the same picture along two routes and require equal
 * bytes, which ties the combined blanking and scaling to the separate steps. Others cut the pixel
 * buffer short to pin down what counts as a usable picture.
 */
#include "snapshot/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"
#include "fixture.h"
#include "shared/captured_frame.h"

namespace {

// The casts wrap at 256, so the pattern repeats in larger pictures. Alpha is 200 rather than 255
// so that a step which resets it can be told from one which keeps it.
capture::CapturedFrame gradient(std::uint32_t w, std::uint32_t h) {
  capture::CapturedFrame f;
  f.w = w;
  f.h = h;
  f.seq = 7;
  f.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = 200;
    }
  }
  return f;
}

// An untouched gradient pixel can't pass for a blank one: first and second bytes of 18 make the
// third 36, not 24. Counting blank pixels is therefore exact.
bool is_blank(const capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.w + x) * 4];
  return p[0] == 18 && p[1] == 18 && p[2] == 24 && p[3] == 200;
}

TEST(SnapshotPicture, BlankAreaIsClampedAndKeepsAlphaAndFrameNumber) {
  const auto f = gradient(1000, 500);
  // The rectangle is left, top, width, height as fractions of the frame. The right edge is worked
  // out before the left is clamped: -100 + 300 gives 200, not 300. The bottom, 250 + 1000, is cut
  // to 500.
  const auto out = snapshot::blank_areas(f, {{-0.1, 0.5, 0.3, 2.0}});
  EXPECT_EQ(out.seq, 7u);
  EXPECT_EQ(out.w, 1000u);
  EXPECT_EQ(out.h, 500u);
  // Columns 0 to 199 and rows 250 to 499.
  EXPECT_TRUE(is_blank(out, 0, 250));
  EXPECT_TRUE(is_blank(out, 199, 499));
  EXPECT_FALSE(is_blank(out, 200, 250));
  EXPECT_FALSE(is_blank(out, 0, 249));
  // Counting over the whole frame also catches paint outside the area, which the corner checks
  // alone would miss.
  std::size_t blanked = 0;
  for (std::uint32_t y = 0; y < 500; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x) blanked += is_blank(out, x, y);
  EXPECT_EQ(blanked, 200u * 250u);
}

TEST(SnapshotPicture, RectanglesThatCoverNoWholePixelChangeNothing) {
  // On 100 columns the first rectangle spans 50.5 to 50.9 and the second spans rows 20 to 20.5, so
  // neither reaches across a full pixel.
  const auto f = gradient(100, 100);
  // Under a column wide, under a row high, not a number, wholly outside.
  const auto out = snapshot::blank_areas(
      f, {{0.505, 0.0, 0.004, 1.0}, {0.0, 0.2, 1.0, 0.005}, {std::nan(""), 0.0, std::nan(""), 1.0}, {1.5, 0, 1, 1}});
  EXPECT_EQ(out.pixels, f.pixels);
}

TEST(SnapshotPicture, BlankingAShortBufferPaintsOnlyItsBytes) {
  auto f = gradient(100, 100);
  // This leaves 40 full rows plus two and a half pixels, while the frame still claims 100 rows.
  // The rectangle covers all of them, so painting has to stop at the end of the buffer.
  f.pixels.resize(100 * 40 * 4 + 10);
  const auto out = snapshot::blank_areas(f, {{0, 0, 1, 1}});
  EXPECT_EQ(out.pixels.size(), f.pixels.size());
  EXPECT_TRUE(is_blank(out, 99, 39));
}

TEST(SnapshotPicture, ScalesDownToTheWidthAndKeepsSmallerPictures) {
  const auto big = snapshot::rgb_within_width(gradient(3840, 2160), 1920);
  EXPECT_EQ(big.width, 1920u);
  EXPECT_EQ(big.height, 1080u);
  EXPECT_EQ(big.rgb.size(), 1920u * 1080u * 3u);

  const auto f = gradient(1280, 720);
  const auto kept = snapshot::rgb_within_width(f, 1920);
  ASSERT_EQ(kept.width, 1280u);
  ASSERT_EQ(kept.height, 720u);
  // A picture already narrow enough is copied pixel for pixel with the byte order kept: the third
  // byte stays third, here 9 + 5 = 14.
  EXPECT_EQ(kept.rgb[(5 * 1280 + 9) * 3 + 2], f.pixels[(5 * 1280 + 9) * 4 + 2]);

  // The height rounds half away from zero and is at least 1.
  EXPECT_EQ(snapshot::rgb_within_width(gradient(400, 3), 100).height, 1u);   // 0.75
  EXPECT_EQ(snapshot::rgb_within_width(gradient(400, 1), 100).height, 1u);   // 0.25
  EXPECT_EQ(snapshot::rgb_within_width(gradient(400, 10), 100).height, 3u);  // 2.5
}

TEST(SnapshotPicture, ScalingRgbMatchesTheIconFilter) {
  const auto f = gradient(300, 170);
  const auto rgb = snapshot::rgb_within_width(f, 120);
  // The height comes from the RGB result (170 * 120 / 300 = 68), so both scalers work towards the
  // same size and only their filters are compared.
  const auto rgba = game_icons::resize_triangle(f.pixels, 300, 170, 120, rgb.height);
  ASSERT_EQ(rgb.rgb.size() / 3, rgba.size() / 4);
  for (std::size_t i = 0; i < rgb.rgb.size() / 3; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb.rgb[i * 3 + c], rgba[i * 4 + c]) << i;
}

TEST(SnapshotPicture, BlankingOnTheWayIntoTheScalerGivesTheBytesOfTheBlankedCopy) {
  const std::vector<std::vector<snapshot::BlankRect>> areas = {
      {},
      {{-0.1, 0.5, 0.3, 2.0}},
      {{0.3, 0.3, 0.4, 0.3}, {0.5, 0.4, 0.5, 0.1}, {0.0, 0.0, 1.0, 0.02}},  // overlapping, and the top rows
      {{0.505, 0.0, 0.004, 1.0}},                                           // under a column wide: nothing
      {{0.0, 0.0, 1.0, 1.0}}};
  struct Shape {
    std::uint32_t w, h, max_width;
  };
  // Exact halving, a general reduction, kept as it is, and a tall picture.
  for (const Shape s : {Shape{400, 226, 200}, Shape{300, 170, 120}, Shape{160, 90, 1920}, Shape{90, 300, 64}}) {
    // The heights come out as 113, 68, 90 (not scaled) and 213, the last rounded from 213.3.
    const auto f = gradient(s.w, s.h);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const auto fused = snapshot::rgb_within_width(f, areas[i], s.max_width);
      const auto copied = snapshot::rgb_within_width(snapshot::blank_areas(f, areas[i]), s.max_width);
      ASSERT_EQ(fused.width, copied.width);
      ASSERT_EQ(fused.height, copied.height);
      EXPECT_EQ(fused.rgb, copied.rgb) << s.w << "x" << s.h << " areas " << i;
    }
  }
  // A buffer short of its last pixels reads as its blanked copy does.
  auto short_buffer = gradient(100, 100);
  // Only the alpha byte of the last pixel is lost; its colour bytes remain.
  short_buffer.pixels.resize(short_buffer.pixels.size() - 1);
  const std::vector<snapshot::BlankRect> all = {{0, 0, 1, 1}};
  EXPECT_EQ(snapshot::rgb_within_width(short_buffer, all, 50).rgb,
            snapshot::rgb_within_width(snapshot::blank_areas(short_buffer, all), 50).rgb);
  // The JPEG data URL of the picture with its areas is the one of the blanked copy.
  const auto f = gradient(640, 360);
  const std::vector<snapshot::BlankRect> some = {{0.1, 0.1, 0.2, 0.2}};
  const auto fused = snapshot::jpeg_data_url(f, some, 320, 88);
  const auto copied = snapshot::jpeg_data_url(snapshot::blank_areas(f, some), 320, 88);
  ASSERT_TRUE(fused && copied);
  EXPECT_EQ(*fused, *copied);
  // And it encodes exactly the scaled RGB picture (which the encoding scales into a buffer of its own).
  const auto rgb = snapshot::rgb_within_width(f, some, 320);
  // Encoding the scaled picture separately needs the same quality, 88, or the bytes would differ.
  game_icons::JpegEncoder encoder;
  const auto jpeg = encoder.encode_rgb(rgb.rgb, rgb.width, rgb.height, 88);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*fused, "data:image/jpeg;base64," + base::base64_encode(*jpeg));
}

TEST(SnapshotPicture, APictureShorterThanItsSizeIsEmptyAndFailsToEncode) {
  auto f = gradient(64, 64);
  f.pixels.resize(f.pixels.size() - 2);  // the last pixel still gives two of its three bytes
  EXPECT_EQ(snapshot::rgb_within_width(f, 1920).width, 0u);
  // Starts from a fresh gradient, since growing the shortened buffer back would fill it with
  // zeros.
  f = gradient(64, 64);
  f.pixels.resize(f.pixels.size() - 1);  // the last pixel's colour bytes are all there
  EXPECT_EQ(snapshot::rgb_within_width(f, 1920).width, 64u);
  // With 25 pixels left, the empty picture must surface as an error instead of an empty JPEG.
  f.pixels.resize(100);
  const auto jpeg = snapshot::jpeg_base64(f, 1920, 85);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().text(), "bad picture size");
}

TEST(SnapshotPicture, JpegDataUrlHoldsAScaledJpeg) {
  const auto url = snapshot::jpeg_data_url(gradient(2000, 1000), 1568, 85);
  ASSERT_TRUE(url) << url.error().text();
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_EQ(url->substr(0, prefix.size()), prefix);
  const auto bytes = base::base64_decode(std::string_view(*url).substr(prefix.size()));
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 4u);
  // FF D8 opens every JPEG. The size is then read from the encoded bytes themselves: 1000 * 1568 /
  // 2000 = 784.
  EXPECT_EQ((*bytes)[0], 0xFF);
  EXPECT_EQ((*bytes)[1], 0xD8);
  EXPECT_EQ(snapshot_test::jpeg_size(*bytes), std::make_pair(1568, 784));
}

TEST(SnapshotPicture, RgbPngKeepsTheColours) {
  const auto f = gradient(70, 65);
  const auto png = snapshot::encode_png_rgb(f);
  ASSERT_TRUE(png) << png.error().text();
  const auto back = game_icons::decode_png(*png);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, 70u);
  ASSERT_EQ(back->height, 65u);
  // The first and third bytes differ on all rows but the top one, so swapped red and blue would be
  // noticed.
  for (std::size_t i = 0; i < 70 * 65; ++i) {
    ASSERT_EQ(back->rgba[i * 4], f.pixels[i * 4]);
    ASSERT_EQ(back->rgba[i * 4 + 2], f.pixels[i * 4 + 2]);
    ASSERT_EQ(back->rgba[i * 4 + 3], 255);  // RGB: no alpha kept
  }
}

TEST(SnapshotPicture, DataUrlKinds) {
  // The escape ends at P, which is no hex digit, so this is four bytes and encodes to eight
  // characters with two of padding.
  const std::string b64 = base::base64_encode(std::string_view("\x89PNG"));
  struct Case {
    std::string url;
    const char* ext;  // null: nothing
  };
  const Case cases[] = {
      {"data:image/png;base64," + b64, "png"},
      {"data:image/jpeg;base64," + b64, "jpg"},
      {"data:image/webp;base64," + b64, "webp"},
      {"data:image/bmp;base64," + b64, "bmp"},
      {"image/bmp image/png," + b64, "png"},  // png is tested first
      {"data:text/plain;base64," + b64, nullptr},
      {"data:image/gif;base64," + b64, nullptr},
      {"data:image/png;base64" + b64, nullptr},   // no comma
      {"data:image/png;base64,iVBOR", nullptr},   // not padded
      {"data:image/png;base64,iVB OR==", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = snapshot::decode_data_url(c.url);
    // Refused URLs must leave the loop here, as there is no result to read below.
    if (c.ext == nullptr) {
      EXPECT_FALSE(got) << c.url;
      continue;
    }
    ASSERT_TRUE(got) << c.url;
    EXPECT_EQ(got->extension, c.ext);
    EXPECT_EQ(got->bytes, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  }
  // An empty payload after the comma is a valid result with no bytes, not a refusal.
  const auto empty = snapshot::decode_data_url("data:image/png;base64,");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes.empty());
}

TEST(SnapshotPicture, DataUrlOver64MiBIsRefused) {
  std::string url = "data:image/png;base64ab,";  // 24 characters: the rest is whole groups of four
  // The limit counts the whole URL, header included, and a URL of exactly that length is still
  // accepted.
  url.append(snapshot::kMaxDataUrl - url.size(), 'A');
  EXPECT_TRUE(snapshot::decode_data_url(url));
  // Adding a whole group of four keeps the base64 valid, so only the length can cause the refusal.
  url.append(4, 'A');
  EXPECT_FALSE(snapshot::decode_data_url(url));
}

}  // namespace
