// Clips made at test time: H.264 from libx264 (support/video_encode.h) written as a raw Annex B stream, or muxed into
// an MP4 by libavformat.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/video_encode.h"

namespace video_clips {

struct Encoded {
  std::vector<std::uint8_t> header;               // the parameter sets, Annex B
  std::vector<std::vector<std::uint8_t>> frames;  // one access unit a picture, Annex B
};

// Picture n is a flat grey of level 16 + 8 * (n % 28), so a picture's number can be read back from its pixels.
inline std::uint8_t level_of(int n) { return static_cast<std::uint8_t>(16 + 8 * (n % 28)); }

// Fills the luma plane of picture n (the chroma planes stay neutral).
using FillLuma = std::function<void(int n, std::vector<uint8_t>& y)>;

inline Encoded encode(int w, int h, int frames, int keyint = 10, const FillLuma& luma = {}) {
  Encoded e;
  test_support::VideoEncodeSettings s;
  s.width = w;
  s.height = h;
  s.frames = frames;
  s.keyint = keyint;
  s.fixed_keyint = true;
  test_support::encode_x264(
      s,
      [&](int n, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
        y.assign(static_cast<std::size_t>(w) * h, level_of(n));
        if (luma) luma(n, y);
        u.assign(static_cast<std::size_t>(w / 2) * (h / 2), 128);
        v.assign(u.size(), 128);
      },
      [&](const uint8_t* d, size_t n, bool header) {
        if (header) {
          e.header.insert(e.header.end(), d, d + n);
        } else {
          e.frames.emplace_back(d, d + n);
        }
      });
  return e;
}

inline void write_raw(const std::filesystem::path& path, const std::vector<Encoded>& parts) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& p : parts) {
    out.write(reinterpret_cast<const char*>(p.header.data()), static_cast<std::streamsize>(p.header.size()));
    for (const auto& f : p.frames) out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
}

// Whether an Annex B access unit holds an IDR slice.
inline bool has_idr(const std::vector<std::uint8_t>& au) {
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1f) == 5) return true;
  }
  return false;
}

// An MP4 of the clip at `fps` pictures a second.
inline void write_mp4(const std::filesystem::path& path, const Encoded& e, int w, int h, int fps) {
  AVFormatContext* fmt = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()), 0);
  AVStream* s = avformat_new_stream(fmt, nullptr);
  s->time_base = AVRational{1, fps};
  s->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  s->codecpar->codec_id = AV_CODEC_ID_H264;
  s->codecpar->width = w;
  s->codecpar->height = h;
  s->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(e.header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(s->codecpar->extradata, e.header.data(), e.header.size());
  s->codecpar->extradata_size = static_cast<int>(e.header.size());
  ASSERT_GE(avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(fmt, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  for (std::size_t i = 0; i < e.frames.size(); ++i) {
    ASSERT_EQ(av_new_packet(pkt, static_cast<int>(e.frames[i].size())), 0);
    std::memcpy(pkt->data, e.frames[i].data(), e.frames[i].size());
    pkt->pts = pkt->dts = av_rescale_q(static_cast<int64_t>(i), AVRational{1, fps}, s->time_base);
    pkt->duration = av_rescale_q(1, AVRational{1, fps}, s->time_base);
    pkt->stream_index = s->index;
    if (has_idr(e.frames[i])) pkt->flags |= AV_PKT_FLAG_KEY;
    ASSERT_GE(av_interleaved_write_frame(fmt, pkt), 0);
  }
  av_packet_free(&pkt);
  ASSERT_GE(av_write_trailer(fmt), 0);
  avio_closep(&fmt->pb);
  avformat_free_context(fmt);
}

}  // namespace video_clips
