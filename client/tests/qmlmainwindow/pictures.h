// What the pixel checks of the window tests share: libswscale's RGB of a picture as the reference, and the largest
// difference between it and the window's pixels at a set of points.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace window_test {

// One channel (0 red, 1 green, 2 blue) of 0xRRGGBB.
inline int channel(std::uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xff); }

// libswscale's full-range RGB24 of the picture: its matrix (BT.709, BT.2020 or else BT.601) and its range, point
// sampling, no transfer or gamut change.
struct ReferenceRgb {
  int width = 0;
  std::vector<std::uint8_t> rgb;
  int at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

inline ReferenceRgb swscale_rgb(const AVFrame* f) {
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
  const int matrix = f->colorspace == AVCOL_SPC_BT709                                              ? SWS_CS_ITU709
                     : f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                                                                                                      : SWS_CS_ITU601;
  const int* coefficients = sws_getCoefficients(matrix);
  sws_setColorspaceDetails(sws, coefficients, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  ReferenceRgb out;
  out.width = f->width;
  out.rgb.resize(static_cast<std::size_t>(f->width) * f->height * 3);
  std::uint8_t* dst[1] = {out.rgb.data()};
  const int dst_stride[1] = {f->width * 3};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_stride);
  sws_freeContext(sws);
  return out;
}

// The largest channel difference between the window's pixels and the reference at the points (window coordinates;
// the reference is read at the point minus the offset); `where` names it.
inline int worst_difference(std::uint32_t window, const std::vector<std::pair<int, int>>& points,
                            const ReferenceRgb& expected, std::string* where = nullptr, int offset_x = 0,
                            int offset_y = 0) {
  int most = 0;
  for (const auto& [x, y] : points) {
    const std::uint32_t got = window_pixel(window, x, y);
    for (int c = 0; c < 3; ++c) {
      const int want = expected.at(x - offset_x, y - offset_y, c);
      const int d = std::abs(channel(got, c) - want);
      if (d > most) {
        most = d;
        if (where)
          *where = "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) + " got " +
                   std::to_string(channel(got, c)) + " expected " + std::to_string(want);
      }
    }
  }
  return most;
}

}  // namespace window_test
