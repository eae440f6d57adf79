/*
 * Runs the H.264 and H.265 decoders on streams encoded in the test itself and checks the planes
 * they return. The encode helper supplies units, decode_all feeds them in order to one decoder,
 * and visible strips the stride padding so that pictures from different decoders can be compared.
 * Order matters throughout: the parameter sets come first, and a decoder keeps its state between
 * units. The last test needs no stream, as it gives the plane copy functions small hand-made
 * buffers.
 */
#include "decode/decoders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "decode/open.h"
#include "support/video_encode.h"

namespace decode {
namespace {

// A stream of `frames` pictures with moving gradients, the parameter sets as a unit of their own first.
std::vector<std::vector<std::uint8_t>> encode(int w, int h, int frames, bool h265 = false) {
  // Slot 0 is reserved for the parameter sets, so picture n is units[n + 1] and 12 frames give 13
  // units.
  std::vector<std::vector<std::uint8_t>> units(1);
  test_support::VideoEncodeSettings s;
  s.width = w;
  s.height = h;
  s.frames = frames;
  s.keyint = 30;
  // The chroma sizes use w / 2 and h / 2 without rounding up, so callers must pass even sides.
  auto fill = [&](int n, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
    y.resize(static_cast<std::size_t>(w) * h);
    u.resize(static_cast<std::size_t>(w / 2) * (h / 2));
    v.resize(u.size());
    for (int r = 0; r < h; ++r) {
      // Luma stays within 16 to 215. The 3 * n term shifts the gradient per picture: the top left
      // pixel is 16 in picture 0 and 19 in picture 1, so a repeated or swapped picture shows up.
      for (int c = 0; c < w; ++c) y[static_cast<std::size_t>(r) * w + c] = static_cast<uint8_t>(16 + (r + c + 3 * n) % 200);
    }
    for (std::size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(64 + (i + static_cast<std::size_t>(n)) % 128);
      v[i] = static_cast<uint8_t>(200 - i % 128);
    }
  };
  auto take = [&](const uint8_t* d, size_t n, bool header) {
    if (header) {
      // Header bytes are appended, so parameter sets handed over in several calls still end up in
      // one unit.
      units[0].insert(units[0].end(), d, d + n);
    } else {
      units.emplace_back(d, d + n);
    }
  };
  if (h265) {
    test_support::encode_x265(s, fill, take);
  } else {
    test_support::encode_x264(s, fill, take);
  }
  return units;
}

// The visible bytes of each plane, row by row (strides left out).
std::vector<std::uint8_t> visible(const DecodedPicture& p) {
  std::vector<std::uint8_t> out;
  // Chroma sides round up: 180 rows give 90, and 3 would give 2.
  const std::size_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  for (std::size_t r = 0; r < p.height; ++r) {
    out.insert(out.end(), p.y.begin() + static_cast<std::ptrdiff_t>(r * p.luma_stride),
               p.y.begin() + static_cast<std::ptrdiff_t>(r * p.luma_stride + p.width));
  }
  for (const auto* plane : {&p.u, &p.v}) {
    for (std::size_t r = 0; r < ch; ++r) {
      out.insert(out.end(), plane->begin() + static_cast<std::ptrdiff_t>(r * p.chroma_stride),
                 plane->begin() + static_cast<std::ptrdiff_t>(r * p.chroma_stride + cw));
    }
  }
  return out;
}

// A failure is reported but the loop goes on, and a unit without a picture adds nothing. Nothing
// is flushed at the end, so the callers' picture counts hold only if the decoder keeps no picture
// back.
std::vector<DecodedPicture> decode_all(VideoDecoder& d, const std::vector<std::vector<std::uint8_t>>& units) {
  std::vector<DecodedPicture> out;
  for (const auto& u : units) {
    auto r = d.decode(u, true);
    if (auto* f = std::get_if<Failed>(&r)) ADD_FAILURE() << f->text;
    if (auto* p = std::get_if<DecodedPicture>(&r)) out.push_back(std::move(*p));
  }
  return out;
}

TEST(Decoders, OpenH264AndLibavcodecGiveTheSameI420PictureForPicture) {
  const auto units = encode(320, 180, 12);
  auto oh = new_openh264();
  ASSERT_TRUE(oh) << oh.error().text();
  auto av = new_libavcodec(false, 320, 180, LibavOptions{false, ""});
  ASSERT_TRUE(av) << av.error().text();
  EXPECT_EQ((*oh)->name(), "OpenH264");
  EXPECT_EQ((*av)->name(), "libavcodec");
  const auto a = decode_all(**oh, units), b = decode_all(**av, units);
  ASSERT_EQ(a.size(), 12u);
  ASSERT_EQ(b.size(), 12u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].width, 320u);
    EXPECT_EQ(a[i].height, 180u);
    EXPECT_TRUE(visible(a[i]) == visible(b[i])) << "picture " << i;
  }
}

TEST(Decoders, CodedRowsBeyondThePictureAreCroppedAndSizeOnlySkipsTheCopy) {
  // 1080 rows are coded as 1088 with a crop.
  const auto units = encode(1920, 1080, 3);
  // The unary plus turns each lambda into a plain function pointer; two lambdas have different
  // types and could not share one initializer list.
  for (auto make : {+[] { return new_openh264(); },
                    +[] { return new_libavcodec(false, 1920, 1080, LibavOptions{false, ""}); }}) {
    auto d = make();
    ASSERT_TRUE(d);
    // The parameter sets alone give no picture.
    EXPECT_TRUE(std::holds_alternative<Nothing>((*d)->decode(units[0], true))) << (*d)->name();
    auto first = (*d)->decode(units[1], true);
    ASSERT_TRUE(std::holds_alternative<DecodedPicture>(first)) << (*d)->name();
    EXPECT_EQ(std::get<DecodedPicture>(first).width, 1920u);
    EXPECT_EQ(std::get<DecodedPicture>(first).height, 1080u);
    // With false the decoder still has to report the size, but as SizeOnly without planes.
    auto second = (*d)->decode(units[2], false);
    ASSERT_TRUE(std::holds_alternative<SizeOnly>(second)) << (*d)->name();
    EXPECT_EQ(std::get<SizeOnly>(second).width, 1920u);
    EXPECT_EQ(std::get<SizeOnly>(second).height, 1080u);
  }
}

TEST(Decoders, LibavcodecDecodesH265AndAFailedUnitLeavesTheDecoderUsable) {
  const auto units = encode(256, 144, 4, true);
  // The size given here differs from the stream's 256 x 144 on purpose: decoding must follow the
  // stream.
  auto d = new_libavcodec(true, 1920, 1080, LibavOptions{false, ""});
  ASSERT_TRUE(d);
  EXPECT_EQ(decode_all(**d, units).size(), 4u);

  auto h264 = encode(64, 64, 3);
  auto oh = new_openh264();
  ASSERT_TRUE(oh);
  // A start code, then 0x65, the NAL header of an IDR slice (type 5), sent before any parameter
  // sets.
  std::vector<std::uint8_t> junk = {0, 0, 0, 1, 0x65, 0xff, 0x00, 0x12, 0x34};
  EXPECT_TRUE(std::holds_alternative<Failed>((*oh)->decode(junk, true)));
  // The stream from its start decodes after the broken unit.
  EXPECT_EQ(decode_all(**oh, h264).size(), 3u);
}

// Asked for the graphics chip, libavcodec fails when it can't have one, so the caller falls back with its note;
// without `hardware_only` the same decoder decodes on the CPU.
TEST(Decoders, HardwareOnlyFailsWithoutAVaapiDevice) {
  LibavOptions missing_node;
  missing_node.hardware_only = true;
  missing_node.render_node = "/nonexistent/dri/renderD128";
  auto hw = new_libavcodec(false, 320, 180, missing_node);
  ASSERT_FALSE(hw);
  EXPECT_EQ(hw.error().message(), "VA-API can't be set up on /nonexistent/dri/renderD128");

  auto h265 = new_libavcodec(true, 320, 180, missing_node);
  ASSERT_FALSE(h265);

  // The unusable node stays in the options, so hardware_only alone decides between error and CPU
  // decoding.
  LibavOptions fallback = missing_node;
  fallback.hardware_only = false;
  auto cpu = new_libavcodec(false, 320, 180, fallback);
  ASSERT_TRUE(cpu) << cpu.error().text();
  EXPECT_EQ((*cpu)->name(), "libavcodec");
  EXPECT_EQ(decode_all(**cpu, encode(64, 64, 2)).size(), 2u);

  // The system's hardware back-end on a machine without a render node (as the test machines are).
  std::error_code ec;
  bool node = false;
  // If /dev/dri can't be opened, ec is set, the loop body never runs and node stays false. The
  // error_code overloads keep the iteration from throwing.
  for (std::filesystem::directory_iterator it("/dev/dri", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    // rfind with position 0 is a prefix test: renderD128 matches, card0 doesn't.
    node = node || it->path().filename().string().rfind("renderD", 0) == 0;
  }
  if (node) GTEST_SKIP() << "this machine has a render node";
  auto sys = system_backends().hardware(false, 1920, 1080);
  ASSERT_FALSE(sys);
  EXPECT_EQ(sys.error().text(), "no graphics chip (no render node in /dev/dri)");
}

TEST(Planes, Nv12CopyAndRowChecks) {
  // 3 x 3 luma at stride 4; 2 chroma rows of 2 pairs at stride 6.
  const std::vector<std::uint8_t> y = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  const std::vector<std::uint8_t> c = {10, 20, 11, 21, 0, 0, 12, 22, 13, 23, 0, 0};
  // Width 3 needs two chroma pairs per row, so bytes 4 and 5 of each 6-byte row are padding. The
  // first byte of a pair goes to U, the second to V.
  auto p = nv12_to_i420(Plane{y, 4}, Plane{c, 6}, 3, 3);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->y, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(p->u, (std::vector<std::uint8_t>{10, 11, 12, 13}));
  EXPECT_EQ(p->v, (std::vector<std::uint8_t>{20, 21, 22, 23}));
  EXPECT_EQ(p->luma_stride, 3u);
  EXPECT_EQ(p->chroma_stride, 2u);

  // The last row needs only its visible bytes: luma 2 * 4 + 3 = 11, chroma 6 + 4 = 10, so 10 and 9
  // are each one short. A fourth luma row needs 15 of 12. With stride SIZE_MAX / 2, twice the
  // stride plus 3 wraps round to 1, which an unchecked sum would accept.
  const struct {
    const char* what;
    Plane luma, chroma;
    std::uint32_t w, h;
  } bad[] = {
      {"luma one byte short", Plane{std::span(y).first(10), 4}, Plane{c, 6}, 3, 3},
      {"stride under the width", Plane{y, 2}, Plane{c, 6}, 3, 3},
      {"chroma rows past the plane", Plane{y, 4}, Plane{std::span(c).first(9), 6}, 3, 3},
      {"a fourth luma row", Plane{y, 4}, Plane{c, 6}, 3, 4},
      {"stride overflowing", Plane{y, SIZE_MAX / 2}, Plane{c, 6}, 3, 3},
  };
  for (const auto& b : bad) EXPECT_FALSE(nv12_to_i420(b.luma, b.chroma, b.w, b.h)) << b.what;

  // Two U rows at stride 4 need 4 + 2 = 6 bytes, and 3 are given.
  EXPECT_FALSE(copy_i420(Plane{y, 4}, Plane{std::span(c).first(3), 4}, Plane{c, 4}, 3, 3));
  auto i = copy_i420(Plane{y, 4}, Plane{c, 6}, Plane{c, 6}, 3, 3);
  ASSERT_TRUE(i);
  // Unlike the NV12 conversion, which packs rows to stride 3, this copy keeps the source stride,
  // so readers must step by luma_stride, not width.
  EXPECT_EQ(i->luma_stride, 4u);
}

}  // namespace
}  // namespace decode
