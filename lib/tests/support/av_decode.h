// libavcodec as the reference decoder of the video tests.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace test_support {

// Decodes the header and the frames in order (the header sent in one packet with the first frame), strict about
// errors (AV_EF_EXPLODE); each decoded picture goes to on_frame. Returns the decoder errors: failed sends and
// receives, and pictures with decode error flags.
inline int av_decode(AVCodecID id, const std::vector<uint8_t> &header, const std::vector<std::vector<uint8_t>> &frames,
                     const std::function<void(const AVFrame &)> &on_frame) {
  int errors = 0;
  const AVCodec *codec = avcodec_find_decoder(id);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  auto drain = [&] {
    for (;;) {
      int ret = avcodec_receive_frame(ctx, frame);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
      if (ret < 0) {
        errors++;
        break;
      }
      on_frame(*frame);
      if (frame->decode_error_flags) errors++;
    }
  };
  for (size_t i = 0; i < frames.size(); i++) {
    std::vector<uint8_t> data = frames[i];
    if (i == 0) data.insert(data.begin(), header.begin(), header.end());
    av_new_packet(pkt, static_cast<int>(data.size()));
    memcpy(pkt->data, data.data(), data.size());
    if (avcodec_send_packet(ctx, pkt) < 0) errors++;
    av_packet_unref(pkt);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return errors;
}

}  // namespace test_support
