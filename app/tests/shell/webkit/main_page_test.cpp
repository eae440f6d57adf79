// The main window's page in the real WebKit shell under a private X server: the embedded index.html opens with the
// program's commands, takes its settings and saves a switch ("Saved ✓", and config.json then has the change); the
// one-weight font family draws 500 when regular is asked; a new interface language saves and reloads the page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "capture/frame_saver.h"
#include "config/load.h"
#include "json/reader.h"
#include "json/writer.h"
#include "folders/paths.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// Waits for the page's start, flips the Overlays switch and waits for the save; then picks another interface
// language, which saves at once and reloads the page (window.name carries the first page's findings over); the
// reloaded page reports.
constexpr const char* kDriver = R"JS(
  (() => {
    const started = Date.now();
    const reloaded = window.name.startsWith('reloaded:');
    const tick = setInterval(() => {
      const saved = document.getElementById('saved');
      const sw = document.getElementById('overlays-on');
      if (!document.body || !document.body.dataset.mode || !saved || !sw || typeof invoke !== 'function') return;
      if (reloaded) {
        clearInterval(tick);
        const first = JSON.parse(window.name.slice(9));
        invoke('report_results', {results: {...first, reloaded_lang: document.documentElement.lang,
          reloaded_overlays: sw.checked}});
        return;
      }
      if (!window.__flipped) {
        window.__flipped = true;
        window.__before = sw.checked;
        sw.click();
        return;
      }
      if (saved.textContent !== 'Saved ✓' && Date.now() - started < 40000) return;
      clearInterval(tick);
      // The one-weight family draws 500 when regular is asked. (Asked bold, this browser draws the bold instance: it
      // ignores the faces' font-variation-settings, which Chromium honours; the page tests check 500 there.)
      const draw = (font) => {
        const c = document.createElement('canvas');
        c.width = 300;
        c.height = 70;
        const g = c.getContext('2d');
        g.font = font;
        g.fillText('سلام', 10, 50);
        return Array.from(g.getImageData(0, 0, 300, 70).data).join();
      };
      const fonts = ['500 40px "Noto Sans Arabic"', '40px "Noto Sans Arabic Medium"', '40px "Tajawal"'];
      Promise.all(fonts.map((f) => document.fonts.load(f, 'سلام'))).then(() => {
        window.name = 'reloaded:' + JSON.stringify({
          mode: document.body.dataset.mode, saved: saved.textContent, before: window.__before, after: sw.checked,
          lang: document.documentElement.lang, title: document.title,
          medium: [draw('40px "Noto Sans Arabic Medium"') === draw('500 40px "Noto Sans Arabic"'),
            draw('40px "Noto Sans Arabic Medium"') === draw('40px "Tajawal"')],
        });
        const pick = document.getElementById('ui-lang');
        pick.value = 'de';
        pick.dispatchEvent(new Event('change'));
      });
    }, 50);
  })();
)JS";

class MainPageTest : public x11_test::XTest {
 protected:
  void TearDown() override {
    if (old_appdata_) setenv("APPDATA", old_appdata_->c_str(), 1);
    else unsetenv("APPDATA");
  }
  std::optional<std::string> old_appdata_ = std::getenv("APPDATA") ? std::optional<std::string>(std::getenv("APPDATA"))
                                                                     : std::nullopt;
};

TEST_F(MainPageTest, OpensTheEmbeddedPageSavesASwitchAndReloadsOnANewLanguage) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  const fs::path appdata = fs::temp_directory_path() / ("qv-main-page-" + std::to_string(::getpid()));
  fs::remove_all(appdata);
  fs::create_directories(appdata / "com.tesmir.pc");
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << R"({"ui_lang": "en", "overlays_enabled": true})";
  setenv("APPDATA", appdata.c_str(), 1);

  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(config::load(app::config_path()));
  state.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
  state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());

  // The page's local storage in the case's own folder too: the page starts in the mode no earlier run stored.
  shell::WebKitOptions web;
  web.web_data_dir = appdata / "web";
  std::unique_ptr<shell::Shell> sh = shell::make_webkit_shell(&app::page_file, web);
  ASSERT_NE(sh, nullptr);
  std::mutex m;
  std::optional<json::Value> report;
  std::atomic<bool> stopped{false};
  std::vector<shell::Command> table = app::commands(state, nullptr);
  table.push_back({"report_results", shell::Kind::Sync, [&](shell::Call& c) {
                     auto v = c.arg<json::Value>("results");
                     if (!v) return;
                     c.reply_null();
                     std::lock_guard lock(m);
                     report = *v;
                     stopped = true;
                     sh->exit(0);
                   }});
  shell::Runtime runtime(2, 2);
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });

  shell::WindowOptions main_window = app::make_context_on_big_stack().main_window;
  main_window.init_script = kDriver;
  ASSERT_TRUE(sh->create_window(main_window));
  std::thread timer([&] {
    for (int i = 0; i < 6000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stopped) sh->exit(1);
  });
  const int code = sh->run();
  stopped = true;
  timer.join();
  ASSERT_EQ(code, 0) << "the page never reported";

  std::lock_guard lock(m);
  ASSERT_TRUE(report.has_value());
  const json::Value& r = *report;
  EXPECT_EQ(r["mode"].str(), "setup");
  EXPECT_EQ(r["saved"].str(), "Saved ✓");
  EXPECT_EQ(r["before"].as_bool(), true) << "the switch follows the settings";
  EXPECT_EQ(r["after"].as_bool(), false);
  EXPECT_EQ(r["lang"].str(), "en");
  EXPECT_TRUE(r["title"].str().starts_with("Tesmir ")) << r["title"].str();
  EXPECT_EQ(json::to_string(r["medium"]), "[true,false]") << "regular draws 500, unlike the 400 of Tajawal";
  // The language change saved and reloaded; the interface language stays the program's own (save_config keeps it).
  EXPECT_EQ(r["reloaded_lang"].str(), "en");
  EXPECT_EQ(r["reloaded_overlays"].as_bool(), false);
  EXPECT_EQ(state.config->get().ui_lang, "en");
  EXPECT_FALSE(state.config->get().overlays_enabled);
  EXPECT_FALSE(config::load(app::config_path()).overlays_enabled) << "config.json has the change";
  fs::remove_all(appdata);
}

}  // namespace
