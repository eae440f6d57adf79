// The microphone on SDL's disk driver: it reads a prepared sine. Opening at the first unmute, mute and the DualSense
// light, the frame arithmetic, the Opus frames the fake console receives, Stop, and the echo reference.
#include "fixture.h"
#include "probe.h"
#include "support/video_util.h"
#include "sdl_support/virtual_controller.h"

#include <QSignalSpy>

namespace {

using sdl_test::VirtualController;
using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

QByteArray Bytes(const std::vector<int16_t>& pcm) {
  return QByteArray(reinterpret_cast<const char*>(pcm.data()), static_cast<qsizetype>(pcm.size() * 2));
}

class Mic : public SessionTest {};

TEST_F(Mic, ToggleBeforeTheSoundFormatChangesNothing) {
  StartDiskAudio();
  StreamSession session(Info(p3::lo_addr(140)));
  StreamSessionProbe probe(session);
  QSignalSpy muted(&session, &StreamSession::MutedChanged);
  session.ToggleMute();
  session.setProperty("muted", false);
  EXPECT_TRUE(session.GetMuted());
  EXPECT_EQ(muted.count(), 0);
  EXPECT_EQ(probe.MicDevice(), 0u);
}

TEST_F(Mic, FirstUnmuteOpensByTheSpeechSettingAndMuteLightsTheDualSense) {
  VirtualController dualsense(0x054c, 0x0ce6);
  manager->HandleEvents();
  StartDiskAudio(Bytes(stream_test::Sine(1000, 48000)));
  for (bool speech : {true, false}) {
    SCOPED_TRACE(speech ? "speech processing" : "plain");
    StreamSessionConnectInfo info = Info(p3::lo_addr(141));
    info.speech_processing = speech;
    StreamSession session(info);
    StreamSessionProbe probe(session);
    QSignalSpy muted(&session, &StreamSession::MutedChanged);
    stream_test::SinkHeader(session, 2);
    ASSERT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); }));
    session.ToggleMute();
    EXPECT_FALSE(session.GetMuted());
    EXPECT_EQ(muted.count(), 1);
    ASSERT_NE(probe.MicDevice(), 0u);
    EXPECT_EQ(session.GetAudioInDeviceName(), "Auto");
    EXPECT_EQ(LogCount(speech ? "Microphone 'Auto' opened with 1 channels @ 48000 Hz"
                              : "Microphone 'Auto' opened with 2 channels @ 48000 Hz"),
              1u)
        << LogText();
    EXPECT_EQ(SDL_GetAudioDeviceStatus(probe.MicDevice()), SDL_AUDIO_PLAYING);
    EXPECT_EQ(dualsense.effects.back()[8], 0) << "unmuted: light off";
    session.setProperty("muted", true);
    EXPECT_TRUE(session.GetMuted());
    EXPECT_EQ(SDL_GetAudioDeviceStatus(probe.MicDevice()), SDL_AUDIO_PAUSED);
    EXPECT_EQ(dualsense.effects.back()[8], 1) << "muted: light on";
    EXPECT_EQ(dualsense.effects.back()[9], 0x08);
  }
}

TEST_F(Mic, UnmutedMicrophoneReachesTheConsoleAsOpusFramesUntilStop) {
  StartDiskAudio(Bytes(stream_test::Sine(1000, 30 * 48000)));
  const std::string ip = p3::lo_addr(142);
  p3::FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  console.stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, p3::encode_h264(2, 40).header}});
  StreamSessionConnectInfo info = Info(ip);
  info.speech_processing = false;
  StreamSession session(info);
  StreamSessionProbe probe(session);
  session.Start();
  ASSERT_TRUE(SpinUntil([&] { return session.IsConnected() && session.IsAudioOutOpen(); })) << LogText();

  // the frame arithmetic, with the device opened but not yet running: with stereo frames of 1920 bytes a 4420-byte
  // chunk sends two frames and keeps 580
  probe.InitMic(2);
  probe.SetMuted(false);
  ASSERT_EQ(SDL_GetAudioDeviceStatus(probe.MicDevice()), SDL_AUDIO_PAUSED);
  probe.ReadMic(Bytes(stream_test::Sine(1000, 1105)));
  EXPECT_EQ(probe.MicFill(), 580u);
  ASSERT_TRUE(p3::wait_until([&] { return console.stream.mic_frames().size() == 2; })) << LogText();
  probe.SetMuted(true);

  // the real path: unmuted, the sine goes out as 40-byte Opus frames
  session.ToggleMute();
  ASSERT_FALSE(session.GetMuted());
  ASSERT_TRUE(SpinUntil([&] { return console.stream.mic_frames().size() >= 60; })) << LogText();
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
  std::vector<int16_t> decoded;
  for (const auto& frame : console.stream.mic_frames()) {
    ASSERT_EQ(frame.size(), 40u);
    std::vector<int16_t> pcm(480 * 2);
    const int n = opus_decode(dec, frame.data(), 40, pcm.data(), 480, 0);
    ASSERT_EQ(n, 480);
    decoded.insert(decoded.end(), pcm.begin(), pcm.end());
  }
  opus_decoder_destroy(dec);
  // the last 40 frames: the captured tone, long after the encoder settled
  const std::vector<int16_t> settled(decoded.end() - 40 * 960, decoded.end());
  EXPECT_NEAR(stream_test::Frequency(settled, 2), 1000.0, 30.0);

  // muted: capture paused, nothing more goes out
  session.ToggleMute();
  Spin(100);
  const size_t after_mute = console.stream.mic_frames().size();
  Spin(300);
  EXPECT_LE(console.stream.mic_frames().size(), after_mute + 1);

  // after Stop captured sound is ignored even when unmuted again
  session.ToggleMute();
  ASSERT_TRUE(SpinUntil([&] { return console.stream.mic_frames().size() > after_mute + 3; }));
  session.Stop();
  Spin(100);
  const size_t after_stop = console.stream.mic_frames().size();
  Spin(300);
  EXPECT_EQ(console.stream.mic_frames().size(), after_stop);
}

TEST_F(Mic, ChunkOfMonoSoundIsCutIntoFrames) {
  StartDiskAudio();
  StreamSessionConnectInfo info = Info(p3::lo_addr(143));
  info.speech_processing = true;
  StreamSession session(info);
  StreamSessionProbe probe(session);
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); }));
  probe.InitMic(1);
  probe.SetMuted(false);
  // 2500 bytes with 960-byte frames: two frames processed, 580 bytes kept; 380 more complete the third
  probe.ReadMic(QByteArray(2500, '\x01'));
  EXPECT_EQ(probe.MicFill(), 580u);
  probe.ReadMic(QByteArray(100, '\x01'));
  EXPECT_EQ(probe.MicFill(), 680u);
  probe.ReadMic(QByteArray(280, '\x01'));
  EXPECT_EQ(probe.MicFill(), 0u);
  // muted: nothing is taken
  probe.SetMuted(true);
  probe.ReadMic(QByteArray(100, '\x01'));
  EXPECT_EQ(probe.MicFill(), 0u);
}

TEST_F(Mic, OutputBlocksOfTwoFramesBecomeTheEchoReference) {
  StartDiskAudio();
  StreamSessionConnectInfo info = Info(p3::lo_addr(144));
  info.speech_processing = true;
  StreamSession session(info);
  StreamSessionProbe probe(session);
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); }));
  probe.InitMic(1);
  probe.SetMuted(false);
  probe.StopDrain();  // what is played stays in the ring
  probe.Push(stream_test::Sine(440, 480), 480);  // 1920 bytes: one 960-byte mono reference
  probe.Push(stream_test::Sine(440, 240), 240);  // 960 bytes: skipped as reference, still played
  EXPECT_EQ(probe.EchoBlocks(), std::vector<size_t>{960});
  EXPECT_EQ(LogCount("Skipping echo reference frame with unexpected size 960, expected 1920"), 1u) << LogText();
  EXPECT_EQ(probe.RingFill(), 1920u + 960u) << "both blocks are played";
  // muted: no reference is kept
  probe.SetMuted(true);
  probe.Push(stream_test::Sine(440, 480), 480);
  EXPECT_EQ(probe.EchoBlocks().size(), 1u);
  // forty blocks at most, the oldest dropped
  probe.SetMuted(false);
  for (int i = 0; i < 45; i++) probe.Push(stream_test::Sine(440, 480), 480);
  EXPECT_EQ(probe.EchoBlocks().size(), 40u);
}

}  // namespace
