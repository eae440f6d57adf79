// An H.264 clip decoded by the console path (decoder, counting, frame sink) into the main slot, compared with the
// pictures the ffmpeg program makes of the same stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console_stream/decoder.h"
#include "console_stream/frame_sink.h"
#include "support/files.h"
#include "support/test_clock.h"
#include "support/video_encode.h"

namespace stream {
namespace {

// Peak signal-to-noise ratio in dB over the colour bytes of two RGBA pictures: 10 * log10(255² /
// mean squared error). Equal pictures would divide by zero, so they get 99. An error of 2 in every
// byte gives a mean of 4 and about 42.1 dB; the 40 dB asked for below allows a root mean square
// error of about 2.55.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
    ++n;
  }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
}

TEST(ConsoleClip, H264ThroughTheSinkMatchesTheFfmpegProgramsPictures) {
  constexpr int W = 320, H = 240, N = 6;
  test_support::TempDir dir("console-clip");
  // Starts with one empty unit that gathers the header chunks; the encoded pictures are appended
  // after it.
  std::vector<std::vector<std::uint8_t>> units(1);
  test_support::VideoEncodeSettings s;
  s.width = W;
  s.height = H;
  s.frames = N;
  s.keyint = 30;
  test_support::encode_x264(
      s,
      [&](int n, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
        y.resize(W * H);
        u.resize(W * H / 4);
        v.resize(W * H / 4);
        for (int r = 0; r < H; ++r) {
          // The ramp moves by 2 a picture, so a picture compared with its neighbour's reference
          // differs. The remainder keeps luma at 30 to 219, inside the limited range of 16 to 235.
          for (int c = 0; c < W; ++c) y[r * W + c] = static_cast<uint8_t>(30 + (c * 180 / W + r / 4 + 2 * n) % 190);
        }
        for (int r = 0; r < H / 2; ++r) {
          for (int c = 0; c < W / 2; ++c) {
            u[r * W / 2 + c] = static_cast<uint8_t>(70 + c * 110 / (W / 2));
            v[r * W / 2 + c] = static_cast<uint8_t>(180 - r * 100 / (H / 2));
          }
        }
      },
      [&](const uint8_t* d, size_t n, bool header) {
        if (header) {
          units[0].insert(units[0].end(), d, d + n);
        } else {
          units.emplace_back(d, d + n);
        }
      });
  {
    std::ofstream out(dir.path / "clip.h264", std::ios::binary);
    for (const auto& u : units) out.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
  }
  // The matrix and range named here must match the sink made below (BT.709, limited range), or the
  // colours would differ even after a correct decode.
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + (dir.path / "clip.h264").string() +
                          "' -vf scale=in_color_matrix=bt709:in_range=tv -pix_fmt rgba -f rawvideo '" +
                          (dir.path / "ref.rgba").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir.path / "ref.rgba", std::ios::binary);
  const std::vector<std::uint8_t> ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 320 * 240 * 4 * 6 = 1,843,200 bytes. The slices taken in the loop below rely on this size.
  ASSERT_EQ(ref.size(), std::size_t{W} * H * 4 * N);

  auto cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  auto stats = reset_stats();
  capture::StreamOpts opts;  // software, H.264
  auto dec = open_decoder(opts, false, stats, {});
  ASSERT_TRUE(dec) << dec.error().text();
  // Every reading moves the clock 50 ms on: every picture is due.
  test_support::TestClock test_clock;
  base::Clock ticking = test_clock.clock();
  ticking.steady = [&test_clock] {
    test_clock.advance(std::chrono::milliseconds(50));
    return test_clock.now();
  };
  auto sink = new_frame_sink(cap, true, false, false, false, stats, ticking);
  ASSERT_TRUE(sink);
  int frame = 0;
  for (const auto& u : units) {
    auto out = dec->decoder->decode(u, true);
    auto* pic = std::get_if<decode::DecodedPicture>(&out);
    // A unit without a picture, such as the headers alone, leaves `frame` as it is: the reference
    // index follows pictures, not units.
    if (!pic) continue;
    // This sink has no conversion thread, so the picture is stored before the call returns and can
    // be read at once.
    push_frame(*sink, std::move(*pic));
    auto f = capture::latest_frame(*cap);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->w, std::uint32_t{W});
    ASSERT_EQ(f->h, std::uint32_t{H});
    const std::vector<std::uint8_t> want(ref.begin() + frame * W * H * 4, ref.begin() + (frame + 1) * W * H * 4);
    EXPECT_GE(psnr(f->pixels, want), 40.0) << "picture " << frame;
    ++frame;
  }
  EXPECT_EQ(frame, N);
  EXPECT_EQ(stats->decoded, std::uint64_t{N});
  // The header unit counts as received too: 7 units for 6 pictures.
  EXPECT_EQ(stats->received, std::uint64_t{N + 1});
}

}  // namespace
}  // namespace stream
