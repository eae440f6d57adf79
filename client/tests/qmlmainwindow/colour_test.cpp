// Colour bars drawn 1:1 into the X window (yuv420p and NV12, BT.709, limited and full range; a 10-bit BT.2020 PQ
// picture; on lavapipe and on llvmpipe) compared inside each bar, away from its edges, with libswscale's conversion of
// the same picture; the half-transparent rectangle of the interface blends over the video by its alpha.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "pictures.h"

namespace window_test {
namespace {

constexpr int kW = 640, kH = 360, kBars = 8, kBarW = kW / kBars;

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<double, 3>, kBars> kBarRgb = {{{0.75, 0.75, 0.75},
                                                               {0.75, 0.75, 0},
                                                               {0, 0.75, 0.75},
                                                               {0, 0.75, 0},
                                                               {0.75, 0, 0.75},
                                                               {0.75, 0, 0},
                                                               {0, 0, 0.75},
                                                               {0, 0, 0}}};

// One bar's Y, Cb, Cr at the given depth: BT.709 for SDR, BT.2020 (constant luminance off) for the HDR picture, whose
// bar values are PQ-coded R'G'B'.
std::array<int, 3> bar_yuv(int bar, bool full, bool bt2020, int bits) {
  const auto& c = kBarRgb[bar];
  const double kr = bt2020 ? 0.2627 : 0.2126, kb = bt2020 ? 0.0593 : 0.0722;
  const double y = kr * c[0] + (1 - kr - kb) * c[1] + kb * c[2];
  const double cb = (c[2] - y) / (2 * (1 - kb)), cr = (c[0] - y) / (2 * (1 - kr));
  const double scale = (1 << (bits - 8)), top = (1 << bits) - 1, mid = 128 * scale;
  if (full) return {int(std::lround(y * top)), int(std::lround(mid + cb * top)), int(std::lround(mid + cr * top))};
  return {int(std::lround((16 + y * 219) * scale)), int(std::lround(mid + cb * 224 * scale)),
          int(std::lround(mid + cr * 224 * scale))};
}

// The bars as one picture: yuv420p and NV12 in BT.709, or yuv420p10 in BT.2020 with the SMPTE ST 2084 transfer.
AVFrame* bars_picture(AVPixelFormat format, bool full) {
  const bool hdr = format == AV_PIX_FMT_YUV420P10;
  const int bits = hdr ? 10 : 8;
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 32);
  f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  f->colorspace = hdr ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
  f->color_primaries = hdr ? AVCOL_PRI_BT2020 : AVCOL_PRI_BT709;
  f->color_trc = hdr ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_BT709;
  auto put = [&](int plane, int x, int y, int value) {
    if (hdr)
      reinterpret_cast<std::uint16_t*>(f->data[plane] + y * f->linesize[plane])[x] = static_cast<std::uint16_t>(value);
    else
      f->data[plane][y * f->linesize[plane] + x] = static_cast<std::uint8_t>(value);
  };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) put(0, x, y, bar_yuv(x / kBarW, full, hdr, bits)[0]);
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      const auto yuv = bar_yuv(2 * x / kBarW, full, hdr, bits);
      if (format == AV_PIX_FMT_NV12) {
        put(1, 2 * x, y, yuv[1]);
        put(1, 2 * x + 1, y, yuv[2]);
      } else {
        put(1, x, y, yuv[1]);
        put(2, x, y, yuv[2]);
      }
    }
  return f;
}

struct ColourCase {
  RenderBackend backend;
  AVPixelFormat format;
  bool full;
};

class ColourBarsTest : public WindowTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourBarsTest, MatchLibswscaleInsideEachBar) {
  const ColourCase& p = GetParam();
  const bool hdr = p.format == AV_PIX_FMT_YUV420P10;
  auto s = settings(p.backend);
  if (hdr) {
    // The software drivers' swapchains are SDR only: with the display target set to the picture's own transfer,
    // primaries and peak (and a black of 0), the pass changes neither transfer, gamut nor black, so the window holds
    // the picture's PQ-coded BT.2020 RGB, which is what libswscale's matrix conversion gives.
    s->SetDisplayTargetTrc(PL_COLOR_TRC_PQ);
    s->SetDisplayTargetPrim(PL_COLOR_PRIM_BT_2020);
    s->SetDisplayTargetPeak(10000);
    s->SetDisplayTargetContrast(-1);
    s->Sync();
  }
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  w.direct().setDirectFrameMappingForTesting(true);
  if (hdr) w.setVideoPreset(QmlMainWindow::Fast);
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
  if (hdr) {
    auto* session = new FakeSession();  // the display target applies while a session is attached
    session->setParent(record.backend);
    record.backend->attach(session);
  }
  AVFrame* reference_picture = bars_picture(p.format, p.full);
  const ReferenceRgb expected = swscale_rgb(reference_picture);
  av_frame_free(&reference_picture);

  // Three rows and three columns inside each bar, clear of its edges and of the interface's rectangles.
  std::vector<std::pair<int, int>> points;
  for (int bar = 0; bar < kBars; ++bar)
    for (int dx : {-20, 0, 20})
      for (int y : {120, 200, 280}) points.emplace_back(bar * kBarW + kBarW / 2 + dx, y);
  int id = 0;
  auto worst = [&](std::string* where) { return worst_difference(w.winId(), points, expected, where); };
  const bool matched = pump_until(
      [&] {
        if (id < 300) {
          rovend_ffmpeg_frame_t frame{};
          frame.frame = bars_picture(p.format, p.full);
          frame.pts = 1.0 + id / 60.0;
          frame.duration = 1.0 / 60;
          ++id;
          w.presentFrame(frame, 0, 0);
        }
        return w.passCounters().passesWithVideo() > 0 && worst(nullptr) <= 3;
      },
      60000);
  std::string where;
  EXPECT_TRUE(matched) << "largest difference " << worst(&where) << " at " << where;
  if (hdr) {
    w.drainRenderThread();
    return;  // the interface is converted to the PQ target: its sRGB values are not the window's
  }
  // The half-transparent white rectangle (alpha 0.5) over the black bar: half of white.
  const std::uint32_t blended = window_pixel(w.winId(), 600, 330);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(blended, c), 128, 4) << std::hex << blended;
  EXPECT_EQ(window_pixel(w.winId(), 10, 10), 0xff0000u) << "the opaque rectangle covers the video";
  w.drainRenderThread();
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ColourBarsTest,
    ::testing::Values(ColourCase{RenderBackend::Vulkan, AV_PIX_FMT_YUV420P, false},
                      ColourCase{RenderBackend::Vulkan, AV_PIX_FMT_YUV420P, true},
                      ColourCase{RenderBackend::Vulkan, AV_PIX_FMT_NV12, false},
                      ColourCase{RenderBackend::Vulkan, AV_PIX_FMT_NV12, true},
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_YUV420P, false},
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_YUV420P, true},
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_NV12, false},
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_NV12, true},
                      ColourCase{RenderBackend::Vulkan, AV_PIX_FMT_YUV420P10, false},
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_YUV420P10, false}),
    [](const auto& info) {
      return std::string(info.param.backend == RenderBackend::Vulkan ? "Vulkan" : "OpenGL") +
             (info.param.format == AV_PIX_FMT_NV12         ? "Nv12"
              : info.param.format == AV_PIX_FMT_YUV420P10 ? "Yuv420p10Pq"
                                                          : "Yuv420p") + (info.param.full ? "Full" : "Limited");
    });

}  // namespace
}  // namespace window_test
