#include "video_source/reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <utility>

namespace video_source {

namespace {
std::string av_message(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}
}  // namespace

struct ReaderState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVRational time_base{1, 1};
  bool input_done = false;  // the demuxer reached the end; the decoder has been drained into
  std::optional<std::int64_t> skip_before_us;  // set by a seek: pictures before it are dropped
  std::optional<VideoPicture> held;            // the last picture dropped while skipping (a seek past the end)
  std::optional<VideoPicture> first;           // decoded at opening for its size; the first read gives it
  std::uint32_t sws_w = 0, sws_h = 0;
  int sws_fmt = -1;
  std::uint32_t last_w = 0, last_h = 0;  // the size of the last picture decoded (0: none yet)

  ~ReaderState() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

VideoReader::VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

bool media_foundation_available() { return true; }

namespace {
int next_frame(ReaderState& st);
base::Result<VideoPicture> convert(ReaderState& st, const VideoReader& r);
}  // namespace

base::Result<VideoReader> open_reader(const std::string& path) {
  auto st = std::make_unique<ReaderState>();
  const auto cannot_open = [](int err) { return base::Error(kCannotOpen + av_message(err)); };
  if (int err = avformat_open_input(&st->format, path.c_str(), nullptr, nullptr); err < 0) return cannot_open(err);
  if (int err = avformat_find_stream_info(st->format, nullptr); err < 0) return cannot_open(err);
  const AVCodec* decoder = nullptr;
  st->stream = av_find_best_stream(st->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (st->stream < 0) return cannot_open(st->stream);
  for (unsigned i = 0; i < st->format->nb_streams; ++i) {
    st->format->streams[i]->discard = static_cast<int>(i) == st->stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  const AVStream* s = st->format->streams[st->stream];
  st->time_base = s->time_base;
  st->codec = avcodec_alloc_context3(decoder);
  if (!st->codec) return base::Error("out of memory");
  if (int err = avcodec_parameters_to_context(st->codec, s->codecpar); err < 0) return cannot_open(err);
  st->codec->thread_count = 0;  // as many as the machine has
  if (int err = avcodec_open2(st->codec, decoder, nullptr); err < 0) return cannot_open(err);
  st->packet = av_packet_alloc();
  st->frame = av_frame_alloc();
  if (!st->packet || !st->frame) return base::Error("out of memory");

  VideoReader r;
  // A duration only guessed from the bit rate is no duration the file tells.
  if (st->format->duration != AV_NOPTS_VALUE && st->format->duration > 0 &&
      st->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    r.duration_ms = static_cast<std::uint64_t>(st->format->duration) / (AV_TIME_BASE / 1000);
  }
  r.reader = std::move(st);
  // The first picture says the size (the stream's parameters may already describe a later part of the file).
  ReaderState& rs = *r.reader;
  const int got = next_frame(rs);
  if (got < 0) return cannot_open(got);
  if (got > 0) {
    auto first = convert(rs, r);
    av_frame_unref(rs.frame);
    if (!first) return first.error();
    first->size_changed = false;
    rs.first = std::move(*first);
  }
  if (auto size = frame_size_and_stride(r); !size) return size.error();
  return r;
}

base::Status frame_size_and_stride(VideoReader& reader) {
  if (!reader.reader) return base::Error("no video open");
  const ReaderState& st = *reader.reader;
  // The pictures decoded so far set the size; before the first, the stream's parameters do.
  const int w = st.last_w ? static_cast<int>(st.last_w) : st.codec->width;
  const int h = st.last_h ? static_cast<int>(st.last_h) : st.codec->height;
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return base::Error("the video has no picture size");
  reader.width = static_cast<std::uint32_t>(w);
  reader.height = static_cast<std::uint32_t>(h);
  reader.stride = w * 4;
  return {};
}

namespace {

// The decoder's next frame into st.frame: 1 got one, 0 end of stream, < 0 an error.
int next_frame(ReaderState& st) {
  for (;;) {
    const int got = avcodec_receive_frame(st.codec, st.frame);
    if (got == 0) return 1;
    if (got == AVERROR_EOF) return 0;
    if (got != AVERROR(EAGAIN)) return got;
    if (st.input_done) return 0;
    const int read = av_read_frame(st.format, st.packet);
    if (read == AVERROR_EOF) {
      st.input_done = true;
      avcodec_send_packet(st.codec, nullptr);  // drain
      continue;
    }
    if (read < 0) return read;
    if (st.packet->stream_index == st.stream) {
      const int sent = avcodec_send_packet(st.codec, st.packet);
      av_packet_unref(st.packet);
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return sent;
    } else {
      av_packet_unref(st.packet);
    }
  }
}

base::Result<VideoPicture> convert(ReaderState& st, const VideoReader& r) {
  const AVFrame& f = *st.frame;
  if (f.width <= 0 || f.height <= 0) return base::Error("the video has no picture size");
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (!st.sws || w != st.sws_w || h != st.sws_h || f.format != st.sws_fmt) {
    sws_freeContext(st.sws);
    st.sws = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                            AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!st.sws) return base::Error("no converter for this video's pictures");
    st.sws_w = w;
    st.sws_h = h;
    st.sws_fmt = f.format;
  }
  VideoPicture p;
  p.width = w;
  p.height = h;
  p.stride = static_cast<std::int32_t>(w * 4);
  p.bgrx.resize(static_cast<std::size_t>(w) * h * 4);
  std::uint8_t* dst[4] = {p.bgrx.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {p.stride, 0, 0, 0};
  sws_scale(st.sws, f.data, f.linesize, 0, f.height, dst, dst_stride);
  const std::int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
  const std::int64_t start = st.format->streams[st.stream]->start_time;
  const std::int64_t rel = pts == AV_NOPTS_VALUE ? 0 : pts - (start == AV_NOPTS_VALUE ? 0 : start);
  p.time_us = av_rescale_q(rel, st.time_base, AVRational{1, 1000000});
  p.size_changed = w != r.width || h != r.height;
  st.last_w = w;
  st.last_h = h;
  return p;
}

}  // namespace

base::Result<std::optional<VideoPicture>> read_picture(VideoReader& reader) {
  if (!reader.reader) return base::Error("no video open");
  ReaderState& st = *reader.reader;
  if (st.first) {
    std::optional<VideoPicture> first = std::move(st.first);
    st.first.reset();
    return first;
  }
  for (;;) {
    const int got = next_frame(st);
    if (got < 0) return base::Error(av_message(got));
    if (got == 0) {
      // A seek beyond the end gives the last picture.
      std::optional<VideoPicture> last = std::move(st.held);
      st.held.reset();
      st.skip_before_us.reset();
      return last;
    }
    auto pic = convert(st, reader);
    av_frame_unref(st.frame);
    if (!pic) return pic.error();
    if (st.skip_before_us && pic->time_us < *st.skip_before_us) {
      st.held = std::move(*pic);
      continue;
    }
    st.skip_before_us.reset();
    st.held.reset();
    return std::optional<VideoPicture>(std::move(*pic));
  }
}

base::Status seek(VideoReader& reader, std::uint64_t ms) {
  if (!reader.reader) return base::Error("no video open");
  ReaderState& st = *reader.reader;
  const auto target_us = static_cast<std::int64_t>(ms) * 1000;
  const std::int64_t start = st.format->streams[st.stream]->start_time;
  const std::int64_t ts = av_rescale_q(target_us, AVRational{1, 1000000}, st.time_base) +
                          (start == AV_NOPTS_VALUE ? 0 : start);
  if (int err = av_seek_frame(st.format, st.stream, ts, AVSEEK_FLAG_BACKWARD); err < 0) {
    return base::Error(av_message(err));
  }
  avcodec_flush_buffers(st.codec);
  st.input_done = false;
  st.held.reset();
  st.first.reset();
  st.skip_before_us = target_us;
  return {};
}

}  // namespace video_source
