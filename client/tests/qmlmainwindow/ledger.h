// Test pictures that report their free: each picture's extra reference (`opaque_ref`) writes a ledger entry when the
// last reference to the picture goes, so a test sees every picture freed exactly once.
#pragma once

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <map>
#include <mutex>

#include "rovend/ffmpegdecoder.h"

namespace window_test {

class FrameLedger {
 public:
  // A 64x36 yuv420p picture of one grey level.
  rovend_ffmpeg_frame_t picture(int id, double pts, bool recovered = false, int grey = 128) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 36;
    av_frame_get_buffer(f, 32);
    for (int plane = 0; plane < 3; ++plane) {
      const int h = plane == 0 ? f->height : f->height / 2;
      for (int y = 0; y < h; ++y)
        std::memset(f->data[plane] + y * f->linesize[plane], plane == 0 ? grey : 128,
                    plane == 0 ? f->width : f->width / 2);
    }
    f->opaque_ref = av_buffer_create(new uint8_t[1], 1, &FrameLedger::freed, new Ref{this, id}, 0);
    {
      std::lock_guard lock(mutex_);
      frees_[id] = 0;
    }
    rovend_ffmpeg_frame_t p{};
    p.frame = f;
    p.pts = pts;
    p.duration = 1.0 / 60;
    p.recovered = recovered;
    return p;
  }
  int frees(int id) {
    std::lock_guard lock(mutex_);
    return frees_.at(id);
  }
  bool balanced() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, n] : frees_)
      if (n != 1) return false;
    return true;
  }
  int made() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(frees_.size());
  }

 private:
  struct Ref {
    FrameLedger* ledger;
    int id;
  };
  static void freed(void* opaque, uint8_t* data) {
    auto* ref = static_cast<Ref*>(opaque);
    {
      std::lock_guard lock(ref->ledger->mutex_);
      ++ref->ledger->frees_[ref->id];
    }
    delete ref;
    delete[] data;
  }
  std::mutex mutex_;
  std::map<int, int> frees_;
};

}  // namespace window_test
