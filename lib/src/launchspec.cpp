#include "rovend/launchspec.h"

#include "rovend/base64.h"

#include <cstdio>

static const char launchspec_fmt[] =
    "{"
    "\"sessionId\":\"sessionId4321\","
    "\"streamResolutions\":[{\"resolution\":{\"width\":%u,\"height\":%u},\"maxFps\":%u,\"score\":10}],"
    "\"network\":{\"bwKbpsSent\":%u,\"bwLoss\":0.001000,\"mtu\":%u,\"rtt\":%u,\"ports\":[53,2053]},"
    "\"slotId\":1,"
    "\"appSpecification\":{\"minFps\":30,\"minBandwidth\":0,\"extTitleId\":\"ps3\",\"version\":1,\"timeLimit\":1,"
    "\"startTimeout\":100,\"afkTimeout\":100,\"afkTimeoutDisconnect\":100},"
    "\"konan\":{\"ps3AccessToken\":\"accessToken\",\"ps3RefreshToken\":\"refreshToken\"},"
    "\"requestGameSpecification\":{\"model\":\"bravia_tv\",\"platform\":\"android\",\"audioChannels\":\"5.1\","
    "\"language\":\"sp\",\"acceptButton\":\"X\",\"connectedControllers\":[\"xinput\",\"ds3\",\"ds4\"],"
    "\"yuvCoefficient\":\"bt601\",\"videoEncoderProfile\":\"hw4.1\",\"audioEncoderProfile\":\"audio1\"%s},"
    "\"userProfile\":{\"onlineId\":\"psnId\",\"npId\":\"npId\",\"region\":\"US\",\"languagesUsed\":[\"en\",\"jp\"]},"
    "%s%s"
    "\"handshakeKey\":\"%s\""
    "}";

int rovend_launchspec_format(char *buf, size_t buf_size, const rovend_launchspec_t *launchspec) {
  char key[25];
  if (rovend_base64_encode(launchspec->handshake_key, 16, key, sizeof(key)) != ROVEND_ERR_SUCCESS) return -1;

  const char *adaptive_stream = "";
  const char *codec = "";
  const char *dynamic_range = "";
  if (rovend_target_is_ps5(launchspec->target)) {
    adaptive_stream = ",\"adaptiveStreamMode\": \"resize\"";
    const bool hevc = launchspec->codec == ROVEND_CODEC_H265 || launchspec->codec == ROVEND_CODEC_H265_HDR;
    codec = hevc ? "\"videoCodec\":\"hevc\"," : "\"videoCodec\":\"avc\",";
    dynamic_range = launchspec->codec == ROVEND_CODEC_H265_HDR ? "\"dynamicRange\":\"HDR\"," : "\"dynamicRange\":\"SDR\",";
  }
  int written = snprintf(buf, buf_size, launchspec_fmt, launchspec->width, launchspec->height, launchspec->max_fps,
                         launchspec->bw_kbps_sent, launchspec->mtu, launchspec->rtt, adaptive_stream, codec,
                         dynamic_range, key);
  if (written < 0 || static_cast<size_t>(written) >= buf_size) return -1;
  return written;
}
