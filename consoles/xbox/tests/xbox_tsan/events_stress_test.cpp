// The peer connection's events from several of the stack's threads at once, run on the two workers: two video tracks
// of keyframes and an audio track each from its own thread, vibration reports and acknowledgements on the channels,
// candidates and connection states, while the channel table is cleared and refilled and the video thread asks for
// keyframes. Every unit, packet and command arrives exactly once, each track's in order.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "support/fake_channel.h"
#include "support/fake_peer.h"
#include "support/fake_sink.h"
#include "xbox/transport/events.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes rtp(std::uint16_t seq, std::uint32_t ts, const Bytes& payload) {
  Bytes p = {0x80, 0x80 | 102, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
             static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
             static_cast<std::uint8_t>(ts), 1, 2, 3, 4};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

TEST(XboxEventsStress, EventsFromManyThreads) {
  constexpr int kUnits = 400;
  auto clock = std::make_shared<test_support::ScriptClock>();
  auto sink = std::make_shared<test_support::RecordingSink>();
  auto shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, sink, clock->clock());
  auto workers = std::make_shared<xbox::transport::Workers>();
  auto events = std::make_shared<xbox::transport::StreamEvents>(shared, workers);
  auto peer = std::make_shared<test_support::FakePeer>(test_support::FakePeer::Script{}, events);
  events->set_peer(peer);
  events->on_track({1, xbox::transport::TrackKind::Video, "video/H264", 90000, 11});
  events->on_track({2, xbox::transport::TrackKind::Video, "video/H264", 90000, 12});
  events->on_track({3, xbox::transport::TrackKind::Audio, "audio/OPUS", 48000, 13});

  std::latch go(6);
  std::vector<std::thread> threads;
  for (std::uint32_t track : {1u, 2u}) {
    threads.emplace_back([&, track] {
      go.arrive_and_wait();
      for (int i = 0; i < kUnits; ++i) {
        // an IDR slice carrying its index, so order can be checked
        events->on_rtp(track, rtp(static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i) * 3000,
                                  {0x65, static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(i >> 8),
                                   static_cast<std::uint8_t>(i)}));
      }
    });
  }
  threads.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < kUnits; ++i) events->on_rtp(3, rtp(static_cast<std::uint16_t>(i), 0, {0xfc, static_cast<std::uint8_t>(i)}));
  });
  threads.emplace_back([&] {
    go.arrive_and_wait();
    const Bytes vibration = {0x80, 0, 0, 0, 50, 60, 0, 0, 0x10, 0, 0, 0, 0};
    const std::string ack = R"({"type":"HandshakeAck"})";
    for (int i = 0; i < 100; ++i) {
      events->on_channel_message("input", vibration, false);
      if (i % 25 == 0) events->on_channel_message("message", Bytes(ack.begin(), ack.end()), true);
      events->on_channel_open(i % 2 == 0 ? "input" : "message");
    }
  });
  threads.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 100; ++i) {
      events->on_ice_candidate(xbox::transport::LocalCandidate{"candidate:" + std::to_string(i), "0", 0});
      events->on_peer_state(i % 2 == 0 ? xbox::transport::PeerState::Connected : xbox::transport::PeerState::Disconnected);
    }
  });
  threads.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 200; ++i) {
      for (const char* label : {"input", "control", "message"}) {
        xbox::transport::register_channel(*shared, std::make_shared<test_support::FakeChannel>(label));
      }
      if (i % 3 == 0) xbox::transport::clear_channels(*shared);
      shared->keyframe_wanted = i % 50 == 0;
    }
  });
  for (std::thread& t : threads) t.join();

  ASSERT_TRUE(test_support::eventually([&] {
    return sink->read([](test_support::RecordingSink& k) {
      return k.units.size() == 2 * kUnits && k.packets.size() == kUnits && k.rumbles.size() == 100;
    });
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(test_support::eventually([&] { return shared->local_candidates().size() == 100; }));
  sink->read([&](test_support::RecordingSink& k) {
    int next[3] = {0, 0, 0};
    for (const Bytes& u : k.units) {
      const int track = u[5], index = u[6] << 8 | u[7];
      EXPECT_EQ(index, next[track]++) << "track " << track;
    }
    for (int i = 0; i < kUnits; ++i) EXPECT_EQ(k.packets[static_cast<std::size_t>(i)], (Bytes{0xfc, static_cast<std::uint8_t>(i)}));
    return 0;
  });
  EXPECT_EQ(shared->counters->access_units.load(), 2u * kUnits);
  workers->stop();
}

}  // namespace
