// H.264/HEVC parameter sets and slice headers built bit by bit: the parse rules, their edge cases and the HEVC
// reference rewrite with emulation prevention bytes.
#include "bitstream_util.h"
#include "p2_util.h"
#include "rovend/bitstream.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using p2::BitWriter;
using p2::nal;
using Bytes = std::vector<uint8_t>;

// Builds a sequence parameter set up to the fields these tests need. Values are written unchecked,
// so a test can ask for a length outside the permitted range, such as 13.
Bytes h264_sps(unsigned profile_idc, unsigned chroma_format_idc, uint64_t log2_max_frame_num_minus4,
               bool scaling_matrix = false) {
  BitWriter w;
  w.u(profile_idc, 8);
  w.u(0, 8);  // constraint flags
  w.u(40, 8);  // level
  w.ue(0);  // seq_parameter_set_id
  // These high profiles carry chroma format, bit depths and scaling fields. Other profiles, such
  // as 66, go straight to the frame number length, and reading the extra fields there would shift
  // everything after them.
  if (profile_idc == 100 || profile_idc == 122 || profile_idc == 244) {
    w.ue(chroma_format_idc);
    // Only chroma format 3 (4:4:4) has the separate colour plane flag. Its single bit shifts all
    // that follows.
    if (chroma_format_idc == 3) w.u(0, 1);
    w.ue(0);
    w.ue(0);
    w.u(0, 1);
    // When this is 1 no lists are written after it; the case that sets it expects the parse to be
    // refused.
    w.u(scaling_matrix ? 1 : 0, 1);
  }
  w.ue(log2_max_frame_num_minus4);
  w.ue(2);  // pic_order_cnt_type
  w.ue(1);  // max_num_ref_frames
  return nal({0x67}, w.finish());
}

// One entry of the reference list modification: the operation and its operand. Operation 3 ends
// the list and has no operand, so its value is ignored.
struct H264Mod {
  unsigned idc;
  uint64_t value;
};

Bytes h264_p_slice(unsigned log2_minus4, bool override_flag, uint64_t num_ref_idx_minus1, bool mod_flag,
                   std::vector<H264Mod> mods, unsigned nal_type = 1, unsigned slice_type = 5) {
  BitWriter w;
  w.ue(0);  // first_mb_in_slice
  w.ue(slice_type);
  w.ue(0);  // pic_parameter_set_id
  // The field is log2_minus4 + 4 bits wide, 8 bits for 4. The reader must hold the same
  // log2_minus4, or it takes every later field from the wrong bit.
  w.u(3, log2_minus4 + 4);  // frame_num
  w.u(override_flag, 1);
  if (override_flag) w.ue(num_ref_idx_minus1);
  w.u(mod_flag, 1);
  for (auto &m : mods) {
    w.ue(m.idc);
    if (m.idc != 3) w.ue(m.value);
  }
  w.u(0x5a, 8);  // the rest of the header, not read
  return nal({static_cast<uint8_t>(0x20 | nal_type)}, w.finish());
}

// The type sits in bits 1 to 6 of the first byte, so 33 becomes 0x42. The second byte means layer
// 0 and the lowest temporal level.
Bytes hevc_header(unsigned type) { return {static_cast<uint8_t>(type << 1), 0x01}; }

Bytes hevc_vps() { return nal(hevc_header(32), {0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90}); }
Bytes hevc_pps() { return nal(hevc_header(34), {0xc1, 0x72, 0xb4, 0x62, 0x40}); }

// Builds the sequence parameter set up to the picture order count length and a little beyond. The
// optional window lets a test check that the reader skips it correctly.
Bytes hevc_sps(uint64_t log2_poc_minus4, bool conformance_window = true) {
  BitWriter w;
  w.u(0, 4);  // sps_video_parameter_set_id
  w.u(0, 3);  // sps_max_sub_layers_minus1
  w.u(1, 1);
  // Fixed at 96 bits because there is only one sub-layer; more sub-layers would add fields after
  // it.
  w.u(0x01600000, 32);  // profile_tier_level: 96 bits
  w.u(0x90000000, 32);
  w.u(0x0000005d, 32);
  w.ue(0);  // sps_seq_parameter_set_id
  w.ue(1);  // chroma_format_idc
  w.ue(1920);
  w.ue(1088);
  w.u(conformance_window, 1);
  if (conformance_window) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    // The bottom offset counts in steps of two lines for 4:2:0, so 4 crops 8 lines and 1088
    // becomes a visible height of 1080.
    w.ue(4);
  }
  w.ue(0);
  w.ue(0);
  w.ue(log2_poc_minus4);
  w.u(0x3, 2);
  return nal(hevc_header(33), w.finish());
}

// A slice segment header described by its fields. The test tables fill it by position, so
// reordering the members silently changes those cases. Slice types are 0 for B, 1 for P and 2 for
// I.
struct HevcSlice {
  unsigned nal_type = 1;
  unsigned slice_type = 1;
  unsigned log2_minus4 = 4;
  // True takes the reference set from the parameter set, so the slice itself carries no entries
  // and there are no flags to read or rewrite.
  bool rps_sps = false;
  // Distance to the next older picture, minus one: 0, 0, 1 means one, two and four pictures back.
  std::vector<uint64_t> deltas;
  // Whether the current picture uses the entry at the same index in deltas. It must be at least as
  // long as deltas, because build() indexes it by that size.
  std::vector<unsigned> flags;
  // Stands for the rest of the slice. A rewrite must leave these bytes as they are.
  Bytes tail = {0xa5, 0x3c};

  Bytes build() const {
    BitWriter w;
    w.u(1, 1);  // first_slice_segment_in_pic_flag
    // Unit types 16 to 23 are random access pictures and carry this extra bit, which moves all
    // later fields by one.
    if (nal_type >= 16 && nal_type <= 23) w.u(0, 1);  // no_output_of_prior_pics_flag
    w.ue(0);  // slice_pic_parameter_set_id
    w.ue(slice_type);
    // IDR pictures (19 and 20) have neither a picture order count nor a reference set, so both are
    // left out.
    if (nal_type != 19 && nal_type != 20) {
      w.u(5, log2_minus4 + 4);  // slice_pic_order_cnt_lsb
      w.u(rps_sps, 1);
      if (!rps_sps) {
        w.ue(deltas.size());
        w.ue(0);  // num_positive_pics
        for (size_t i = 0; i < deltas.size(); i++) {
          w.ue(deltas[i]);
          w.u(flags[i], 1);
        }
      }
    }
    for (uint8_t b : tail) w.u(b, 8);
    return nal(hevc_header(nal_type), w.finish());
  }
};

// Joins a reader to a log of its own, so a message found there comes from this instance alone. The
// log is declared first and so outlives the reader, which is set up with its address.
struct Bitstream {
  p2::LogCapture log;
  rovend_bitstream_t bs;
  explicit Bitstream(RovendCodec codec) { rovend_bitstream_init(&bs, &log.log, codec); }
};

TEST(BitstreamH264, HeaderKeepsLog2MaxFrameNum) {
  struct Case {
    Bytes data;
    bool ok;
    // What the reader holds after the call, even a refused one: 13 is stored first and then found
    // to be out of range, while failures before that field leave 0.
    uint32_t kept;
    // Null here means the log must stay empty, even for a refused header.
    const char *log;
  } cases[] = {
      {h264_sps(100, 3, 12), true, 12, nullptr},
      {h264_sps(100, 1, 0), true, 0, nullptr},
      {h264_sps(66, 0, 5), true, 5, nullptr},  // baseline: no chroma fields
      {h264_sps(100, 3, 13), false, 13, "parse_sps_h264: Unexpected log2_max_frame_num_minus4 value 13"},
      {h264_sps(100, 1, 4, true), false, 0, nullptr},  // scaling lists: refused without a message
      {p2::cat({nal({0x09}, {0xf0}), h264_sps(100, 1, 4)}), false, 0, "parse_sps_h264: Unexpected NAL unit type 9"},
      {Bytes{0, 0, 1, 0x67, 0x64, 0, 0x28, 0xac}, false, 0, "parse_sps_h264: No startcode found"},
  };
  for (const auto &c : cases) {
    Bitstream b(ROVEND_CODEC_H264);
    b.bs.log2_max_value_minus4 = 7;  // set back to 0 by every header parse
    EXPECT_EQ(rovend_bitstream_header(&b.bs, c.data.data(), c.data.size()), c.ok) << p2::to_hex(c.data);
    EXPECT_EQ(b.bs.log2_max_value_minus4, c.kept) << p2::to_hex(c.data);
    if (c.log)
      EXPECT_TRUE(b.log.has(c.log)) << c.log;
    else
      EXPECT_TRUE(b.log.lines().empty());
  }
}

// The start code may begin at offset 64 at the latest; at 65 it is no longer found. The 0xaa
// filler has no zero bytes, so it cannot form part of a start code.
TEST(BitstreamH264, StartCodeSearchWindow) {
  for (size_t offset : {0u, 1u, 63u, 64u, 65u}) {
    Bytes data(offset, 0xaa);
    auto sps = h264_sps(100, 1, 6);
    data.insert(data.end(), sps.begin(), sps.end());
    Bitstream b(ROVEND_CODEC_H264);
    EXPECT_EQ(rovend_bitstream_header(&b.bs, data.data(), data.size()), offset <= 64) << offset;
    EXPECT_EQ(b.log.has("parse_sps_h264: No startcode found"), offset > 64) << offset;
  }
}

// The reference comes from the last entry with operation 0: (0,5) (1,1) gives 5 and (0,1) (0,6)
// gives 6. Two entries before the closing 3 are accepted, three are refused. Without a
// modification a P slice refers to 0, and the IDR case gives 255.
TEST(BitstreamH264, SliceReferenceFrame) {
  struct Case {
    const char *name;
    Bytes data;
    bool ok;
    RovendBitstreamSliceType type;
    unsigned ref;
  } cases[] = {
      {"no modification", h264_p_slice(4, false, 0, false, {}), true, ROVEND_BITSTREAM_SLICE_P, 0},
      {"(0,4) 3", h264_p_slice(4, false, 0, true, {{0, 4}, {3, 0}}), true, ROVEND_BITSTREAM_SLICE_P, 4},
      {"(0,5) (1,1) 3", h264_p_slice(4, false, 0, true, {{0, 5}, {1, 1}, {3, 0}}), true, ROVEND_BITSTREAM_SLICE_P, 5},
      {"(0,1) (0,6) 3", h264_p_slice(4, false, 0, true, {{0, 1}, {0, 6}, {3, 0}}), true, ROVEND_BITSTREAM_SLICE_P, 6},
      {"three entries", h264_p_slice(4, false, 0, true, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}), false,
       ROVEND_BITSTREAM_SLICE_P, 3},
      {"idc 4", h264_p_slice(4, false, 0, true, {{4, 1}}), false, ROVEND_BITSTREAM_SLICE_P, 0},
      // num_ref_idx_active_override_flag 1 is followed by num_ref_idx_l0_active_minus1 alone
      {"override", h264_p_slice(4, true, 3, true, {{0, 2}, {3, 0}}), true, ROVEND_BITSTREAM_SLICE_P, 2},
      {"override 0", h264_p_slice(9, true, 0, false, {}), true, ROVEND_BITSTREAM_SLICE_P, 0},
      {"IDR", h264_p_slice(4, false, 0, false, {}, 5, 7), true, ROVEND_BITSTREAM_SLICE_I, 255},
      {"slice type 1 (B)", h264_p_slice(4, false, 0, false, {}, 1, 1), true, ROVEND_BITSTREAM_SLICE_UNKNOWN, 0},
      {"slice type 2 (I) in a non-IDR unit", h264_p_slice(4, false, 0, false, {}, 1, 2), true, ROVEND_BITSTREAM_SLICE_I,
       0},
  };
  for (const auto &c : cases) {
    Bitstream b(ROVEND_CODEC_H264);
    // The one case built with a 13-bit frame number needs a reader set to 9; the others use 8 bits
    // and 4.
    unsigned log2 = std::string(c.name) == "override 0" ? 9 : 4;
    b.bs.log2_max_value_minus4 = log2;
    rovend_bitstream_slice_t slice = {};
    EXPECT_EQ(rovend_bitstream_slice(&b.bs, c.data.data(), c.data.size(), &slice), c.ok) << c.name;
    // Compared for refused slices too, as the type is stored before the list modification is
    // parsed.
    EXPECT_EQ(slice.slice_type, c.type) << c.name;
    // After a refusal the reference has no meaning, so the table's value for such rows is not
    // compared.
    if (c.ok) {
      EXPECT_EQ(slice.reference_frame, c.ref) << c.name;
    }
    if (!c.ok) {
      EXPECT_TRUE(b.log.has("parse_slice_h264: Failed to parse ref_pic_list_modification")) << c.name;
    }
  }
  Bitstream b(ROVEND_CODEC_H264);
  auto sps = h264_sps(100, 1, 4);
  rovend_bitstream_slice_t slice;
  EXPECT_FALSE(rovend_bitstream_slice(&b.bs, sps.data(), sps.size(), &slice));
  EXPECT_TRUE(b.log.has("parse_slice_h264: Unexpected NAL unit type 7"));
  // H.264 frames are never rewritten
  auto p = h264_p_slice(4, false, 0, false, {});
  // The call must not only return false but also leave the buffer byte for byte as it was.
  auto before = p;
  EXPECT_FALSE(rovend_bitstream_slice_set_reference_frame(&b.bs, p.data(), p.size(), 1));
  EXPECT_EQ(p, before);
}

// An Exp-Golomb code whose leading zeros run past 32 bits (damaged data, or zeros past the end) ends the parse.
TEST(BitstreamH264, ExpGolombRunsPast32BitsFail) {
  {
    BitWriter w;
    w.u(0, 33);  // first_mb_in_slice with 33 leading zeros
    w.u(1, 1);
    w.u(0, 33);
    auto data = nal({0x21}, w.finish());
    Bitstream b(ROVEND_CODEC_H264);
    rovend_bitstream_slice_t slice = {};
    EXPECT_FALSE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
  }
  {
    BitWriter w;
    // The largest code still accepted: 32 zeros, a one and 32 zero bits stand for 2^32 - 1.
    // Finding slice type P right behind it shows that exactly 65 bits were consumed.
    w.u(0, 32);  // 32 leading zeros is still a value
    w.u(1, 1);
    w.u(0, 32);
    w.ue(5);  // slice_type P
    w.ue(0);
    w.u(0, 4);
    w.u(0, 1);
    w.u(0, 1);
    auto data = nal({0x21}, w.finish());
    Bitstream b(ROVEND_CODEC_H264);
    rovend_bitstream_slice_t slice = {};
    EXPECT_TRUE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
    EXPECT_EQ(slice.slice_type, ROVEND_BITSTREAM_SLICE_P);
  }
  {  // a unit that ends inside the header: the reader supplies zeros and must stop
    Bytes data = {0, 0, 0, 1, 0x21, 0x80};  // first_mb ue = 0, then nothing
    Bitstream b(ROVEND_CODEC_H264);
    rovend_bitstream_slice_t slice = {};
    EXPECT_FALSE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
  }
}

// The reader moves past a leading VPS to the unit after it, but does not look beyond another type:
// a PPS in front of a valid SPS is refused. With a VPS alone, the search for the next start code
// fails.
TEST(BitstreamHevc, HeaderPassesOverVps) {
  struct Case {
    const char *name;
    Bytes data;
    bool ok;
    uint32_t kept;
    const char *log;
  } cases[] = {
      {"vps sps pps", p2::cat({hevc_vps(), hevc_sps(4), hevc_pps()}), true, 4, nullptr},
      {"sps alone", hevc_sps(12, false), true, 12, nullptr},
      {"pps first", p2::cat({hevc_pps(), hevc_sps(4)}), false, 0, "parse_sps_h265: Unexpected NAL unit type 34"},
      {"poc 13", p2::cat({hevc_vps(), hevc_sps(13)}), false, 13,
       "parse_sps_h265: Unexpected log2_max_pic_order_cnt_lsb_minus4 value 13"},
      {"vps only", hevc_vps(), false, 0, "parse_sps_h265: No startcode found"},
  };
  for (const auto &c : cases) {
    Bitstream b(ROVEND_CODEC_H265);
    EXPECT_EQ(rovend_bitstream_header(&b.bs, c.data.data(), c.data.size()), c.ok) << c.name;
    EXPECT_EQ(b.bs.log2_max_value_minus4, c.kept) << c.name;
    // Unlike the H.264 header test, a null entry here leaves the log unchecked.
    if (c.log) {
      EXPECT_TRUE(b.log.has(c.log)) << c.name;
    }
  }
}

// The reference is the index of the first entry whose flag is set: flags 0 1 0 give 1, and 1 1
// give 0. A P slice with no set flag, or with its set in the SPS, still parses but reports 255 and
// logs it. Sixteen entries are the most accepted, so the last usable index is 15.
TEST(BitstreamHevc, SliceReferenceFrame) {
  struct Case {
    const char *name;
    HevcSlice slice;
    bool ok;
    RovendBitstreamSliceType type;
    unsigned ref;
    const char *log;
  } cases[] = {
      {"flags 0 1 0", {1, 1, 4, false, {0, 0, 1}, {0, 1, 0}}, true, ROVEND_BITSTREAM_SLICE_P, 1, nullptr},
      {"flags 1 1", {1, 1, 4, false, {0, 0}, {1, 1}}, true, ROVEND_BITSTREAM_SLICE_P, 0, nullptr},
      {"none used", {1, 1, 4, false, {0, 3}, {0, 0}}, true, ROVEND_BITSTREAM_SLICE_P, 255,
       "parse_slice_h265: No ref frame found"},
      {"set from sps", {1, 1, 4, true, {}, {}}, true, ROVEND_BITSTREAM_SLICE_P, 255,
       "parse_slice_h265: No ref frame found"},
      {"16 entries", {1, 1, 4, false, std::vector<uint64_t>(16, 0), std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
       true, ROVEND_BITSTREAM_SLICE_P, 15, nullptr},
      {"17 entries", {1, 1, 4, false, std::vector<uint64_t>(17, 0), std::vector<unsigned>(17, 1)}, false,
       ROVEND_BITSTREAM_SLICE_P, 255, "parse_slice_h265: Unexpected num_negative_pics 17"},
      {"IDR_N_LP", {20, 2, 4, false, {}, {}}, true, ROVEND_BITSTREAM_SLICE_I, 255, nullptr},
      {"B slice", {1, 0, 4, false, {0}, {1}}, true, ROVEND_BITSTREAM_SLICE_UNKNOWN, 0, nullptr},
      {"CRA", {21, 2, 4, false, {}, {}}, false, ROVEND_BITSTREAM_SLICE_UNKNOWN, 0, "parse_slice_h265: Unexpected NAL unit type 21"},
      {"TRAIL_N", {0, 1, 4, false, {0}, {1}}, false, ROVEND_BITSTREAM_SLICE_UNKNOWN, 0,
       "parse_slice_h265: Unexpected NAL unit type 0"},
      {"log2 12", {1, 1, 12, false, {7, 0}, {0, 1}}, true, ROVEND_BITSTREAM_SLICE_P, 1, nullptr},
  };
  for (const auto &c : cases) {
    // Uses the HDR codec value, so this table also shows that it takes the same HEVC path.
    Bitstream b(ROVEND_CODEC_H265_HDR);
    // Set by hand because no header is parsed here. It must match the width the slice was built
    // with.
    b.bs.log2_max_value_minus4 = c.slice.log2_minus4;
    auto data = c.slice.build();
    rovend_bitstream_slice_t slice = {};
    EXPECT_EQ(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice), c.ok) << c.name;
    // Type and reference count only for accepted slices; for refused rows just the result and the
    // log are checked.
    if (c.ok) {
      EXPECT_EQ(slice.slice_type, c.type) << c.name;
      EXPECT_EQ(slice.reference_frame, c.ref) << c.name;
    }
    if (c.log)
      EXPECT_TRUE(b.log.has(c.log)) << c.name;
    else
      EXPECT_TRUE(b.log.lines().empty()) << c.name;
  }
}

// Selecting index 2 turns flags 0 1 0 into 0 0 1: the chosen flag is set and the others are
// cleared. Comparing with a freshly built unit shows that no other bit moved.
TEST(BitstreamHevc, RewriteReferenceFrame) {
  HevcSlice s{1, 1, 4, false, {0, 0, 1}, {0, 1, 0}};
  auto data = s.build();
  const size_t size = data.size();
  Bitstream b(ROVEND_CODEC_H265);
  b.bs.log2_max_value_minus4 = 4;
  ASSERT_TRUE(rovend_bitstream_slice_set_reference_frame(&b.bs, data.data(), data.size(), 2));
  EXPECT_EQ(data.size(), size);
  HevcSlice expected = s;
  expected.flags = {0, 0, 1};
  EXPECT_EQ(data, expected.build());
  rovend_bitstream_slice_t slice;
  ASSERT_TRUE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
  EXPECT_EQ(slice.reference_frame, 2u);

  // Index 5 lies past the three entries, so no flag gets set and the result is false, yet the old
  // flags have been cleared. A false result therefore does not by itself mean the unit is
  // unchanged.
  EXPECT_FALSE(rovend_bitstream_slice_set_reference_frame(&b.bs, data.data(), data.size(), 5));
  expected.flags = {0, 0, 0};
  EXPECT_EQ(data, expected.build());

  struct Refused {
    const char *name;
    HevcSlice slice;
    // Null when no particular message is expected; the refusal itself and the untouched bytes are
    // still checked.
    const char *log;
  } refused[] = {
      {"IDR", {20, 2, 4, false, {}, {}}, "slice_set_reference_frame_h265: Unexpected NAL unit type 20"},
      {"I slice", {1, 2, 4, false, {0}, {1}}, "slice_set_reference_frame_h265: Not P slice"},
      {"set from sps", {1, 1, 4, true, {}, {}}, nullptr},
      {"17 entries", {1, 1, 4, false, std::vector<uint64_t>(17, 0), std::vector<unsigned>(17, 1)},
       "slice_set_reference_frame_h265: Unexpected num_negative_pics 17"},
  };
  for (const auto &r : refused) {
    auto d = r.slice.build();
    auto before = d;
    Bitstream rb(ROVEND_CODEC_H265);
    rb.bs.log2_max_value_minus4 = 4;
    EXPECT_FALSE(rovend_bitstream_slice_set_reference_frame(&rb.bs, d.data(), d.size(), 0)) << r.name;
    // These refusals happen before any flag is written, so the unit must be identical to the one
    // passed in.
    EXPECT_EQ(d, before) << r.name;
    if (r.log) {
      EXPECT_TRUE(rb.log.has(r.log)) << r.name;
    }
  }
}

// True when unit (with its start code and 2-byte NAL header) is a validly escaped unit whose payload is rbsp:
// no 00 00 00/01/02, every 00 00 03 followed by a byte up to 03 (or the end), and the 03 bytes removed give rbsp.
bool valid_escaped(const Bytes &unit, const Bytes &rbsp) {
  // Counts zero bytes in a row from index 6, after the four start code bytes and the two header
  // bytes. An 03 after two zeros resets the count, so 00 00 03 00 00 03 01 is valid with both 03
  // bytes seen as escapes.
  int zeros = 0;
  for (size_t i = 6; i < unit.size(); i++) {
    if (zeros >= 2 && unit[i] <= 2) return false;
    if (zeros >= 2 && unit[i] == 3) {
      if (i + 1 < unit.size() && unit[i + 1] > 3) return false;
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  // Correct escaping is not enough: a unit that lost or gained a payload byte fails this
  // comparison.
  return p2::unescape(Bytes(unit.begin() + 6, unit.end())) == rbsp;
}

// The flags changed in place without touching the escaping: the bytes of rbsp written where before has payload
// bytes, the 03 bytes of before kept where they are.
Bytes change_in_place(const Bytes &before, const Bytes &rbsp) {
  // The start code and unit header are copied unchanged, since neither is part of the payload.
  Bytes out(before.begin(), before.begin() + 6);
  int zeros = 0;
  size_t r = 0;
  // Zeros are counted in before, not in the output, because the kept 03 bytes are those of the old
  // unit. Whether they still fit the new payload is left for valid_escaped to decide.
  for (size_t i = 6; i < before.size(); i++) {
    if (zeros >= 2 && before[i] == 3) {
      out.push_back(3);
      zeros = 0;
      continue;
    }
    zeros = before[i] == 0 ? zeros + 1 : 0;
    // A payload shorter than the old one is padded with zeros, so the result has the length of
    // before.
    out.push_back(r < rbsp.size() ? rbsp[r] : 0);
    r++;
  }
  return out;
}

// Flags behind emulation prevention bytes: the bit positions skip the 03 bytes. A flag change that the escaped
// bytes cannot carry in place (it would need a new emulation prevention byte, or turn an existing one into data)
// is refused and leaves the unit as it was; every other change gives a valid unit of the same length.
TEST(BitstreamHevc, ARefusedLengthIsNeverSkipped) {
  // A parameter set refused for its length keeps the value it read; the slice readers refuse to skip that many bits
  // (the fuzzer's find: 2^31 bits to skip, minutes of reading past the end).
  for (const uint64_t log2 : {uint64_t{13}, uint64_t{1} << 31}) {
    const auto sps = p2::cat({hevc_vps(), hevc_sps(log2)});
    Bitstream b(ROVEND_CODEC_H265);
    // The refused header leaves its out-of-range value in the reader, and that leftover state is
    // what the calls below must reject.
    EXPECT_FALSE(rovend_bitstream_header(&b.bs, sps.data(), sps.size()));
    // The slice itself is well formed with an 8-bit picture order count, so only the stored length
    // can cause the refusal.
    HevcSlice s{1, 1, 4, false, {0, 0, 1}, {0, 1, 0}};
    auto data = s.build();
    EXPECT_FALSE(rovend_bitstream_slice_set_reference_frame(&b.bs, data.data(), data.size(), 2)) << log2;
    rovend_bitstream_slice_t slice;
    EXPECT_FALSE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice)) << log2;
  }
  // The H.264 reader has to keep to the same rule for its frame number length.
  const auto h264_sps_bad = h264_sps(100, 1, uint64_t{1} << 31);
  Bitstream b(ROVEND_CODEC_H264);
  EXPECT_FALSE(rovend_bitstream_header(&b.bs, h264_sps_bad.data(), h264_sps_bad.size()));
  auto slice_data = h264_p_slice(4, false, 0, false, {});
  rovend_bitstream_slice_t slice;
  EXPECT_FALSE(rovend_bitstream_slice(&b.bs, slice_data.data(), slice_data.size(), &slice));
}

TEST(BitstreamHevc, RewriteAcrossEmulationPrevention) {
  // deltas of 2^16 - 1 make runs of 16 zero bits, so the escaped unit carries an 03 byte before the last flag:
  // d0 28 98 00 02 00 00 03 00 00 80 00 29 4f 20, the last flag is bit 6 of the 29
  HevcSlice s{1, 1, 4, false, {0, 65535, 65535}, {0, 0, 0}};
  auto data = s.build();
  // Fixes the exact bytes first, so a change in how the unit is built shows here and not as a
  // puzzling rewrite failure.
  ASSERT_EQ(p2::to_hex(data), "000000010201d02898000200000300008000294f20");
  Bitstream b(ROVEND_CODEC_H265);
  b.bs.log2_max_value_minus4 = 4;
  rovend_bitstream_slice_t slice;
  ASSERT_TRUE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
  EXPECT_EQ(slice.reference_frame, 255u);
  // Setting bit 6 turns 0x29 into 0x69. The 03 before it stays in place, so the position of the
  // flag has to be counted without that byte's bits.
  ASSERT_TRUE(rovend_bitstream_slice_set_reference_frame(&b.bs, data.data(), data.size(), 2));
  EXPECT_EQ(p2::to_hex(data), "000000010201d02898000200000300008000694f20");
  ASSERT_TRUE(rovend_bitstream_slice(&b.bs, data.data(), data.size(), &slice));
  EXPECT_EQ(slice.reference_frame, 2u);

  // clearing the first flag here would leave 00 08 00 00 00 02: the bytes would need a new 03, so it is refused
  HevcSlice t{1, 1, 4, false, {65535, 65535, 65535}, {1, 0, 0}};
  data = t.build();
  const auto before = data;
  EXPECT_FALSE(rovend_bitstream_slice_set_reference_frame(&b.bs, data.data(), data.size(), 2));
  EXPECT_EQ(data, before);
  EXPECT_TRUE(b.log.has("slice_set_reference_frame_h265: Rewrite would need an emulation prevention byte"));

  // The fixed seed gives the same units on every run, so a round number in a failure message can
  // be reproduced.
  std::mt19937 rng(99);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 3000; round++) {
    HevcSlice r;
    // Covers 0 to 12, the lengths the reader accepts.
    r.log2_minus4 = rng() % 13;
    size_t n = 1 + rng() % 6;
    for (size_t i = 0; i < n; i++) {
      // 65535 is coded as sixteen zeros, a one and sixteen zeros, which produces the zero bytes
      // that need escaping. The others are mostly short zero runs followed by ones, which shift
      // where those bytes fall.
      static const uint64_t picks[] = {0, 1, 2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 65534, 65535};
      r.deltas.push_back(picks[rng() % 15]);
      r.flags.push_back(rng() % 2);
    }
    // The first two bytes stay within 0 to 3, the values that need an escape after two zeros, so
    // the flags also matter to bytes that follow them.
    r.tail = {static_cast<uint8_t>(rng() % 4), static_cast<uint8_t>(rng() % 4), static_cast<uint8_t>(rng())};
    auto unit = r.build();
    const auto before = unit;
    // k may equal n, which selects no entry: the flags are then all cleared and the call returns
    // false.
    unsigned k = rng() % (n + 1);
    Bitstream rb(ROVEND_CODEC_H265);
    rb.bs.log2_max_value_minus4 = r.log2_minus4;
    bool ok = rovend_bitstream_slice_set_reference_frame(&rb.bs, unit.data(), unit.size(), k);
    HevcSlice want = r;
    for (size_t i = 0; i < n; i++) want.flags[i] = i == k;
    const Bytes want_unit = want.build();
    const Bytes want_rbsp = p2::unescape(Bytes(want_unit.begin() + 6, want_unit.end()));
    // An answer worked out apart from the reader: put the wanted payload between the old 03 bytes
    // and see whether the unit is still validly escaped.
    const bool carried = valid_escaped(change_in_place(before, want_rbsp), want_rbsp);
    // The message is needed to tell this refusal from the false result for k == n, where the flags
    // are rewritten all the same.
    if (rb.log.has("slice_set_reference_frame_h265: Rewrite would need an emulation prevention byte")) {
      refused++;
      EXPECT_FALSE(ok) << round;
      EXPECT_EQ(unit, before) << round;
      EXPECT_FALSE(carried) << "refused although the escaping carries it, round " << round;
    } else {
      accepted++;
      EXPECT_EQ(ok, k < n) << round;
      EXPECT_TRUE(carried) << round;
      // Checks the unit the reader really produced, including the k == n rounds where it returned
      // false.
      EXPECT_TRUE(valid_escaped(unit, want_rbsp)) << round;
    }
  }
  // Both outcomes must turn up often enough, or the loop could pass while testing only one of
  // them.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 10);
}

}  // namespace
