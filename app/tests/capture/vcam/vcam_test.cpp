// The virtual camera: its shared-memory layout and states as another process sees them, the NV12 frame (checked by
// converting it back with OpenCV), the letterbox, the exclusive creation, and the 30 frames a second.
#include "capture/vcam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "xserver.h"

namespace {

using namespace std::chrono_literals;

// A name of its own for each test, so parallel test processes never meet.
std::string test_name() {
  static int n = 0;
  return "/qv-vcam-test-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

int luma_of(int r, int g, int b) {
  float y = 0.1826f * r;
  y = y + 16.0f;
  y = y + 0.6142f * g;
  y = y + 0.0620f * b;
  return std::clamp(static_cast<int>(std::round(y)), 16, 235);
}

class FakeGrabber : public capture::ScreenGrabber {
 public:
  std::optional<capture::ScreenRect> rect;
  std::optional<capture::ScreenPicture> picture;
  std::atomic<int> grabs{0};
  std::optional<capture::ScreenRect> game_rect_on_screen(const capture::CaptureState&) override { return rect; }
  std::optional<capture::ScreenPicture> grab_screen_rect(const capture::ScreenRect&) override {
    ++grabs;
    return picture;
  }
};

// A read-only view of a camera's memory from this process.
struct View {
  const std::uint8_t* base = nullptr;
  std::size_t size = 0;
  explicit View(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return;
    struct stat st{};
    fstat(fd, &st);
    size = static_cast<std::size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m != MAP_FAILED) base = static_cast<const std::uint8_t*>(m);
  }
  ~View() {
    if (base) munmap(const_cast<std::uint8_t*>(base), size);
  }
  std::uint32_t u32(std::size_t off) const {
    std::uint32_t v;
    std::memcpy(&v, base + off, 4);
    return v;
  }
  std::uint64_t u64(std::size_t off) const {
    std::uint64_t v;
    std::memcpy(&v, base + off, 8);
    return v;
  }
};

bool exists(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

struct CameraTest : ::testing::Test {
  std::string name = test_name();
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
  vcam::VirtualCamera cam{settings, state, grabber, name};

  void on(bool v) {
    settings->update([&](config::Config& c) { c.virtual_camera = v; });
  }
  void frame(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    capture::store_frame(*state, w, h, solid(w, h, r, g, b));
  }
  void TearDown() override { shm_unlink(name.c_str()); }
};

TEST(CameraLayout, SlotOffsetsAndLetterbox) {
  const vcam::Layout l = vcam::layout_for(vcam::kFrameSize);
  EXPECT_EQ(vcam::kFrameSize, 3110400u);
  EXPECT_EQ(l.slot[0], 96u);
  EXPECT_EQ(l.slot[1], 3110528u);
  EXPECT_EQ(l.slot[2], 6220960u);
  EXPECT_EQ(l.total, 9331392u);
  const vcam::Layout small = vcam::layout_for(100);
  EXPECT_EQ(small.slot[1], 256u);
  EXPECT_EQ(small.slot[2], 416u);
  EXPECT_EQ(small.total, 576u);

  struct Case {
    std::uint32_t W, H;
    vcam::Letterbox box;
  };
  const Case cases[] = {
      {1920, 1080, {1.0, 1920, 1080, 0, 0}},    {1280, 720, {1.5, 1920, 1080, 0, 0}},
      {1000, 1000, {1.08, 1080, 1080, 420, 0}}, {1024, 768, {1.40625, 1440, 1080, 240, 0}},
      {2560, 1080, {0.75, 1920, 810, 0, 134}},  {1919, 1080, {1.0, 1918, 1080, 0, 0}},
      {1001, 1000, {1.08, 1080, 1080, 420, 0}}, {1, 1, {1080.0, 1080, 1080, 420, 0}},
  };
  for (const Case& c : cases) {
    const vcam::Letterbox b = vcam::letterbox(c.W, c.H);
    EXPECT_DOUBLE_EQ(b.s, c.box.s) << c.W << "x" << c.H;
    EXPECT_EQ(b.w, c.box.w) << c.W << "x" << c.H;
    EXPECT_EQ(b.h, c.box.h) << c.W << "x" << c.H;
    EXPECT_EQ(b.x0, c.box.x0) << c.W << "x" << c.H;
    EXPECT_EQ(b.y0, c.box.y0) << c.W << "x" << c.H;
  }
}

TEST(CameraFrame, BarsAndColours) {
  std::vector<std::uint8_t> out(vcam::kFrameSize);
  std::vector<std::uint32_t> cols;
  const std::uint8_t* luma = out.data();
  const std::uint8_t* chroma = out.data() + 1920 * 1080;

  // 2560 x 1080: 134 black rows above, 136 below.
  vcam::build_nv12(solid(2560, 1080, 200, 100, 50), 2560, 1080, out, cols);
  const int y = luma_of(200, 100, 50);
  EXPECT_EQ(luma[133 * 1920 + 5], 16);
  EXPECT_EQ(luma[134 * 1920 + 5], y);
  EXPECT_EQ(luma[943 * 1920 + 1919], y);
  EXPECT_EQ(luma[944 * 1920], 16);
  EXPECT_EQ(chroma[66 * 1920], 128);
  EXPECT_EQ(chroma[67 * 1920], std::clamp(static_cast<int>(std::round(((-0.1006f * 200 + 128) - 0.3386f * 100) +
                                                                       0.4392f * 50)),
                                          16, 240));
  // 1919 x 1080: the last two columns stay black.
  vcam::build_nv12(solid(1919, 1080, 255, 255, 255), 1919, 1080, out, cols);
  EXPECT_EQ(luma[1917], 235);
  EXPECT_EQ(luma[1918], 16);
  EXPECT_EQ(luma[1919], 16);
  // Nothing usable: a black frame.
  for (auto [w, h, bytes] : {std::tuple{0u, 10u, 0u}, {10u, 10u, 399u}}) {
    vcam::build_nv12(std::vector<std::uint8_t>(bytes, 255), w, h, out, cols);
    EXPECT_TRUE(std::all_of(luma, luma + 1920 * 1080, [](std::uint8_t v) { return v == 16; }));
    EXPECT_TRUE(std::all_of(chroma, chroma + 1920 * 540, [](std::uint8_t v) { return v == 128; }));
  }
}

TEST(CameraFrame, ConvertedBackWithOpenCvMatchesThePicture) {
  // A picture of 2 x 2 blocks (one chroma sample each) with gradients, scaled 1.5 times.
  const std::uint32_t W = 1280, H = 720;
  std::vector<std::uint8_t> rgba(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &rgba[(y * std::size_t{W} + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + (x / 8) % 170);
      p[1] = static_cast<std::uint8_t>(30 + (y / 6) % 190);
      p[2] = static_cast<std::uint8_t>(20 + ((x + y) / 12) % 200);
      p[3] = 255;
    }
  std::vector<std::uint8_t> nv12(vcam::kFrameSize);
  std::vector<std::uint32_t> cols;
  vcam::build_nv12(rgba, W, H, nv12, cols);

  // Back to RGB with OpenCV: chroma up by pixel repetition, then the BT.709 limited-range inverse.
  cv::Mat luma(1080, 1920, CV_8UC1, nv12.data());
  cv::Mat uv(540, 960, CV_8UC2, nv12.data() + 1920 * 1080);
  cv::Mat uv_full;
  cv::resize(uv, uv_full, cv::Size(1920, 1080), 0, 0, cv::INTER_NEAREST);
  std::vector<cv::Mat> planes;
  cv::split(uv_full, planes);
  cv::Mat yuv;
  cv::merge(std::vector<cv::Mat>{luma, planes[0], planes[1]}, yuv);
  cv::Mat yuv_f;
  yuv.convertTo(yuv_f, CV_32FC3);
  cv::subtract(yuv_f, cv::Scalar(16, 128, 128), yuv_f);
  const cv::Matx33f inverse(1.1644f, 0.0f, 1.7927f,   //
                            1.1644f, -0.2132f, -0.5329f,  //
                            1.1644f, 2.1124f, 0.0f);
  cv::Mat rgb_f;
  cv::transform(yuv_f, rgb_f, inverse);
  cv::Mat rgb;
  rgb_f.convertTo(rgb, CV_8UC3);

  // Against the picture scaled the same way (nearest, pixel centres), away from the block edges that chroma
  // subsampling blurs.
  int worst = 0;
  std::size_t checked = 0;
  for (int r = 3; r < 1080; r += 7)
    for (int c = 5; c < 1920; c += 11) {
      const int sx = static_cast<int>((c + 0.5) / 1.5), sy = static_cast<int>((r + 0.5) / 1.5);
      const std::uint8_t* p = &rgba[(sy * std::size_t{W} + sx) * 4];
      const cv::Vec3b q = rgb.at<cv::Vec3b>(r, c);
      const int cx = static_cast<int>((2 * (c / 2) + 1) / 1.5), cy = static_cast<int>((2 * (r / 2) + 1) / 1.5);
      const std::uint8_t* cp = &rgba[(cy * std::size_t{W} + cx) * 4];
      if (std::memcmp(p, cp, 3) != 0) continue;  // luma and chroma came from different colours
      ++checked;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{q[k]} - int{p[k]}));
    }
  EXPECT_GT(checked, 20000u);
  EXPECT_LE(worst, 3) << "largest channel difference after the round trip";
}

// How long the reader process may take for an answer: a loaded machine with a sanitizer starts it seconds late.
constexpr std::chrono::seconds kReaderAnswers{60};

TEST_F(CameraTest, ASecondProcessSeesTheLayoutStatesAndPublishOrder) {
  on(true);
  cam.cycle();
  ASSERT_TRUE(cam.is_open());
  EXPECT_EQ(vcam::status(*state), vcam::kOnText);

  auto reader = x11_test::Child::spawn({QV_VCAM_READER, name}, "", true);
  ASSERT_TRUE(reader) << reader.error().text();
  std::string pending;
  // Reads what the reader has written so far, waiting at most wait_ms; whether a whole line is there.
  auto line_ready = [&](int wait_ms) {
    pollfd p{reader->out_fd(), POLLIN, 0};
    if (pending.find('\n') == std::string::npos && poll(&p, 1, wait_ms) > 0) {
      char buf[256];
      const ssize_t n = read(reader->out_fd(), buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
      else return true;  // the reader ended: what is pending is all there is
    }
    return pending.find('\n') != std::string::npos;
  };
  auto answer = [&](std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!line_ready(50) && std::chrono::steady_clock::now() < end) {
    }
    const auto nl = pending.find('\n');
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
    return line;
  };
  auto say = [&](const std::string& line) {
    const std::string l = line + "\n";
    ASSERT_EQ(write(reader->in_fd(), l.data(), l.size()), static_cast<ssize_t>(l.size()));
  };
  ASSERT_EQ(answer(kReaderAnswers), "header ok") << "nothing is published before there is a picture";

  frame(64, 36, 100, 100, 100);
  cam.cycle();
  say("first " + std::to_string(luma_of(100, 100, 100)));
  ASSERT_EQ(answer(kReaderAnswers), "first ok");

  // Frames of changing grey at the camera's own pace until the other process has watched for its 700 ms (however
  // late a busy machine lets it start).
  say("watch 700");
  const auto end = std::chrono::steady_clock::now() + kReaderAnswers;
  for (int k = 0; !line_ready(0) && std::chrono::steady_clock::now() < end; ++k) {
    const auto g = static_cast<std::uint8_t>(30 + (k * 37) % 190);
    frame(64, 36, g, g, g);
    std::this_thread::sleep_for(cam.cycle());
  }
  const std::string watched = answer(100ms);
  ASSERT_TRUE(watched.starts_with("watch ok ")) << watched;
  EXPECT_GE(std::stoi(watched.substr(9)), 2) << "frames seen while watching";

  on(false);
  cam.cycle();
  say("closed");
  EXPECT_EQ(answer(kReaderAnswers), "closed ok");
  EXPECT_FALSE(cam.is_open());
  EXPECT_FALSE(exists(name)) << "the name is removed when the camera stops";
  EXPECT_EQ(vcam::status(*state), "");
  close(reader->in_fd());
  auto st = reader->wait_exit(kReaderAnswers);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0);
}

TEST_F(CameraTest, ReopeningStartsAgainAtSlotOne) {
  on(true);
  frame(32, 32, 10, 200, 10);
  cam.cycle();
  cam.cycle();
  {
    View v(name);
    ASSERT_TRUE(v.base);
    EXPECT_EQ(v.u32(4), 2u);
    on(false);
    cam.cycle();
    EXPECT_EQ(v.u32(8), vcam::kStateClosed) << "the old mapping's readers see it end";
  }
  on(true);
  cam.cycle();
  View v(name);
  ASSERT_TRUE(v.base);
  EXPECT_EQ(v.u32(0), 1u);
  EXPECT_EQ(v.u32(4), 1u);
  EXPECT_NE(v.u64(3110528), 0u) << "the first frame of the new mapping is in slot 1";
  EXPECT_EQ(v.u64(96), 0u);
}

TEST_F(CameraTest, PrefersTheScreenCopyOfTheGameAndPublishesNothingWithoutAPicture) {
  on(true);
  cam.cycle();
  {
    View v(name);
    EXPECT_EQ(v.u32(8), vcam::kStateCreated) << "no game in front and no frame yet";
    EXPECT_EQ(v.u32(4), 0u);
  }
  frame(16, 16, 0, 0, 0);
  grabber->rect = capture::ScreenRect{0, 0, 16, 16};
  grabber->picture = capture::ScreenPicture{16, 16, solid(16, 16, 255, 255, 255)};
  cam.cycle();
  View v(name);
  const std::size_t centre = 32 + 540 * 1920 + 960;
  EXPECT_EQ(v.base[3110528 + centre], 235) << "the screen copy (white), not the frame (black)";
  grabber->picture.reset();  // the copy fails: the newest frame is used
  cam.cycle();
  EXPECT_EQ(v.base[6220960 + centre], 16);
  EXPECT_EQ(grabber->grabs.load(), 2);
}

TEST_F(CameraTest, AnExistingCameraIsNeverTakenOver) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  ASSERT_EQ(write(fd, "mine", 4), 4);
  on(true);
  cam.cycle();
  EXPECT_FALSE(cam.is_open());
  EXPECT_EQ(vcam::status(*state), vcam::kAlreadyOnText);
  struct stat st{};
  fstat(fd, &st);
  EXPECT_EQ(st.st_size, 4096) << "left as it was";
  char buf[4] = {};
  ASSERT_EQ(pread(fd, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "mine");
  close(fd);
  shm_unlink(name.c_str());

  cam.cycle();
  EXPECT_TRUE(cam.is_open()) << "tried again once the other camera is gone";
  const int mine = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(mine, 0);
  fstat(mine, &st);
  close(mine);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 9331392u);

  const vcam::Opened bad = vcam::check_obs_camera(1920, 1080, vcam::kInterval, "/no/slashes/allowed");
  EXPECT_FALSE(bad.camera);
  EXPECT_TRUE(bad.error.starts_with("The camera couldn't start: ")) << bad.error;
}

TEST_F(CameraTest, ThirtyCyclesASecond) {
  // Each cycle asks for one screen copy; the copies fail and there is no frame, so a cycle costs next to nothing
  // and the pace is the camera's own.
  on(true);
  grabber->rect = capture::ScreenRect{0, 0, 64, 36};
  // A cycle asks for what is left of 33.3 ms since it began: never more, and with the time it took, never less.
  constexpr auto kPeriod = std::chrono::nanoseconds(33'333'333);
  for (int i = 0; i < 10; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto sleep = cam.cycle();
    const auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_LE(sleep, kPeriod) << i;
    EXPECT_GE(sleep + spent, kPeriod) << i;
  }
  // The thread sleeps what its cycles ask: a busy machine can only make it slower, so only the top pace is checked.
  std::atomic<bool> stop{false};
  std::thread t([&] { cam.run(&stop); });
  ASSERT_TRUE(x11_test::wait_until([&] { return grabber->grabs.load() >= 11; }, 10000ms));
  const int first = grabber->grabs.load();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1000ms);
  const int cycles = grabber->grabs.load() - first;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop.store(true);
  t.join();
  const double rate = cycles / secs;
  std::printf("virtual camera: %.1f cycles a second\n", rate);
  EXPECT_LE(rate, 31.0) << "never faster than 30 a second";
  EXPECT_GE(cycles, 1) << "the thread cycles";
}

}  // namespace
