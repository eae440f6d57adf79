/*
 * Wraps OpenH264's decoder so that one access unit in gives at most one picture out. new_openh264
 * creates and initialises the library object, then hands it to OpenH264Decoder, which owns it from
 * then on. decode() runs the unit, flushes the library's display-order buffer if no picture came,
 * and copies the planes, because they belong to the library.
 */
#include <wels/codec_api.h>

#include <cstring>

#include "decode/decoders.h"

namespace decode {

namespace {

class OpenH264Decoder final : public VideoDecoder {
 public:
  explicit OpenH264Decoder(ISVCDecoder* d) : d_(d) {}
  ~OpenH264Decoder() override {
    // The reverse of new_openh264: the decoder is uninitialised before it is destroyed.
    d_->Uninitialize();
    WelsDestroyDecoder(d_);
  }

  DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want_picture) override {
    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    const DECODING_STATE st =
        d_->DecodeFrameNoDelay(unit.data(), static_cast<int>(unit.size()), planes, &info);
    if (st != dsErrorFree) return Failed{"OpenH264 could not decode the unit (state " + std::to_string(st) + ")"};
    if (info.iBufferStatus != 1) {
      // Streams of the higher profiles pass through the library's display-order buffer, which holds a finished
      // picture until the next one arrives; console streams have no reordered pictures, so it is let out now.
      int held = 0;
      d_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &held);
      if (held > 0) {
        // Cleared so that the test below sees only the flush's result. With held at 1 the picture
        // can leave in the same call that decoded it; with held at 0 the unit ends as Nothing.
        std::memset(&info, 0, sizeof info);
        if (d_->FlushFrame(planes, &info) != dsErrorFree) return Nothing{};
      }
    }
    if (info.iBufferStatus != 1 || !planes[0] || !planes[1] || !planes[2]) return Nothing{};
    const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
    // Sizes and strides are signed here; testing them first keeps a negative one from turning into
    // a huge unsigned number.
    if (b.iWidth <= 0 || b.iHeight <= 0 || b.iStride[0] <= 0 || b.iStride[1] <= 0) {
      return Failed{"picture: unexpected layout"};
    }
    const auto w = static_cast<std::uint32_t>(b.iWidth), h = static_cast<std::uint32_t>(b.iHeight);
    if (!want_picture) return SizeOnly{w, h};
    const auto ys = static_cast<std::size_t>(b.iStride[0]), cs = static_cast<std::size_t>(b.iStride[1]);
    const std::size_t ch = (std::size_t{h} + 1) / 2;
    // The library's planes hold exactly the rows its strides and the height call for.
    auto pic = copy_i420(Plane{{planes[0], ys * h}, ys}, Plane{{planes[1], cs * ch}, cs},
                         Plane{{planes[2], cs * ch}, cs}, w, h);
    if (!pic) return Failed{pic.error().text()};
    return std::move(*pic);
  }

  std::string_view name() const override { return "OpenH264"; }

 private:
  ISVCDecoder* d_;
};

}  // namespace

base::Result<DecoderPtr> new_openh264() {
  ISVCDecoder* d = nullptr;
  if (WelsCreateDecoder(&d) != 0 || !d) return base::Error("video decoder: OpenH264 could not create a decoder");
  SDecodingParam p;
  std::memset(&p, 0, sizeof p);
  p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  p.uiTargetDqLayer = 0xff;
  p.eEcActiveIdc = ERROR_CON_DISABLE;
  if (const long r = d->Initialize(&p); r != 0) {
    // No OpenH264Decoder owns d yet, so it is destroyed by hand; Uninitialize is left out because
    // initialising failed.
    WelsDestroyDecoder(d);
    return base::Error("video decoder: OpenH264 initialisation failed (" + std::to_string(r) + ")");
  }
  return DecoderPtr(std::make_unique<OpenH264Decoder>(d));
}

}  // namespace decode
