#pragma once
// The reading-pass harness: an engine without worker threads, on a manual clock shared with a real translation memory
// in a temporary folder. Events, the steps the pass calls and the messages it sends to the workers all go into one
// ordered log. A test runs a table of passes (clock step, frame or none, settings edits, time a step takes) and reads
// the log and the sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support.h"
#include "engine/area_step.h"
#include "engine/pass.h"
#include "json/writer.h"

namespace engine_test {

// The ordered log of one run.
struct PassLog {
  std::mutex m;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(m);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(m);
    return std::exchange(lines, {});
  }
};

// Events as "event <name> <json>".
struct LogSink final : capture::EventSink {
  explicit LogSink(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  void emit(std::string name, json::Value payload) override {
    log->add("event " + name + " " + json::to_string(payload));
  }
  std::shared_ptr<PassLog> log;
};

// Steps that log their name ("step <name>"), may take time on the clock, may throw, and may do what a test scripts.
struct ScriptedSteps final : engine::PassSteps {
  ScriptedSteps(std::shared_ptr<PassLog> l, test_support::TestClock& c) : log(std::move(l)), clock(c) {}
  std::shared_ptr<PassLog> log;
  test_support::TestClock& clock;
  std::map<std::string, std::chrono::milliseconds> takes;  // step -> time it takes (this pass)
  std::map<std::string, std::function<void(engine::PassRun&)>> does;
  std::optional<std::string> throws_at;  // this step throws (this pass)
  bool pieces_find_phone = false;

  void step(const std::string& name, engine::PassRun& run) {
    log->add("step " + name);
    if (auto it = takes.find(name); it != takes.end()) clock.advance(it->second);
    if (auto it = does.find(name); it != does.end()) it->second(run);
    if (throws_at == name) throw std::runtime_error("scripted failure in " + name);
  }
  void recognise_screen(engine::PassRun& r) override { step("recognise_screen", r); }
  void page_change(engine::PassRun& r) override { step("page_change", r); }
  void new_screen(engine::PassRun& r) override { step("new_screen", r); }
  void buttons(engine::PassRun& r) override { step("buttons", r); }
  void end_phone(engine::PassRun& r) override { step("end_phone", r); }
  bool phone_pieces(engine::PassRun& r) override {
    step("phone_pieces", r);
    return pieces_find_phone;
  }
  void phone_view(engine::PassRun& r) override { step("phone_view", r); }
  void chat(engine::PassRun& r, bool handled) override { step(handled ? "chat phone_handled" : "chat", r); }
  void help_box(engine::PassRun& r) override { step("help_box", r); }
  // Each area read is logged as "read <area> <text as JSON>" and kept for the test; then the line steps run.
  void follow_line(engine::PassRun& r, engine::AreaRead& read, engine::AreaState& state) override {
    log->add("read " + read.area.id + " " + json::to_string(json::Value(read.text)));
    reads.push_back(read);
    if (auto it = does.find("follow_line"); it != does.end()) it->second(r);
    engine::PassSteps::follow_line(r, read, state);
  }
  std::vector<engine::AreaRead> reads;
};

// The phone seam: the phone pass logs "step phone_pass" and answers as scripted.
struct ScriptedPhone final : engine::PhoneReaders {
  explicit ScriptedPhone(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  bool handles = false;
  bool run_phone_pass(const engine::EngineSetup&, const config::Config&, const capture::CapturedFrame&,
                      const ocr::OcrEngines*) override {
    log->add("step phone_pass");
    return handles;
  }
};

// The screens seam: logs each new layout key ("layouts <game>/<language>").
struct ScriptedScreens final : engine::ScreensModule {
  explicit ScriptedScreens(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  std::string key;
  void stored_layout(std::string_view game, std::string_view language) override {
    std::string k = std::string(game) + "/" + std::string(language);
    if (k != key) log->add("layouts " + k);
    key = std::move(k);
  }
};

// An enabled area at x, y, w, h (frame fractions).
inline config::Area area(std::string id, double x, double y, double w, double h) {
  config::Area a;
  a.id = std::move(id);
  a.name = a.id;
  a.x = x;
  a.y = y;
  a.w = w;
  a.h = h;
  return a;
}

// One row of a pass table.
struct PassRow {
  std::chrono::milliseconds clock_step{0};                   // the clock moves this much before the pass
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame = std::pair{1920u, 1080u};  // none: no frame
  std::function<void(config::Config&)> edit;                 // settings changed before the pass
  std::map<std::string, std::chrono::milliseconds> takes;   // time the named steps take
  std::optional<std::string> throws_at;
  capture::FramePtr picture;                    // a frame with pixels (instead of the bare size)
  const ocr::OcrEngines* recogniser = nullptr;  // the pass's recogniser

  PassRow& after(std::chrono::milliseconds d) { return clock_step = d, *this; }
  PassRow& without_frame() { return frame.reset(), *this; }
  PassRow& sized(std::uint32_t w, std::uint32_t h) { return frame = std::pair{w, h}, *this; }
  PassRow& editing(std::function<void(config::Config&)> f) { return edit = std::move(f), *this; }
  PassRow& taking(const std::string& step, std::chrono::milliseconds d) { return takes[step] = d, *this; }
  PassRow& throwing_at(std::string step) { return throws_at = std::move(step), *this; }
  PassRow& showing(capture::FramePtr f) { return picture = std::move(f), *this; }
  PassRow& reading_with(const ocr::OcrEngines* r) { return recogniser = r, *this; }
};

class PassHarness {
 public:
  explicit PassHarness(engine::DebugSwitches debug = {}) : log(std::make_shared<PassLog>()) {
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("qv-pass-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir / "db");
    auto context = std::make_shared<engine::EngineContext>(clock.clock(), std::move(debug));
    auto scripted = std::make_shared<ScriptedSteps>(log, clock);
    steps = scripted.get();
    context->steps = scripted;
    auto scripted_phone = std::make_shared<ScriptedPhone>(log);
    phone = scripted_phone.get();
    context->seams.phone = scripted_phone;
    context->seams.screens = std::make_shared<ScriptedScreens>(log);
    engine::EngineSetup setup;
    setup.paths = {dir, dir / "db", dir / "settings.json"};
    config::Config cfg;
    cfg.timing_custom = true;
    cfg.interval_ms = 33;
    cfg.areas = {area("subtitles", 0.1, 0.75, 0.8, 0.2)};
    setup.settings = std::make_shared<engine::SharedSettings>(std::move(cfg));
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = std::make_shared<memory::MemoryContext>(dir / "db", "ar", clock.clock());
    setup.sink = std::make_shared<LogSink>(log);
    setup.context = context;
    auto [tx, trx] = engine::make_channel<engine::TranslateJob>();
    auto [cx, crx] = engine::make_channel<engine::CoverJob>();
    jobs.emplace(std::move(trx));
    covers.emplace(std::move(crx));
    engine.emplace(engine::Engine{{}, std::move(tx), std::move(cx), std::nullopt, std::move(setup),
                                  std::make_shared<engine::LatestJobs>(), 0});
  }
  ~PassHarness() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The first pass of a run finds the state built by the engine start.
  void start() { engine->pass = engine::load_text_sizes(dir, *engine->setup.context); }

  void edit(const std::function<void(config::Config&)>& f) {
    engine->setup.settings->update([&](config::Config& c) { f(c); });
  }

  // Runs one row; the sleep in whole milliseconds, or -1 when the pass threw.
  long long run(const PassRow& row) {
    clock.advance(row.clock_step);
    if (row.edit) edit(row.edit);
    steps->takes = row.takes;
    steps->throws_at = row.throws_at;
    engine::PassInput input = engine::NoFrame{};
    if (row.picture) {
      input = engine::FrameInput{row.picture, row.recogniser};
    } else if (row.frame) {
      auto f = std::make_shared<capture::CapturedFrame>();
      f->w = row.frame->first;
      f->h = row.frame->second;
      f->seq = ++frame_seq;
      input = engine::FrameInput{std::move(f), row.recogniser};
    }
    long long slept = -1;
    try {
      slept = std::chrono::duration_cast<std::chrono::milliseconds>(engine::run_pass(*engine, input)).count();
    } catch (const std::runtime_error& e) {
      log->add(std::string("failed ") + e.what());
    }
    drain();
    return slept;
  }

  // Worker messages into the log, the translation jobs first ("job <area> <n>", " recolour" for a memory pass), then
  // the cover messages ("cover reset <n>", "cover gone <area> <ms since the clock's start> <n>", "cover line <area>
  // <n>[ stacked] [<translation>] <stats>").
  void drain() {
    std::optional<engine::TranslateJob> job;
    while (jobs->try_recv(job) == engine::RecvStatus::Message) {
      log->add("job " + job->area + " " + std::to_string(job->number) + (job->recolour ? " recolour" : ""));
    }
    std::optional<engine::CoverJob> c;
    while (covers->try_recv(c) == engine::RecvStatus::Message) {
      if (auto* r = std::get_if<engine::CoverJob::Reset>(&c->kind)) {
        log->add("cover reset " + std::to_string(r->number));
      } else if (auto* g = std::get_if<engine::CoverJob::Gone>(&c->kind)) {
        log->add("cover gone " + g->area + " " + std::to_string(ms_since_start(g->at)) + " " +
                 std::to_string(g->number));
      } else if (auto* l = std::get_if<engine::CoverJob::Line>(&c->kind)) {
        std::string ar;
        for (const auto& seg : l->event.segments) ar += seg.text;
        log->add("cover line " + l->event.area + " " + std::to_string(l->number) + (l->boxed ? " stacked" : "") +
                 " [" + ar + "] " + l->event.stats);
      } else {
        log->add("cover other");
      }
    }
  }

  long long ms_since_start(engine::Instant t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - test_support::TestClock::kStart).count();
  }
  engine::Instant at_ms(long long ms) const { return test_support::TestClock::kStart + std::chrono::milliseconds(ms); }

  engine::PassState& state() { return *engine->pass; }

  test_support::TestClock clock;
  std::filesystem::path dir;
  std::shared_ptr<PassLog> log;
  ScriptedSteps* steps = nullptr;
  ScriptedPhone* phone = nullptr;
  std::optional<engine::Receiver<engine::TranslateJob>> jobs;
  std::optional<engine::Receiver<engine::CoverJob>> covers;
  std::optional<engine::Engine> engine;
  std::uint64_t frame_seq = 0;
};

// A shown screen layout with the given id and kept areas.
inline screens::ScreenLayout screen_layout(std::string id, std::vector<std::string> keep = {}) {
  screens::ScreenLayout l;
  l.id = std::move(id);
  l.keep_areas = std::move(keep);
  return l;
}

}  // namespace engine_test
