// save_preview and pick_video in the WebKit shell under a private X server: the page's own picture of a coloured
// block at known CSS pixels saved as the preview, and the GTK chooser of pick_video answered through the chooser seam.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/source_commands.h"
#include "capture/state.h"
#include "config/types.h"
#include "image_decode/decode.h"
#include "folders/folders.h"
#include "shell/dispatcher.h"
#include "web_assets/assets.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// A page with a red block at (100, 50), 200 x 100 CSS pixels, on white; it runs `script` once loaded.
std::string block_page() {
  // The block is placed absolutely with no body margin, so its CSS coordinates equal the numbers a
  // test passes as the area. The script tag comes last, so the block is already in the document
  // when the script runs.
  return "<!doctype html><html><body style=\"margin:0;background:#fff\">"
         "<div style=\"position:absolute;left:100px;top:50px;width:200px;height:100px;background:#f00\"></div>"
         "<script src=\"run.js\"></script></body></html>";
}

// Fixture joining a real WebKit shell to the source commands. A test calls start() with the page's
// script, then run(); the script invokes commands and ends with report_results, whose argument is
// left in `result` for the test to read once run() has returned.
class SourceCommandsWebKit : public x11_test::XTest {
 protected:
  void start(const std::string& script, shell::WebKitOptions options = {}) {
    setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
    sh = shell::make_webkit_shell(
        [script](std::string_view path) -> std::optional<shell::PageFile> {
          if (path == "/p.html") return shell::PageFile{block_page(), "text/html; charset=utf-8", ""};
          if (path == "/run.js") return shell::PageFile{script, "text/javascript", ""};
          return std::nullopt;
        },
        options);
    ASSERT_NE(sh, nullptr);
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    app::SourceCommandsEnv env;
    env.shell = sh;
    // Both callbacks are fixed, so the first preview lands at a path the test can predict: dir /
    // "run" / "preview_001.png".
    env.previews = std::make_shared<app::PreviewRun>([this] { return dir; }, [] { return std::string("run"); });
    app::TaskBindings tasks;
    app::bind_source_commands(tasks, state, std::move(env));
    std::vector<shell::Command> table = app::table_commands({}, std::move(tasks));
    // The test's own command, added before the dispatcher takes the table. It stores what the page
    // sends and ends the loop with 0, the code run() accepts as success.
    table.push_back({"report_results", shell::Kind::Sync, [this](shell::Call& c) {
                       auto v = c.arg<json::Value>("results");
                       if (!v) return;
                       c.reply_null();
                       result = *v;
                       sh->exit(0);
                     }});
    dispatcher = std::make_unique<shell::Dispatcher>(std::move(table), runtime);
    // Set before the window is created, because the page may invoke as soon as its script runs.
    sh->set_invoke_handler([this](shell::InvokeMessage& m) { return dispatcher->handle(m); });
    shell::WindowOptions main;
    main.label = "main";
    main.page = "p.html";
    main.title = "t";
    main.width = 640;
    main.height = 400;
    ASSERT_TRUE(sh->create_window(main));
  }

  // Runs the loop until the page reported (or 60 s passed).
  void run() {
    std::atomic<bool> done{false};
    std::thread timer([&] {
      // Waits in 10 ms steps, 6000 of them for 60 s, so that the join below returns soon after the
      // loop ends instead of sleeping out the limit.
      for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // A code other than 0 tells the time limit apart from a page that reported.
      if (!done) sh->exit(1);
    });
    const int code = sh->run();
    done = true;
    timer.join();
    ASSERT_EQ(code, 0) << "the page did not report";
  }

  fs::path dir = fs::path(::testing::TempDir()) / "webkit-previews";
  app::AppState state;
  std::shared_ptr<shell::Shell> sh;
  shell::Runtime runtime{2, 2};
  // Declared after `runtime`, which it is built with, so it is destroyed first.
  std::unique_ptr<shell::Dispatcher> dispatcher;
  json::Value result;
};

TEST_F(SourceCommandsWebKit, SavePreviewHoldsThePagesColour) {
  // A picture left by an earlier run must not pass for this one's.
  fs::remove_all(dir);
  // A refused command is reported too, so a failure shows its error at once instead of running
  // into the time limit.
  start(R"JS(
    const area = { x: 100, y: 50, w: 200, h: 100, page_w: window.innerWidth };
    invoke('save_preview', { area }).then(
      (p) => invoke('report_results', { results: { ok: true, path: p } }),
      (e) => invoke('report_results', { results: { ok: false, error: String(e) } }));
  )JS");
  run();
  ASSERT_EQ(result.find("ok")->as_bool(), true) << json::to_string(result);
  const fs::path path = *result.find("path")->as_string();
  EXPECT_EQ(path, dir / "run" / "preview_001.png");
  auto pic = image_decode::decode_file(path);
  ASSERT_TRUE(pic) << pic.error().text();
  // The cut is the block (give or take a pixel at the edges under scaling): its middle is red.
  const std::size_t mid = (std::size_t{pic->height / 2} * pic->width + pic->width / 2) * 4;
  // `mid` is the byte offset of the middle pixel's red, with green and blue after it: for a 200 x
  // 100 picture, (50 * 200 + 100) * 4 = 40400.
  EXPECT_GT(pic->rgba[mid], 240);
  EXPECT_LT(pic->rgba[mid + 1], 15);
  EXPECT_LT(pic->rgba[mid + 2], 15);
  // The block is 200 by 100, a ratio of 2. A picture of 201 x 100 (2.01) passes, while the whole
  // 640 x 400 window (1.6) would not.
  EXPECT_NEAR(static_cast<double>(pic->width) / pic->height, 2.0, 0.05);
}

TEST_F(SourceCommandsWebKit, PickVideoOpensTheChooserAndCancelIsNull) {
  std::vector<std::string> seen;
  shell::WebKitOptions options;
  options.on_chooser = [&seen](void* d) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    std::string line = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder" : "file";
    line += std::string(" ") + gtk_window_get_title(GTK_WINDOW(d));
    // Null when the chooser has no filter, as the folder chooser is expected to have none; its
    // line then ends with the title.
    if (GtkFileFilter* f = gtk_file_chooser_get_filter(chooser)) line += std::string(" ") + gtk_file_filter_get_name(f);
    seen.push_back(line);
    // Cancelled once it shows, as a user would.
    g_timeout_add(
        200, [](gpointer p) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        },
        d);
  };
  // The second chooser is asked for only after the first has answered, which fixes the order of
  // the lines in `seen`.
  start(R"JS(
    (async () => {
      const a = await invoke('pick_video', { folder: false, title: 'Pick a video' });
      const b = await invoke('pick_video', { folder: true, title: 'Pick a folder' });
      invoke('report_results', { results: [a, b] });
    })();
  )JS",
        options);
  run();
  EXPECT_EQ(json::to_string(result), "[null,null]");
  EXPECT_EQ(seen, (std::vector<std::string>{"file Pick a video Video", "folder Pick a folder"}));
}

}  // namespace
