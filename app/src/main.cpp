// Process entry of the main program.
//
// Start-up order: the start guard, the move of data left by earlier product names and the permanent panic hook
// come first; then at most one developer tool chosen by a command-line flag; only when no tool decides, the
// settings, the shared state and the application shell.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/app_state.h"
#include "app/tsmap.h"
#include "tesmir_map/tesmir_map.h"
#include "config/load.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "folders/settings.h"
#include "pagescript/engine.h"
#include "start/guard.h"
#include "start/panic.h"
#include "app/task_panic.h"
#include "tools/dispatch.h"
#include "webkit_shell/webkit_shell.h"

#if defined(QV_SANITIZE_ADDRESS)
// In sanitizer builds: allocations that ONNX Runtime keeps for the life of the process are no leaks, nor are libpulse's
// own (SDL's PulseAudio hot-plug thread drops the operations of its callbacks, and the library's request timers are
// reported now and then at exit, as in the test programs), nor libdbus's (the sound server's session-bus connection
// keeps a message buffer that is sometimes still queued at exit).
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\nleak:libpulse.so.0\nleak:libdbus-1.so.3\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// The main window as the settings have it: the theme's background and the start script (in test builds with the test's
// page script after it).
shell::WindowOptions main_window_options(const app::ShellContext& ctx, const capture::SharedSettings& settings) {
  shell::WindowOptions main_window = ctx.main_window;
  main_window.background = settings.with([](const config::Config& c) { return app::main_window_background(c); });
  main_window.title = settings.with([](const config::Config& c) { return app::main_window_title(c); });
  main_window.init_script =
      settings.with([](const config::Config& c) { return app::main_window_start_script(c); });
#if QV_TEST_PAGE_SCRIPT
  // Test and benchmark builds: the script in the file QUORVEL_TEST_PAGE_SCRIPT names runs in the main window's page
  // before the page's own scripts, as a user's hands on the page (the first-use test picks its source with it); what
  // it writes to the page's console goes to standard error.
  if (const char* file = std::getenv("QUORVEL_TEST_PAGE_SCRIPT"); file != nullptr && *file != '\0') {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    main_window.init_script += text.str();
    main_window.write_console_messages = true;
  }
#endif
  return main_window;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Fixed allocator thresholds: blocks under 32 MiB (a captured frame, its copies, the recognisers' work buffers) come
  // from the heap, which is not trimmed. With glibc's moving thresholds those blocks went back to the system after each
  // frame and every new one was faulted in and zeroed again, at 30 frames a second.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Two heaps (arenas) for all threads. An untrimmed arena keeps the most it ever held, and glibc gives threads up to
  // eight arenas a core: the threads that come with each new capture of a restarted game and with each page visit
  // took fresh arenas and filled them with frames and recognition buffers, and the program grew by some 20 MB a time.
  mallopt(M_ARENA_MAX, 2);
#endif
  const std::vector<std::string> args(argv, argv + argc);

  // "--help" prints the usage and ends: nothing is started, recorded or sent.
  if (app::help_requested(args)) {
    std::fputs(app::program_usage().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // So do "--version" and a window's line with an argument the program does not know (no window, exit 2).
  if (app::version_requested(args)) {
    std::printf("quorvel (Tesmir) %s\n", app::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (const auto unknown = app::unknown_argument(args)) {
    std::fprintf(stderr, "%s\n", unknown->c_str());
    return 2;
  }

  // The start guard: a report run or a missing web runtime ends here.
  const std::filesystem::path data_dir = app::config_path().parent_path();
  if (const auto code = app::start_guard(data_dir, args)) return *code;

  // Data left by the program's earlier names moves to the current folders.
  app::migrate_old_folders(app::migration_folders(), [](const std::string& line) { std::fputs(line.c_str(), stderr); });

  // Every panic from now on leaves its block in panics.log, then goes to the start-phase hook.
  app::set_panic_hook(app::make_panic_hook(data_dir / "panics.log", app::take_panic_hook()));

  // The page scripts' engine, for the developer tools and the program alike; it ends with main.
  pagescript::ScriptEngine script_engine;

  if (const auto code = app::run_developer_tool(args)) return *code;

  // Settings and the shared members.
  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(app::load_forced_settings(app::config_path()));
  state.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
  // The translation memory of the target language, one for the engine and the commands.
  state.memory = std::make_shared<memory::MemoryContext>(
      app::app_paths().translation_db, state.config->with([](const config::Config& c) { return c.target_lang; }));
  state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  {
    // The manifest's fall-back base follows the translation services' choice of the maker's host.
    updater::Settings update_settings = updater::default_settings();
    update_settings.service_base = [translation = state.translation] { return std::string(translation->service_base()); };
    state.updater = std::make_shared<updater::Updater>(std::move(update_settings));
  }

  // The shell: pages from the built-in table, the dispatcher, the hooks.
  // A start in safe mode draws without the graphics card, with web data of its own.
  shell::WebKitOptions web;
  if (app::start_safe()) web = {true, data_dir / "EBWebView-safe"};
  // The sign-in windows' cookies and storage, apart from the program's pages.
  web.outside_data_dir = data_dir / "EBWebView-outside";
  std::shared_ptr<shell::Shell> sh = shell::make_webkit_shell(&app::page_file, web);
  if (!sh) {
    // No display to open the window on: the machine's state, not the program's failure. One line and exit 1; no
    // panic record, no report run, and the start record as it was before this start.
    std::fputs("no display: the window cannot be opened\n", stderr);
    app::undo_start_record();
    return 1;
  }
  // The map scheme, answered by the map viewer's server (made once; it outlives the loop, the process ends in it).
  tesmir_map::Options map_options;
  map_options.service_base = [t = state.translation] { return std::string(t->service_base()); };
  map_options.version = app::kVersion;
  map_options.ca_file = state.translation->origins().ca_file;
  auto maps = std::make_shared<tesmir_map::MapServer>(std::move(map_options));
  app::TsmapHandler tsmap(
      [maps](const std::filesystem::path& dir, const std::string& key, const std::string& path) {
        tesmir_map::Answer a = tesmir_map::serve_scheme(*maps, dir, key, path);
        return app::MapAnswer{a.status, std::move(a.type), std::move(a.body)};
      },
      state.config, app::config_path().parent_path());
  sh->register_scheme("tsmap", [&](shell::SchemeRequest r, shell::SchemeReply reply) {
    tsmap.handle(std::move(r), std::move(reply));
  });

  const unsigned cores = std::thread::hardware_concurrency();
  shell::Runtime runtime(cores > 1 ? cores : 2, 8);
  runtime.set_panic_recorder(&app::record_task_panic);
  shell::Dispatcher dispatcher(app::commands(state, &app::mark_start_shown, sh), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return dispatcher.handle(m); });
  sh->set_close_handler([&](const std::string& label) { app::on_close_requested(*sh, label, &app::mark_start_closed); });

  const app::ShellContext ctx = app::make_context_on_big_stack();
  const shell::WindowOptions main_window = main_window_options(ctx, *state.config);
  if (auto st = sh->create_window(main_window); !st) {
    std::fprintf(stderr, "main window: %s\n", st.error().text().c_str());
    return app::expect_run(1, true);
  }
  app::spawn_start_watchdog();
  const auto sink = app::setup(sh, state, args);
  const int code = sh->run();
  std::fflush(stdout);
  // The process ends here: background threads end with it, none is joined.
  std::_Exit(app::expect_run(code, false));
}
