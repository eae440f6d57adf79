// The reader thread with the real engine, under the WebKit shell on a private X server: a rendered subtitle frame
// stored in the capture state is read by a pass (the subtitles area's reading keeps the drawn line). The main window's
// page listens for the area's line events and checks the first one that comes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "capture/event_sink.h"
#include "capture/state.h"
#include "config/defaults.h"
#include "engine/translator_seam.h"
#include "json/writer.h"
#include "reader/reader.h"
#include "shell/dispatcher.h"
#include "subtitle_frames/subtitle_frames.h"
#include "web_assets/assets.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"t.js\"></script></head><body></body></html>";

// The main window's page reports the first "translation" or "cover" event of the subtitles area.
constexpr const char* kScript = R"JS(
  let sent = false;
  const report = (name) => (p) => {
    if (sent || !p || p.area !== 'subtitles') return;
    sent = true;
    invoke('report_event', {name, event: p});
  };
  listen('translation', report('translation'));
  listen('cover', report('cover'));
  invoke('page_is_ready', {});
)JS";

// The program's sink, noting the names of what went out (for the failure message).
class NotingSink final : public capture::EventSink {
 public:
  explicit NotingSink(std::shared_ptr<capture::ShellPort> sh) : real_(std::move(sh)) {}
  void emit(std::string name, json::Value payload) override {
    {
      std::lock_guard l(m_);
      if (names_.size() < 40) names_ += name + (payload.is_object() && payload["area"].is_string() ? "(" + *payload["area"].as_string() + ") " : " ");
    }
    real_.emit(std::move(name), std::move(payload));
  }
  std::string names() {
    std::lock_guard l(m_);
    return names_;
  }

 private:
  capture::AppEventSink real_;
  std::mutex m_;
  std::string names_;
};

// A translator that answers every line at once without leaving the machine.
class LocalTranslator final : public engine::LineTranslator {
 public:
  base::Result<std::vector<memory::Segment>> translate_text(const config::Config&, std::string_view,
                                                            const std::vector<memory::Segment>&,
                                                            const std::vector<std::string>&,
                                                            const engine::StatusCallback&) override {
    return std::vector<memory::Segment>{{"ترجمه", std::nullopt}};
  }
  std::vector<memory::Segment> translate_segments(const config::Config&, std::vector<memory::Segment> segments,
                                                  const std::vector<memory::Segment>&,
                                                  const engine::StatusCallback&) override {
    return segments;
  }
  std::uint64_t lines() const override { return 0; }
  double cost() const override { return 0; }
};

using ReaderEndToEnd = x11_test::XTest;

TEST_F(ReaderEndToEnd, ASubtitleFrameInTheCaptureIsReadByAPass) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  std::shared_ptr<shell::Shell> sh = shell::make_webkit_shell([](std::string_view path) -> std::optional<shell::PageFile> {
    if (path == "/t.html") return shell::PageFile{kPage, "text/html; charset=utf-8", web_assets::csp({})};
    if (path == "/t.js") return shell::PageFile{kScript, "text/javascript", ""};
    return std::nullopt;
  });
  ASSERT_NE(sh, nullptr);

  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(config::default_config());
  state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  auto sink = std::make_shared<NotingSink>(sh);
  std::atomic<int> passes{0};
  std::string drawn;
  std::thread watcher;
  const auto kept_text = [&]() -> std::string {
    const auto readings = state.capture->shared->area_readings.get();
    const auto it = readings.find("subtitles");
    if (it == readings.end() || !it->second["kept"].is_string()) return {};
    return *it->second["kept"].as_string();
  };

  std::atomic<bool> stop{false};
  std::thread reader;
  std::mutex m;
  std::optional<std::pair<std::string, json::Value>> got;

  std::vector<shell::Command> table;
  table.push_back({"page_is_ready", shell::Kind::Sync, [&](shell::Call& c) {
                     c.reply_null();
                     // The page listens: a subtitle picture goes into the capture, the reader starts.
                     const auto frame = subtitle_frames::render({.seed = 3});
                     auto pixels = frame.rgba;
                     capture::store_frame(*state.capture, frame.width, frame.height, std::move(pixels));
                     engine::EngineSetup setup = app::engine_setup(state, sink);
                     setup.translators = [] {  // nothing leaves the machine
                       return base::Result<std::unique_ptr<engine::LineTranslator>>(
                           std::make_unique<LocalTranslator>());
                     };
                     app::ReaderPorts ports = app::program_reader_ports(sink, &app::start_engine_passes);
                     ports.start_engine = [&](const engine::EngineSetup& s) -> app::PassFn {
                       auto real = app::start_engine_passes(s);
                       return [&, real](const engine::PassInput& in) { ++passes; return real(in); };
                     };
                     ports.start_model_readiness = {};  // no model download in a test
                     ports.clock.keep_going = [&] { return !stop.load(); };
                     drawn = frame.text;
                     reader = std::thread([&, setup, ports] {
                       app::run_reader(sink, setup, *state.capture, *state.reader, ports);
                     });
                     // Done when the subtitles area's reading keeps the drawn line.
                     watcher = std::thread([&] {
                       while (!stop.load()) {
                         if (kept_text() == drawn) {
                           sh->exit(0);
                           return;
                         }
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                       }
                     });
                   }});
  table.push_back({"report_event", shell::Kind::Sync, [&](shell::Call& c) {
                     auto name = c.arg<std::string>("name");
                     auto event = c.arg<json::Value>("event");
                     if (!name || !event) return;
                     c.reply_null();
                     std::lock_guard l(m);
                     got.emplace(*name, *event);
                     sh->exit(0);
                   }});
  shell::Runtime runtime(1, 1);
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "Tesmir"}));

  std::atomic<bool> done{false};
  std::thread timer([&] {
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) sh->exit(1);
  });
  const int code = sh->run();
  done = true;
  timer.join();
  stop = true;
  if (reader.joinable()) reader.join();
  if (watcher.joinable()) watcher.join();

  EXPECT_EQ(code, 0) << "the subtitles area did not read the drawn line within 60 s; passes: " << passes.load()
                     << "; events sent: " << sink->names();
  EXPECT_GT(passes.load(), 0);
  EXPECT_EQ(kept_text(), drawn);
  // The first line event of the area reaches the page once the engine commits lines; until then none may come.
  std::lock_guard l(m);
  if (got) EXPECT_EQ(*got->second["area"].as_string(), "subtitles") << json::to_string(got->second);
}

}  // namespace
