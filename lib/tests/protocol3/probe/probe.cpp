// rovend_probe3: runs one whole session of the protocol library against the fake console on a loopback address and
// prints what arrived (events, the network test's results, video frames decoded with libavcodec, audio frames and
// the quit reason).
//   rovend_probe3 [--frames N] [--ps4] [--pin PIN] [--host N] [--verbose]
#include "support/fake_console3.h"
#include "support/session_util.h"
#include "support/video_util.h"

#include <cstdio>
#include <cstdlib>

using namespace p3;

namespace {

const char *event_name(RovendEventType type) {
  switch (type) {
    case ROVEND_EVENT_CONNECTED: return "connected";
    case ROVEND_EVENT_LOGIN_PIN_REQUEST: return "login PIN request";
    case ROVEND_EVENT_RUMBLE: return "rumble";
    case ROVEND_EVENT_QUIT: return "quit";
    case ROVEND_EVENT_MOTION_RESET: return "motion reset";
    case ROVEND_EVENT_LED_COLOR: return "LED colour";
    case ROVEND_EVENT_VIDEO_FEC_FAILURE: return "video FEC failure";
    default: return "other";
  }
}

struct Probe {
  std::mutex m;
  std::condition_variable cv;
  int pin_requests = 0;
  bool connected = false;
  bool quit = false;
  RovendQuitReason quit_reason = ROVEND_QUIT_REASON_NONE;
  std::string quit_text;
  std::vector<Bytes> video;
  size_t audio_frames = 0;
};

}  // namespace

int main(int argc, char **argv) {
  int frames = 30, host = 200;
  bool ps5 = true, verbose = false;
  std::string pin = "1234";
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (a == "--host" && i + 1 < argc) host = std::atoi(argv[++i]);
    else if (a == "--pin" && i + 1 < argc) pin = argv[++i];
    else if (a == "--ps4") ps5 = false;
    else if (a == "--verbose") verbose = true;
    else {
      fprintf(stderr, "usage: %s [--frames N] [--ps4] [--pin PIN] [--host N] [--verbose]\n", argv[0]);
      return 2;
    }
  }
  if (frames < 1 || frames > 300 || host < 1 || host > 254) {
    fprintf(stderr, "frames must be 1-300 and host 1-254\n");
    return 2;
  }
  rovend_lib_init();
  if (!load_test_keys()) {
    fprintf(stderr, "the test key material could not be loaded\n");
    return 1;
  }

  const std::string ip = lo_addr(host);
  const RovendTarget target = ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
  const Clip clip = encode_h264(frames, 40);
  FakeConsole console(ip, target, test_morning());
  if (!console.ok()) {
    fprintf(stderr, "the fake console could not listen on %s\n", ip.c_str());
    return 1;
  }
  console.ctrl.set_expected_pin(pin);
  console.stream.set_resolutions({{kClipWidth, kClipHeight, clip.header}});
  printf("fake console on %s (%s), clip of %d frames\n", ip.c_str(), ps5 ? "PS5" : "PS4", frames);

  TestSession ts(ip, ps5);
  if (!ts.ok) {
    fprintf(stderr, "rovend_session_init failed\n");
    return 1;
  }
  Probe probe;
  rovend_session_t *s = ts.s.get();
  s->event_cb = [](rovend_event_t *e, void *user) {
    auto *p = static_cast<Probe *>(user);
    std::lock_guard<std::mutex> lock(p->m);
    printf("event: %s", event_name(e->type));
    if (e->type == ROVEND_EVENT_LOGIN_PIN_REQUEST) {
      printf(" (incorrect: %s)", e->login_pin_request.pin_incorrect ? "yes" : "no");
      p->pin_requests++;
    } else if (e->type == ROVEND_EVENT_CONNECTED) {
      p->connected = true;
    } else if (e->type == ROVEND_EVENT_QUIT) {
      p->quit = true;
      p->quit_reason = e->quit.reason;
      p->quit_text = e->quit.reason_str ? e->quit.reason_str : "";
      printf(" (%s)", rovend_quit_reason_string(e->quit.reason));
    }
    printf("\n");
    fflush(stdout);
    p->cv.notify_all();
  };
  s->event_cb_user = &probe;
  s->video_sample_cb = [](uint8_t *buf, size_t size, int32_t, bool, void *user) {
    auto *p = static_cast<Probe *>(user);
    std::lock_guard<std::mutex> lock(p->m);
    p->video.emplace_back(buf, buf + size);
    p->cv.notify_all();
    return true;
  };
  s->video_sample_cb_user = &probe;
  s->audio_sink.user = &probe;
  s->audio_sink.frame_cb = [](uint8_t *, size_t, void *user) {
    auto *p = static_cast<Probe *>(user);
    std::lock_guard<std::mutex> lock(p->m);
    p->audio_frames++;
  };
  if (verbose) rovend_log_init(&ts.log.log, ROVEND_LOG_ALL & ~ROVEND_LOG_VERBOSE & ~ROVEND_LOG_DEBUG, nullptr, nullptr);

  if (rovend_session_start(s) != ROVEND_ERR_SUCCESS) {
    fprintf(stderr, "rovend_session_start failed\n");
    return 1;
  }
  std::unique_lock<std::mutex> lock(probe.m);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  probe.cv.wait_until(lock, deadline, [&] { return probe.pin_requests > 0 || probe.connected || probe.quit; });
  if (probe.pin_requests > 0 && !probe.connected && !probe.quit) {
    lock.unlock();
    rovend_session_set_login_pin(s, reinterpret_cast<const uint8_t *>(pin.data()), pin.size());
    lock.lock();
  }
  probe.cv.wait_until(lock, deadline, [&] { return probe.connected || probe.quit; });
  const bool connected = probe.connected;
  lock.unlock();

  if (connected) {
    printf("network test: mtu in %u, out %u, rtt %llu us\n", s->mtu_in, s->mtu_out,
           static_cast<unsigned long long>(s->rtt_us));
    for (int f = 0; f < frames; f++)
      console.stream.send_video_frame(static_cast<uint16_t>(f + 1), frame_units(clip.frames[f], 300, 1), 1);
    for (uint16_t a = 1; a <= 10; a++) console.stream.send_audio(a, 1, 0, {Bytes(20, static_cast<uint8_t>(a))});
    lock.lock();
    probe.cv.wait_until(lock, deadline, [&] { return probe.video.size() >= static_cast<size_t>(frames) + 1; });
    lock.unlock();
  }
  rovend_session_stop(s);
  rovend_session_join(s);

  lock.lock();
  std::vector<Bytes> delivered;
  if (!probe.video.empty()) delivered.assign(probe.video.begin() + 1, probe.video.end());
  const DecodeResult dr = decode_frames(AV_CODEC_ID_H264, clip.header, delivered);
  printf("video: %zu frames delivered, decoded %d frames, %d errors\n", delivered.size(), dr.frames, dr.errors);
  printf("audio: %zu frames\n", probe.audio_frames);
  printf("quit: %u %s\n", static_cast<unsigned>(probe.quit_reason), rovend_quit_reason_string(probe.quit_reason));
  const bool ok = connected && dr.frames == frames && dr.errors == 0 && probe.quit &&
                  probe.quit_reason == ROVEND_QUIT_REASON_STOPPED;
  printf("%s\n", ok ? "probe: ok" : "probe: FAILED");
  return ok ? 0 : 1;
}
