#include "rovend/bitstream.h"

#include <cstring>

namespace {

constexpr size_t kStartCodeSearch = 65;  // positions tried: offsets 0 to 64
constexpr size_t kNoPos = SIZE_MAX;

// Serves a NAL unit's RBSP from an Annex B buffer in place: emulation prevention bytes are skipped, the unit ends at
// the next start code (or the end of the data) and bits past its end read as 0.
struct RbspReader {
  const uint8_t *data;
  size_t size;
  size_t pos;  // next escaped byte
  size_t zeros;  // zero bytes just served
  bool ended;
  uint8_t cur;
  unsigned bits_left;
  size_t cur_pos;  // escaped position of cur; kNoPos past the end of the unit

  RbspReader(const uint8_t *d, size_t s, size_t start)
      : data(d), size(s), pos(start), zeros(0), ended(false), cur(0), bits_left(0), cur_pos(kNoPos) {}

  uint8_t fetch(size_t *at) {
    for (;;) {
      if (ended || pos >= size) {
        ended = true;
        *at = kNoPos;
        return 0;
      }
      uint8_t b = data[pos];
      if (zeros >= 2) {
        if (b == 3) {  // emulation prevention byte
          pos++;
          zeros = 0;
          continue;
        }
        if (b <= 2) {  // 00 00 00 / 00 00 01: the next start code
          ended = true;
          *at = kNoPos;
          return 0;
        }
      }
      zeros = b == 0 ? zeros + 1 : 0;
      *at = pos++;
      return b;
    }
  }

  unsigned bit() {
    if (bits_left == 0) {
      cur = fetch(&cur_pos);
      bits_left = 8;
    }
    bits_left--;
    return (cur >> bits_left) & 1;
  }

  uint32_t bits(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) v = (v << 1) | bit();
    return v;
  }

  void skip(unsigned n) {
    for (unsigned i = 0; i < n; i++) bit();
  }

  // Exp-Golomb code; false when the run of leading zeros does not end within 32 bits.
  bool ue(uint64_t *value) {
    unsigned zeros_run = 0;
    while (bit() == 0) {
      if (++zeros_run > 32) return false;
    }
    uint64_t b = 0;
    for (unsigned i = 0; i < zeros_run; i++) b = (b << 1) | bit();
    *value = ((UINT64_C(1) << zeros_run) - 1) + b;
    return true;
  }

  // Escaped position and mask of the bit read last; kNoPos when it lay past the end of the unit.
  size_t last_bit_pos(uint8_t *mask) const {
    *mask = static_cast<uint8_t>(1u << bits_left);
    return cur_pos;
  }
};

// Looks for 00 00 00 01 at from + 0 ... from + 64; *after is the first byte behind it.
bool find_startcode(const uint8_t *data, size_t size, size_t from, size_t *after) {
  for (size_t off = 0; off < kStartCodeSearch; off++) {
    size_t p = from + off;
    if (p > size || size - p < 4) return false;
    if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 0 && data[p + 3] == 1) {
      *after = p + 4;
      return true;
    }
  }
  return false;
}

bool ue32(RbspReader &r, uint32_t *value) {
  uint64_t v;
  if (!r.ue(&v)) return false;
  *value = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
  return true;
}

// The stored length of frame_num / slice_pic_order_cnt_lsb is only read while it is in range: a refused parameter set
// keeps its value, and skipping billions of bits for it would stall the receiver.
constexpr uint32_t kMaxLog2Minus4 = 12;

bool h264_profile_has_chroma_info(uint32_t profile_idc) {
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

bool parse_sps_h264(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size) {
  size_t start;
  if (!find_startcode(data, size, 0, &start)) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h264: No startcode found");
    return false;
  }
  RbspReader r(data, size, start);
  uint32_t nal_unit_type = r.bits(8) & 0x1f;
  if (nal_unit_type != 7) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h264: Unexpected NAL unit type %u", nal_unit_type);
    return false;
  }
  uint32_t profile_idc = r.bits(8);
  r.skip(8);  // constraint flags, reserved bits
  r.skip(8);  // level_idc
  uint32_t v;
  if (!ue32(r, &v)) return false;  // seq_parameter_set_id
  if (h264_profile_has_chroma_info(profile_idc)) {
    uint32_t chroma_format_idc;
    if (!ue32(r, &chroma_format_idc)) return false;
    if (chroma_format_idc == 3) r.skip(1);  // separate_colour_plane_flag
    if (!ue32(r, &v) || !ue32(r, &v)) return false;  // bit_depth_luma_minus8, bit_depth_chroma_minus8
    r.skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (r.bit()) return false;  // seq_scaling_matrix_present_flag: scaling lists are not supported
  }
  if (!ue32(r, &v)) return false;
  bitstream->log2_max_value_minus4 = v;
  if (v > kMaxLog2Minus4) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h264: Unexpected log2_max_frame_num_minus4 value %u", v);
    return false;
  }
  return true;
}

bool parse_sps_h265(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size) {
  size_t start;
  if (!find_startcode(data, size, 0, &start)) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h265: No startcode found");
    return false;
  }
  uint32_t nal_unit_type;
  for (;;) {
    RbspReader h(data, size, start);
    nal_unit_type = (h.bits(16) >> 9) & 0x3f;
    if (nal_unit_type != 32) break;
    // pass over the VPS
    if (!find_startcode(data, size, start + 2, &start)) {
      ROVEND_LOGW(bitstream->log, "parse_sps_h265: No startcode found");
      return false;
    }
  }
  if (nal_unit_type != 33) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h265: Unexpected NAL unit type %u", nal_unit_type);
    return false;
  }
  RbspReader r(data, size, start);
  r.skip(16);  // NAL unit header
  r.skip(4);  // sps_video_parameter_set_id
  r.skip(3);  // sps_max_sub_layers_minus1
  r.skip(1);  // sps_temporal_id_nesting_flag
  r.skip(96);  // profile_tier_level: general profile, tier and level
  uint32_t v;
  if (!ue32(r, &v)) return false;  // sps_seq_parameter_set_id
  uint32_t chroma_format_idc;
  if (!ue32(r, &chroma_format_idc)) return false;
  if (chroma_format_idc == 3) r.skip(1);  // separate_colour_plane_flag
  if (!ue32(r, &v) || !ue32(r, &v)) return false;  // pic_width_in_luma_samples, pic_height_in_luma_samples
  if (r.bit()) {  // conformance_window_flag
    for (int i = 0; i < 4; i++)
      if (!ue32(r, &v)) return false;
  }
  if (!ue32(r, &v) || !ue32(r, &v)) return false;  // bit_depth_luma_minus8, bit_depth_chroma_minus8
  if (!ue32(r, &v)) return false;
  bitstream->log2_max_value_minus4 = v;
  if (v > kMaxLog2Minus4) {
    ROVEND_LOGW(bitstream->log, "parse_sps_h265: Unexpected log2_max_pic_order_cnt_lsb_minus4 value %u", v);
    return false;
  }
  return true;
}

bool parse_slice_h264(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size, rovend_bitstream_slice_t *slice) {
  size_t start;
  if (!find_startcode(data, size, 0, &start)) {
    ROVEND_LOGW(bitstream->log, "parse_slice_h264: No startcode found");
    return false;
  }
  RbspReader r(data, size, start);
  uint32_t nal_unit_type = r.bits(8) & 0x1f;
  if (nal_unit_type != 1 && nal_unit_type != 5) {
    ROVEND_LOGW(bitstream->log, "parse_slice_h264: Unexpected NAL unit type %u", nal_unit_type);
    return false;
  }
  uint32_t v;
  if (!ue32(r, &v)) return false;  // first_mb_in_slice
  uint32_t slice_type;
  if (!ue32(r, &slice_type)) return false;
  switch (slice_type) {
    case 0: case 5: slice->slice_type = ROVEND_BITSTREAM_SLICE_P; break;
    case 2: case 7: slice->slice_type = ROVEND_BITSTREAM_SLICE_I; break;
    default: slice->slice_type = ROVEND_BITSTREAM_SLICE_UNKNOWN; break;
  }
  if (nal_unit_type == 5) {
    slice->reference_frame = ROVEND_BITSTREAM_NO_REFERENCE_FRAME;
    return true;
  }

  slice->reference_frame = 0;
  if (!ue32(r, &v)) return false;  // pic_parameter_set_id
  if (bitstream->log2_max_value_minus4 > kMaxLog2Minus4) return false;
  r.skip(bitstream->log2_max_value_minus4 + 4);  // frame_num
  // frame_mbs_only_flag 1, pic_order_cnt_type 2, no redundant_pic_cnt: nothing to read for those
  if (r.bit()) {  // num_ref_idx_active_override_flag
    if (!ue32(r, &v)) return false;  // num_ref_idx_l0_active_minus1
  }
  if (!r.bit()) return true;  // ref_pic_list_modification_flag_l0

  for (int i = 0; i < 3; i++) {
    uint32_t idc;
    if (!ue32(r, &idc)) break;
    if (idc == 3) return true;
    if (idc > 3 || i == 2) break;
    if (!ue32(r, &v)) break;
    if (idc == 0) slice->reference_frame = v;  // abs_diff_pic_num_minus1
  }
  ROVEND_LOGW(bitstream->log, "parse_slice_h264: Failed to parse ref_pic_list_modification");
  return false;
}

bool parse_slice_h265(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size, rovend_bitstream_slice_t *slice) {
  size_t start;
  if (!find_startcode(data, size, 0, &start)) {
    ROVEND_LOGW(bitstream->log, "parse_slice_h265: No startcode found");
    return false;
  }
  RbspReader r(data, size, start);
  uint32_t nal_unit_type = (r.bits(16) >> 9) & 0x3f;
  if (nal_unit_type != 1 && nal_unit_type != 20) {
    ROVEND_LOGW(bitstream->log, "parse_slice_h265: Unexpected NAL unit type %u", nal_unit_type);
    return false;
  }
  r.skip(1);  // first_slice_segment_in_pic_flag
  if (nal_unit_type == 20) r.skip(1);  // no_output_of_prior_pics_flag
  uint32_t v;
  if (!ue32(r, &v)) return false;  // slice_pic_parameter_set_id
  uint32_t slice_type;
  if (!ue32(r, &slice_type)) return false;
  switch (slice_type) {
    case 1: slice->slice_type = ROVEND_BITSTREAM_SLICE_P; break;
    case 2: slice->slice_type = ROVEND_BITSTREAM_SLICE_I; break;
    default: slice->slice_type = ROVEND_BITSTREAM_SLICE_UNKNOWN; break;
  }
  slice->reference_frame = ROVEND_BITSTREAM_NO_REFERENCE_FRAME;
  if (nal_unit_type == 20) return true;

  if (bitstream->log2_max_value_minus4 > kMaxLog2Minus4) return false;
  r.skip(bitstream->log2_max_value_minus4 + 4);  // slice_pic_order_cnt_lsb
  if (r.bit()) {  // short_term_ref_pic_set_sps_flag
    ROVEND_LOGW(bitstream->log, "parse_slice_h265: No ref frame found");
    return true;
  }
  uint32_t num_negative_pics;
  if (!ue32(r, &num_negative_pics)) return false;
  if (num_negative_pics > 16) {
    ROVEND_LOGW(bitstream->log, "parse_slice_h265: Unexpected num_negative_pics %u", num_negative_pics);
    return false;
  }
  if (!ue32(r, &v)) return false;  // num_positive_pics
  for (uint32_t i = 0; i < num_negative_pics; i++) {
    if (!ue32(r, &v)) return false;  // delta_poc_s0_minus1
    if (r.bit()) {  // used_by_curr_pic_s0_flag
      slice->reference_frame = i;
      return true;
    }
  }
  ROVEND_LOGW(bitstream->log, "parse_slice_h265: No ref frame found");
  slice->reference_frame = ROVEND_BITSTREAM_NO_REFERENCE_FRAME;
  return true;
}

struct BitChange {
  size_t pos;
  uint8_t mask;
  bool value;
};

uint8_t changed_byte(const uint8_t *data, size_t pos, const BitChange *changes, size_t count) {
  uint8_t b = data[pos];
  for (size_t i = 0; i < count; i++) {
    if (changes[i].pos != pos) continue;
    b = changes[i].value ? static_cast<uint8_t>(b | changes[i].mask) : static_cast<uint8_t>(b & ~changes[i].mask);
  }
  return b;
}

// True when the changed bits leave a valid escaped unit with the same emulation prevention bytes: scanning from the
// unit's start to a few bytes past the last change, the original and the changed bytes must have their emulation
// prevention bytes at the same places, and the changed bytes must hold no 00 00 00/01/02 and no 00 00 03 followed by
// a byte above 03.
bool changes_keep_escaping(const uint8_t *data, size_t size, size_t start, const BitChange *changes, size_t count) {
  if (count == 0) return true;
  size_t last = 0;
  for (size_t i = 0; i < count; i++)
    if (changes[i].pos > last) last = changes[i].pos;
  size_t end = last + 4 < size ? last + 4 : size;

  size_t zeros_orig = 0, zeros_new = 0;
  for (size_t p = start; p < end; p++) {
    uint8_t o = data[p];
    uint8_t n = changed_byte(data, p, changes, count);
    bool epb_orig = zeros_orig >= 2 && o == 3;
    bool epb_new = zeros_new >= 2 && n == 3;
    if (epb_orig != epb_new) return false;
    if (zeros_orig >= 2 && o <= 2) return true;  // the unit ended here in the original: nothing behind it changes
    if (zeros_new >= 2 && n <= 2) return false;
    if (epb_new) {
      if (p + 1 < size && changed_byte(data, p + 1, changes, count) > 3) return false;
      zeros_orig = zeros_new = 0;
      continue;
    }
    zeros_orig = o == 0 ? zeros_orig + 1 : 0;
    zeros_new = n == 0 ? zeros_new + 1 : 0;
  }
  return true;
}

bool slice_set_reference_frame_h265(rovend_bitstream_t *bitstream, uint8_t *data, size_t size,
                                    unsigned reference_frame) {
  size_t start;
  if (!find_startcode(data, size, 0, &start)) {
    ROVEND_LOGW(bitstream->log, "slice_set_reference_frame_h265: No startcode found");
    return false;
  }
  RbspReader r(data, size, start);
  uint32_t nal_unit_type = (r.bits(16) >> 9) & 0x3f;
  if (nal_unit_type != 1) {
    ROVEND_LOGW(bitstream->log, "slice_set_reference_frame_h265: Unexpected NAL unit type %u", nal_unit_type);
    return false;
  }
  r.skip(1);  // first_slice_segment_in_pic_flag
  uint32_t v;
  if (!ue32(r, &v)) return false;  // slice_pic_parameter_set_id
  uint32_t slice_type;
  if (!ue32(r, &slice_type)) return false;
  if (slice_type != 1) {
    ROVEND_LOGW(bitstream->log, "slice_set_reference_frame_h265: Not P slice");
    return false;
  }
  if (bitstream->log2_max_value_minus4 > kMaxLog2Minus4) return false;
  r.skip(bitstream->log2_max_value_minus4 + 4);  // slice_pic_order_cnt_lsb
  if (r.bit()) return false;  // short_term_ref_pic_set_sps_flag
  uint32_t num_negative_pics;
  if (!ue32(r, &num_negative_pics)) return false;
  if (num_negative_pics > 16) {
    ROVEND_LOGW(bitstream->log, "slice_set_reference_frame_h265: Unexpected num_negative_pics %u", num_negative_pics);
    return false;
  }
  if (!ue32(r, &v)) return false;  // num_positive_pics

  BitChange changes[16];
  size_t count = 0;
  for (uint32_t i = 0; i < num_negative_pics; i++) {
    if (!ue32(r, &v)) return false;  // delta_poc_s0_minus1
    r.bit();  // used_by_curr_pic_s0_flag
    uint8_t mask;
    size_t pos = r.last_bit_pos(&mask);
    if (pos == kNoPos) return false;  // the flag lies past the end of the unit
    changes[count++] = BitChange{pos, mask, i == reference_frame};
  }

  if (!changes_keep_escaping(data, size, start, changes, count)) {
    ROVEND_LOGW(bitstream->log, "slice_set_reference_frame_h265: Rewrite would need an emulation prevention byte");
    return false;
  }
  for (size_t i = 0; i < count; i++) data[changes[i].pos] = changed_byte(data, changes[i].pos, &changes[i], 1);
  return reference_frame < num_negative_pics;
}

}  // namespace

void rovend_bitstream_init(rovend_bitstream_t *bitstream, rovend_log_t *log, RovendCodec codec) {
  bitstream->log = log;
  bitstream->codec = codec;
  bitstream->log2_max_value_minus4 = 0;
}

bool rovend_bitstream_header(rovend_bitstream_t *bitstream, const uint8_t *data, size_t size) {
  bitstream->log2_max_value_minus4 = 0;
  if (bitstream->codec == ROVEND_CODEC_H264) return parse_sps_h264(bitstream, data, size);
  return parse_sps_h265(bitstream, data, size);
}

bool rovend_bitstream_slice(rovend_bitstream_t *bitstream, const uint8_t *frame, size_t size,
                            rovend_bitstream_slice_t *slice) {
  if (bitstream->codec == ROVEND_CODEC_H264) return parse_slice_h264(bitstream, frame, size, slice);
  return parse_slice_h265(bitstream, frame, size, slice);
}

bool rovend_bitstream_slice_set_reference_frame(rovend_bitstream_t *bitstream, uint8_t *frame, size_t size,
                                                unsigned reference_frame) {
  if (bitstream->codec == ROVEND_CODEC_H264) return false;  // H.264 frames are never rewritten
  return slice_set_reference_frame_h265(bitstream, frame, size, reference_frame);
}
