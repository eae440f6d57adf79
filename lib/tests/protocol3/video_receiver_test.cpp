// The video receiver: a real H.264 clip cut into units with FEC sent by a fake console with loss and reordering
// across the frame-index wrap, every delivered frame decoded by libavcodec; and the receiver's rules one by one on
// frames fed to it directly (losses, refused frames, missing references, key-frame requests on an injected clock,
// HEVC reference rewriting).
#include "rovend/session.h"
#include "rovend/takionproto.h"
#include "rovend/videoreceiver.h"

#include "support/takion_client.h"
#include "support/video_util.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <map>
#include <memory>
#include <set>

namespace {

using namespace p3;

struct Call {
  Bytes bytes;
  int32_t frames_lost;
  bool recovered;
};

// A receiver on a session of its own whose stream Takion is connected to a fake console, which decodes the
// corrupt-frame reports and key-frame requests it gets.
struct VideoRig {
  TakionPeer peer;
  std::unique_ptr<rovend_session_t> session = std::make_unique<rovend_session_t>();
  LogCapture log;
  rovend_video_receiver_t receiver = {};
  bool route_av;
  std::atomic<bool> connected{false};
  uint16_t base = 0;  // frame index of the first frame, for the injected clock
  uint64_t ms_per_frame = 50;

  std::mutex m;
  std::vector<Call> calls;  // every call of the video sample callback, the profile header included
  std::vector<rovend_event_t> events;
  std::function<bool(size_t)> accept = [](size_t) { return true; };  // by index among the calls
  std::vector<std::pair<uint32_t, uint32_t>> corrupt;
  int idr_requests = 0;

  VideoRig(int host, RovendCodec codec, bool idr_on_fec_failure, bool route)
      : peer(lo_addr(host), 0, false, false), route_av(route) {
    session->log = &log.log;
    session->video_profile.codec = codec;
    session->video_profile.max_fps = 60;
    session->enable_idr_on_fec_failure = idr_on_fec_failure;
    session->stream_connection.log = &log.log;
    session->video_sample_cb = [](uint8_t *buf, size_t size, int32_t lost, bool recovered, void *user) {
      auto *self = static_cast<VideoRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->calls.push_back({Bytes(buf, buf + size), lost, recovered});
      for (size_t i = 0; i < 64; i++) EXPECT_EQ(buf[size + i], 0) << "zero bytes behind the frame";
      return self->accept(self->calls.size() - 1);
    };
    session->video_sample_cb_user = this;
    session->event_cb = [](rovend_event_t *e, void *user) {
      auto *self = static_cast<VideoRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->events.push_back(*e);
    };
    session->event_cb_user = this;
    peer.on_message = [this](const ClientMessage &msg) {
      tkproto_TakionMessage pb = tkproto_TakionMessage_init_zero;
      if (rovend_takion_message_decode(&pb, msg.data.data(), msg.data.size()) != ROVEND_ERR_SUCCESS) return;
      std::lock_guard<std::mutex> lock(m);
      if (pb.type == ROVEND_TAKION_MSG_CORRUPT_FRAME && msg.channel == 2)
        corrupt.emplace_back(pb.corrupt_frame_payload.start, pb.corrupt_frame_payload.end);
      if (pb.type == ROVEND_TAKION_MSG_IDR_REQUEST && msg.channel == 2) idr_requests++;
    };
    peer.start();
    EXPECT_EQ(rovend_video_receiver_init(&receiver, session.get(), nullptr), ROVEND_ERR_SUCCESS);
    receiver.clock_ms = [](void *user) {
      auto *self = static_cast<VideoRig *>(user);
      return static_cast<uint16_t>(self->receiver.frame_index_cur - self->base) * self->ms_per_frame;
    };
    receiver.clock_user = this;

    rovend_takion_connect_info_t info = {};
    info.log = &log.log;
    info.sa = reinterpret_cast<sockaddr *>(const_cast<sockaddr_in *>(&peer.addr()));
    info.sa_len = sizeof(sockaddr_in);
    info.cb = [](rovend_takion_event_t *event, void *user) {
      auto *self = static_cast<VideoRig *>(user);
      if (event->type == ROVEND_TAKION_EVENT_TYPE_CONNECTED) self->connected = true;
      if (event->type == ROVEND_TAKION_EVENT_TYPE_AV && self->route_av)
        rovend_video_receiver_av_packet(&self->receiver, event->av);
    };
    info.cb_user = this;
    info.protocol_version = 9;
    info.close_socket = true;
    rovend_key_state_init(&session->stream_connection.takion.key_state);
    EXPECT_EQ(rovend_takion_connect(&session->stream_connection.takion, &info, ROVEND_INVALID_SOCKET),
              ROVEND_ERR_SUCCESS);
    EXPECT_TRUE(wait_until([&] { return connected.load(); }));
  }
  ~VideoRig() {
    quiesce_senders(&session->stream_connection.takion);
    rovend_takion_close(&session->stream_connection.takion);
    peer.stop();  // its hooks use the members below
    rovend_video_receiver_fini(&receiver);
  }

  void set_profiles(const std::vector<Bytes> &headers) {
    std::vector<rovend_video_profile_t> profiles;
    for (auto &h : headers) {
      rovend_video_profile_t p = {kClipWidth, kClipHeight, h.size(), static_cast<uint8_t *>(calloc(1, h.size() + 64))};
      memcpy(p.header, h.data(), h.size());
      profiles.push_back(p);
    }
    rovend_video_receiver_stream_info(&receiver, profiles.data(), profiles.size());
  }

  // Feeds one frame to the receiver directly (no Takion), unit by unit in order, leaving out the units in drop.
  void feed(uint16_t frame_index, const Bytes &frame, size_t unit_size, unsigned m, const std::set<size_t> &drop = {},
            uint8_t profile = 0) {
    auto units = frame_units(frame, unit_size, m);
    for (size_t i = 0; i < units.size(); i++) {
      if (drop.count(i)) continue;
      rovend_takion_av_packet_t p = {};
      p.packet_index = packet_index++;
      p.frame_index = frame_index;
      p.is_video = true;
      p.unit_index = static_cast<uint16_t>(i);
      p.units_in_frame_total = static_cast<uint16_t>(units.size());
      p.units_in_frame_fec = static_cast<uint16_t>(m);
      p.adaptive_stream_index = profile;
      p.data = units[i].data();
      p.data_size = units[i].size();
      rovend_video_receiver_av_packet(&receiver, &p);
    }
  }
  uint16_t packet_index = 0;

  std::vector<Call> frames_delivered() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<Call> out;
    for (auto &c : calls)
      if (!header_bytes.count(c.bytes)) out.push_back(c);
    return out;
  }
  std::set<Bytes> header_bytes;
  std::vector<std::pair<uint32_t, uint32_t>> corrupt_reports() {
    std::lock_guard<std::mutex> lock(m);
    return corrupt;
  }
  int idr() {
    std::lock_guard<std::mutex> lock(m);
    return idr_requests;
  }
  std::vector<rovend_event_t> fec_events() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<rovend_event_t> out;
    for (auto &e : events)
      if (e.type == ROVEND_EVENT_VIDEO_FEC_FAILURE) out.push_back(e);
    return out;
  }
};

const Clip &h264_clip() {
  static const Clip clip = encode_h264(90, 40);
  return clip;
}

size_t source_units(const Bytes &frame, size_t unit_size) { return (frame.size() + unit_size - 3) / (unit_size - 2); }
unsigned fec_units(size_t k) { return static_cast<unsigned>(std::max<size_t>(1, k / 4)); }

TEST(VideoReceiver, RealClipWithLossReorderingAndWrap) {
  const Clip &clip = h264_clip();
  ASSERT_EQ(clip.frames.size(), 90u);
  for (size_t i = 0; i < clip.frames.size(); i++) ASSERT_EQ(clip.intra[i], i % 40 == 0) << "frame " << i;

  VideoRig rig(31, ROVEND_CODEC_H264, true, true);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.base = 65500;  // clip frame 36 is frame index 0
  auto fi = [&](int clip_frame) { return static_cast<uint16_t>(rig.base + clip_frame); };

  const size_t unit = 200;
  // two predicted frames big enough to lose more units than their FEC can make good
  int f1 = -1, f2 = -1;
  for (int f = 45; f < 60 && f1 < 0; f++)
    if (source_units(clip.frames[f], unit) >= 3) f1 = f;
  ASSERT_GE(f1, 0);
  for (int f = f1 + 2; f < f1 + 10 && f2 < 0; f++)
    if (source_units(clip.frames[f], unit) >= 3) f2 = f;
  ASSERT_GE(f2, 0);

  struct Packet {
    AvSpec spec;
    Bytes payload;
    int clip_frame;
  };
  std::vector<Packet> packets;
  uint16_t packet_index = 65530;
  for (int f = 0; f < 90; f++) {
    const size_t k = source_units(clip.frames[f], unit);
    const unsigned m = fec_units(k);
    auto units = frame_units(clip.frames[f], unit, m);
    std::set<size_t> drop;
    if (f == 5) drop = {0};  // made good by FEC
    if (f == 12)
      for (size_t i = 0; i < units.size(); i++) drop.insert(i);  // the whole frame lost
    if (f == f1 || f == f2)
      for (size_t i = 0; i <= m; i++) drop.insert(i);  // more than FEC can make good
    for (size_t i = 0; i < units.size(); i++) {
      AvSpec s;
      s.packet_index = packet_index++;
      s.frame_index = fi(f);
      s.unit_index = static_cast<uint16_t>(i);
      s.units_total = static_cast<uint16_t>(units.size());
      s.units_fec = static_cast<uint16_t>(m);
      if (!drop.count(i)) packets.push_back({s, units[i], f});
    }
  }
  // the last unit of frame 8 overtaken by the first of frame 9
  for (size_t i = 0; i + 1 < packets.size(); i++)
    if (packets[i].clip_frame == 8 && packets[i + 1].clip_frame == 9) {
      std::swap(packets[i], packets[i + 1]);
      break;
    }
  for (size_t i = 0; i < packets.size(); i++) {
    ASSERT_TRUE(rig.peer.send_av(packets[i].spec, packets[i].payload));
    // After each frame the receiver reads everything queued before more comes: on a loaded machine a stalled
    // receive loop would otherwise let the socket's buffer overflow and lose packets the test does not drop.
    if (i + 1 == packets.size() || packets[i + 1].clip_frame != packets[i].clip_frame) {
      ASSERT_TRUE(wait_until([&] {
        int queued = 0;
        return ioctl(rig.session->stream_connection.takion.sock, FIONREAD, &queued) == 0 && queued == 0;
      }, 30000)) << "the receiver stopped reading at clip frame " << packets[i].clip_frame;
    }
  }
  ASSERT_TRUE(wait_until([&] {
    auto d = rig.frames_delivered();
    return !d.empty() && d.back().bytes == clip.frames[89];
  }, 30000)) << rig.log.text();

  // what reached the decoder: frames 0-11, 40 to the first FEC failure, 80-89
  std::vector<int> expected_frames;
  for (int f = 0; f < 90; f++)
    if (f <= 11 || (f >= 40 && f < f1) || f >= 80) expected_frames.push_back(f);
  auto delivered = rig.frames_delivered();
  std::vector<int> got;
  for (auto &c : delivered) {
    int found = -1;
    for (int f = 0; f < 90; f++)
      if (c.bytes == clip.frames[f]) found = f;
    got.push_back(found);
  }
  EXPECT_EQ(got, expected_frames);
  {
    std::lock_guard<std::mutex> lock(rig.m);
    ASSERT_FALSE(rig.calls.empty());
    EXPECT_EQ(rig.calls[0].bytes, clip.header) << "the profile's header comes first";
  }

  // frames lost: 13-39 for their missing references, then both FEC failures (f1, then f1..f2 again)
  const int32_t lost_fec = 1 + (f2 - f1 + 1);
  for (size_t i = 0; i < delivered.size(); i++) {
    const int32_t expected_lost = got[i] == 40 ? 27 : got[i] == 80 ? lost_fec : 0;
    EXPECT_EQ(delivered[i].frames_lost, expected_lost) << "clip frame " << got[i];
    EXPECT_FALSE(delivered[i].recovered);
  }
  EXPECT_EQ(rovend_video_receiver_get_frames_lost_total(&rig.receiver), 27 + lost_fec);

  // corrupt ranges, in frame indices across the wrap
  std::vector<std::pair<uint32_t, uint32_t>> expected_reports;
  for (int f = 13; f <= 40; f++) expected_reports.emplace_back(fi(12), fi(f - 1));
  expected_reports.emplace_back(fi(f1), fi(f1));
  for (int f = f1 + 1; f <= 80; f++) {
    expected_reports.emplace_back(fi(f1), fi(f - 1));
    if (f == f2) expected_reports.emplace_back(fi(f1), fi(f2));
  }
  // The reports reach the fake console over the network: the last ones may still be on their way.
  EXPECT_TRUE(wait_until([&] { return rig.corrupt_reports().size() >= expected_reports.size(); }, 30000));
  EXPECT_EQ(rig.corrupt_reports(), expected_reports);

  // one key-frame request at the first failure, one repeat a second (20 frames of the clock) later, none at the
  // second failure within that second
  ASSERT_TRUE(wait_until([&] { return rig.idr() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rig.idr(), 2);
  auto fec = rig.fec_events();
  ASSERT_EQ(fec.size(), 2u);
  EXPECT_EQ(fec[0].video_fec_failure.frame_index, fi(f1));
  EXPECT_TRUE(fec[0].video_fec_failure.idr_requested);
  EXPECT_EQ(fec[1].video_fec_failure.frame_index, fi(f2));
  EXPECT_TRUE(fec[1].video_fec_failure.idr_requested);
  EXPECT_TRUE(rig.log.has("Video FEC failure, already waiting for requested IDR"));
  EXPECT_TRUE(rig.log.has("Still waiting for IDR frame, requested it again"));
  EXPECT_TRUE(rig.log.has("Received IDR frame, resuming decode"));
  EXPECT_FALSE(rovend_video_receiver_get_waiting_for_idr(&rig.receiver));

  // libavcodec decodes every delivered frame without an error
  std::vector<Bytes> frames;
  for (auto &c : delivered) frames.push_back(c.bytes);
  DecodeResult dr = decode_frames(AV_CODEC_ID_H264, clip.header, frames);
  EXPECT_EQ(dr.errors, 0);
  EXPECT_EQ(dr.frames, static_cast<int>(frames.size()));
}

TEST(VideoReceiver, OldPacketsAndTheWrap) {
  const Clip &clip = h264_clip();
  VideoRig rig(32, ROVEND_CODEC_H264, false, false);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.feed(65534, clip.frames[0], 400, 2);
  rig.feed(65535, clip.frames[1], 400, 2);
  rig.feed(65534, clip.frames[1], 400, 2);  // old: dropped
  EXPECT_TRUE(rig.log.has("Video Receiver received old frame packet"));
  rig.feed(0, clip.frames[2], 400, 2);  // after 65535: a new frame
  rig.feed(1, clip.frames[3], 400, 2);
  auto d = rig.frames_delivered();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[2].bytes, clip.frames[2]);
  EXPECT_TRUE(rig.corrupt_reports().empty());
}

TEST(VideoReceiver, FirstFrameIndexDecidesTheFirstReport) {
  const Clip &clip = h264_clip();
  for (uint16_t first : {1, 5}) {
    VideoRig rig(first == 1 ? 33 : 34, ROVEND_CODEC_H264, false, false);
    rig.header_bytes.insert(clip.header);
    rig.set_profiles({clip.header});
    rig.feed(first, clip.frames[0], 400, 2);
    EXPECT_EQ(rig.frames_delivered().size(), 1u);
    if (first == 1) {
      EXPECT_TRUE(rig.corrupt_reports().empty());
    } else {
      ASSERT_TRUE(wait_until([&] { return !rig.corrupt_reports().empty(); }));
      EXPECT_EQ(rig.corrupt_reports()[0], std::make_pair(1u, 4u));
      EXPECT_TRUE(rig.log.has("Detected missing or corrupt frame(s) from 1 to 5"));
    }
  }
}

TEST(VideoReceiver, RefusedFrameIsNotAReference) {
  const Clip &clip = h264_clip();
  VideoRig rig(35, ROVEND_CODEC_H264, false, false);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.accept = [](size_t call) { return call != 3; };  // calls: header, frame 1, frame 2, frame 3 (refused)
  for (int f = 0; f < 4; f++) rig.feed(static_cast<uint16_t>(1 + f), clip.frames[f], 400, 2);
  // frame 4 named frame 3 as its reference: not delivered, one frame lost
  ASSERT_TRUE(wait_until([&] { return rig.corrupt_reports().size() >= 1; }));
  EXPECT_EQ(rig.corrupt_reports()[0], std::make_pair(3u, 3u));
  EXPECT_TRUE(rig.log.has("Video callback did not process frame successfully."));
  EXPECT_TRUE(rig.log.has("Missing reference frame 3 for decoding frame 4"));
  EXPECT_EQ(rig.frames_delivered().size(), 3u);
  EXPECT_EQ(rovend_video_receiver_get_frames_lost_total(&rig.receiver), 1);
  // the list holds the two accepted frames, filled from position 15 towards 0
  EXPECT_EQ(rig.receiver.reference_frames[15], 1);
  EXPECT_EQ(rig.receiver.reference_frames[14], 2);
  EXPECT_EQ(rig.receiver.reference_frames[13], -1);
}

TEST(VideoReceiver, NoCandidateReferenceDropsTheFrameAndCountsItForTheNextDelivery) {
  const Clip &clip = h264_clip();
  VideoRig rig(36, ROVEND_CODEC_H264, false, false);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.feed(1, clip.frames[0], 400, 2);
  rig.feed(2, clip.frames[1], 400, 2);
  rig.feed(30, clip.frames[2], 400, 2);  // refers to 29; 28 down to 14 are no references either
  EXPECT_TRUE(rig.log.has("Missing reference frame 29 for decoding frame 30"));
  EXPECT_EQ(rig.receiver.frames_lost, 1);
  rig.feed(31, clip.frames[40], 400, 2);  // an IDR frame
  auto d = rig.frames_delivered();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[2].frames_lost, 1);
  EXPECT_EQ(rig.receiver.frames_lost, 0);
  EXPECT_EQ(rig.receiver.reference_frames[0], -1);
  EXPECT_EQ(rig.receiver.reference_frames[13], 31);
  EXPECT_TRUE(rig.log.has("Added reference I frame 31"));
}

// A frame of k source units that arrives with only one unit, so its FEC fails.
void fail_frame(VideoRig &rig, uint16_t frame_index, const Bytes &frame) {
  const size_t k = source_units(frame, 100);
  ASSERT_GE(k, 3u);
  std::set<size_t> drop;
  for (size_t i = 0; i < k; i++) drop.insert(i);  // only the coding unit arrives, and it is the last one
  rig.feed(frame_index, frame, 100, 1, drop);
}

TEST(VideoReceiver, KeyFrameRequestsAtMostOncePerSecond) {
  const Clip &clip = h264_clip();
  VideoRig rig(37, ROVEND_CODEC_H264, true, false);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.base = 0;
  rig.ms_per_frame = 100;  // frame index n happens at n * 100 ms
  rig.feed(1, clip.frames[0], 400, 2);
  fail_frame(rig, 2, clip.frames[41]);  // t = 200: request
  ASSERT_TRUE(wait_until([&] { return rig.idr() == 1; }));
  EXPECT_TRUE(rovend_video_receiver_get_waiting_for_idr(&rig.receiver));
  fail_frame(rig, 10, clip.frames[42]);  // t = 1000, 800 ms later: no request
  rig.feed(11, clip.frames[43], 400, 2);  // predicted, skipped while waiting: no request either
  EXPECT_TRUE(rig.log.has("Skipping P-frame 11 while waiting for IDR"));
  rig.feed(12, clip.frames[44], 400, 2);  // t = 1200, 1000 ms after the request: a repeat
  ASSERT_TRUE(wait_until([&] { return rig.idr() == 2; }));
  rig.feed(13, clip.frames[45], 400, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.idr(), 2);
  auto fec = rig.fec_events();
  ASSERT_EQ(fec.size(), 2u);
  EXPECT_TRUE(fec[0].video_fec_failure.idr_requested);
  EXPECT_TRUE(fec[1].video_fec_failure.idr_requested);
  // skipped frames are not counted lost: 1 (frame 2) + 9 (frames 2 to 10 again)
  EXPECT_EQ(rovend_video_receiver_get_frames_lost_total(&rig.receiver), 10);
  rig.feed(14, clip.frames[80], 400, 2);  // an intra frame ends the wait
  EXPECT_FALSE(rovend_video_receiver_get_waiting_for_idr(&rig.receiver));
  auto d = rig.frames_delivered();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].frames_lost, 10);

  // the client can set and clear the wait itself
  rovend_video_receiver_set_waiting_for_idr(&rig.receiver, true);
  EXPECT_TRUE(rovend_video_receiver_get_waiting_for_idr(&rig.receiver));
  rovend_video_receiver_set_waiting_for_idr(&rig.receiver, false);
  rig.feed(15, clip.frames[81], 400, 2);
  EXPECT_EQ(rig.frames_delivered().size(), 3u);
}

TEST(VideoReceiver, FecFailureAcrossTheWrapAndWithoutKeyFrameRequests) {
  const Clip &clip = h264_clip();
  VideoRig rig(38, ROVEND_CODEC_H264, false, false);
  rig.header_bytes.insert(clip.header);
  rig.set_profiles({clip.header});
  rig.feed(65533, clip.frames[0], 400, 2);
  rig.feed(65534, clip.frames[1], 400, 2);
  fail_frame(rig, 1, clip.frames[41]);  // 65535, 0 and 1 are lost
  EXPECT_EQ(rovend_video_receiver_get_frames_lost_total(&rig.receiver), 3);
  ASSERT_TRUE(wait_until([&] { return rig.corrupt_reports().size() >= 2; }));
  EXPECT_EQ(rig.corrupt_reports()[0], std::make_pair(65535u, 0u));  // the gap seen when frame 1 began
  EXPECT_EQ(rig.corrupt_reports()[1], std::make_pair(65535u, 1u));
  EXPECT_TRUE(rig.fec_events().empty());
  EXPECT_EQ(rig.idr(), 0);
  EXPECT_TRUE(rig.log.has("Failed to complete frame 1"));
}

TEST(VideoReceiver, ProfilesAndStreamStatistics) {
  const Clip &clip = h264_clip();
  VideoRig rig(39, ROVEND_CODEC_H264, false, false);
  rig.header_bytes.insert(clip.header);
  rig.feed(1, clip.frames[0], 400, 2);  // no stream info yet: dropped
  EXPECT_TRUE(rig.log.has("Packet has invalid adaptive stream index 0 >= 0"));
  rig.set_profiles({clip.header, clip.header});
  rig.set_profiles({clip.header});  // only the first stream info counts
  EXPECT_TRUE(rig.log.has("Video Receiver profiles already set"));
  EXPECT_EQ(rig.receiver.profiles_count, 2u);
  EXPECT_TRUE(rig.log.has("  1: 320x240"));
  rig.feed(1, clip.frames[0], 400, 2, {}, 1);
  EXPECT_TRUE(rig.log.has("Switched to profile 1, resolution: 320x240"));
  rig.feed(2, clip.frames[1], 400, 2, {}, 3);  // outside the table
  EXPECT_TRUE(rig.log.has("Packet has invalid adaptive stream index 3 >= 2"));
  EXPECT_EQ(rig.frames_delivered().size(), 1u);

  rovend_stream_stats_t stats;
  rovend_stream_stats_reset(&stats);
  EXPECT_EQ(rovend_stream_stats_bitrate(&stats, 60), 0u);
  for (int i = 0; i < 60; i++) rovend_stream_stats_frame(&stats, 12500);
  EXPECT_EQ(rovend_stream_stats_bitrate(&stats, 60), 6000000u);
}

TEST(VideoReceiver, HevcFrameRewrittenToAnOlderReference) {
  const Clip clip = encode_hevc(8, 3);
  ASSERT_GE(clip.frames.size(), 6u);
  LogCapture probe_log;
  rovend_bitstream_t bs;
  rovend_bitstream_init(&bs, &probe_log.log, ROVEND_CODEC_H265);
  ASSERT_TRUE(rovend_bitstream_header(&bs, clip.header.data(), clip.header.size()));
  rovend_bitstream_slice_t slice = {};
  ASSERT_TRUE(rovend_bitstream_slice(&bs, clip.frames[4].data(), clip.frames[4].size(), &slice));
  ASSERT_EQ(slice.slice_type, ROVEND_BITSTREAM_SLICE_P);
  ASSERT_EQ(slice.reference_frame, 0u) << "the encoder's fifth frame refers to the one before";

  for (RovendCodec codec : {ROVEND_CODEC_H265, ROVEND_CODEC_H264}) {
    SCOPED_TRACE(codec == ROVEND_CODEC_H265 ? "HEVC" : "H.264");
    const Clip &c = codec == ROVEND_CODEC_H265 ? clip : h264_clip();
    VideoRig rig(codec == ROVEND_CODEC_H265 ? 40 : 41, codec, false, false);
    rig.header_bytes.insert(c.header);
    rig.set_profiles({c.header});
    for (int f = 0; f < 3; f++) rig.feed(static_cast<uint16_t>(1 + f), c.frames[f], 400, 2);
    rig.feed(5, c.frames[4], 400, 2);  // frame 4 never came
    ASSERT_TRUE(wait_until([&] { return !rig.corrupt_reports().empty(); }));
    EXPECT_EQ(rig.corrupt_reports()[0], std::make_pair(4u, 4u));
    auto d = rig.frames_delivered();
    if (codec == ROVEND_CODEC_H265) {
      ASSERT_EQ(d.size(), 4u);
      EXPECT_TRUE(d[3].recovered);
      EXPECT_EQ(d[3].frames_lost, 0);
      EXPECT_TRUE(rig.log.has("Missing reference frame 4 for decoding frame 5 -> changed to 3"));
      rovend_bitstream_slice_t rewritten = {};
      ASSERT_TRUE(rovend_bitstream_slice(&bs, d[3].bytes.data(), d[3].bytes.size(), &rewritten));
      EXPECT_EQ(rewritten.reference_frame, 1u);
      // the rewritten frame still decodes after frames 1-3
      DecodeResult dr = decode_frames(AV_CODEC_ID_HEVC, c.header, {d[0].bytes, d[1].bytes, d[2].bytes, d[3].bytes});
      EXPECT_EQ(dr.frames, 4);
      EXPECT_EQ(dr.errors, 0);
    } else {
      EXPECT_EQ(d.size(), 3u);
      EXPECT_EQ(rovend_video_receiver_get_frames_lost_total(&rig.receiver), 1);
    }
  }
}

}  // namespace
