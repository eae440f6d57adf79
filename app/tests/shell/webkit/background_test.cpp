// The main window's first frames: the window shows its theme's background until, and wherever, its page paints none,
// so a start never flashes white.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "app/app_state.h"
#include "json/value.h"
#include "shell/dispatcher.h"
#include "webkit_shell/webkit_shell.h"
#include "windows.h"
#include "xserver.h"

namespace {

// The "--bg" of the style sheet's rule that starts with `selector`.
std::string sheet_background(const std::string& css, const std::string& selector) {
  // Uses the first place where the selector occurs. A missing selector, or a rule without a
  // six-digit --bg, gives an empty string, which then fails the comparison with a real colour.
  const std::size_t at = css.find(selector);
  if (at == std::string::npos) return "";
  std::smatch m;
  // Cuts the text at the rule's first '}' so that a --bg from a later rule cannot be taken. The
  // piece needs a name because the match results point into it.
  const std::string rule = css.substr(at, css.find('}', at) - at);
  return std::regex_search(rule, m, std::regex(R"(--bg:\s*(#[0-9a-fA-F]{6}))")) ? m[1].str() : "";
}

TEST(MainWindowBackground, IsThePagesOwnThemeColour) {
  const auto css = app::page_file("/style.css");
  ASSERT_TRUE(css);
  config::Config settings;
  // A default Config is expected to give the dark theme's colour; only the light one has to be
  // set.
  EXPECT_EQ(app::main_window_background(settings), sheet_background(css->bytes, ":root[data-theme=\"dark\"]"));
  settings.theme = "light";
  EXPECT_EQ(app::main_window_background(settings), sheet_background(css->bytes, ":root[data-theme=\"light\"]"));
}

// The start script knows the page's right-to-left interface languages: those of i18n.js's list.
TEST(MainWindowStartScript, KnowsThePagesRightToLeftLanguages) {
  const auto i18n = app::page_file("/i18n.js");
  ASSERT_TRUE(i18n);
  // Matches entries written with exactly this key order and spacing; one written differently is
  // passed over without a failure.
  const std::regex entry(R"(\{code: '([A-Za-z-]+)', name: '[^']*', rtl: (true|false)\})");
  int langs = 0;
  // Both directions are checked: a language marked rtl: false must not be reported as
  // right-to-left either.
  for (std::sregex_iterator it(i18n->bytes.begin(), i18n->bytes.end(), entry), end; it != end; ++it, ++langs)
    EXPECT_EQ(app::ui_lang_right_to_left((*it)[1].str()), (*it)[2].str() == "true") << (*it)[1].str();
  // Without this, a change in the list's layout that left the pattern with no matches would let
  // the loop pass without checking anything.
  EXPECT_GT(langs, 30);
  config::Config settings;
  settings.ui_lang = "fa";
  settings.theme = "light";
  const std::string script = app::main_window_start_script(settings);
  EXPECT_NE(script.find(R"("dir":"rtl")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("background":"#f7f3fa")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("hide":true)"), std::string::npos) << script;
}

// The window's title names the program as its page does: in Persian by the page's own brand, with Persian digits.
TEST(MainWindowTitle, NamesTheProgramInTheInterfaceLanguage) {
  const auto page = app::page_file("/index.html");
  ASSERT_TRUE(page);
  std::smatch brand;
  // The match results keep iterators into this string, so it has to live as long as `brand` is
  // used.
  const std::string html = page->bytes;
  ASSERT_TRUE(std::regex_search(html, brand, std::regex(R"(<span class="brand">([^<]+)</span>)")));
  config::Config settings;
  settings.ui_lang = "fa";
  const std::string fa = app::main_window_title(settings);
  // rfind with position 0 only tries the very start, so this is a prefix test: the brand followed
  // by a blank.
  EXPECT_EQ(fa.rfind(brand[1].str() + " ", 0), 0u) << fa;
  EXPECT_EQ(fa.find_first_of("0123456789"), std::string::npos) << fa;
  settings.ui_lang = "de";
  EXPECT_EQ(app::main_window_title(settings), std::string("Tesmir ") + app::kVersion);
}

class WindowBackground : public x11_test::XTest {};

TEST_F(WindowBackground, ShowsWhereThePagePaintsNone) {
  // Set before the shell is made, so that its windows open on the test's X server.
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  // A page without a background of its own, which says when it has loaded.
  auto pages = [](std::string_view path) -> std::optional<shell::PageFile> {
    // The window option says "t.html", but the path asked for here has a leading slash.
    if (path != "/t.html") return std::nullopt;
    return shell::PageFile{"<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                           "<script>invoke('report_results', {results: 'loaded'});</script></body></html>",
                           "text/html; charset=utf-8", ""};
  };
  auto sh = shell::make_webkit_shell(pages, {});
  ASSERT_NE(sh, nullptr);
  std::atomic<bool> loaded{false}, stopped{false};
  shell::Runtime runtime(1, 1);
  std::vector<shell::Command> table;
  table.push_back({"report_results", shell::Kind::Sync, [&](shell::Call& c) {
                     c.reply_null();
                     loaded = true;
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return d.handle(m); });
  ASSERT_TRUE(sh->create_window(
      {.label = "main", .page = "t.html", .title = "t", .width = 200, .height = 150, .background = "#0f0b17"}));
  // For #0f0b17 the bytes in this order are 0x17, 0x0b, 0x0f. The driver thread writes the vector
  // and the test reads it only after the join, so it has no lock.
  std::vector<std::uint8_t> shown;  // the window's pixel at (8, 8): B, G, R, unused
  // run() holds the test's thread until exit(), so the waiting and the pixel reading need a thread
  // of their own.
  std::thread driver([&] {
    x11_test::wait_until([&] { return loaded.load(); }, std::chrono::seconds(60));
    xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
    if (const auto id = sh->native_window("main"))
      x11_test::wait_until(
          [&] {
            // Read again and again for up to 20 s, since the page's report does not prove that the
            // window has been painted yet.
            shown = x11_test::pixels(c, static_cast<xcb_drawable_t>(*id), 8, 8, 1, 1);
            return shown.size() >= 3 && shown[0] == 0x17 && shown[1] == 0x0b && shown[2] == 0x0f;
          },
          std::chrono::seconds(20));
    xcb_disconnect(c);
    stopped = true;
    // Ends the loop with 0 whether or not the colour was seen; the checks after the joins decide
    // the result.
    sh->exit(0);
  });
  // Ends a stuck run with code 1 after 12000 rounds of 10 ms, about 120 s, which is longer than
  // the driver's own waits of 60 s and 20 s together.
  std::thread timer([&] {
    for (int i = 0; i < 12000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stopped) sh->exit(1);
  });
  EXPECT_EQ(sh->run(), 0);
  stopped = true;
  driver.join();
  timer.join();
  EXPECT_TRUE(loaded);
  // Has to stop the test on failure, because the next line takes three elements without looking at
  // the size.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 3), (std::vector<int>{0x17, 0x0b, 0x0f}));
}

}  // namespace
