// The PS5 source end to end against the protocol tests' stream-phase fake console on a loopback address of its own:
// the worker, the library session, OpenH264, the frame sink and the capture slots are the real ones. The console
// streams a libx264 clip of colour bars with a frame counter, and the check compares the main slot and the raw frame
// with libavcodec's decode of the same clip converted by libswscale.
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/convert.h"
#include "capture/state.h"
#include "ps5/ps5_native/worker.h"
#include "support/files.h"
#include "support/fake_console3.h"
#include "support/session_util.h"
#include "support/video_util.h"

namespace {

using namespace std::chrono_literals;

constexpr int kW = 320, kH = 240;
// BT.709 limited-range colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars = {{{235, 128, 128},
                                                               {219, 16, 138},
                                                               {188, 154, 16},
                                                               {173, 42, 26},
                                                               {78, 214, 230},
                                                               {63, 102, 240},
                                                               {32, 240, 118},
                                                               {16, 128, 128}}};

p3::Clip bars_clip() {
  p3::Clip clip;
  test_support::encode_x264(
      {.width = kW, .height = kH, .frames = 30, .refs = 1, .keyint = 30, .fixed_keyint = true},
      [](int n, std::vector<std::uint8_t>& y, std::vector<std::uint8_t>& u, std::vector<std::uint8_t>& v) {
        y.resize(kW * kH);
        u.resize(kW * kH / 4);
        v.resize(kW * kH / 4);
        for (int r = 0; r < kH; ++r)
          for (int c = 0; c < kW; ++c) y[r * kW + c] = kBars[c / (kW / 8)][0];
        for (int r = 0; r < kH / 2; ++r)
          for (int c = 0; c < kW / 2; ++c) {
            u[r * kW / 2 + c] = kBars[c * 2 / (kW / 8)][1];
            v[r * kW / 2 + c] = kBars[c * 2 / (kW / 8)][2];
          }
        for (int r = 0; r < 16; ++r)  // the frame counter: a block whose brightness counts the frames
          for (int c = 0; c < 16; ++c) y[r * kW + c] = static_cast<std::uint8_t>(16 + 7 * n);
      },
      [&](const std::uint8_t* data, std::size_t size, bool) { p3::clip_add(clip, data, size, false); });
  return clip;
}

// libavcodec's pictures of the clip, each converted to RGBA by libswscale (BT.709, limited range to full).
std::vector<std::vector<std::uint8_t>> reference_rgba(const p3::Clip& clip) {
  std::vector<std::vector<std::uint8_t>> out;
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  test_support::av_decode(AV_CODEC_ID_H264, clip.header, clip.frames, [&](const AVFrame& f) {
    std::vector<std::uint8_t> rgba(kW * kH * 4);
    std::uint8_t* dst[1] = {rgba.data()};
    const int dst_stride[1] = {kW * 4};
    sws_scale(sws, f.data, f.linesize, 0, kH, dst, dst_stride);
    out.push_back(std::move(rgba));
  });
  sws_freeContext(sws);
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The bars' centres on row 120, well away from the frame counter and the bars' edges.
void expect_bars_match(const std::uint8_t* ours, const std::uint8_t* ref, const char* what) {
  for (int b = 0; b < 8; ++b) {
    const int x = b * (kW / 8) + kW / 16, y = kH / 2;
    for (int ch = 0; ch < 3; ++ch) {
      const int mine = ours[(y * kW + x) * 4 + ch], theirs = ref[(y * kW + x) * 4 + ch];
      EXPECT_NEAR(mine, theirs, 3) << what << ": bar " << b << " channel " << ch;
    }
  }
}

TEST(Ps5StreamEndToEnd, ColourBarsReachTheMainSlotAndTheRawFrameAsLibswscaleConvertsThem) {
  setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
  ASSERT_TRUE(ps::lib::ensure_init());
  rovend_net_config_reset();
  const std::string ip = "127.112." + std::to_string(::getpid() % 250) + ".7";
  p3::FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  static const p3::Clip clip = bars_clip();
  console.stream.set_resolutions({{kW, kH, clip.header}});
  console.ctrl.set_expected_pin("1234");  // the console asks for the login passcode
  const auto reference = reference_rgba(clip);
  ASSERT_EQ(reference.size(), clip.frames.size());

  ps5::Ps5Ports ps5_ports;
  ps5_ports.emit = [](const json::Value&) {};
  auto state = std::make_shared<ps5::Ps5State>(test_support::appdata_dir("ps5-stream"), std::move(ps5_ports));
  auto s = state->settings();
  s.console = ps5::Console{ip, "Bars", "YzBmZmVlMTIAAAAAAAAAAA==", "8eLTxLWml4h5altMPS4fAA==", "AQEBAQEB"};
  state->save_settings(s);
  auto capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  capture->stream_opts.update([](capture::StreamOpts& o) {
    o.threaded = true;
    o.hardware_decoder = false;
    o.h265 = false;
  });
  capture->full_picture_clients = 1;  // the stream-recording page watches: raw frames are due too

  ps5::WorkerPorts ports;
  ports.search = [](ps5::Ps5State&) { return std::vector<ps5::FoundPs5>{}; };  // streamed from the stored host
  ports.play.controllers = false;  // the "ps5-sdl" thread has tests of its own
  auto stop = std::make_shared<std::atomic<bool>>(false);
  state->set_login_pin("1234");  // typed before the stream runs
  std::thread worker([&] { ps5::run_worker(state, capture, stop, ports); });

  ASSERT_TRUE(wait_until([&] { return console.stream.bang_sent.load(); }, 90s)) << capture->status.get();
  ASSERT_TRUE(wait_until([&] { return console.stream.count(ROVEND_TAKION_MSG_STREAM_INFO_ACK) > 0; }, 30s));
  std::uint16_t index = 1;
  bool got = wait_until(
      [&] {
        for (const auto& f : clip.frames) console.stream.send_video_frame(index++, p3::frame_units(f, 300, 1), 1);
        return capture::latest_frame(*capture) != nullptr && capture->raw.get().value != nullptr;
      },
      60s);
  ASSERT_TRUE(got) << capture->status.get();
  EXPECT_TRUE(wait_until([&] { return capture->status.get() == "Playing on Bars (0 controller(s))"; }, 30s))
      << capture->status.get();

  const auto main = capture::latest_frame(*capture);
  ASSERT_EQ(main->w, static_cast<std::uint32_t>(kW));
  ASSERT_EQ(main->h, static_cast<std::uint32_t>(kH));
  expect_bars_match(main->pixels.data(), reference[0].data(), "main slot");
  const auto raw = capture->raw.get().value;
  ASSERT_EQ(raw->width, static_cast<std::uint32_t>(kW));
  EXPECT_TRUE(raw->bt709);
  EXPECT_TRUE(raw->full_range);  // stretched once, and marked so
  const auto raw_rgba = capture::yuy2_to_rgba(raw->bytes, raw->width, raw->height, raw->bt709, raw->full_range);
  expect_bars_match(raw_rgba.data(), reference[0].data(), "raw frame");

  {
    std::lock_guard<std::mutex> g(console.ctrl.m);
    EXPECT_EQ(console.ctrl.pins, std::vector<std::string>{"1234"});
  }
  EXPECT_EQ(state->pin_wanted(), std::nullopt);  // asked, then connected

  *stop = true;
  worker.join();
  EXPECT_EQ(capture->stream_stats_text.get(), "");
  rovend_net_config_reset();
}

}  // namespace
