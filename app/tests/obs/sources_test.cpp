// The stream-recording program's sources: screenshots and their data addresses, the input list and canvas, and the two
// reader threads started through the capture supervisor's port on a test clock, against the loopback stand-in.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "capture/convert.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "fake_obs.h"
#include "json/reader.h"
#include "json/writer.h"
#include "obs/sources.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using obs_test::FakeObs;

// Makes an evenly grey picture. The same arguments give the same bytes, which lets the preview
// test compare a stored picture with a newly encoded one.
std::vector<std::uint8_t> jpeg(int w, int h, std::uint8_t shade = 120) {
  // The cast comes first so that the multiplication is done in size_t and not in int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, shade);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows. The output pointer starts as null, so TurboJPEG
  // allocates the buffer, and it has to be released with tjFree after the copy.
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// Dereferences without a check, so it is meant for JSON written in the tests and known to be
// valid.
json::Value parse(const std::string& text) { return *json::parse(text); }

// The test clock, moved only when a worker sleeps; each sleep also yields briefly in real time. It keeps what each
// thread that asked it has slept.
struct WorkerClocks {
  test_support::TestClock test;
  // Initialised from `test`, so it has to stay declared after it.
  const capture::WorkerClock::Instant start = test.now();
  std::mutex m;
  std::map<std::thread::id, std::chrono::nanoseconds> slept;

  // Whether some thread has asked for the time without having slept yet.
  bool a_thread_never_slept() {
    std::lock_guard lock(m);
    // A total of 0 marks a thread that has read the clock and not slept; a thread that has done
    // neither has no entry.
    for (const auto& [id, d] : slept) {
      if (d.count() == 0) return true;
    }
    return false;
  }
  std::chrono::nanoseconds now_elapsed() const { return test.now() - start; }
  capture::WorkerClock clock() {
    // Starts from the test clock's own functions and replaces two of them. Both new ones capture
    // `this`, so this object has to outlive every worker that holds the clock.
    capture::WorkerClock c = test.clock();
    c.steady = [this] {
      {
        std::lock_guard lock(m);
        // Leaves an existing total alone, so reading the time again does not turn a thread that
        // has slept back into one that has not.
        slept.try_emplace(std::this_thread::get_id(), 0);
      }
      return test.now();
    };
    c.sleep = [this](std::chrono::nanoseconds d) {
      {
        std::lock_guard lock(m);
        // Each sleep moves the time that all threads share: two workers sleeping 10 ms each move
        // it by 20 ms.
        test.advance(d);
        slept[std::this_thread::get_id()] += d;
      }
      // Done outside the lock so that other threads can go on. Without a real pause the workers
      // would spin through test time at full speed.
      std::this_thread::sleep_for(200us);
    };
    return c;
  }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 30s) {
  // Measured in real time, not on the test clock, because it limits how long the test itself may
  // hang.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

TEST(ObsScreenshots, DataAddressesExtraParametersAndMissingImages) {
  FakeObs fake;
  auto client = obs::connect(fake.port(), "");
  ASSERT_TRUE(client);
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  // The picture may come with or without the data address prefix in front of the base64 text, and
  // both must decode to the same bytes.
  for (bool bare : {false, true}) {
    fake.set_screenshot(FakeObs::data_url(bytes, bare));
    json::Value extra = json::Value::object();
    extra.set("imageFormat", "png");
    // An extra parameter wins over the one built in: the call asks for "Game", but the request
    // below carries "replaced".
    extra.set("sourceName", "replaced");
    auto r = obs::get_source_screenshot(*client, "Game", extra);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, bytes);
  }
  EXPECT_EQ(json::to_string(fake.requests("GetSourceScreenshot").back()["requestData"]),
            R"({"imageFormat":"png","sourceName":"replaced"})");

  // The limit is not passed to screenshot_data, yet it shows up as imageWidth in the request. It
  // is set outside this test's own objects.
  capture::set_picture_width_limit(1920);
  ASSERT_TRUE(obs::screenshot_data(*client, "Game"));
  EXPECT_EQ(json::to_string(fake.requests("GetSourceScreenshot").back()["requestData"]),
            R"({"imageCompressionQuality":80,"imageFormat":"jpg","imageWidth":1920,"sourceName":"Game"})");

  fake.set_responder([](const std::string& type, const json::Value&, const std::string& id) {
    // imageData is present but is a number, which counts as no image.
    return std::vector<std::string>{FakeObs::response(type, id, true, std::nullopt, parse(R"({"imageData":7})"))};
  });
  auto r = obs::get_source_screenshot(*client, "Game", json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no image from OBS");
}

TEST(ObsScreenshots, GrabDecodesToRgbaAndRefusesTinyPictures) {
  FakeObs fake;
  auto client = obs::connect(fake.port(), "");
  ASSERT_TRUE(client);
  fake.set_screenshot(FakeObs::data_url(jpeg(32, 16)));
  auto frame = obs::grab_source(*client, "Game");
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(frame->width, 32u);
  EXPECT_EQ(frame->height, 16u);
  // Four bytes per pixel without row padding: 32 × 16 × 4 = 2048.
  ASSERT_EQ(frame->rgba.size(), 32u * 16 * 4);
  EXPECT_EQ(frame->rgba[3], 255);
  // A full grab asks for quality 95 and gives no width, unlike the 80 and 1920 of screenshot_data.
  // The preview test tells the two kinds apart by that width.
  EXPECT_EQ(json::to_string(fake.requests("GetSourceScreenshot").back()["requestData"]),
            R"({"imageCompressionQuality":95,"imageFormat":"jpg","sourceName":"Game"})");
  // One side of 15 is enough for a refusal, whichever side it is, while the 32×16 picture above
  // passed. The smallest accepted side is therefore 16.
  for (auto [w, h] : {std::pair{15, 40}, std::pair{40, 15}}) {
    fake.set_screenshot(FakeObs::data_url(jpeg(w, h)));
    frame = obs::grab_source(*client, "Game");
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().text(), "OBS source \"Game\" has no picture (is it showing in a scene?)");
  }
  // The bytes begin like a JPEG but hold no picture, so the error has to come from the decoder.
  fake.set_screenshot(FakeObs::data_url({0xff, 0xd8, 0xff, 0x00}));
  EXPECT_FALSE(obs::grab_source(*client, "Game"));
}

TEST(ObsSourceList, CaptureInputsFirstNamelessDroppedAndTheCanvas) {
  FakeObs fake;
  // An empty name, a missing name and a numeric name are all dropped, while a missing kind is kept
  // as empty text. Mic and Card move to the front as capture kinds, and both groups keep the order
  // in which the server listed them.
  fake.set_inputs(parse(R"([
    {"inputName":"Mic","inputKind":"pulse_input_capture"},
    {"inputName":"Browser","inputKind":"browser_source"},
    {"inputName":"","inputKind":"dshow_input"},
    {"inputKind":"dshow_input"},
    {"inputName":7,"inputKind":"text"},
    {"inputName":"Image","inputKind":"image_source"},
    {"inputName":"Card","inputKind":"dshow_input"},
    {"inputName":"Kindless"}
  ])"));
  // A fraction, a negative number or a missing side leaves the whole canvas empty, not just that
  // side. The input list still has to arrive complete.
  struct Case {
    const char* video;
    std::optional<obs::Canvas> canvas;
  } cases[] = {
      {R"({"baseWidth":1920,"baseHeight":1080,"fpsNumerator":60})", obs::Canvas{1920, 1080}},
      {R"({"baseWidth":1920.5,"baseHeight":1080})", std::nullopt},
      {R"({"baseWidth":-1920,"baseHeight":1080})", std::nullopt},
      {R"({"baseHeight":1080})", std::nullopt},
  };
  for (const auto& c : cases) {
    fake.set_video_settings(parse(c.video));
    auto list = obs::canvas_and_inputs(fake.port(), "");
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(list->canvas, c.canvas) << c.video;
    const std::vector<obs::ObsInput> want = {{"Mic", "pulse_input_capture"}, {"Card", "dshow_input"},
                                             {"Browser", "browser_source"}, {"Image", "image_source"},
                                             {"Kindless", ""}};
    EXPECT_EQ(list->inputs, want) << c.video;
  }
  // inputs that are not a list: an empty list, no error
  fake.set_inputs(json::Value("none"));
  auto list = obs::canvas_and_inputs(fake.port(), "");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->inputs.empty());
}

// Runs the supervisor with its OBS readers against the fake server. Members are destroyed in
// reverse order, so the state, clock and server that the reader threads use have to stay declared
// above the supervisor.
struct ObsPair : ::testing::Test {
  FakeObs fake;
  WorkerClocks test_clock;
  capture::StatePtr state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  // The elapsed test time at each screenshot request, and whether it was a preview.
  std::mutex m;
  std::vector<std::pair<std::chrono::nanoseconds, bool>> shots;
  const std::string url = FakeObs::data_url(jpeg(64, 48));
  // Holds -1 until the first screenshot request, then 1 if some thread had read the clock without
  // sleeping yet, otherwise 0.
  std::atomic<int> first_unslept{-1};
  // Last: its readers, which the responders see, end before anything above goes.
  std::unique_ptr<capture::Supervisor> supervisor;

  void SetUp() override {
    fake.set_screenshot(FakeObs::data_url(jpeg(64, 48)));
    settings->update([&](config::Config& c) {
      // The "obs:" prefix makes the rest of the title the name of an OBS source, here "Game".
      c.window_title = "obs:Game";
      c.obs_port = fake.port();
      c.capture_fps = 60;
      c.preview_fps = 60;
    });
    capture::SupervisorPorts ports;
    ports.start_obs = obs::supervisor_port(test_clock.clock());
    // Runs the stop job at once on the calling thread, so stopping leaves no work behind in a
    // thread of its own.
    ports.run_stopper = [](std::function<void()> job) { job(); };
    supervisor = std::make_unique<capture::Supervisor>(state, settings, ports);
  }
  void TearDown() override { supervisor.reset(); }

  std::size_t count(bool preview) {
    std::lock_guard lock(m);
    std::size_t n = 0;
    // Each match adds 1 through the conversion from bool. The lock is needed because the responder
    // adds to the list while the readers run.
    for (const auto& s : shots) n += s.second == preview;
    return n;
  }
  std::string status() { return state->status.get(); }
};

TEST_F(ObsPair, FirstGrabAtOnceStatusOnceAndFramesStored) {
  fake.set_responder([&](const std::string& type, const json::Value&, const std::string& id) {
    int expected = -1;
    // The exchange succeeds just while the value is still -1, so later requests cannot overwrite
    // what the first one saw.
    first_unslept.compare_exchange_strong(expected, test_clock.a_thread_never_slept() ? 1 : 0);
    json::Value d = json::Value::object();
    d.set("imageData", url);
    return std::vector<std::string>{FakeObs::response(type, id, true, std::nullopt, d)};
  });
  supervisor->pass();
  // The readers are already running, so the status may have moved on from connecting before it is
  // read here.
  EXPECT_TRUE(status() == "Connecting to OBS for \"Game\" ..." || status().starts_with("Capturing"));
  ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state) != nullptr; }));
  EXPECT_EQ(first_unslept.load(), 1) << "the first grab waits for nothing";
  ASSERT_TRUE(eventually([&] { return status().starts_with("Capturing"); }));
  EXPECT_TRUE(status().starts_with("Capturing OBS source \"Game\" (64×48, ")) << status();
  EXPECT_TRUE(status().ends_with(" ms per frame)")) << status();
  const auto frame = capture::latest_frame(*state);
  EXPECT_EQ(frame->w, 64u);
  EXPECT_EQ(frame->h, 48u);
  // later frames leave the status alone
  capture::set_status(*state, "something else");
  const auto seq = frame->seq;
  // Asks for at least four newer frames, so a status written again for each frame would have
  // replaced the text by now.
  ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state)->seq > seq + 3; }));
  EXPECT_EQ(status(), "something else");
}

TEST_F(ObsPair, TinyScreenshotStopsThePairAndTheNextPairTriesAgain) {
  fake.set_screenshot(FakeObs::data_url(jpeg(15, 15)));
  supervisor->pass();
  // The source name appears twice because the reader puts its own prefix before the grab's
  // complete error text.
  const std::string tiny = "OBS source \"Game\": OBS source \"Game\" has no picture (is it showing in a scene?)";
  ASSERT_TRUE(eventually([&] { return status() == tiny; })) << status();
  const int before = fake.connections();
  fake.set_screenshot(FakeObs::data_url(jpeg(64, 48)));
  // the pair ends by itself after its rest; the next pass starts a new one, which captures
  ASSERT_TRUE(eventually([&] {
    supervisor->pass();
    return capture::latest_frame(*state) != nullptr;
  }));
  // A higher count shows that the new pair opened its own connection instead of going on with the
  // old one.
  EXPECT_GT(fake.connections(), before);
  EXPECT_TRUE(status().starts_with("Capturing OBS source \"Game\" (64×48")) << status();
}

TEST_F(ObsPair, ConnectFailureShowsTheErrorWithoutThePassword) {
  settings->update([&](config::Config& c) {
    c.obs_password = "very-secret-pw";
  });
  FakeObs::Options o;
  o.ask_password = true;
  o.password = "other";
  FakeObs guarded(o);
  // Points the readers at the second server, which wants a different password from the configured
  // one.
  settings->update([&](config::Config& c) { c.obs_port = guarded.port(); });
  supervisor->pass();
  ASSERT_TRUE(eventually([&] { return status().starts_with("OBS refused"); })) << status();
  EXPECT_EQ(status().find("very-secret-pw"), std::string::npos);
}

TEST_F(ObsPair, PreviewOnlyWhileSomebodyWatches) {
  fake.set_responder([&](const std::string& type, const json::Value& data, const std::string& id) {
    {
      std::lock_guard lock(m);
      // A preview is recognised by its imageWidth, which a full grab does not send.
      shots.emplace_back(test_clock.now_elapsed(), data.find("imageWidth") != nullptr);
    }
    json::Value d = json::Value::object();
    d.set("imageData", url);
    return std::vector<std::string>{FakeObs::response(type, id, true, std::nullopt, d)};
  });
  // Neither a recent demand nor a connected client: nobody is watching.
  state->full_picture_demand_ms.store(0);
  state->full_picture_clients.store(0);
  supervisor->pass();
  // Twenty grabs give the preview reader plenty of chances to ask, which makes the zero below
  // meaningful.
  ASSERT_TRUE(eventually([&] { return count(false) >= 20; }));
  EXPECT_EQ(count(true), 0u);
  EXPECT_EQ(state->preview_jpeg.get().value, nullptr);

  state->full_picture_clients.store(1);
  ASSERT_TRUE(eventually([&] { return state->preview_jpeg.get().value != nullptr; }));
  EXPECT_GT(count(true), 0u);
  // The preview is stored exactly as the server sent it, without being decoded and encoded again.
  EXPECT_EQ(*state->preview_jpeg.get().value, jpeg(64, 48));

  // paused: no more previews
  state->full_picture_hold.store(true);
  // Lets a preview already under way when the hold was set finish before the counts are taken.
  std::this_thread::sleep_for(100ms);
  const auto paused = count(true);
  const auto frames = count(false);
  // Grabs must go on during the hold; twenty more of them show that time passed while the preview
  // count stood still.
  ASSERT_TRUE(eventually([&] { return count(false) >= frames + 20; }));
  EXPECT_EQ(count(true), paused);
}

}  // namespace
