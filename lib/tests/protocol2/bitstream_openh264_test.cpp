// The bitstream reader on OpenH264's H.264 output, cross-checked with libavcodec's decoder. (OpenH264's headers
// and x264's cannot share a file.)
#include "codec_util.h"

#include <wels/codec_api.h>

namespace {

using namespace p2;

// Returns an empty stream when no encoder could be created. The plane vectors live outside the
// loop because pic only points into them, and they must stay unchanged until EncodeFrame returns.
Stream encode_openh264(int frames) {
  Stream s;
  ISVCEncoder *enc = nullptr;
  EXPECT_EQ(WelsCreateSVCEncoder(&enc), 0);
  if (!enc) return s;
  SEncParamBase param = {};
  param.iUsageType = CAMERA_VIDEO_REAL_TIME;
  param.fMaxFrameRate = 30;
  param.iPicWidth = kWidth;
  param.iPicHeight = kHeight;
  param.iTargetBitrate = 1000000;
  EXPECT_EQ(enc->Initialize(&param), 0);
  int trace = WELS_LOG_QUIET;
  enc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  std::vector<uint8_t> y, u, v;
  for (int f = 0; f < frames; f++) {
    fill_frame(f, y, u, v);
    SSourcePicture pic = {};
    pic.iPicWidth = kWidth;
    pic.iPicHeight = kHeight;
    pic.iColorFormat = videoFormatI420;
    pic.iStride[0] = kWidth;
    // In I420 both chroma planes have half the width of luma.
    pic.iStride[1] = pic.iStride[2] = kWidth / 2;
    pic.pData[0] = y.data();
    pic.pData[1] = u.data();
    pic.pData[2] = v.data();
    // Milliseconds: 33 per frame roughly matches the 30 frames per second set above.
    pic.uiTimeStamp = f * 33;
    SFrameBSInfo info = {};
    EXPECT_EQ(enc->EncodeFrame(&pic, &info), 0);
    // A skipped frame has no data to add, so the stream may end up with fewer frames than were fed
    // in.
    if (info.eFrameType == videoFrameTypeSkip) continue;
    Bytes all;
    for (int l = 0; l < info.iLayerNum; l++) {
      const SLayerBSInfo &layer = info.sLayerInfo[l];
      size_t size = 0;
      // A layer gives only the length of each unit, and the units lie back to back from pBsBuf, so
      // the sum is the layer's size.
      for (int i = 0; i < layer.iNalCount; i++) size += static_cast<size_t>(layer.pNalLengthInByte[i]);
      all.insert(all.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    // Added once per picture, after its layers are joined, so parameter sets and slices of one
    // frame arrive together.
    add_units(s, all.data(), all.size(), false);
  }
  enc->Uninitialize();
  WelsDestroySVCEncoder(enc);
  return s;
}

TEST(BitstreamCodecs, OpenH264) {
  Stream s = encode_openh264(30);
  check_h264_stream(s, "openh264");
}

}  // namespace
