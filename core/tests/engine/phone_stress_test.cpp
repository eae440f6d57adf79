// The phone step under load: passes on a moving clock while phone-chat threads and their piece workers share one
// translation memory, the state dropped mid-reading from another thread (the pause page) and by "SELECT", the
// rectangle cache and the shared phone values read beside them. Every thread is joined when the context goes. Also
// built as a ThreadSanitizer program (core/tests/engine_tsan).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/phone_step.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "shared/engine_shared.h"
#include "support/phone_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(PhoneStress, StepThreadsAndDropsShareOneMemory) {
  const auto dir = std::filesystem::temp_directory_path() / ("qv-phone-stress-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);  // fake time in ms, read by every thread
  const engine::Instant base{std::chrono::hours(5)};
  const auto clock = [ticks, base] { return base + std::chrono::milliseconds(ticks->load()); };

  auto script = std::make_shared<qv_test::FakeScript>();
  script->latency = 2ms;
  auto readers = std::make_shared<qv_test::ScriptedPhoneReaders>();
  readers->set_pieces({{"msg", "Where are you"}, {"msg", "Hurry up"}, {"note", "New messages"},
                       {"card", "Map Pin Expired"}, {"contact", "Lucia"}, {"me", "On my way 😀 see you"}});
  auto sink = std::make_shared<engine_test::RecordingSink>();
  auto shared = std::make_shared<capture::EngineShared>();
  std::atomic<int> shown{0};
  {
    engine::Clocks clocks;
    clocks.steady = clock;
    auto context = std::make_shared<engine::EngineContext>(clocks);
    auto memory = std::make_shared<memory::MemoryContext>(dir, "ar", clocks);
    {
      auto m = memory->lock();
      memory::add_entry(*m, memory::normalize_key("Where are you"), memory::Entry{"", "أين أنت", "deepl", {}, {}});
    }
    config::Config settings;
    settings.engine = "deepl";
    engine::EngineSetup setup;
    setup.settings = std::make_shared<engine::SharedSettings>(settings);
    setup.shared = shared;
    setup.memory = memory;
    setup.sink = sink;
    setup.context = context;
    setup.translators = qv_test::fake_translators(script);
    ocr::OcrEngines engines;
    engines.recognizer = std::make_unique<qv_test::ScriptedLineRecognizer>();
    capture::CapturedFrame frame;
    frame.w = 1920;
    frame.h = 1080;

    std::atomic<bool> stop{false};
    std::thread pause_page([&] {
      while (!stop) {
        engine::reset_phone_pass(*context);
        std::this_thread::sleep_for(80ms);
      }
    });
    std::thread watcher([&] {  // what the area step and the overlay read beside the step
      while (!stop) {
        {
          base::MutexLock lock(context->phone_rect.lock);
          (void)context->phone_rect.rect;
        }
        (void)shared->phone.get();
        (void)shared->phone_seen_at.get();
        auto m = memory->lock();
        (void)memory::get(*m, memory::normalize_key("Hurry up"));
      }
    });
    for (int pass = 0; pass < 600; ++pass) {
      ticks->fetch_add(100);
      if (pass % 9 == 0) readers->signature.assign(96, static_cast<std::uint8_t>(pass % 200));
      readers->hints = (pass % 50 >= 45) ? std::vector<std::string>{"SELECT", "BACK"}
                                         : std::vector<std::string>{"BACK"};
      if (pass % 23 == 0) settings.engine = pass % 2 ? "local" : "deepl";
      (void)engine::run_phone_pass(setup, settings, frame, &engines, readers);
      std::this_thread::sleep_for(1ms);
    }
    stop = true;
    pause_page.join();
    watcher.join();
    const auto count_shown = [&] {
      for (const auto& [name, value] : sink->take()) {
        if (name == "phone" && value.find("read") && !value.find("read")->is_null()) ++shown;
      }
    };
    count_shown();
    // On a heavily loaded machine the pause page may have dropped every reading before it was shown: the passes then
    // go on without drops until a reading shows (the memory and threads stay shared as above).
    readers->hints = {"BACK"};
    for (auto end = std::chrono::steady_clock::now() + 30s; shown.load() == 0 && std::chrono::steady_clock::now() < end;) {
      ticks->fetch_add(100);
      (void)engine::run_phone_pass(setup, settings, frame, &engines, readers);
      std::this_thread::sleep_for(5ms);
      count_shown();
    }
    // the context goes here with phone-chat threads possibly still running: they are joined, none outlives it
  }
  EXPECT_GT(shown.load(), 0);
  EXPECT_GT(script->asked().size(), 0u);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
