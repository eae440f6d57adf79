#include "reader/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture/state.h"
#include "ocr_system/windows_ocr.h"
#include "start/panic.h"
#include "support/test_clock.h"
#if QV_HAVE_MODEL_READER
#include "ocr_paddle/models.h"
#endif

namespace app {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct RecordingSink final : capture::EventSink {
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> events;
  void emit(std::string name, json::Value payload) override {
    std::lock_guard l(m);
    events.emplace_back(std::move(name), std::move(payload));
  }
  int count(const std::string& name, const std::string& text) {
    std::lock_guard l(m);
    int n = 0;
    for (auto& [k, v] : events)
      if (k == name && v.is_string() && *v.as_string() == text) ++n;
    return n;
  }
};

// One pass as the fake engine saw it: when it started (ms on the test clock) and the picture's number (0: none).
struct SeenPass {
  std::int64_t at_ms;
  std::uint64_t seq;
};

// The reader on the test clock. Sleeping advances the clock; `producer` runs after every sleep and may store pictures.
struct ReaderRig {
  capture::CaptureState capture{capture::new_shared_state()};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  ReaderFlags flags;
  test_support::TestClock clock;
  std::vector<SeenPass> passes;
  std::size_t max_passes = 20;
  nanoseconds rest{milliseconds(16)};
  bool fail_every_pass = false;
  std::function<void(std::int64_t now_ms)> producer = [](std::int64_t) {};
  int engines_started = 0;
  int readiness_started = 0;

  std::int64_t now_ms() const {
    return std::chrono::duration_cast<milliseconds>(clock.now() - test_support::TestClock::kStart).count();
  }

  void store(std::uint32_t value) {
    capture::store_frame(capture, 2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(value)));
  }

  ReaderPorts ports() {
    ReaderPorts p;
    clock.on_sleep([this] { producer(now_ms()); });
    clock.stop_when([this] { return passes.size() >= max_passes; });
    p.clock = clock.clock();
    p.new_english_engine = [] { return ocr::OcrResult<ocr::OcrEngines>(ocr::OcrEngines{}); };
    p.start_model_readiness = [this] { ++readiness_started; };
    p.start_engine = [this](const engine::EngineSetup&) -> PassFn {
      ++engines_started;
      return [this](const engine::PassInput& in) -> nanoseconds {
        const auto* f = std::get_if<engine::FrameInput>(&in);
        passes.push_back({now_ms(), f ? f->frame->seq : 0});
        if (fail_every_pass) throw std::runtime_error("the pass broke");
        return rest;
      };
    };
    return p;
  }

  void run() { run_reader(sink, engine::EngineSetup{}, capture, flags, ports()); }
};

TEST(Reader, FirstFrameAtOnceNewFrameWithinOnePollStepSameFrameAbout120msPlusRest) {
  ReaderRig rig;
  rig.store(1);
  const std::uint64_t first = capture::latest_frame(rig.capture)->seq;
  ASSERT_NE(first, 0u);
  // A new picture lands 50 ms into the wait after the first pass.
  bool stored = false;
  rig.producer = [&](std::int64_t now) {
    if (!stored && now >= 16 + 50) {
      rig.store(2);
      stored = true;
    }
  };
  rig.max_passes = 5;
  rig.run();
  ASSERT_EQ(rig.passes.size(), 5u);
  EXPECT_EQ(rig.passes[0].at_ms, 0);
  EXPECT_EQ(rig.passes[0].seq, first);
  // The new picture: seen at the poll step that follows its store (66 ms), within 2 ms.
  EXPECT_NE(rig.passes[1].seq, first);
  EXPECT_GE(rig.passes[1].at_ms, 66);
  EXPECT_LE(rig.passes[1].at_ms, 66 + 2);
  // Then the same picture again, 120 ms after each rest.
  for (std::size_t i = 2; i < rig.passes.size(); ++i) {
    EXPECT_EQ(rig.passes[i].seq, rig.passes[1].seq);
    const auto gap = rig.passes[i].at_ms - rig.passes[i - 1].at_ms;
    EXPECT_GE(gap, 16 + 120);
    EXPECT_LE(gap, 16 + 120 + 2);
  }
  EXPECT_EQ(rig.engines_started, 1);
}

TEST(Reader, NoSourcePassesWithNoneAndWithoutWaiting) {
  ReaderRig rig;
  rig.max_passes = 6;
  rig.run();
  ASSERT_EQ(rig.passes.size(), 6u);
  for (std::size_t i = 0; i < rig.passes.size(); ++i) {
    EXPECT_EQ(rig.passes[i].seq, 0u);
    EXPECT_EQ(rig.passes[i].at_ms, static_cast<std::int64_t>(16 * i));  // only the engine's rest between them
  }
}

TEST(Reader, APassThatFailsEveryTimeCostsOneNoticeAnd200msEach) {
  std::vector<std::string> logged;
  set_panic_hook([&](const PanicInfo& info) { logged.push_back(info.message.value_or("")); });
  ReaderRig rig;
  rig.fail_every_pass = true;
  rig.max_passes = 4;
  rig.run();
  (void)take_panic_hook();
  ASSERT_EQ(rig.passes.size(), 4u);
  for (std::size_t i = 1; i < rig.passes.size(); ++i) EXPECT_EQ(rig.passes[i].at_ms - rig.passes[i - 1].at_ms, 200);
  EXPECT_EQ(rig.sink->count("status-msg", kSkippedReading), 4);
  // Every failure reached the panic hooks (panics.log in the program).
  EXPECT_EQ(logged, std::vector<std::string>(4, "the pass broke"));
}

TEST(Reader, AppPanicIsCaughtAndLoggedOnce) {
  int hooks = 0;
  set_panic_hook([&](const PanicInfo&) { ++hooks; });
  const PassFn pass = [](const engine::PassInput&) -> nanoseconds { panic("area step"); };
  PassOutcome out;
  std::thread([&] { out = engine_thread_body(pass, nullptr, nullptr); }).join();  // a panic on main ends the process
  (void)take_panic_hook();
  EXPECT_FALSE(out.rest.has_value());
  EXPECT_TRUE(out.failure);
  EXPECT_EQ(hooks, 1);  // app::panic ran the hooks itself; the guard adds no second record
}

TEST(Reader, MissingEnglishDataGivesOneNoticeAndNoEngine) {
  ReaderRig rig;
  auto ports = rig.ports();
  const auto empty = std::filesystem::path(testing::TempDir()) / "no-tessdata";
  std::filesystem::create_directories(empty);
  ports.new_english_engine = [empty] { return windows_ocr::new_english_engine_in({empty}); };
  run_reader(rig.sink, engine::EngineSetup{}, rig.capture, rig.flags, ports);
  EXPECT_EQ(rig.engines_started, 0);
  EXPECT_TRUE(rig.passes.empty());
  std::lock_guard l(rig.sink->m);
  ASSERT_EQ(rig.sink->events.size(), 1u);
  EXPECT_EQ(rig.sink->events[0].first, "status-msg");
  EXPECT_EQ(rig.sink->events[0].second.as_string()->rfind("OCR unavailable: ", 0), 0u);
}

TEST(Reader, ModelReadinessStartsOncePerProcess) {
  ReaderRig rig;
  rig.max_passes = 1;
  rig.run();
  rig.passes.clear();
  rig.run();
  EXPECT_EQ(rig.readiness_started, 1);
  EXPECT_EQ(rig.engines_started, 2);
}

#if QV_HAVE_MODEL_READER
// The model reader's two status callbacks: "status-msg" to every window for the reader, a line on standard error for
// the developer tools.
TEST(Reader, ModelReaderStatusCallbacks) {
  auto sink = std::make_shared<RecordingSink>();
  engine::emit_status(sink)("Game pages' reader ready.");
  EXPECT_EQ(sink->count("status-msg", "Game pages' reader ready."), 1);
  testing::internal::CaptureStderr();
  ocr_paddle::tools_status()("Game pages' reader ready.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game pages' reader ready.\n");
}

// The order the model files are looked for in: the named folder, beside the program, the source tree's installed
// models, and only then the data folder (where they would be downloaded). A folder counts as installed when its
// recognition model is there.
TEST(Reader, ModelFolderOrder) {
  const auto root = std::filesystem::path(testing::TempDir()) / ("reader-models-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const auto exe = root / "bin";
  const auto data = root / "data" / "ocr-models" / "pp-ocrv6-medium";
  const auto tree = root / "tree" / "assets";
  const auto named = root / "named";
  const auto beside = exe / "ocr-models" / "pp-ocrv6-medium";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(tree);
  std::filesystem::create_directories(beside);
  std::ofstream(data / ocr_paddle::MODEL_FILES[1].name) << "x";

  EXPECT_EQ(reader_model_folder(std::nullopt, exe, tree, data).path, data);  // nothing installed yet
  EXPECT_FALSE(reader_model_folder(std::nullopt, exe, tree, data).installed);
  std::ofstream(tree / ocr_paddle::MODEL_FILES[1].name) << "x";
  EXPECT_EQ(reader_model_folder(std::nullopt, exe, tree, data).path, tree);
  EXPECT_EQ(reader_model_folder(std::nullopt, exe, {}, data).path, data);  // the build knows no source tree
  std::ofstream(beside / ocr_paddle::MODEL_FILES[1].name) << "x";
  const ReaderModelFolder chosen = reader_model_folder(std::nullopt, exe, tree, data);
  EXPECT_EQ(chosen.path, beside);
  EXPECT_TRUE(chosen.installed);
  EXPECT_EQ(reader_model_folder(std::nullopt, {}, tree, data).path, tree);  // the program's folder unknown
  const ReaderModelFolder by_name = reader_model_folder(named, exe, tree, data);
  EXPECT_EQ(by_name.path, named);  // named wins, even before its files are checked
  EXPECT_TRUE(by_name.installed);
}
#endif

}  // namespace
}  // namespace app
