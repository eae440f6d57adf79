// Colour bars drawn 1:1 into the X window (yuv420p and NV12, BT.709, limited and full range, on lavapipe and on
// llvmpipe) compared inside each bar, away from its edges, with libswscale's conversion of the same picture; the
// half-transparent rectangle of the interface blends over the video by its alpha.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"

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

// One bar's 8-bit Y, Cb, Cr in BT.709.
std::array<int, 3> bar_yuv(int bar, bool full) {
  const auto& c = kBarRgb[bar];
  const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  const double cb = (c[2] - y) / 1.8556, cr = (c[0] - y) / 1.5748;
  if (full) return {int(std::lround(y * 255)), int(std::lround(128 + cb * 255)), int(std::lround(128 + cr * 255))};
  return {int(std::lround(16 + y * 219)), int(std::lround(128 + cb * 224)), int(std::lround(128 + cr * 224))};
}

AVFrame* bars_picture(AVPixelFormat format, bool full) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 32);
  f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  f->colorspace = AVCOL_SPC_BT709;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = bar_yuv(x / kBarW, full)[0];
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      const auto yuv = bar_yuv(2 * x / kBarW, full);
      if (format == AV_PIX_FMT_NV12) {
        f->data[1][y * f->linesize[1] + 2 * x] = yuv[1];
        f->data[1][y * f->linesize[1] + 2 * x + 1] = yuv[2];
      } else {
        f->data[1][y * f->linesize[1] + x] = yuv[1];
        f->data[2][y * f->linesize[2] + x] = yuv[2];
      }
    }
  return f;
}

// libswscale's RGB of the picture (BT.709, the picture's range, full-range RGB out).
std::vector<std::uint8_t> swscale_rgb(const AVFrame* f) {
  SwsContext* sws = sws_getContext(kW, kH, static_cast<AVPixelFormat>(f->format), kW, kH, AV_PIX_FMT_RGB24,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, coefficients, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
  std::uint8_t* dst[1] = {rgb.data()};
  const int dst_stride[1] = {kW * 3};
  sws_scale(sws, f->data, f->linesize, 0, kH, dst, dst_stride);
  sws_freeContext(sws);
  return rgb;
}

struct ColourCase {
  RenderBackend backend;
  AVPixelFormat format;
  bool full;
};

class ColourBarsTest : public WindowTest, public ::testing::WithParamInterface<ColourCase> {};

int channel(std::uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xff); }

TEST_P(ColourBarsTest, MatchLibswscaleInsideEachBar) {
  const ColourCase& p = GetParam();
  auto s = settings(p.backend);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  w.setDirectFrameMappingForTesting(true);
  w.show();
  ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passesSubmitted() > 0; }));
  AVFrame* reference_picture = bars_picture(p.format, p.full);
  const std::vector<std::uint8_t> expected = swscale_rgb(reference_picture);
  av_frame_free(&reference_picture);
  auto expected_at = [&](int x, int y, int c) { return expected[(static_cast<std::size_t>(y) * kW + x) * 3 + c]; };

  // Three rows and three columns inside each bar, clear of its edges and of the interface's rectangles.
  std::vector<std::pair<int, int>> points;
  for (int bar = 0; bar < kBars; ++bar)
    for (int dx : {-20, 0, 20})
      for (int y : {120, 200, 280}) points.emplace_back(bar * kBarW + kBarW / 2 + dx, y);
  int id = 0;
  auto worst = [&](std::string* where) {
    int most = 0;
    for (const auto& [x, y] : points) {
      const std::uint32_t got = window_pixel(w.winId(), x, y);
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(channel(got, c) - expected_at(x, y, c));
        if (d > most) {
          most = d;
          if (where)
            *where = "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) + " got " +
                     std::to_string(channel(got, c)) + " expected " + std::to_string(expected_at(x, y, c));
        }
      }
    }
    return most;
  };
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
        return w.passesWithVideo() > 0 && worst(nullptr) <= 3;
      },
      60000);
  std::string where;
  EXPECT_TRUE(matched) << "largest difference " << worst(&where) << " at " << where;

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
                      ColourCase{RenderBackend::OpenGL, AV_PIX_FMT_NV12, true}),
    [](const auto& info) {
      return std::string(info.param.backend == RenderBackend::Vulkan ? "Vulkan" : "OpenGL") +
             (info.param.format == AV_PIX_FMT_NV12 ? "Nv12" : "Yuv420p") + (info.param.full ? "Full" : "Limited");
    });

}  // namespace
}  // namespace window_test
