// A library session over the internet in the test network: the test punches the ctrl port as the client program
// does and hands the holepunch session over; the session registers, requests and runs ctrl over RUDP on the punched
// ctrl socket, punches the data port, runs the network test on the punched data socket, switches, streams pictures
// that libavcodec decodes, stops with one quit event, and closes every punched socket once. The console's RUDP side
// and its Takion run on the console's own punched sockets. Also: a failing data punch, and a failing init.
#include "punch_fixture.h"
#include "far_console.h"

#include "rovend/base64.h"
#include "rovend/ffmpegdecoder.h"
#include "rovend/session.h"
#include "support/fake_console3.h"
#include "support/files.h"
#include "support/video_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <optional>

using namespace remote_test;

namespace {

// Open file descriptors of the process.
size_t open_fds() {
  size_t n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n - 1;  // the listing's own
}

// The descriptor of the socket connected to peer ("addr:port"), or -1.
int fd_connected_to(const std::string &peer) {
  int found = -1;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = atoi(e->d_name);
    if (fd != dirfd(d) && peer_of(fd) == peer) found = fd;
  }
  closedir(d);
  return found;
}

bool fd_closed(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

const p3::Clip &picture_clip() {
  static const p3::Clip c = p3::encode_h264(30, 40);
  return c;
}

// What the session reports, and the pictures its decoder hands out.
struct Outcome {
  std::mutex m;
  std::vector<RovendEventType> events;
  RovendQuitReason quit_reason = ROVEND_QUIT_REASON_NONE;
  int pictures = 0;       // decoded frames of the clip's size
  int bad_pictures = 0;   // of another size, or marked as broken
  size_t count(RovendEventType t) {
    std::lock_guard<std::mutex> g(m);
    return static_cast<size_t>(std::count(events.begin(), events.end(), t));
  }
  int decoded() {
    std::lock_guard<std::mutex> g(m);
    return pictures;
  }
  static void event_cb(rovend_event_t *e, void *user) {
    auto *o = static_cast<Outcome *>(user);
    std::lock_guard<std::mutex> g(o->m);
    o->events.push_back(e->type);
    if (e->type == ROVEND_EVENT_QUIT) o->quit_reason = e->quit.reason;
  }
  static void frame_cb(rovend_ffmpeg_decoder_t *decoder, void *user) {
    auto *o = static_cast<Outcome *>(user);
    int32_t lost = 0;
    rovend_ffmpeg_frame_t f = rovend_ffmpeg_decoder_pull_frame(decoder, &lost);
    if (!f.frame) return;
    const bool good = f.frame->width == p3::kClipWidth && f.frame->height == p3::kClipHeight &&
                      !f.frame->decode_error_flags;
    av_frame_free(&f.frame);
    std::lock_guard<std::mutex> g(o->m);
    (good ? o->pictures : o->bad_pictures)++;
  }
};

class InternetPlay : public RigTest {
 protected:
  void SetUp() override {
    std::string text = test_support::read_file(ROVEND_KEYS_FIXTURE);
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    use_internet_session_waits();
  }
  void TearDown() override {
    if (live_) {  // (a test that failed half-way)
      rovend_session_stop(&session_lib_);
      finish_session();
    }
    if (decoder_live_) rovend_ffmpeg_decoder_fini(&decoder_);
    stop_console();
    RigTest::TearDown();
    rovend_net_config_reset();
    rovend_keys_clear();
  }

  // The rig, the client's ctrl punch, and the console's RUDP side on its punched ctrl socket.
  void punch_ctrl() {
    make_rig({});
    if (!rig_) return;
    fds_before_ = open_fds();
    connect();
    ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
    start_console({.ports = {9303, 9304}, .offer = {{"STATIC", Rig::kRouterBWan, 0}, {"LOCAL", Rig::kConsole, 0}}});
    ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
    ctrl_fd_ = session_->ctrl_sock;
    // (the console keeps the material its set-up published)
    rovend_get_regist_info(&material_, session_.get());
    far_.emplace(*console_, [this] { return material_; },
                 std::vector<p3::Resolution>{{p3::kClipWidth, p3::kClipHeight, picture_clip().header}});
  }

  // Hands the holepunch session to a library session and starts it (its threads in the client's namespace).
  void start_session() {
    rovend_session_t *session = &session_lib_;
    rovend_connect_info_t info{};
    info.ps5 = true;
    info.holepunch_session = session_.release();
    for (int i = 0; i < 8; i++) info.psn_account_id[i] = static_cast<uint8_t>(0x21 + i);
    info.video_profile = {1280, 720, 60, 10000, ROVEND_CODEC_H264};
    home([&] {
      ASSERT_EQ(rovend_session_init(session, &info, &log_.log), ROVEND_ERR_SUCCESS);
      live_ = true;
      session->event_cb = Outcome::event_cb;
      session->event_cb_user = &outcome_;
      session->video_sample_cb = rovend_ffmpeg_decoder_video_sample_cb;
      session->video_sample_cb_user = &decoder_;
      ASSERT_EQ(rovend_session_start(session), ROVEND_ERR_SUCCESS);
    });
  }

  // Joins the session's thread unless the test already has (a second join of one thread is undefined), then ends it.
  void finish_session() {
    if (!joined_) rovend_session_join(&session_lib_);
    joined_ = true;
    rovend_session_fini(&session_lib_);
    live_ = false;
  }
  void start_decoder() {
    ASSERT_EQ(rovend_ffmpeg_decoder_init(&decoder_, &log_.log, ROVEND_CODEC_H264, 60, nullptr, nullptr,
                                         Outcome::frame_cb, &outcome_),
              ROVEND_ERR_SUCCESS);
    decoder_live_ = true;
  }
  void stop_console() { far_.reset(); }

  rovend_session_t session_lib_{};
  bool live_ = false;
  bool joined_ = false;
  bool decoder_live_ = false;
  size_t fds_before_ = 0;
  int ctrl_fd_ = -1;
  rovend_holepunch_regist_info_t material_{};
  Outcome outcome_;
  rovend_ffmpeg_decoder_t decoder_{};
  std::optional<FarConsole> far_;
};

TEST_F(InternetPlay, PunchedSessionStreamsDecodedPicturesAndClosesEachSocketOnce) {
  punch_ctrl();
  if (!rig_ || HasFatalFailure()) return;
  start_decoder();
  if (HasFatalFailure()) return;
  start_session();
  if (HasFatalFailure()) return;

  ASSERT_TRUE(eventually([&] { return far_->ctrl_acked(); }, std::chrono::seconds(60))) << log_.text();
  far_->send_session_id();
  ASSERT_TRUE(far_->serve_network_test()) << log_.text();
  ASSERT_TRUE(eventually([&] { return outcome_.count(ROVEND_EVENT_CONNECTED) == 1; }, std::chrono::seconds(60)))
      << log_.text();
  p3::StreamResponder *s = far_->stream();
  ASSERT_NE(s, nullptr);
  const int data_fd = fd_connected_to(std::string(Rig::kRouterBWan) + ":9304");
  for (size_t f = 0; f < picture_clip().frames.size(); f++)
    s->send_video_frame(static_cast<uint16_t>(f + 1), p3::frame_units(picture_clip().frames[f], 300, 1), 1);
  // (a threaded decoder holds the newest pictures until more come: most of the clip, not all of it)
  EXPECT_TRUE(eventually([&] { return outcome_.decoded() >= 10; }, std::chrono::seconds(30))) << log_.text();

  ASSERT_EQ(rovend_session_stop(&session_lib_), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_join(&session_lib_), ROVEND_ERR_SUCCESS);
  joined_ = true;
  // each punched socket moved out of the holepunch session to its taker, which closed (or closes) it
  auto *hp = static_cast<rovend_holepunch_session>(session_lib_.holepunch_session);
  for (int left : {hp->ctrl_sock, hp->taken_ctrl_sock})
    EXPECT_EQ(left, ROVEND_INVALID_SOCKET) << "RUDP took the ctrl socket";
  for (int left : {hp->data_sock, hp->taken_data_sock})
    EXPECT_EQ(left, ROVEND_INVALID_SOCKET) << "the stream connection took the data socket";
  ASSERT_GE(data_fd, 0);
  EXPECT_TRUE(fd_closed(data_fd)) << "the stream connection's end closed the data socket";
  // a descriptor of that number now is someone else's: the session's end leaves it alone
  const int placeholder = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(placeholder, 0);
  if (placeholder != data_fd) {  // (the lowest free number is often that one)
    ASSERT_EQ(dup2(placeholder, data_fd), data_fd);
    close(placeholder);
  }
  finish_session();
  EXPECT_FALSE(fd_closed(data_fd)) << "the data socket was closed twice";
  close(data_fd);
  rovend_ffmpeg_decoder_fini(&decoder_);
  decoder_live_ = false;

  EXPECT_EQ(outcome_.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(outcome_.quit_reason, ROVEND_QUIT_REASON_STOPPED);
  EXPECT_EQ(outcome_.count(ROVEND_EVENT_HOLEPUNCH), 2u) << "the data punch's start and end";
  EXPECT_EQ(outcome_.bad_pictures, 0);
  {
    const std::vector<std::string> requests = far_->requests();
    // registration, session request, ctrl request (each once, unless a loaded machine made RUDP try again)
    ASSERT_GE(requests.size(), 3u);
    EXPECT_NE(requests[0].find(std::string("\r\nHOST: ") + material_.regist_local_ip + "\r\n"), std::string::npos)
        << requests[0];
    const std::string host = std::string("Host: ") + Rig::kRouterBWan + ":9303\r\n";
    for (const char *path : {"GET /sie/ps5/rp/sess/init ", "GET /sie/ps5/rp/sess/ctrl "}) {
      auto it = std::find_if(requests.begin(), requests.end(),
                             [&](const std::string &r) { return r.rfind(path, 0) == 0; });
      ASSERT_NE(it, requests.end()) << path;
      EXPECT_NE(it->find(host), std::string::npos) << *it;
    }
    EXPECT_EQ(far_->session_key(), FarConsole::kSessionId);
  }
  int last = -1;
  for (const char *line : {"Far-PS5 successfully registered", "SESSION START THREAD - Starting RUDP session",
                           "Session request successful", "Starting ctrl", ">> Punched hole for data connection!",
                           "Senkusha completed successfully",
                           "Received Switch to Stream Connection Ack... Switching to Stream Connection now",
                           "StreamConnection completed successfully", "Session has quit"}) {
    const int at = log_.index_of(line);
    EXPECT_GT(at, last) << line << "\n" << log_.text();
    last = std::max(last, at);
  }

  // every punched socket closed, none twice: nothing left open once the console's side is gone
  EXPECT_TRUE(fd_closed(ctrl_fd_));
  stop_console();
  console_.reset();
  EXPECT_TRUE(eventually([&] { return open_fds() == fds_before_; })) << open_fds() << " open, " << fds_before_
                                                                     << " before";
}

TEST_F(InternetPlay, FailedDataPunchQuitsOnceWithNoReason) {
  punch_ctrl();
  if (!rig_ || HasFatalFailure()) return;
  // the console goes silent after the ctrl punch: the data punch waits for an OFFER that never comes
  console_.reset();
  session_->timings.session_message_wait_ms = 1000;
  start_session();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return far_->ctrl_acked(); }, std::chrono::seconds(60))) << log_.text();
  far_->send_session_id();
  finish_session();
  EXPECT_TRUE(log_.has("!! Failed to punch hole for data connection.")) << log_.text();
  EXPECT_FALSE(log_.has("Starting Senkusha"));
  EXPECT_EQ(outcome_.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(outcome_.quit_reason, ROVEND_QUIT_REASON_NONE);
  EXPECT_TRUE(fd_closed(ctrl_fd_));
}

// The session's first step can fail only on the system's resources: with no descriptor left, init fails and
// still finishes the holepunch session it was given (its own descriptors closed).
TEST(SessionInitFailure, FreesTheHolepunchSessionItWasGiven) {
  test_support::LogCapture logs;
  rovend_lib_init();
  rovend_holepunch_session hp = rovend_holepunch_session_init("token-1", &logs.log);
  ASSERT_NE(hp, nullptr);
  const int hp_fds[2] = {hp->stop_pipe.fd, hp->ws_stop_pipe.fd};
  ASSERT_GE(hp_fds[0], 0);
  ASSERT_GE(hp_fds[1], 0);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // every descriptor below the lowered limit in use
  std::vector<int> fillers;
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(open_fds() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  const int open_errno = errno;

  rovend_connect_info_t info{};
  info.ps5 = true;
  info.holepunch_session = hp;
  info.video_profile = {1280, 720, 60, 10000, ROVEND_CODEC_H264};
  rovend_session_t session;
  const RovendErrorCode err = rovend_session_init(&session, &info, &logs.log);
  const bool closed = fd_closed(hp_fds[0]) && fd_closed(hp_fds[1]);

  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(open_errno, EMFILE);
  EXPECT_NE(err, ROVEND_ERR_SUCCESS);
  EXPECT_TRUE(closed) << "the holepunch session was finished";
}

}  // namespace
