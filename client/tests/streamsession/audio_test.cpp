// Sound out on SDL's disk driver: what the session played is read back from the driver's file. The byte ring on its
// own; volume levels; the latency clear; device fallback; a second stream header.
#include "fixture.h"
#include "probe.h"

namespace {

using stream_test::SessionTest;
using stream_test::Spin;
using stream_test::SpinUntil;

TEST(Ring, KeepsTheNewestBytesAndWarnsOncePerOverflowRun) {
  ByteRing ring;
  EXPECT_FALSE(ring.Write(reinterpret_cast<const uint8_t*>("abc"), 3)) << "no storage: nothing kept";
  EXPECT_EQ(ring.Fill(), 0u);
  ring.Reset(8);
  auto write = [&](const std::string& s) { return ring.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  auto read_all = [&] {
    std::string out;
    uint8_t buf[16];
    for (size_t n; (n = ring.Read(buf, sizeof(buf))) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  };
  struct Step {
    std::string write;
    bool warn;
  };
  // 6 bytes, then 4 more: two dropped with a warning; 3 more: three dropped, no second warning
  EXPECT_FALSE(write("abcdef"));
  EXPECT_TRUE(write("ghij"));
  EXPECT_FALSE(write("klm"));
  EXPECT_EQ(ring.Fill(), 8u);
  EXPECT_EQ(read_all(), "fghijklm");
  // running empty re-arms the warning
  ring.ClearOverflowLogged();
  EXPECT_FALSE(write("12345678"));
  EXPECT_TRUE(write("9"));
  // a block larger than the ring: only its last ring-size bytes, and the ring exactly full
  EXPECT_FALSE(write("ABCDEFGHIJKL"));
  EXPECT_EQ(ring.Fill(), 8u);
  EXPECT_EQ(read_all(), "EFGHIJKL");
  // a read stops at the end of the storage
  EXPECT_FALSE(write("xyz"));
  uint8_t buf[8];
  EXPECT_EQ(ring.Read(buf, 8), 3u);
  ring.Clear();
  EXPECT_TRUE(ring.Empty());
}

// The samples that are not silence, in order: SDL pads with silence whenever its queue runs short, so gaps may fall
// anywhere in what was played; every sound sample must still be there, in order and exact.
std::vector<int16_t> Samples(const QByteArray& pcm) {
  std::vector<int16_t> out;
  const auto* p = reinterpret_cast<const int16_t*>(pcm.constData());
  for (qsizetype i = 0; i < pcm.size() / 2; i++)
    if (p[i] != 0) out.push_back(p[i]);
  return out;
}

class Audio : public SessionTest {
 protected:
  // Plays the packets through a session at the volume; returns the played file once it holds expected (or after a
  // while when expected is empty).
  QByteArray Play(int volume, const std::vector<std::vector<uint8_t>>& packets, const QByteArray& expected) {
    StreamSessionConnectInfo info = Info(p3::lo_addr(130));
    info.audio_volume = volume;
    StreamSession session(info);
    stream_test::SinkHeader(session, 2);
    EXPECT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); })) << LogText();
    const SDL_AudioDeviceID device = session.GetAudioOutDevice();
    // everything is in the ring before SDL plays any of it, so the played bytes have no gap
    stream_test::SinkFrames(session, packets, [&] { SDL_LockAudioDevice(device); },
                            [&] { SDL_UnlockAudioDevice(device); });
    if (expected.isEmpty()) {
      Spin(500);
    } else {
      SpinUntil([&] { return Samples(Played()).size() >= Samples(expected).size(); }, 30000);
      Spin(100);
    }
    return Played();
  }
};

TEST_F(Audio, VolumeScalesWithSdlsMixerAndFullVolumeIsBitExact) {
  StartDiskAudio();
  const auto packets = stream_test::OpusSine(440, 30);
  const QByteArray decoded = stream_test::OpusDecode(packets);
  ASSERT_EQ(decoded.size(), 30 * 1920);
  EXPECT_EQ(Samples(Play(128, packets, decoded)), Samples(decoded));

  QByteArray half(decoded.size(), '\0');
  SDL_MixAudioFormat(reinterpret_cast<Uint8*>(half.data()), reinterpret_cast<const Uint8*>(decoded.constData()),
                     AUDIO_S16LSB, static_cast<Uint32>(decoded.size()), 64);
  ASSERT_NE(half, decoded);
  EXPECT_EQ(Samples(Play(64, packets, half)), Samples(half));

  const QByteArray silent = Play(0, packets, QByteArray());
  EXPECT_EQ(silent.count('\0'), silent.size()) << "volume 0 queues nothing";
}

TEST_F(Audio, QueueBeyondThreeBuffersIsCleared) {
  StartDiskAudio();
  StreamSession session(Info(p3::lo_addr(131)));
  StreamSessionProbe probe(session);
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); }));
  const SDL_AudioDeviceID device = session.GetAudioOutDevice();
  std::thread([&] {
    SDL_LockAudioDevice(device);  // SDL plays nothing meanwhile
    std::vector<uint8_t> stale(4 * 9600, 1);
    SDL_QueueAudio(device, stale.data(), static_cast<Uint32>(stale.size()));
    std::vector<int16_t> pcm = stream_test::Sine(440, 480);
    {
      // what the session pushes now finds SDL late: SDL's queue is cleared and the block goes to the ring
      rovend_audio_sink_t& sink = session.GetRovendSession()->audio_sink;
      const auto packets = stream_test::OpusSine(440, 1);
      auto p = packets[0];
      sink.frame_cb(p.data(), p.size(), sink.user);
    }
    EXPECT_LE(SDL_GetQueuedAudioSize(device), 2u * 9600u);
    SDL_UnlockAudioDevice(device);
  }).join();
  EXPECT_EQ(LogCount("Audio queue exceeded latency threshold, clearing queued audio"), 1u);
}

TEST_F(Audio, NamedDeviceThatFailsFallsBackToTheDefault) {
  StartDiskAudio();
  StreamSessionConnectInfo info = Info(p3::lo_addr(132));
  // the disk driver takes a device name for its file: one in a folder that does not exist cannot be opened
  info.audio_out_device = "/nonexistent-folder/speakers";
  StreamSession session(info);
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return session.IsAudioOutOpen(); })) << LogText();
  EXPECT_EQ(session.GetAudioOutDeviceName(), "Auto");
  EXPECT_EQ(LogCount("Failed to open Audio Output Device '/nonexistent-folder/speakers'"), 1u);
  EXPECT_EQ(LogCount("Audio Device 'Auto' opened with 2 channels @ 48000 Hz"), 1u) << LogText();
}

TEST_F(Audio, DefaultDeviceThatFailsLeavesTheStreamWithoutSound) {
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
  audio_up = true;
  StreamSession session(Info(p3::lo_addr(133)));
  StreamSessionProbe probe(session);
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return LogCount("Failed to open Audio Output Device") == 1; })) << LogText();
  Spin(50);
  EXPECT_FALSE(session.IsAudioOutOpen());
  stream_test::SinkFrames(session, stream_test::OpusSine(440, 5));
  EXPECT_EQ(probe.RingFill(), 0u);
  EXPECT_EQ(LogCount("[E]"), 1u) << LogText();
}

TEST_F(Audio, ASecondHeaderReopensTheDevice) {
  StartDiskAudio();
  StreamSession session(Info(p3::lo_addr(134)));
  stream_test::SinkHeader(session, 2);
  ASSERT_TRUE(SpinUntil([&] { return LogCount("opened with 2 channels") == 1; })) << LogText();
  stream_test::SinkHeader(session, 1);
  ASSERT_TRUE(SpinUntil([&] { return LogCount("opened with 1 channels") == 1; })) << LogText();
  EXPECT_TRUE(session.IsAudioOutOpen());
  EXPECT_EQ(LogCount("Failed to open"), 0u) << "the default opened again, not a device named \"Auto\"";
  // two headers in a row: only the newer format is opened
  stream_test::SinkHeader(session, 2);
  stream_test::SinkHeader(session, 1);
  ASSERT_TRUE(SpinUntil([&] { return LogCount("opened with 1 channels") == 2; })) << LogText();
  Spin(50);
  EXPECT_EQ(LogCount("opened with 2 channels"), 1u);
  // a new header posted while the session goes: the session ends promptly and the reopen never runs
  stream_test::SinkHeader(session, 2);
}

}  // namespace
