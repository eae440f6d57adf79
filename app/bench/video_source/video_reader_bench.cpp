// The video player's playback of the same clip to RGBA frames (BM_PlayRgba) beside the ffmpeg program decoding it to
// RGBA with the same decoder threads (BM_FfmpegProgramRgba, the program's start included).
// A 1080p H.264 clip of a busy moving picture (120 pictures at 60 a second, a key picture every 60) read through the video-file reader as
// B, G, R, X pictures, each picture's pixels handed back for the next (BM_ReadBgrx), beside the same file demuxed and decoded by bare libavformat and libavcodec with
// the same decoder threads and no conversion (BM_BareDecode). Both report pictures a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "clips.h"
#include "video_source/frame_source.h"
#include "video_source/reader.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 120;

const std::string& clip_path() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("bench-1080p-" + std::to_string(::getpid()) + ".mp4");
    // A busy picture that moves, so that decoding does the work of a game's picture rather than of a flat one.
    const auto busy = [](int n, std::vector<uint8_t>& y) {
      for (int row = 0; row < kH; ++row) {
        for (int col = 0; col < kW; ++col) {
          y[static_cast<std::size_t>(row) * kW + col] =
              static_cast<uint8_t>(16 + (((col + 4 * n) ^ (row + 2 * n)) & 0xff) * 219 / 255);
        }
      }
    };
    video_clips::write_mp4(p, video_clips::encode(kW, kH, kFrames, 60, busy), kW, kH, 60);
    return p.string();
  }();
  return path;
}

void BM_ReadBgrx(benchmark::State& state) {
  const std::string& path = clip_path();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    auto r = video_source::open_reader(path);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    std::vector<std::uint8_t> done;  // the last picture's pixels, handed back as a player that keeps one does
    for (;;) {
      auto p = video_source::read_picture(*r, std::move(done));
      if (!p || !*p) break;
      benchmark::DoNotOptimize((*p)->bgrx.data());
      done = std::move((*p)->bgrx);
      ++pictures;
    }
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_ReadBgrx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareDecode(benchmark::State& state) {
  const std::string& path = clip_path();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* dec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    ctx->thread_count = 0;
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        benchmark::DoNotOptimize(frame->data[0]);
        ++pictures;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, pkt) == 0) {
      if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Playback as the video player does it: every picture of the clip as an RGBA frame with its time stamp.
void BM_PlayRgba(benchmark::State& state) {
  const std::string& path = clip_path();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    auto src = video_source::VideoFileSource::open(path);
    if (!src) {
      state.SkipWithError(src.error().text().c_str());
      return;
    }
    for (;;) {
      auto f = (*src)->next_frame();
      if (!f || !*f) break;
      benchmark::DoNotOptimize((**f).pixels.data());
      ++pictures;
    }
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_PlayRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The ffmpeg program decoding the same clip to RGBA, with the same decoder threads (as many as the machine has).
void BM_FfmpegProgramRgba(benchmark::State& state) {
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -threads 0 -i '" + clip_path() +
                          "' -f rawvideo -pix_fmt rgba -y /dev/null";
  std::int64_t pictures = 0;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("the ffmpeg program failed");
      return;
    }
    pictures += kFrames;
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_FfmpegProgramRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string path = clip_path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(path);
  return 0;
}
