// The decoded-picture path with real FFmpeg pictures, a scripted clock and a scripted hardware copy: which pictures
// are presented, the copies and their log lines once per session, the recovered flag, the verbose timing lines.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <deque>
#include <mutex>

#include "qmlbackend/frame.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace {

// The message handler is a plain function pointer and can carry no fixture, so the running test's
// log is reached through this global. While it is null, messages are dropped.
QStringList* g_log = nullptr;
std::mutex g_log_mutex;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(g_log_mutex);
  if (g_log) g_log->append(message);
}

// Without data the planes stay null while format and size are still set, which gives a picture
// that looks valid but has nothing to show. The caller owns the result.
AVFrame* software_picture(bool with_data = true) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 16;
  f->height = 16;
  if (with_data) av_frame_get_buffer(f, 0);
  return f;
}

// A picture that claims a hardware frames context (a plain buffer stands in for it; the copy is scripted).
AVFrame* hardware_picture(AVPixelFormat format) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = 16;
  f->height = 16;
  // Freeing the frame also drops this buffer reference. The eight bytes are no real frames
  // context, so only a scripted copy may work on such a picture.
  f->hw_frames_ctx = av_buffer_alloc(8);
  return f;
}

class FramePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the handler goes in, so that the first message already has a place to land;
    // TearDown undoes the two in reverse.
    g_log = &log_;
    previous_ = qInstallMessageHandler(collect);
  }
  void TearDown() override {
    qInstallMessageHandler(previous_);
    g_log = nullptr;
    // The environment and the filter rules are process-wide and would otherwise carry over into
    // later tests.
    unsetenv("ROVEND_VERBOSE_LOG_NOISE");
    QLoggingCategory::setFilterRules(QString());
    // Delivered pictures belong to the fixture and live until here, so a test can still look at
    // them after Handle returns.
    for (auto& d : delivered_) av_frame_free(&d.frame);
  }
  FramePath::Deliver deliver() {
    return [this](rovend_ffmpeg_frame_t frame, int lost, long long) {
      delivered_.push_back(frame);
      lost_.push_back(lost);
    };
  }
  // Matches by prefix: a short start counts every line of a kind, a longer one pins its values
  // too.
  int count(const QString& start) const {
    int n = 0;
    for (const QString& line : log_) n += line.startsWith(start) ? 1 : 0;
    return n;
  }

  QStringList log_;
  QtMessageHandler previous_ = nullptr;
  std::vector<rovend_ffmpeg_frame_t> delivered_;
  std::vector<int> lost_;
};

// Copies a hardware picture into a software one, or fails (copy_ok false).
struct ScriptedCopy {
  bool ok = true;
  int calls = 0;
  FramePath::Transfer transfer() {
    // The lambda holds this object's address: a test can flip ok between pictures, and the object
    // must outlive the path. The result follows FFmpeg, zero for success and negative for failure.
    return [this](AVFrame* dst, const AVFrame*) {
      ++calls;
      if (!ok) return -1;
      // av_frame_get_buffer sizes the planes from format, width and height, so these come first.
      dst->format = AV_PIX_FMT_NV12;
      dst->width = 16;
      dst->height = 16;
      return av_frame_get_buffer(dst, 0);
    };
  }
};

TEST_F(FramePathTest, WhichPicturesArePresented) {
  ScriptedCopy copy;
  FramePath path({}, copy.transfer());
  struct Case {
    const char* name;
    AVFrame* frame;
    bool zero_copy_disabled;
    bool presented;
    int copies;
  } cases[] = {
      {"software", software_picture(), false, true, 0},
      {"software without a first plane", software_picture(false), false, false, 0},
      {"pixel format none", av_frame_alloc(), false, false, 0},
      {"vulkan with zero copy", hardware_picture(AV_PIX_FMT_VULKAN), false, true, 0},
      {"vulkan with zero copy off", hardware_picture(AV_PIX_FMT_VULKAN), true, true, 1},
      {"vaapi", hardware_picture(AV_PIX_FMT_VAAPI), false, true, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    path.ResetForSession(c.zero_copy_disabled);
    copy.calls = 0;
    rovend_ffmpeg_frame_t frame{c.frame, 0.0, 0.0, false};
    EXPECT_EQ(path.Prepare(frame), c.presented);
    EXPECT_EQ(copy.calls, c.copies);
    if (c.copies && c.presented) EXPECT_EQ(frame.frame->hw_frames_ctx, nullptr);  // replaced by its copy
    // Freed through frame.frame, not c.frame, because Prepare may have put a copy in its place.
    av_frame_free(&frame.frame);
  }
}

TEST_F(FramePathTest, CopiesAndFailuresAreLoggedOncePerSession) {
  ScriptedCopy copy;
  FramePath path({}, copy.transfer());
  path.ResetForSession(true);
  for (int i = 0; i < 3; ++i) path.Handle({hardware_picture(AV_PIX_FMT_VULKAN), 0.0, 0.0, false}, 0, deliver());
  EXPECT_EQ(delivered_.size(), 3u);
  EXPECT_EQ(count("Transferring hardware-decoded frames to software for presentation: vulkan"), 1);
  // Same session, but another format: VAAPI is copied whatever the zero-copy setting, so each of
  // these pictures meets the failure.
  copy.ok = false;
  for (int i = 0; i < 3; ++i) path.Handle({hardware_picture(AV_PIX_FMT_VAAPI), 0.0, 0.0, false}, 0, deliver());
  EXPECT_EQ(delivered_.size(), 3u);  // nothing of the failing format is presented
  EXPECT_EQ(count("Failed to transfer hardware frame for presentation: vaapi"), 1);
  // the next session logs again
  path.ResetForSession(true);
  path.Handle({hardware_picture(AV_PIX_FMT_VAAPI), 0.0, 0.0, false}, 0, deliver());
  // The log is not cleared between sessions: one line from the first plus one from the second.
  EXPECT_EQ(count("Failed to transfer hardware frame for presentation: vaapi"), 2);
}

TEST_F(FramePathTest, RecoveredFlagReachesTheNextPresentedPicture) {
  FramePath path;
  path.ResetForSession(false);
  path.Handle({software_picture(false), 0.0, 0.0, true}, 2, deliver());  // recovered, but cannot be presented
  ASSERT_TRUE(delivered_.empty());
  path.Handle({software_picture(), 0.0, 0.0, false}, 1, deliver());
  path.Handle({software_picture(), 0.0, 0.0, false}, 0, deliver());
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_TRUE(delivered_[0].recovered);
  EXPECT_FALSE(delivered_[1].recovered);
  // Unlike the flag, the loss count of the dropped picture is not carried over: its 2 is absent,
  // and the next picture reports 1, not 3.
  EXPECT_EQ(lost_, (std::vector<int>{1, 0}));
}

TEST_F(FramePathTest, VerboseTimingLines) {
  setenv("ROVEND_VERBOSE_LOG_NOISE", "1", 1);
  QLoggingCategory::setFilterRules("rovend.gui.debug=true");
  // four clock reads per picture: arrival, before and after preparing, hand-off
  std::deque<std::int64_t> times;
  base::Clock scripted;
  // Each read takes one queued time. A fifth read per picture would shift the later values and
  // finally call front() on an empty queue, so a change in the number of reads must be matched in
  // the queued times.
  scripted.steady = [&] {
    const std::int64_t t = times.front();
    times.pop_front();
    return base::Clock::Instant{} + std::chrono::microseconds(t);
  };
  FramePath path(scripted);
  path.ResetForSession(false);
  // The preparation times straddle the limit for the slow-prepare line: 4999 us logs nothing, 5000
  // us does.
  struct Step {
    std::int64_t arrival, prepare_us;
    double pts, duration;
  } steps[] = {{1000, 4999, 0.0, 0.016}, {17000, 5000, 0.016, 0.017}, {1002000, 0, 0.033, 0.016}};
  for (const Step& s : steps) {
    times.insert(times.end(), {s.arrival, s.arrival + 1, s.arrival + 1 + s.prepare_us, s.arrival + 2 + s.prepare_us});
    path.Handle({software_picture(), s.pts, s.duration, false}, 0, deliver());
  }
  EXPECT_EQ(count("[decode] prepare_frame_us="), 1);
  EXPECT_EQ(count("[decode] prepare_frame_us=5000 pts=0.016"), 1);
  // the first picture adds no interval; the window closes after a second with two
  EXPECT_EQ(count("[decode] arrival interval_us_min=16000 interval_us_max=985000 interval_us_avg=500500 frames_lost=0 "
                  "recovered=0 samples=2"),
            1)
      << log_.join("\n").toStdString();
  // The pts steps are 16000 and 17000 us, but durations are averaged over all three pictures:
  // 49000 / 3 = 16333, cut to whole microseconds. So samples=2 counts intervals, not pictures.
  EXPECT_EQ(count("[decode] pts interval_us_min=16000 interval_us_max=17000 interval_us_avg=16500 duration_us_min=16000 "
                  "duration_us_max=17000 duration_us_avg=16333 samples=2"),
            1)
      << log_.join("\n").toStdString();
  // without the switch nothing is logged
  unsetenv("ROVEND_VERBOSE_LOG_NOISE");
  log_.clear();
  // Preparing takes 10000 us here, enough for the slow-prepare line, and the debug category is
  // still on. The silence therefore comes from the variable, which has to take effect on an
  // existing path in mid-session.
  times.insert(times.end(), {3000000, 3000001, 3010001, 3010002});
  path.Handle({software_picture(), 1.0, 0.016, false}, 0, deliver());
  EXPECT_TRUE(log_.isEmpty());
}

}  // namespace
