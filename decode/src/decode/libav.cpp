extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <filesystem>
#include <system_error>

#include "decode/decoders.h"

namespace decode {

namespace {

std::string av_message(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// Takes the name that sorts first, because directory order is unspecified: with renderD129 listed
// before renderD128, renderD128 still wins. A missing or unreadable /dev/dri sets ec, the loop
// never starts and the result is empty, which set_up_vaapi reports as no graphics chip.
std::string first_render_node() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/dev/dri", ec);
  std::string best;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0 && (best.empty() || it->path().string() < best)) best = it->path().string();
  }
  return best;
}

// Whether an Annex B unit holds a picture's slice (not only parameter sets or messages).
bool has_slice(std::span<const std::uint8_t> u, bool h265) {
  // Looks at the byte after each 00 00 01; a four-byte start code matches from its second zero.
  // H.264 keeps the type in the low five bits: 0x65 gives 5, a slice, while 0x67 gives 7, a
  // parameter set. H.265 keeps it one bit up: 0x26 gives 19, a slice, and 0x40 gives 32, which is
  // not.
  for (std::size_t i = 0; i + 3 < u.size(); ++i) {
    if (u[i] != 0 || u[i + 1] != 0 || u[i + 2] != 1) continue;
    const std::uint8_t b = u[i + 3];
    if (h265 ? ((b >> 1) & 0x3f) < 32 : ((b & 0x1f) >= 1 && (b & 0x1f) <= 5)) return true;
  }
  return false;
}

AVPixelFormat pick_vaapi(AVCodecContext*, const AVPixelFormat* formats) {
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == AV_PIX_FMT_VAAPI) return *f;
  }
  return formats[0];  // the driver can't take this stream: libavcodec's software format
}

// Owns one codec context and the buffers reused from unit to unit. A picture arrives in frame_,
// moves to newest_, and passes through cpu_ only when it lies in graphics memory.
class LibavDecoder final : public VideoDecoder {
 public:
  // Also runs for a decoder that make() abandons halfway; these calls accept pointers that are
  // still null.
  ~LibavDecoder() override {
    av_frame_free(&frame_);
    av_frame_free(&newest_);
    av_frame_free(&cpu_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
    av_buffer_unref(&hw_);
  }

  static base::Result<DecoderPtr> make(bool h265, std::uint32_t width, std::uint32_t height,
                                       const LibavOptions& o) {
    auto d = std::unique_ptr<LibavDecoder>(new LibavDecoder());
    d->h265_ = h265;
    const AVCodec* codec = avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) return base::Error(h265 ? "libavcodec has no H.265 decoder" : "libavcodec has no H.264 decoder");
    d->ctx_ = avcodec_alloc_context3(codec);
    d->packet_ = av_packet_alloc();
    d->frame_ = av_frame_alloc();
    d->newest_ = av_frame_alloc();
    d->cpu_ = av_frame_alloc();
    if (!d->ctx_ || !d->packet_ || !d->frame_ || !d->newest_ || !d->cpu_) return base::Error("out of memory");
    d->ctx_->width = static_cast<int>(width);
    d->ctx_->height = static_cast<int>(height);
    d->ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slices only: frame threads would hold every picture back by a few units.
    d->ctx_->thread_type = FF_THREAD_SLICE;
    d->ctx_->thread_count = 0;
    // The device and the format callback have to be in place before avcodec_open2. A failed set-up
    // ends make() only under hardware_only; otherwise hw_ stays null and the context decodes on
    // the CPU.
    if (o.try_vaapi || o.hardware_only) {
      if (auto set_up = d->set_up_vaapi(codec, o); !set_up && o.hardware_only) return set_up.error();
    }
    if (int err = avcodec_open2(d->ctx_, codec, nullptr); err < 0) {
      return base::Error("the decoder doesn't take " + std::string(h265 ? "H.265" : "H.264"), av_message(err));
    }
    return DecoderPtr(std::move(d));
  }

  DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want_picture) override {
    // av_new_packet adds the zeroed padding that libavcodec's bitstream readers may run into past
    // the end, which the caller's span needn't have, so the unit is copied.
    if (int err = av_new_packet(packet_, static_cast<int>(unit.size())); err < 0) return Failed{"sample: " + av_message(err)};
    if (!unit.empty()) std::memcpy(packet_->data, unit.data(), unit.size());
    const int sent = avcodec_send_packet(ctx_, packet_);
    // The decoder holds its own reference to the data if it took the packet, so packet_ can be
    // emptied at once and is ready for the next unit on every path below.
    av_packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      // Parameter sets alone are refused by libavcodec, yet they are no broken unit: they give no picture.
      if (sent == AVERROR_INVALIDDATA && !has_slice(unit, h265_)) return Nothing{};
      return Failed{"decoding: " + av_message(sent)};
    }
    // Every picture ready now; only the newest is kept.
    bool got = false;
    for (;;) {
      const int r = avcodec_receive_frame(ctx_, frame_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) return Failed{"decoding: " + av_message(r)};
      // av_frame_move_ref overwrites its target without releasing it, so the older picture has to
      // be dropped first. When one unit yields two pictures, the second is the one returned.
      av_frame_unref(newest_);
      av_frame_move_ref(newest_, frame_);
      got = true;
    }
    if (!got) return Nothing{};
    // The name says where the last picture was decoded: with VA-API set up, a stream the driver can't take is
    // still decoded on the CPU.
    if (hw_) name_ = newest_->format == AV_PIX_FMT_VAAPI ? kVaapiName : kCpuName;
    const auto w = static_cast<std::uint32_t>(newest_->width), h = static_cast<std::uint32_t>(newest_->height);
    // Leaving here spares both the transfer from graphics memory and the plane copies.
    if (!want_picture) {
      av_frame_unref(newest_);
      return SizeOnly{w, h};
    }
    DecodeOutcome out = read_back(*newest_, w, h);
    av_frame_unref(newest_);
    return out;
  }

  std::string_view name() const override { return name_; }

 private:
  LibavDecoder() = default;

  // Attaches a VA-API device to the context; the error says why there is none.
  base::Status set_up_vaapi(const AVCodec* codec, const LibavOptions& o) {
    if (!has_vaapi_config(codec)) {
      return base::Error(std::string("libavcodec has no VA-API decoding of ") + (h265_ ? "H.265" : "H.264"));
    }
    const std::string node = o.render_node.empty() ? first_render_node() : o.render_node;
    if (node.empty()) return base::Error("no graphics chip (no render node in /dev/dri)");
    if (int err = av_hwdevice_ctx_create(&hw_, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0); err < 0) {
      return base::Error("VA-API can't be set up on " + node, av_message(err));
    }
    // The context gets a reference of its own, released with the context; hw_ remains this
    // object's and also tells decode() that the name can change.
    ctx_->hw_device_ctx = av_buffer_ref(hw_);
    ctx_->get_format = pick_vaapi;
    name_ = kVaapiName;
    return {};
  }

  static bool has_vaapi_config(const AVCodec* codec) {
    for (int i = 0;; ++i) {
      const AVCodecHWConfig* c = avcodec_get_hw_config(codec, i);
      if (!c) return false;
      if (c->device_type == AV_HWDEVICE_TYPE_VAAPI && (c->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) return true;
    }
  }

  DecodeOutcome read_back(AVFrame& f, std::uint32_t w, std::uint32_t h) {
    AVFrame* src = &f;
    if (f.format == AV_PIX_FMT_VAAPI) {
      // With an empty target, the transfer allocates the buffers and picks the pixel format
      // itself, hence the switch on src->format below.
      av_frame_unref(cpu_);
      if (int err = av_hwframe_transfer_data(cpu_, &f, 0); err < 0) {
        return Failed{"reading the picture back: " + av_message(err)};
      }
      src = cpu_;
    }
    const std::size_t ch = (std::size_t{h} + 1) / 2;
    auto plane = [&](int i, std::size_t rows) {
      const int ls = src->linesize[i];
      // A negative line size becomes stride 0, which the copy functions refuse for a picture with
      // any width, and a null plane becomes an empty span.
      const std::size_t stride = ls > 0 ? static_cast<std::size_t>(ls) : 0;
      return Plane{{src->data[i], src->data[i] ? stride * rows : 0}, stride};
    };
    // Stands as the result for formats without a case, such as 10-bit pictures.
    base::Result<DecodedPicture> pic = base::Error("picture: unexpected layout");
    switch (src->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P:
        pic = copy_i420(plane(0, h), plane(1, ch), plane(2, ch), w, h);
        break;
      case AV_PIX_FMT_NV12:
        pic = nv12_to_i420(plane(0, h), plane(1, ch), w, h);
        break;
      default:
        break;
    }
    av_frame_unref(cpu_);
    if (!pic) return Failed{pic.error().text()};
    return std::move(*pic);
  }

  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* newest_ = nullptr;
  AVFrame* cpu_ = nullptr;
  AVBufferRef* hw_ = nullptr;
  static constexpr const char* kVaapiName = "libavcodec (VA-API)";
  static constexpr const char* kCpuName = "libavcodec";
  // name() hands out a view of this string, so a view shouldn't be kept across decode(), which may
  // assign it anew.
  std::string name_ = kCpuName;
  bool h265_ = false;
};

}  // namespace

base::Result<DecoderPtr> new_libavcodec(bool h265, std::uint32_t width, std::uint32_t height,
                                        const LibavOptions& options) {
  return LibavDecoder::make(h265, width, height, options);
}

}  // namespace decode
