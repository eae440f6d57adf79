// The picture search at its automatic step (three scales, a 400 x 103 picture in a 1920 x 300 area) beside OpenCV's
// normalised correlation over the same grey area on one core, and the pixel count of a present over a 1080p frame.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "pagescript/frame_pixels.h"
#include "pagescript/picture_search.h"

namespace {

capture::CapturedFrame noisy_frame() {
  capture::CapturedFrame f;
  f.w = 1920;
  f.h = 1080;
  f.pixels.resize(std::size_t{f.w} * f.h * 4);
  std::mt19937 rng(3);
  // All four bytes of a pixel are random, the fourth included, and the fixed seed gives each
  // benchmark the same frame.
  for (auto& b : f.pixels) b = static_cast<std::uint8_t>(rng() % 256);
  return f;
}

// The picture is cut from the frame itself at (700, 500), so an exact copy exists at scale 1.0. It
// ends at row 603, inside the searched rows 400 to 699; the frame must be at least 1100 x 603.
pagescript::GreyPicture title_picture(const capture::CapturedFrame& f) {
  pagescript::GreyPicture p;
  p.w = 400;
  p.h = 103;
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x) {
      const std::uint8_t* px = f.pixels.data() + (std::size_t{500 + y} * f.w + 700 + x) * 4;
      // Whole-number weights that add up to 10, so the result fits a byte: (200, 100, 50) gives
      // 1250 / 10 = 125.
      p.grey.push_back(static_cast<std::uint8_t>((3 * px[0] + 6 * px[1] + px[2]) / 10));
    }
  return p;
}

void BM_FindAutomaticStep(benchmark::State& state) {
  const auto f = noisy_frame();
  const auto pic = title_picture(f);
  pagescript::FindOpts opts;
  opts.scales = {0.94, 1.0, 1.06};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pagescript::find_picture(f, {0, 400, 1920, 300}, opts, pic));
  }
}
BENCHMARK(BM_FindAutomaticStep)->Unit(benchmark::kMillisecond);

void BM_OpenCvMatchTemplateOneScale(benchmark::State& state) {
  // The setting is OpenCV-wide and is not put back afterwards.
  cv::setNumThreads(1);
  const auto f = noisy_frame();
  const auto pic = title_picture(f);
  const std::vector<float> area = pagescript::grey_area(f, 0, 400, 1920, 300);
  const std::vector<float> t = pagescript::resample_template(pic, pic.w, pic.h);
  // cv::Mat takes rows before columns and here only borrows the buffer, so `area` and `t` must
  // outlive the loop. The const_cast is needed because the constructor takes a mutable pointer;
  // matchTemplate only reads both inputs.
  cv::Mat a(300, 1920, CV_32F, const_cast<float*>(area.data()));
  cv::Mat tm(103, 400, CV_32F, const_cast<float*>(t.data()));
  cv::Mat result;
  for (auto _ : state) {
    cv::matchTemplate(a, tm, result, cv::TM_CCOEFF_NORMED);
    benchmark::DoNotOptimize(result.data);
  }
}
BENCHMARK(BM_OpenCvMatchTemplateOneScale)->Unit(benchmark::kMillisecond);

void BM_PixelsStep8OverTheFrame(benchmark::State& state) {
  const auto f = noisy_frame();
  // Parsed before the loop, so reading the option text is not part of the time.
  auto opts = pagescript::read_px_opts(R"({"step":8,"bright":[200,255],"spread":[0,40]})");
  for (auto _ : state) {
    benchmark::DoNotOptimize(pagescript::count_pixels(f, {0, 0, 1920, 1080}, *opts));
  }
}
BENCHMARK(BM_PixelsStep8OverTheFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
