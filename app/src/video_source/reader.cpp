#include "video_source/reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "base/thread_annotations.h"

namespace video_source {

namespace {
std::string av_message(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}
}  // namespace

// A few threads that convert the bands of one picture beside the calling thread.
class BandPool {
 public:
  explicit BandPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(i + 1); });
  }
  ~BandPool() {
    {
      base::MutexLock l(m_);
      quit_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  int size() const { return static_cast<int>(threads_.size()) + 1; }
  // Runs job(i) for every band i of size(): band 0 on the calling thread, the others on the workers.
  void run(const std::function<void(int)>& job) {
    {
      base::MutexLock l(m_);
      job_ = &job;
      pending_ = static_cast<int>(threads_.size());
      ++generation_;
    }
    cv_.notify_all();
    job(0);
    base::MutexLock l(m_);
    done_.wait(l, [&]() QV_REQUIRES(m_) { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void work(int band) {
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        base::MutexLock l(m_);
        cv_.wait(l, [&]() QV_REQUIRES(m_) { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(band);
      base::MutexLock l(m_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
  base::Mutex m_;
  base::CondVar cv_, done_;
  std::vector<std::thread> threads_;  // not guarded: filled by the constructor, joined by the destructor
  const std::function<void(int)>* job_ QV_GUARDED_BY(m_) = nullptr;
  std::uint64_t generation_ QV_GUARDED_BY(m_) = 0;
  int pending_ QV_GUARDED_BY(m_) = 0;
  bool quit_ QV_GUARDED_BY(m_) = false;
};

// The bands a picture is converted in: up to four, fewer on a small machine.
int band_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

struct ReaderState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  std::vector<SwsContext*> sws;  // one converter a band
  std::vector<std::pair<int, int>> bands;  // first row and rows of each band
  std::unique_ptr<BandPool> pool;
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
    pool.reset();
    for (SwsContext* c : sws) sws_freeContext(c);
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
base::Result<VideoPicture> convert(ReaderState& st, const VideoReader& r, std::vector<std::uint8_t>&& buffer);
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
    auto first = convert(rs, r, {});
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

// Makes the band converters for a picture size and format: the picture cut into bands of whole chroma rows, each
// converted as a picture of its own. Formats whose rows can't be cut that way are converted whole.
bool make_converters(ReaderState& st, int w, int h, AVPixelFormat fmt) {
  for (SwsContext* c : st.sws) sws_freeContext(c);
  st.sws.clear();
  st.bands.clear();
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
  const bool cuttable = desc && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
  int n = cuttable && h >= 256 ? band_count() : 1;
  const int unit = 16;  // a multiple of every chroma subsampling
  const int rows = (h / n + unit - 1) / unit * unit;
  for (int y = 0; y < h; y += rows) st.bands.emplace_back(y, std::min(rows, h - y));
  for (const auto& [y, bh] : st.bands) {
    SwsContext* c = sws_getContext(w, bh, fmt, w, bh, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!c) return false;
    st.sws.push_back(c);
  }
  n = static_cast<int>(st.bands.size());
  if (!st.pool || st.pool->size() != n) st.pool = n > 1 ? std::make_unique<BandPool>(n - 1) : nullptr;
  return true;
}

base::Result<VideoPicture> convert(ReaderState& st, const VideoReader& r, std::vector<std::uint8_t>&& buffer) {
  const AVFrame& f = *st.frame;
  if (f.width <= 0 || f.height <= 0) return base::Error("the video has no picture size");
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (st.sws.empty() || w != st.sws_w || h != st.sws_h || f.format != st.sws_fmt) {
    st.sws_w = 0;
    if (!make_converters(st, f.width, f.height, static_cast<AVPixelFormat>(f.format))) {
      return base::Error("no converter for this video's pictures");
    }
    st.sws_w = w;
    st.sws_h = h;
    st.sws_fmt = f.format;
  }
  VideoPicture p;
  p.width = w;
  p.height = h;
  p.stride = static_cast<std::int32_t>(w * 4);
  p.bgrx = std::move(buffer);
  p.bgrx.resize(static_cast<std::size_t>(w) * h * 4);  // a handed-back buffer of this size is not cleared again
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f.format));
  const auto band = [&](int i) {
    const auto [y, bh] = st.bands[static_cast<std::size_t>(i)];
    const std::uint8_t* src[4] = {};
    for (int k = 0; k < planes && k < 4; ++k) {
      const int rows = (k == 1 || k == 2) ? (y >> desc->log2_chroma_h) : y;
      src[k] = f.data[k] + static_cast<std::ptrdiff_t>(rows) * f.linesize[k];
    }
    std::uint8_t* dst[4] = {p.bgrx.data() + static_cast<std::size_t>(y) * w * 4, nullptr, nullptr, nullptr};
    int dst_stride[4] = {p.stride, 0, 0, 0};
    sws_scale(st.sws[static_cast<std::size_t>(i)], src, f.linesize, 0, bh, dst, dst_stride);
  };
  if (st.pool) {
    st.pool->run(band);
  } else {
    band(0);
  }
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

base::Result<std::optional<VideoPicture>> read_picture(VideoReader& reader, std::vector<std::uint8_t> recycled) {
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
    auto pic = convert(st, reader, std::move(recycled));
    av_frame_unref(st.frame);
    if (!pic) return pic.error();
    if (st.skip_before_us && pic->time_us < *st.skip_before_us) {
      recycled = st.held ? std::move(st.held->bgrx) : std::vector<std::uint8_t>();
      st.held = std::move(*pic);
      continue;
    }
    st.skip_before_us.reset();
    st.held.reset();
    return std::optional<VideoPicture>(std::move(*pic));
  }
}

namespace {
base::Status seek_to(VideoReader& reader, std::uint64_t ms, bool skip_earlier) {
  if (!reader.reader) return base::Error("no video open");
  ReaderState& st = *reader.reader;
  const auto target_us = static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::uint64_t{1} << 40)) * 1000;
  const std::int64_t start = st.format->streams[st.stream]->start_time;
  const std::int64_t ts = av_rescale_q(target_us, AVRational{1, 1000000}, st.time_base) +
                          (start == AV_NOPTS_VALUE ? 0 : start);
  if (int err = av_seek_frame(st.format, st.stream, ts, AVSEEK_FLAG_BACKWARD); err < 0) {
    // A raw stream without an index can still go back to its start.
    if (ms != 0 || av_seek_frame(st.format, -1, 0, AVSEEK_FLAG_BYTE) < 0) return base::Error(av_message(err));
  }
  avcodec_flush_buffers(st.codec);
  st.input_done = false;
  st.held.reset();
  st.first.reset();
  if (skip_earlier) st.skip_before_us = target_us;
  else st.skip_before_us.reset();
  return {};
}
}  // namespace

base::Status seek(VideoReader& reader, std::uint64_t ms) { return seek_to(reader, ms, true); }
base::Status seek_key(VideoReader& reader, std::uint64_t ms) { return seek_to(reader, ms, false); }

}  // namespace video_source
