/*
 * Takes each decoded picture through timing, preparation and hand-off. Handle feeds two statistics
 * windows of about a second, lets Prepare accept the picture or swap in a software copy, and
 * passes it to the callback, which then owns it. A picture that cannot be shown is freed here, but
 * its recovered mark waits in an atomic for the next one that gets through.
 */
#include "qmlbackend/frame.h"

#include <QLoggingCategory>

#include <chrono>
#include <cstdlib>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace {
Q_LOGGING_CATEGORY(frameGui, "rovend.gui")

QString format_name(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
}

// The plane count is a negative error code for an unknown format, so the comparison with 1 rejects
// that too.
bool software_presentable(const AVFrame* f) {
  return f->data[0] != nullptr && av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format)) >= 1;
}

// Adding 0.5 rounds to the nearest microsecond: 0.0166667 s is 16666.7 and gives 16667, where
// plain truncation would give 16666.
std::int64_t micros(double seconds) { return static_cast<std::int64_t>(seconds * 1e6 + 0.5); }

// A `min` of 0 stands for "no value yet", which lets a freshly reset statistics struct take its
// first sample.
void take_min_max(std::int64_t v, std::int64_t& min, std::int64_t& max) {
  if (min == 0 || v < min) min = v;
  if (v > max) max = v;
}
}  // namespace

bool VerboseLogNoise() {
  const char* noise = std::getenv("ROVEND_VERBOSE_LOG_NOISE");
  return noise && std::atoi(noise) == 1 && frameGui().isDebugEnabled();
}

FramePath::FramePath(base::Clock clock, Transfer transfer)
    : clock_(std::move(clock)),
      transfer_(transfer ? std::move(transfer) : Transfer([](AVFrame* dst, const AVFrame* src) {
        return av_hwframe_transfer_data(dst, src, 0);
      })) {}

std::int64_t FramePath::NowUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
}

void FramePath::ResetForSession(bool zero_copy_disabled) {
  zero_copy_disabled_.store(zero_copy_disabled);
  ResetAtEnd();
}

void FramePath::ResetAtEnd() {
  // A mark left from one session must not flag the first picture of the next. The statistics are
  // not touched, since they belong to the frame thread and have no lock.
  frame_recovered_pending_.store(0);
  base::MutexLock lock(presentation_mutex_);
  transfer_logged_formats_.clear();
  transfer_failed_formats_.clear();
}

void FramePath::OnFrameAvailable(rovend_ffmpeg_decoder_t* decoder, const Deliver& deliver) {
  if (!decoder) {
    qCCritical(frameGui) << "Session has no FFmpeg decoder";
    return;
  }
  std::int32_t lost = 0;
  const rovend_ffmpeg_frame_t frame = rovend_ffmpeg_decoder_pull_frame(decoder, &lost);
  if (!frame.frame) return;
  Handle(frame, lost, deliver);
}

// Owns the picture from here on: it is either freed after a failed Prepare or given away through
// `deliver`.
void FramePath::Handle(rovend_ffmpeg_frame_t frame, std::int32_t frames_lost, const Deliver& deliver) {
  const std::int64_t now = NowUs();
  FeedDelivery(now, frames_lost, frame.recovered);
  FeedPts(now, frame.pts, frame.duration);
  // If picture 1 is recovered but fails Prepare, the mark stays set and picture 2 is delivered as
  // recovered. The exchange below clears it, so one mark flags one picture.
  if (frame.recovered) frame_recovered_pending_.store(1);
  const std::int64_t before = NowUs();
  if (!Prepare(frame)) {
    av_frame_free(&frame.frame);
    return;
  }
  const std::int64_t took = NowUs() - before;
  if (took >= 5000 && VerboseLogNoise())
    qCDebug(frameGui).nospace() << "[decode] prepare_frame_us=" << took << " pts=" << frame.pts;
  if (frame_recovered_pending_.exchange(0) == 1) frame.recovered = true;
  deliver(frame, frames_lost, static_cast<long long>(NowUs()));
}

void FramePath::FeedDelivery(std::int64_t now, std::int32_t lost, bool recovered) {
  DeliveryStats& s = delivery_;
  if (s.window_start_us == 0) s.window_start_us = now;
  if (lost > 0) s.lost += lost;
  if (recovered) ++s.recovered;
  // The first picture has no predecessor and gives no interval, so `count` can be 0; the check
  // below guards the division.
  if (s.last_us != 0) {
    const std::int64_t interval = now - s.last_us;
    take_min_max(interval, s.min, s.max);
    s.sum += interval;
    ++s.count;
  }
  s.last_us = now;
  if (now - s.window_start_us > 999999 && s.count > 0) {
    if (VerboseLogNoise())
      qCDebug(frameGui).nospace() << "[decode] arrival interval_us_min=" << s.min << " interval_us_max=" << s.max
                                  << " interval_us_avg=" << s.sum / s.count << " frames_lost=" << s.lost
                                  << " recovered=" << s.recovered << " samples=" << s.count;
    // The last arrival survives the reset, so the interval that crosses the window's edge counts
    // in the new window.
    const std::int64_t last = s.last_us;
    s = DeliveryStats{};
    s.last_us = last;
    s.window_start_us = now;
  }
}

// Works like FeedDelivery, but on the stream's own timestamps, so uneven pts can be told from
// uneven arrival. A negative `last_pts` means no earlier picture. Durations have their own count,
// as the first picture has a duration but no interval.
void FramePath::FeedPts(std::int64_t now, double pts, double duration) {
  PtsStats& s = pts_;
  if (s.window_start_us == 0) s.window_start_us = now;
  if (s.last_pts >= 0.0) {
    const std::int64_t interval = micros(pts - s.last_pts);
    take_min_max(interval, s.min, s.max);
    s.sum += interval;
    ++s.count;
  }
  const std::int64_t d = micros(duration);
  take_min_max(d, s.dmin, s.dmax);
  s.dsum += d;
  ++s.dcount;
  s.last_pts = pts;
  if (now - s.window_start_us > 999999 && s.count > 0) {
    if (VerboseLogNoise())
      qCDebug(frameGui).nospace() << "[decode] pts interval_us_min=" << s.min << " interval_us_max=" << s.max
                                  << " interval_us_avg=" << s.sum / s.count << " duration_us_min=" << s.dmin
                                  << " duration_us_max=" << s.dmax << " duration_us_avg=" << s.dsum / s.dcount
                                  << " samples=" << s.count;
    const double last = s.last_pts;
    s = PtsStats{};
    s.last_pts = last;
    s.window_start_us = now;
  }
}

bool FramePath::Prepare(rovend_ffmpeg_frame_t& frame) {
  AVFrame* f = frame.frame;
  if (!f || f->format == AV_PIX_FMT_NONE) return false;
  // Without a hardware frames context the picture is already in system memory and needs no copy.
  if (!f->hw_frames_ctx) return software_presentable(f);
  if (f->format == AV_PIX_FMT_VULKAN && !zero_copy_disabled_.load()) return true;
  const int format = f->format;
  {
    // The lock covers only the set and its log line, not the transfer, so a reset on the GUI
    // thread need not wait for a copy.
    base::MutexLock lock(presentation_mutex_);
    if (transfer_logged_formats_.insert(format).second)
      qCInfo(frameGui).noquote() << "Transferring hardware-decoded frames to software for presentation:"
                                 << format_name(format);
  }
  AVFrame* copy = av_frame_alloc();
  if (!copy) return false;
  if (transfer_(copy, f) >= 0) {
    // The transfer moves picture data only; timestamps, colour details and other properties have
    // to be copied separately.
    av_frame_copy_props(copy, f);
    av_frame_free(&frame.frame);
    frame.frame = copy;
    return copy->hw_frames_ctx ? true : software_presentable(copy);
  }
  {
    base::MutexLock lock(presentation_mutex_);
    if (transfer_failed_formats_.insert(format).second)
      qCWarning(frameGui).noquote() << "Failed to transfer hardware frame for presentation:" << format_name(format);
  }
  // Only the unused copy is freed; `frame` still holds the original, which Handle releases.
  av_frame_free(&copy);
  return false;
}
