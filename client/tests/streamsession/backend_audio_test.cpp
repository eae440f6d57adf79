// The stream menu's volume during a stream: the back-end with a real session against the fake console, the console's
// Opus sound played through SDL's disk driver; moving the volume setting changes the level of what is played from
// then on, in the same stream.
#include "fixture.h"
#include "probe.h"
#include "support/video_util.h"

#include <cmath>
#include <cstdio>

#include "qmlbackend/qmlbackend.h"
#include "qmlsettings/qmlsettings.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"

namespace {

using p3::FakeConsole;
using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

// What was played from byte `from` on: the count of samples that are not silence (SDL pads with silence whenever its
// queue runs short) and their root mean square.
struct Level {
  size_t sounding = 0;
  double rms = 0;
};
Level LevelOf(const QByteArray& pcm, qsizetype from) {
  const auto* p = reinterpret_cast<const int16_t*>(pcm.constData());
  Level level;
  double sum = 0;
  for (qsizetype i = from / 2; i < pcm.size() / 2; i++)
    if (p[i] != 0) {
      ++level.sounding;
      sum += static_cast<double>(p[i]) * p[i];
    }
  level.rms = level.sounding ? std::sqrt(sum / static_cast<double>(level.sounding)) : 0;
  return level;
}

class BackendAudio : public SessionTest {};

TEST_F(BackendAudio, MovingTheVolumeChangesTheLevelOfTheRunningStream) {
  StartDiskAudio();
  const std::string ip = p3::lo_addr(170);
  FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  static const p3::Clip clip = p3::encode_h264(2, 4);
  console.stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, clip.header}});

  client_test::NullWindow window;
  BackendPorts ports = client_test::QuietPorts();
  QmlBackend backend(settings.get(), &window, nullptr, ports);
  backend.qmlSettings()->setAudioVolume(128);
  backend.createSession(Info(ip));
  ASSERT_NE(backend.currentSession(), nullptr);
  ASSERT_TRUE(SpinUntil([&] { return backend.currentSession()->IsConnected(); }, 30000)) << LogText();
  StreamSession* stream = backend.currentSession()->Stream();
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(SpinUntil([&] { return stream->IsAudioOutOpen(); }, 30000)) << LogText();
  StreamSessionProbe probe(*stream);

  // 0.3 s of a sine from the console at about the pace it is played (all of it fits in the ring should it come at
  // once); then everything it sent has been played.
  const auto packets = stream_test::OpusSine(440, 30);
  uint16_t frame = 1;
  const size_t expected = packets.size() * 480 * 2;
  auto play = [&](qsizetype from) {
    for (const auto& packet : packets) {
      console.stream.send_audio(frame++, 1, 0, {packet});
      Spin(10);
    }
    EXPECT_TRUE(SpinUntil([&] { return LevelOf(Played(), from).sounding >= expected * 9 / 10; }, 30000))
        << LevelOf(Played(), from).sounding << " of " << expected << " samples played\n" << LogText();
    // the rest has left the ring and SDL's queue, and the device has written two buffers of silence after it
    EXPECT_TRUE(SpinUntil(
        [&] { return probe.RingFill() == 0 && SDL_GetQueuedAudioSize(stream->GetAudioOutDevice()) == 0; }, 30000));
    const qsizetype drained_at = Played().size();
    EXPECT_TRUE(SpinUntil([&] { return Played().size() >= drained_at + 2 * 9600; }, 30000));
    return LevelOf(Played(), from);
  };
  const Level full = play(0);
  ASSERT_GT(full.rms, 1000.0);

  // the stream menu's slider at a quarter, while the stream runs
  const qsizetype moved_at = Played().size();
  backend.qmlSettings()->setAudioVolume(32);
  const Level quarter = play(moved_at);
  std::printf("played level (RMS of the sounding samples): volume 128 %.1f, after the move to 32 %.1f\n", full.rms,
              quarter.rms);
  EXPECT_NEAR(quarter.rms / full.rms, 32.0 / 128.0, 0.03);
  EXPECT_EQ(settings->GetAudioVolume(), 32);

  console.stream.send_disconnect("Server shutting down");
  ASSERT_TRUE(SpinUntil([&] { return backend.currentSession() == nullptr; }, 30000));
  backend.qmlSettings()->setAudioVolume(64);  // without a session: nothing to change
}

}  // namespace
