// FEC over jerasure, the frame processor and the packet statistics.
#include "p2_util.h"
#include "rovend/fec.h"
#include "rovend/frameprocessor.h"
#include "rovend/packetstats.h"

#include <jerasure.h>
#include <jerasure/cauchy.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

size_t stride_of(size_t unit_size) { return (unit_size + 15) & ~static_cast<size_t>(15); }

// k data units of unit_size bytes (each slot of stride bytes) and m coding units computed by calling jerasure
// directly, as the console does.
std::vector<uint8_t> encode_reference(const std::vector<std::vector<uint8_t>> &data, size_t unit_size, int m) {
  const int k = static_cast<int>(data.size());
  const size_t stride = stride_of(unit_size);
  std::vector<uint8_t> buf((k + m) * stride, 0);
  std::vector<char *> dp(k), cp(m);
  for (int i = 0; i < k; i++) {
    memcpy(buf.data() + i * stride, data[i].data(), std::min(unit_size, data[i].size()));
    dp[i] = reinterpret_cast<char *>(buf.data() + i * stride);
  }
  std::vector<std::vector<char>> coding(m, std::vector<char>(unit_size));
  for (int j = 0; j < m; j++) cp[j] = coding[j].data();
  int *matrix = cauchy_original_coding_matrix(k, m, 8);
  EXPECT_NE(matrix, nullptr);
  jerasure_matrix_encode(k, m, 8, matrix, dp.data(), cp.data(), static_cast<int>(unit_size));
  free(matrix);
  for (int j = 0; j < m; j++) memcpy(buf.data() + (k + j) * stride, coding[j].data(), unit_size);
  return buf;
}

std::vector<std::vector<uint8_t>> random_units(int k, size_t unit_size, std::mt19937 &rng, bool short_units) {
  std::vector<std::vector<uint8_t>> units(k);
  for (int i = 0; i < k; i++) {
    size_t n = short_units ? 1 + rng() % unit_size : unit_size;
    units[i].resize(n);
    for (auto &b : units[i]) b = static_cast<uint8_t>(rng());
  }
  return units;
}

TEST(Fec, RecoversUpToMErasuresByteExact) {
  struct Case {
    int k, m;
    size_t unit_size;
    bool short_units;
  } cases[] = {
      {3, 2, 64, false}, {3, 2, 61, true}, {10, 3, 1001, true}, {50, 10, 1408, false},
      {1, 1, 7, false},  {200, 56, 96, true}, {16, 16, 33, true},
  };
  std::mt19937 rng(12345);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " m=" << c.m << " unit=" << c.unit_size);
    auto units = random_units(c.k, c.unit_size, rng, c.short_units);
    const auto original = encode_reference(units, c.unit_size, c.m);
    const size_t stride = stride_of(c.unit_size);

    // our encoder gives the same coding units as the direct jerasure call
    std::vector<uint8_t> ours(original.size(), 0);
    memcpy(ours.data(), original.data(), c.k * stride);
    ASSERT_EQ(rovend_fec_encode(ours.data(), c.unit_size, stride, c.k, c.m), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(ours, original);

    for (int erased_count = 1; erased_count <= c.m; erased_count = erased_count < c.m ? std::min(c.m, erased_count * 3) : c.m + 1) {
      std::vector<unsigned> all(c.k + c.m);
      for (int i = 0; i < c.k + c.m; i++) all[i] = i;
      std::shuffle(all.begin(), all.end(), rng);
      std::vector<unsigned> erasures(all.begin(), all.begin() + erased_count);
      std::sort(erasures.begin(), erasures.end());
      auto buf = original;
      for (unsigned e : erasures) memset(buf.data() + e * stride, 0xee, c.unit_size);
      ASSERT_EQ(rovend_fec_decode(buf.data(), c.unit_size, stride, c.k, c.m, erasures.data(), erasures.size()),
                ROVEND_ERR_SUCCESS)
          << erased_count << " erasures";
      EXPECT_EQ(buf, original) << erased_count << " erasures";
    }
  }
}

TEST(Fec, FailsCleanly) {
  std::mt19937 rng(7);
  const int k = 5, m = 3;
  const size_t unit = 40, stride = stride_of(unit);
  auto units = random_units(k, unit, rng, false);
  auto original = encode_reference(units, unit, m);

  // m + 1 erasures
  std::vector<unsigned> erasures = {0, 2, 4, 6};
  auto buf = original;
  EXPECT_EQ(rovend_fec_decode(buf.data(), unit, stride, k, m, erasures.data(), erasures.size()), ROVEND_ERR_FEC_FAILED);

  // stride smaller than the unit: refused before anything is touched
  buf = original;
  std::vector<unsigned> one = {1};
  EXPECT_EQ(rovend_fec_decode(buf.data(), unit, 32, k, m, one.data(), one.size()), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(buf, original);
  EXPECT_EQ(rovend_fec_encode(buf.data(), unit, 32, k, m), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(buf, original);

  // more than 256 units do not fit the field: no matrix
  EXPECT_EQ(create_matrix(200, 57), nullptr);
  int *matrix = create_matrix(200, 56);
  EXPECT_NE(matrix, nullptr);
  free(matrix);
  std::vector<uint8_t> big(257 * 16, 0);
  EXPECT_EQ(rovend_fec_decode(big.data(), 16, 16, 200, 57, one.data(), one.size()), ROVEND_ERR_MEMORY);
  EXPECT_EQ(rovend_fec_encode(big.data(), 16, 16, 200, 57), ROVEND_ERR_MEMORY);
}

//
// frame processor
//

// One coded frame as the console sends it: k source units (2-byte shortfall + payload, sent without the trailing
// bytes) and m FEC units (always whole).
struct Frame {
  size_t unit_size;
  int k, m;
  std::vector<std::vector<uint8_t>> payloads;  // the frame's bytes per source unit
  std::vector<std::vector<uint8_t>> sent;  // per unit index, what the packet carries

  Frame(std::vector<std::vector<uint8_t>> p, int m_, size_t unit) : unit_size(unit), k(static_cast<int>(p.size())), m(m_), payloads(std::move(p)) {
    std::vector<std::vector<uint8_t>> units;
    for (auto &pl : payloads) {
      std::vector<uint8_t> u;
      size_t shortfall = unit_size - (pl.size() + 2);
      u.push_back(static_cast<uint8_t>(shortfall >> 8));
      u.push_back(static_cast<uint8_t>(shortfall));
      u.insert(u.end(), pl.begin(), pl.end());
      units.push_back(u);
    }
    auto buf = encode_reference(units, unit_size, m);
    sent = units;
    for (int j = 0; j < m; j++) {
      const uint8_t *p = buf.data() + (k + j) * stride_of(unit_size);
      sent.emplace_back(p, p + unit_size);
    }
  }
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> out;
    for (auto &p : payloads) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  rovend_takion_av_packet_t packet(int index, uint16_t fec_field) {
    rovend_takion_av_packet_t pk = {};
    pk.is_video = true;
    pk.unit_index = static_cast<uint16_t>(index);
    pk.units_in_frame_total = static_cast<uint16_t>(k + fec_field);
    pk.units_in_frame_fec = fec_field;
    pk.data = sent[index].data();
    pk.data_size = sent[index].size();
    return pk;
  }
  rovend_takion_av_packet_t packet(int index) { return packet(index, static_cast<uint16_t>(m)); }
};

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

struct Processor {
  p2::LogCapture log;
  rovend_frame_processor_t fp;
  Processor() { rovend_frame_processor_init(&fp, &log.log); }
  ~Processor() { rovend_frame_processor_fini(&fp); }
};

TEST(FrameProcessor, RecoversALostSourceUnitWithFec) {
  Frame f({bytes(100, 1), bytes(118, 2), bytes(57, 3)}, 2, 120);
  Processor p;
  auto first = f.packet(3);  // a FEC unit arrives first: its length is the unit size
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &first), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p.fp.buf_size_per_unit, 120u);
  EXPECT_EQ(p.fp.buf_stride_per_unit, 128u);
  for (int i : {3, 0, 2, 4}) {  // source unit 1 lost
    auto pk = f.packet(i);
    ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_SUCCESS) << i;
  }
  uint8_t *frame = nullptr;
  size_t size = 0;
  EXPECT_EQ(rovend_frame_processor_flush(&p.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_SUCCESS);
  EXPECT_TRUE(p.log.has("Frame Processor received 2+2 / 3+2 units, attempting FEC"));
  EXPECT_TRUE(p.log.has("FEC successful"));
  ASSERT_EQ(size, 100u + 118 + 57);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + size), f.joined());
  for (size_t i = 0; i < ROVEND_FRAME_PROCESSOR_BUF_PADDING; i++) ASSERT_EQ(frame[size + i], 0) << i;
  EXPECT_EQ(p.fp.stream_stats.frames, 1u);
  EXPECT_EQ(p.fp.stream_stats.bytes, size);

  rovend_packet_stats_t stats;
  ASSERT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
  rovend_frame_processor_report_packet_stats(&p.fp, &stats);
  uint64_t received, lost;
  rovend_packet_stats_get(&stats, false, &received, &lost);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(lost, 1u);
  rovend_packet_stats_fini(&stats);

  // a processor that never prepared a frame has nothing to flush
  Processor fresh;
  EXPECT_EQ(rovend_frame_processor_flush(&fresh.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FAILED);
}

TEST(FrameProcessor, AllSourceUnitsNeedNoFec) {
  Frame f({bytes(30, 1), bytes(10, 2)}, 1, 40);
  Processor p;
  auto first = f.packet(1);  // a short source unit: 00 1c + 10 bytes gives 40
  ASSERT_EQ(first.data_size, 12u);
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &first), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p.fp.buf_size_per_unit, 40u);
  for (int i : {1, 0}) {
    auto pk = f.packet(i);
    ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_SUCCESS);
  }
  uint8_t *frame;
  size_t size;
  EXPECT_EQ(rovend_frame_processor_flush(&p.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + size), f.joined());
  EXPECT_FALSE(p.log.has("attempting FEC"));
}

TEST(FrameProcessor, UnitSizeFromTheFirstSourceUnit) {
  Processor p;
  std::vector<uint8_t> data(100, 0x55);
  data[0] = 0x00;
  data[1] = 0x14;
  rovend_takion_av_packet_t pk = {};
  pk.is_video = true;
  pk.units_in_frame_total = 4;
  pk.units_in_frame_fec = 1;
  pk.data = data.data();
  pk.data_size = data.size();
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p.fp.buf_size_per_unit, 120u);
  EXPECT_EQ(p.fp.buf_stride_per_unit, 128u);
  EXPECT_EQ(p.fp.unit_slots_size, 4u);

  pk.data_size = 1;  // too short to read the shortfall
  EXPECT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_TRUE(p.log.has("Packet too small to read buf size extension"));
  pk.unit_index = 3;  // a FEC unit of size 0
  pk.data_size = 0;
  EXPECT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_TRUE(p.log.has("Frame Processor doesn't handle empty units"));
  pk.units_in_frame_total = 1;
  pk.units_in_frame_fec = 2;
  EXPECT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(p.log.has("Packet has units_in_frame_total < units_in_frame_fec"));
}

// A frame whose set-up is refused leaves no frame behind: its counts never meet the last frame's smaller slots and
// buffer, so later units are refused and a flush fails without reading past them.
TEST(FrameProcessor, ARefusedFrameLeavesNoFrame) {
  struct Case {
    const char *what;
    uint16_t total, fec, unit_index;
    size_t data_size;
    RovendErrorCode err;
  } cases[] = {
      {"too many slots", 600, 0, 0, 32, ROVEND_ERR_INVALID_DATA},
      {"an empty FEC unit", 40, 20, 30, 0, ROVEND_ERR_BUF_TOO_SMALL},
      {"a source unit too short for its size word", 40, 20, 0, 1, ROVEND_ERR_BUF_TOO_SMALL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Processor p;
    std::vector<uint8_t> data(64, 0);
    rovend_takion_av_packet_t pk = {};
    pk.is_video = true;
    pk.units_in_frame_total = 2;
    pk.data = data.data();
    pk.data_size = 32;
    ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), ROVEND_ERR_SUCCESS);
    ASSERT_EQ(p.fp.unit_slots_size, 3u);

    pk.units_in_frame_total = c.total;
    pk.units_in_frame_fec = c.fec;
    pk.unit_index = c.unit_index;
    pk.data_size = c.data_size;
    EXPECT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), c.err);
    pk.unit_index = 1;
    pk.data_size = 64;
    EXPECT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_INVALID_DATA);
    uint8_t *frame = nullptr;
    size_t size = 0;
    EXPECT_EQ(rovend_frame_processor_flush(&p.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FAILED);
  }
}

TEST(FrameProcessor, SlotLimits) {
  struct Case {
    uint16_t total, fec;
    RovendErrorCode err;
    size_t slots;
  } cases[] = {
      {513, 13, ROVEND_ERR_INVALID_DATA, 0},  // 500 + 13
      {512, 12, ROVEND_ERR_SUCCESS, 512},
      {511, 0, ROVEND_ERR_SUCCESS, 512},  // no FEC units still reserve one slot
      {512, 0, ROVEND_ERR_INVALID_DATA, 0},
  };
  for (const auto &c : cases) {
    Processor p;
    std::vector<uint8_t> data(32, 0);
    rovend_takion_av_packet_t pk = {};
    pk.is_video = true;
    pk.units_in_frame_total = c.total;
    pk.units_in_frame_fec = c.fec;
    pk.data = data.data();
    pk.data_size = data.size();
    EXPECT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &pk), c.err) << c.total << "/" << c.fec;
    if (c.err == ROVEND_ERR_SUCCESS)
      EXPECT_EQ(p.fp.unit_slots_size, c.slots);
    else
      EXPECT_TRUE(p.log.has("Packet suggests more than 512 unit slots"));
  }
}

TEST(FrameProcessor, ZeroFecUnitsReserveOneLostSlot) {
  Frame f({bytes(20, 1), bytes(20, 2)}, 1, 22);
  Processor p;
  auto first = f.packet(0, 0);
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &first), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(p.fp.units_fec_expected, 1u);
  for (int i : {0, 1}) {
    auto pk = f.packet(i, 0);
    ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_SUCCESS);
  }
  rovend_packet_stats_t stats;
  ASSERT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
  rovend_frame_processor_report_packet_stats(&p.fp, &stats);
  uint64_t received, lost;
  rovend_packet_stats_get(&stats, true, &received, &lost);
  EXPECT_EQ(received, 2u);
  EXPECT_EQ(lost, 1u);
  rovend_packet_stats_fini(&stats);
}

TEST(FrameProcessor, RefusedUnits) {
  Frame f({bytes(20, 1), bytes(20, 2)}, 1, 22);
  Processor p;
  auto first = f.packet(0);
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &first), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &first), ROVEND_ERR_SUCCESS);

  struct Case {
    const char *log;
    std::function<void(rovend_takion_av_packet_t &)> edit;
  } cases[] = {
      {"Received duplicate unit", [](rovend_takion_av_packet_t &) {}},
      {"Packet's unit index is outside frame unit count", [](rovend_takion_av_packet_t &pk) { pk.unit_index = 3; }},
      {"Packet's unit index is too high",
       [](rovend_takion_av_packet_t &pk) {
         pk.units_in_frame_total = 10;
         pk.unit_index = 5;
       }},
      {"Unit is empty",
       [](rovend_takion_av_packet_t &pk) {
         pk.unit_index = 1;
         pk.data_size = 0;
       }},
      {"Unit is bigger than pre-calculated size!",
       [](rovend_takion_av_packet_t &pk) {
         pk.unit_index = 1;
         pk.data_size = 23;
       }},
  };
  std::vector<uint8_t> big(64, 1);
  for (const auto &c : cases) {
    auto pk = f.packet(0);
    pk.data = big.data();
    if (std::string(c.log) != "Received duplicate unit") pk.data_size = 20;
    c.edit(pk);
    EXPECT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_INVALID_DATA) << c.log;
    EXPECT_TRUE(p.log.has(c.log)) << c.log;
  }
  EXPECT_EQ(p.fp.units_source_received, 1u);
  EXPECT_EQ(p.fp.unit_slots[1], 0u);
}

TEST(FrameProcessor, FecFailureStillAssemblesWhatArrived) {
  Frame f({bytes(50, 1), bytes(50, 2), bytes(50, 3)}, 1, 52);
  Processor p;
  auto first = f.packet(0);
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &first), ROVEND_ERR_SUCCESS);
  for (int i : {0, 2}) {  // units 1 and 3 (the FEC unit) lost: 2 erasures, m = 1
    auto pk = f.packet(i);
    ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &pk), ROVEND_ERR_SUCCESS);
  }
  uint8_t *frame;
  size_t size;
  EXPECT_EQ(rovend_frame_processor_flush(&p.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_FEC_FAILED);
  EXPECT_TRUE(p.log.has("FEC failed"));
  EXPECT_TRUE(p.log.has("Missing unit 0x1"));
  std::vector<uint8_t> expected = f.payloads[0];
  expected.insert(expected.end(), f.payloads[2].begin(), f.payloads[2].end());
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + size), expected);

  // the next frame reuses the buffers
  Frame g({bytes(10, 9)}, 1, 12);
  auto gp = g.packet(0);
  ASSERT_EQ(rovend_frame_processor_alloc_frame(&p.fp, &gp), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_frame_processor_put_unit(&p.fp, &gp), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(rovend_frame_processor_flush(&p.fp, &frame, &size), ROVEND_FRAME_PROCESSOR_FLUSH_RESULT_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + size), g.joined());
  EXPECT_EQ(p.fp.stream_stats.frames, 2u);
}

//
// packet statistics
//

TEST(PacketStats, SequenceSpanAcrossTheWrap) {
  rovend_packet_stats_t stats;
  ASSERT_EQ(rovend_packet_stats_init(&stats), ROVEND_ERR_SUCCESS);
  for (uint16_t s : {30000, 60000, 65533}) rovend_packet_stats_push_seq(&stats, s);  // forward to 65533
  rovend_packet_stats_push_seq(&stats, 65000);  // before 65533: seq_max stays
  EXPECT_EQ(stats.seq_max, 65533u);
  rovend_packet_stats_reset(&stats);  // seq_min = 65533
  for (uint16_t s : {65534, 65535, 0, 1}) rovend_packet_stats_push_seq(&stats, s);
  uint64_t received, lost;
  rovend_packet_stats_get(&stats, false, &received, &lost);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(lost, 0u);

  rovend_packet_stats_push_seq(&stats, 5);  // 2, 3 and 4 missing
  rovend_packet_stats_push_seq(&stats, 3);  // late: counted, seq_max stays 5
  rovend_packet_stats_push_generation(&stats, 10, 2);
  rovend_packet_stats_get(&stats, true, &received, &lost);
  EXPECT_EQ(received, 16u);
  EXPECT_EQ(lost, 2u + 2);
  rovend_packet_stats_get(&stats, false, &received, &lost);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(stats.seq_min, 5u);
  rovend_packet_stats_fini(&stats);
}

TEST(StreamStats, Bitrate) {
  rovend_stream_stats_t s;
  rovend_stream_stats_reset(&s);
  EXPECT_EQ(rovend_stream_stats_bitrate(&s, 60), 0u);
  for (int i = 0; i < 60; i++) rovend_stream_stats_frame(&s, 12500);
  EXPECT_EQ(rovend_stream_stats_bitrate(&s, 60), 6000000u);
}

}  // namespace
