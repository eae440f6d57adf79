/*
 * Builds the main window's context and wires the program together. commands gathers the page
 * commands into one table over the shared AppState; setup registers the hotkey, prepares the Xbox
 * and PS5 states, links the translation services and starts the background threads, in an order
 * that later steps depend on. Threads started through spawn_detached are never joined, so they
 * reach shared state through captured shared pointers or statics. Small helpers derive the
 * window's title, colours and start script from the settings, strip the settings copies given to
 * windows, serve page files and end the program.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "account/requests.h"
#include "account/site.h"
#include "app/account_commands.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "app/folder_commands.h"
#include "app/lan_wiring.h"
#include "app/pack_commands.h"
#include "app/page_host.h"
#include "app/player_commands.h"
#include "app/ps5_commands.h"
#include "app/service_commands.h"
#include "app/snapshot_commands.h"
#include "app/source_commands.h"
#include "app/state_commands.h"
#include "app/support_commands.h"
#include "app/tesmir_ps5_commands.h"
#include "app/tv_commands.h"
#include "app/update_commands.h"
#include "app/window_commands.h"
#include "app/xbox_commands.h"
#include "app_records/data_folder.h"
#include "audio/system.h"
#include "capture/event_sink.h"
#include "capture/folders.h"
#include "capture/preview.h"
#include "capture/vcam.h"
#include "capture_x11/wiring.h"
#include "card_sound/watcher.h"
#include "config/access.h"
#include "config/defaults.h"
#include "config/folders.h"
#include "config/load.h"
#include "config/records.h"
#include "content_sync/packs.h"
#include "content_sync/seen.h"
#include "device/capture.h"
#include "folders/paths.h"
#include "json/codec.h"
#include "json/value.h"
#include "json/writer.h"
#include "obs/sources.h"
#include "obs_page/server.h"
#include "overlay/manager.h"
#include "ps5/ps5_native/worker.h"
#include "start/panic.h"
#include "tesmir_ps5/client_install.h"
#include "v4l2/devices.h"
#include "video_source/player.h"
#include "web_assets/assets.h"
#include "xbox/play/xbox_play.h"
#include "xbox/webrtc/gst_peer.h"
#include "xbox/xbox_native/source.h"

namespace app {

ShellContext make_context() {
  ShellContext c;
  // setup, on_close_requested and config_for_window compare against this label, so a change here
  // must be made in them too.
  c.main_window.label = "main";
  c.main_window.page = "index.html";
  c.main_window.title = kProductTitle;
  c.main_window.width = 1000;
  c.main_window.height = 640;
  return c;
}

// A theme other than "light" gets the dark colour, as in the start script, so the two agree on an
// unknown value.
std::string main_window_background(const config::Config& settings) {
  // The main window's page colours (the --bg of ui/style.css), shown from the window's first frame on.
  return settings.theme == "light" ? "#f7f3fa" : "#0f0b17";
}

std::string main_window_title(const config::Config& settings) {
  if (settings.ui_lang != "fa") return std::string(kProductTitle) + " " + kVersion;
  // A table of strings, since each Persian digit takes two bytes in UTF-8. A version "1.20" would
  // give "۱.۲۰": the dot is copied as it is.
  static constexpr const char* kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string title = "تسمیر ";
  for (const char ch : std::string_view(kVersion)) {
    if (ch >= '0' && ch <= '9') title += kDigits[ch - '0'];
    else title += ch;
  }
  return title;
}

bool ui_lang_right_to_left(std::string_view code) { return code == "ar" || code == "fa" || code == "ur"; }

std::string main_window_start_script(const config::Config& settings) {
  // An empty language is read as English, which also keeps "hide" false; every other language
  // marks the root element with data-starting.
  const std::string lang = settings.ui_lang.empty() ? std::string("en") : settings.ui_lang;
  const bool light = settings.theme == "light";
  // The values reach the script as one JSON argument, so quotes or backslashes in a setting are
  // escaped and cannot break the script's syntax.
  json::Object look;
  look.emplace("lang", json::Value(lang));
  look.emplace("dir", json::Value(std::string(ui_lang_right_to_left(lang) ? "rtl" : "ltr")));
  look.emplace("theme", json::Value(std::string(light ? "light" : "dark")));
  look.emplace("background", json::Value(main_window_background(settings)));
  look.emplace("hide", json::Value(lang != "en"));
  // WebKit runs a document-start script once the page's root element is there, before its first frame.
  return "((look) => {\n"
         "  const d = document.documentElement;\n"
         "  if (!d) return;\n"
         "  d.lang = look.lang;\n"
         "  d.dir = look.dir;\n"
         "  d.dataset.theme = look.theme;\n"
         "  d.style.background = look.background;\n"
         "  if (look.hide) d.dataset.starting = '';\n"
         "})(" + json::to_string(json::Value(std::move(look))) + ");\n";
}

void end_program(shell::Shell& sh, std::string_view cause) {
  std::fprintf(stderr, "[exit] %.*s\n", static_cast<int>(cause.size()), cause.data());
  std::fflush(stderr);
  sh.exit(0);
}

namespace {
struct BigStackJob {
  const std::function<ShellContext()>* builder;
  std::optional<ShellContext> out;
};

void* run_builder(void* p) {
  auto* job = static_cast<BigStackJob*>(p);
  // An exception that left a thread's start function would end in std::terminate. It is caught
  // here and the process ends with 101; _Exit runs no destructors or exit handlers, so the line is
  // flushed first.
  try {
    job->out = (*job->builder)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "creating the generated shell context panicked: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  } catch (...) {
    std::fputs("creating the generated shell context panicked\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}
}  // namespace

ShellContext make_context_on_big_stack(const std::function<ShellContext()>& builder) {
  BigStackJob job{&builder, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t t;
  const int rc = pthread_create(&t, &attr, &run_builder, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  pthread_join(t, nullptr);
  // A failed build has already ended the process in run_builder, so a value is there once the join
  // returns.
  return std::move(*job.out);
}

int expect_run(int code, bool failed) {
  // A panic on the main thread: its hooks run (panics.log, the start error and the report run), then the process
  // ends with 101.
  if (failed) app::panic("error while running Quorvel");
  return code;
}

// Clearing works on the copy, so the live settings stay as they are. The main window starts from a
// plain clone; every other label, the sign-in window's "tesmir-login" too, starts from the
// redacted copy.
config::Config config_for_window(const config::Config& live, const std::string& label) {
  config::Config copy = label == "main" ? config::clone_settings(live) : config::redacted_copy(live);
  // The account token never reaches a page; save_config keeps the live value.
  copy.libre_key.clear();
  return copy;
}

std::vector<shell::Command> commands(const AppState& state, std::function<void()> on_main_shown,
                                     std::shared_ptr<capture::ShellPort> events) {
  Bindings b;
  // The events go on to the account, source and update commands below: copied, not moved.
  bind_state_commands(b, state, std::move(on_main_shown), events);
  add_folder_commands(b, state);
  bind_player_commands(b, state);
  b["back_to_game"] = [hotkey = state.hotkey, desktop = x11_desktop()](shell::Call& c, Args&) {
    back_to_game(*hotkey, *desktop);
    c.reply(json::Value());
  };
  TaskBindings tasks;
  bind_snapshot_commands(b, tasks, state);
  SourceCommandsEnv sources;
  bind_window_lists(b, std::make_shared<const SourcePorts>(sources.ports));
  // Null when the events port is not a full shell, as the cast then finds no match. The binders
  // below take this pointer, so it must be set before them, and sources is moved away only in the
  // last binding.
  sources.shell = std::dynamic_pointer_cast<shell::Shell>(events);
  bind_window_commands(b, state, sources.shell, system_window_ports(state));
  bind_ps5_commands(b, tasks, state, {}, sources.shell);
  bind_tesmir_ps5_commands(b, tasks, state, program_tesmir_ps5_ports(state, events));
  bind_tv_commands(b, tasks, state);
  bind_xbox_commands(b, tasks, state, sources.shell);
  bind_account_commands(b, tasks, state, sources.shell);
  bind_support_commands(tasks, state, program_support_ports(state));
  bind_service_commands(b, tasks, state, sources.shell);
  // The fallback is a relative path: with no known data directory, the files are looked for under
  // the current working directory. Later places repeat the same fallback, so they agree on one
  // folder.
  bind_pack_commands(b, state, config::data_dir().value_or(std::filesystem::path("com.tesmir.pc")));
  UpdatePorts updates;
  updates.data_folder = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
  // Without an events port no sink is made, and the update commands below are not bound at all.
  updates.events = events ? std::make_shared<capture::AppEventSink>(events) : nullptr;
  updates.restart = [sh = sources.shell](const std::filesystem::path& program, const std::function<void()>& started) {
    // The lambda passed on tells the caller first and then posts the end to the shell, so the
    // program exits from a posted task and not from within this callback. Without a shell nothing
    // is posted.
    return restart_program(program, process_arguments(), [sh, &started] {
      if (started) started();
      if (sh) sh->post([sh] { end_program(*sh, "restarting into the installed update"); });
    });
  };
  if (updates.events) bind_update_commands(b, tasks, state, std::move(updates));
  bind_source_commands(tasks, state, std::move(sources));
  return table_commands(std::move(b), std::move(tasks));
}

namespace {
// Starts a detached thread; a thread that cannot be started stops the program.
template <class F>
void spawn_detached(F&& f) {
  try {
    // std::thread throws system_error when the system gives no thread. Since nothing joins a
    // detached thread, whatever its body uses must be owned by the body or live as long as the
    // process.
    std::thread(std::forward<F>(f)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}
}  // namespace

void bind_translation_services(const AppState& state) {
  // The engine and the snapshots get plain pointers into the translation object and do not keep it
  // alive, so it must outlive their use of it.
  state.engine->phrasebook = &state.translation->phrasebook();
  // The maker's snapshot service is one of the translation services.
  state.snapshots->services = state.translation.get();
  // It needs the maker's account (its token) and its host: a build with placeholders for either has none.
  state.snapshots->maker_service = tesmir::site_usable(tesmir::build_site()).ok() &&
                                   !content_sync::placeholder_service(state.translation->service_base());
  // The dubbing's service base follows the translation services' choice at each request.
  state.dub->service_base = [translation = state.translation] { return std::string(translation->service_base()); };
  state.dub->client = state.translation->client_options();
  state.dub->data_dir = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
  // The watch of the maker's two service hosts: probes both at once, then every ten minutes.
  state.translation->start_service_watch();
}

namespace {
// The Xbox source thread over the WebRTC stack, with the debug lines when QUORVEL_DEBUG is set.
std::function<void(std::shared_ptr<std::atomic<bool>>, const capture::StatePtr&)> xbox_source_port(
    std::shared_ptr<xbox_native::XboxState> xbox) {
  auto session = xbox::play::webrtc_session(std::make_shared<webrtc::GstPeerFactory>());
  return [xbox = std::move(xbox), session](std::shared_ptr<std::atomic<bool>> stop, const capture::StatePtr& st) {
    // Only the variable's presence counts: QUORVEL_DEBUG set to "0" or to nothing turns the lines
    // on too.
    xbox_native::run_source(st, stop, xbox, {.session = session, .debug = std::getenv("QUORVEL_DEBUG") != nullptr});
  };
}
}  // namespace

std::shared_ptr<capture::EventSink> setup(const std::shared_ptr<shell::Shell>& sh, const AppState& state,
                                          const std::vector<std::string>& args) {
  // Sets the title for the stored language over make_context's plain product title; without the
  // window the step is skipped, and a failure to set it is ignored.
  if (sh->exists("main")) {
    (void)sh->set_title("main", state.config->with([](const config::Config& c) { return main_window_title(c); }));
  }

  // The snapshot hotkey: its presses reach the main thread.
  state.hotkey->set_press_handler([sh, hotkey = state.hotkey, desktop = x11_desktop()] {
    sh->post([sh, hotkey, desktop] { on_snap_hotkey(*sh, *hotkey, *desktop); });
  });
  // Registered after the handler is in place, so the first press already has somewhere to go.
  register_stored_hotkey(*state.hotkey, state.config->with([](const config::Config& c) { return c.snap_hotkey; }),
                         [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

  // The PS5 and Xbox states, made once; their stored resolutions fill the settings' stream resolutions on first use.
  const auto xbox = init_xbox(state, sh, app::data_folder());
  // The PS5 state comes second because it takes the Xbox settings' resolution as an argument.
  const auto ps5_state = init_ps5(state, sh, app::data_folder(), xbox->settings().resolution);
  // Microsoft's web player, when it is the capture's window or "--xbox" asks for it.
  open_xbox_at_start(*sh, state, args, app::data_folder());

  // One sink over the shell, shared by the reader, the LAN server, the updater and the content
  // sync, and handed back to the caller.
  auto sink = std::make_shared<capture::AppEventSink>(sh);

  auto settings = state.config;
  auto cap = state.capture;
  // The stream-recording page server, which also serves the main window's preview pictures (its frame poll).
  spawn_detached([cap, settings] {
    static const ShellPageHost host;  // lives as long as the process, like the server's connection threads
    static obs_page::Context context;
    obs_page::run_server({host, *settings, *cap, context});
  });
  spawn_detached([cap, settings, player = state.player, xbox, ps5_state] {
    // Starts from the X11 ports and fills in the Xbox, PS5, video, OBS and device sources; all
    // must be set before the ports are moved into run_supervisor.
    capture::SupervisorPorts ports = capture_windows::x11_supervisor_ports();
    ports.run_xbox = xbox_source_port(xbox);
    ps5::bind_supervisor(ports, ps5_state);
    ports.start_video = [player](const std::string& path, const capture::StatePtr& s) {
      return video_source::start_video_worker(player, path, s);
    };
    ports.start_obs = obs::supervisor_port();
    ports.start_device = device::supervisor_port(capture_device::v4l2_devices());
    capture::run_supervisor(cap, settings, std::move(ports));
  });
  spawn_detached([cap, settings] { vcam::run(settings, cap); });
  spawn_detached([cap, settings] {
    card_sound::Watcher watcher({settings, cap, audio::pulse_sdl_system(), {}});
    watcher.run();
  });
  spawn_detached([sh, cap, settings] { app::run_preview(sh, settings, cap); });
  // Comes before the reader thread, which then finds the engine's phrasebook and the snapshots'
  // services already linked.
  bind_translation_services(state);
  spawn_detached([sink, state] {
    run_reader(sink, engine_setup(state, sink), *state.capture, *state.reader,
               program_reader_ports(sink, &start_engine_passes));
  });
  spawn_detached([sh, cap, settings] {
    overlay::run(sh, {settings, cap, [cap] { return capture::game_rect_on_screen(*cap); }});
  });
  spawn_detached([sh, cap, settings, saver = state.frame_saver] {
    debug_frames::run(sh, settings, cap, saver, app::frames_dir(), capture_windows::make_screen_grabber());
  });
  // The paired TVs, read before the LAN server or any command can ask for them.
  load_paired_tvs(state);
  spawn_detached([state, sink] { run_lan_server(state, sink); });
  // Reads the token afresh at each call and returns a copy, so the loops that hold this function
  // see a later sign-in or sign-out without a restart.
  const auto account_key = [settings] { return settings->with([](const config::Config& c) { return c.libre_key; }); };
  spawn_detached([account_key, flags = state.background, ctx = state.account,
                  home = account_home(state, sh, program_account_ports())] {
    account_check_loop(
        AccountPorts{account_key, [ctx](const std::string& key) { return tesmir::check_account(*ctx, key, kVersion); },
                     [home] { tesmir::forget_invalid_login(home); }},
        flags->check_account_now);
  });
  spawn_detached([translation = state.translation] {
    const tesmir_ps5::Services services =
        tesmir_ps5::build_services([](const char* name) -> const char* { return std::getenv(name); },
                                   [translation] { return std::string(translation->service_base()); });
    const std::filesystem::path data = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
    client_update_loop([services, data] { tesmir_ps5::update_client(data, services); });
  });
  // The update thread belongs to the updater, which stops and joins it.
  state.updater->start_thread([u = state.updater.get(), sink, settings, update = state.update] {
    const auto folder = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
    // An exception leaving the thread's body would end the whole program, so a failed startup
    // check is only printed.
    try {
      u->run_startup_check(*sink, *settings, *update, folder);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[update] %s\n", e.what());
    }
  });
  start_content_sync(state, sink);
  spawn_detached([account_key, engine_context = state.engine, link = state.content_sync->service] {
    const auto data = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
    // A reference into the engine context. The thread's captured pointer keeps that context alive,
    // so the two lambdas below can hold the reference for the whole loop.
    tesmir_seen::SeenLines& seen = engine_context->offline_seen;
    offline_seen_upload_loop(OfflineSeenPorts{account_key,
                                              [&seen, data, link](const std::string& key) {
                                                (void)tesmir_seen::upload(seen, data, key, link);
                                              },
                                              [&seen, data] { tesmir_seen::save(seen, data); }},
                             seen.upload_soon);
  });
  return sink;
}

void on_close_requested(shell::Shell& sh, const std::string& label, const std::function<void()>& mark_closed) {
  // Closing another window, such as the sign-in window, does not end the program.
  if (label != "main") return;
  // Runs before the exit is asked for, so the mark is set by then; an empty function is skipped.
  if (mark_closed) mark_closed();
  end_program(sh, "the main window was asked to close (its close button, Alt+F4 or another program's close request)");
}

std::optional<shell::PageFile> page_file(std::string_view path) {
  auto a = web_assets::find(path);
  if (!a) return std::nullopt;
  shell::PageFile f;
  f.bytes = *a->bytes;
  f.type = std::string(a->type);
  // Only HTML files get a policy, built from the hashes of the page's scripts; other files are
  // sent without one.
  if (a->path.ends_with(".html")) f.csp = web_assets::csp(a->script_hashes);
  return f;
}

}  // namespace app
