// The application's shared state and the shell's context: what main builds before the shell runs, and what the
// commands and the threads of the set-up hook reach. One context object per run; no process-wide globals.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/sign_in.h"
#include "background/loops.h"
#include "capture/event_sink.h"
#include "capture/frame_saver.h"
#include "shared/guarded.h"
#include "capture/state.h"
#include "hotkey/hotkey.h"
#include "config/types.h"
#include "content_sync/packs.h"
#include "dub/dub.h"
#include "engine/context.h"
#include "json/value.h"
#include "lan_page/addresses.h"
#include "lan_page/lan_server.h"
#include "live/view.h"
#include "memory/memory.h"
#include "ps5/ps5_native/state.h"
#include "reader/reader.h"
#include "screens/word_store.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "snapshot/snapshot.h"
#include "webview/shell.h"
#include "translate/context.h"
#include "updater/updater.h"
#include "video_source/player.h"
#include "xbox/xbox_native/state.h"

namespace app {

inline constexpr const char* kVersion = QV_APP_VERSION;
inline constexpr const char* kProductTitle = "Tesmir";

// The flags and counters that commands set and background threads read.
struct Signals {
  // The sign-in generation: a sign-in keeps the value it made and stops waiting once the counter moved on
  // (tesmir_login_cancel adds one).
  std::atomic<std::uint64_t> login_generation{0};
};

// The content sync's service link and the translation context's options (app/src/app/pack_commands.cpp).
content_sync::ServiceLink content_sync_link(const std::shared_ptr<translate::Context>& translation);
translate::ContextOptions translation_options(const std::shared_ptr<BackgroundFlags>& flags);

// The five shared members, each a shared value behind its own lock.
struct AppState {
  // The settings record. Written by the commands that change settings (on the main thread or the runtime's tasks);
  // every thread reads it by copying values out under its lock.
  std::shared_ptr<capture::SharedSettings> config;
  // The capture record; its members say who writes and reads each (capture/state.h).
  std::shared_ptr<capture::CaptureState> capture;
  // The frame saver's state. Written by the frame saver's thread and the commands that start and stop it; read by
  // the commands that report it.
  std::shared_ptr<debug_frames::FrameSaverState> frame_saver;
  // The translation memory of the target language, loaded by main at start; one object for the whole program: the
  // engine's pass reopens it when the target language changes, the engine's workers and the memory and snapshot
  // commands use it under its lock.
  std::shared_ptr<memory::MemoryContext> memory;
  // The screen words of the selected game and language: one store for the engine, the page scripts and the content
  // sync.
  std::shared_ptr<screens::ScreenWords> screen_words = std::make_shared<screens::ScreenWords>();
  // The update found, none at start. Written by the update thread and tesmir_update_check; read by the update commands.
  std::shared_ptr<updater::UpdateSlot> update = std::make_shared<updater::UpdateSlot>();
  // The updater: its download and install locks, the download's progress, key and addresses, and its threads.
  std::shared_ptr<updater::Updater> updater = std::make_shared<updater::Updater>();
  // The LAN page server's running flag and its last bind error. Written by the server's thread; read by lan_info and
  // open_lan_page, which make the page's address and QR code from it and the settings.
  std::shared_ptr<lan_page::LanServerState> lan_server = std::make_shared<lan_page::LanServerState>();
  // Where the LAN page's address comes from: the system's adapters (tests name their own). Fixed before the shell runs.
  lan_page::AddressSource lan_addresses;
  // The run stamp the local pages show, fixed at its first use in the process.
  std::shared_ptr<live::RunStamp> run_stamp = std::make_shared<live::RunStamp>();
  // The requests for the background loops: the account check's, raised by the maker's translation service and the
  // pack download on a 403 (the upload's is the engine context's offline_seen.upload_soon).
  std::shared_ptr<BackgroundFlags> background = std::make_shared<BackgroundFlags>();
  // The engine's process-wide records (clocks, timing counters, area cache, the lines met offline), made once.
  std::shared_ptr<engine::EngineContext> engine =
      std::make_shared<engine::EngineContext>(engine::Clocks{}, engine::debug_from_environment());
  // The translation services' context (origins, service watch, the phrasebook); it outlives every translator.
  // A 403 of the maker's translation service raises the account check's flag in `background`.
  std::shared_ptr<translate::Context> translation =
      std::make_shared<translate::Context>(translation_options(background));
  // The content sync's record: the pack status that the pack commands read and set (its `now` is the fetch-now
  // flag of tesmir_pack_now and tesmir_pack_again; a 403 of a pack raises the account check's flag) and the link to
  // the maker's service through `translation`.
  std::shared_ptr<content_sync::SyncContext> content_sync = std::make_shared<content_sync::SyncContext>(
      std::shared_ptr<std::atomic<bool>>(background, &background->check_account_now), content_sync_link(translation));
  // The reader thread's once-a-process flag of the model reader's readiness.
  std::shared_ptr<ReaderFlags> reader = std::make_shared<ReaderFlags>();
  std::shared_ptr<Signals> signals = std::make_shared<Signals>();
  // The account's sign-in attempts and sign-outs: their threads live in it and are joined when its last holder lets
  // go. Its generation is `signals->login_generation`; the maker's service base follows the translation context.
  std::shared_ptr<tesmir::AccountContext> account = std::make_shared<tesmir::AccountContext>(
      std::shared_ptr<std::atomic<std::uint64_t>>(signals, &signals->login_generation),
      tesmir::program_options([t = translation] { return std::string(t->service_base()); },
                              translation->origins().ca_file));
  // The snapshot hotkey and the game window its press remembered: registered by the set-up hook and set_snap_hotkey,
  // its slot taken by back_to_game.
  std::shared_ptr<SnapHotkey> hotkey = std::make_shared<SnapHotkey>();
  // The snapshot side: the mark of a running snapshot translation and the maker's service it may ask.
  std::shared_ptr<snapshot::Snapshots> snapshots = std::make_shared<snapshot::Snapshots>();
  // The video player's status and command queue: written by the player thread and the supervisor's stopping thread,
  // read and queued by the player commands.
  std::shared_ptr<video_source::PlayerContext> player = std::make_shared<video_source::PlayerContext>();
  // The dubbed voices' context (data folder, service base, the prefetch workers' generation), filled by the set-up
  // hook; the dubbing commands and their workers share it.
  std::shared_ptr<dub::Context> dub = std::make_shared<dub::Context>();
  // The PS5 state, installed once by the set-up hook (ps5::init); the PS5 commands and the PS5 source reach it here.
  std::shared_ptr<ps5::Ps5Cell> ps5 = std::make_shared<ps5::Ps5Cell>();
  // The Xbox state, filled from xbox.json once by the set-up hook (init_xbox) before any command runs; the Xbox
  // commands, the sign-in's poll and the Xbox source reach it here.
  std::shared_ptr<xbox_native::XboxState> xbox = std::make_shared<xbox_native::XboxState>();
};

// The shell's generated context: the fixed values of the program's shell configuration.
struct ShellContext {
  std::string identifier = "com.tesmir.pc";
  std::string product_name = "quorvel";
  std::string version = kVersion;
  shell::WindowOptions main_window;  // label "main", page "index.html", title "Tesmir", 1000 x 640
};
ShellContext make_context();

// The background of the main window's theme in the settings ("dark" unless "light"), as "#rrggbb": the window shows it
// before its page draws, so that a start never flashes white.
std::string main_window_background(const config::Config& settings);

// The main window's title in the settings' interface language, as its page names the program: "تسمیر" and the version
// in Persian digits in Persian, else "Tesmir" and the version.
std::string main_window_title(const config::Config& settings);

// The script that runs in the main window's page before anything of it is drawn: the document takes the interface
// language of the settings, its direction and the theme's colours at once, and, for a language other than English,
// stays hidden until the page has put its texts in that language (a start never shows English or left to right first).
std::string main_window_start_script(const config::Config& settings);

// Whether the interface language `code` is written right to left (the page's list of interface languages says the
// same, in ui/i18n.js).
bool ui_lang_right_to_left(std::string_view code);

// Ends the run with exit code 0 and writes why as one line to standard error ("[exit] " and `cause`): each path that
// ends the program names itself, so that an end nobody asked for can be told apart.
void end_program(shell::Shell& sh, std::string_view cause);

// Runs `builder` on a thread of its own with an 8 MiB stack and returns what it built. When the builder throws, one
// line goes to standard error and the process exits with code 101; when the thread cannot be started, the program
// stops with "unable to create thread with 8MiB stack".
ShellContext make_context_on_big_stack(const std::function<ShellContext()>& builder = make_context);

// The end of a run: a failed run stops the program with "error while running Quorvel" (exit code 101).
int expect_run(int code, bool failed);

// get_config: the settings; the main window's first call marks the start as shown (through `on_main_shown`).
// Every copy that leaves for a page has its secrets emptied except for the main window, which keeps them all but
// the account token.
// The reply is written by the record's own writer, members in record order.
config::Config config_for_window(const config::Config& live, const std::string& label);

// The commands of this program's shell: every row of the command table (command_table.h), with the bodies built so
// far bound. `events` carries the "config" and "tesmir-source" events (none: they are not sent).
std::vector<shell::Command> commands(const AppState& state, std::function<void()> on_main_shown,
                                     std::shared_ptr<capture::ShellPort> events = nullptr);

// The set-up hook, once on the main thread before the loop runs: titles the main window, registers the stored
// snapshot hotkey (a failure writes "[hotkey] \"{text}\": {error}" to standard error), makes the PS5 state and
// fills the Xbox state and the stream resolutions (the PS5's from ps5.json, the Xbox's from xbox.json), makes the event sink and starts the
// long-lived threads in their order (capture supervisor, virtual camera, card sound, live preview, the reader, the
// overlay manager, frame saver, the LAN page server, the account check, the client update and the upload of lines met
// offline; the services these reach are bound as their modules come). The threads are detached and live as long as
// the process. Fills the dubbing context (data folder, service base, client options). Returns the event sink.
std::shared_ptr<capture::EventSink> setup(const std::shared_ptr<shell::Shell>& sh, const AppState& state,
                                          const std::vector<std::string>& args);
// The set-up's binding of the translation services: the engine's phrasebook, the dubbing's service base, client and
// data folder, and the start of the watch that picks the maker's service host.
void bind_translation_services(const AppState& state);

// What the reader hands to engine::start: the program's paths, the settings, the shared engine values, the program's
// translation memory (a state without one gets its own, loaded here), the sink, the engine context and the translation
// services' translators. Binds the engine context's screens seam to the state's screen words and its page-script seam
// to the page scripts.
engine::EngineSetup engine_setup(const AppState& state, std::shared_ptr<capture::EventSink> sink);

// The window-event hook: a close request of "main" marks the start closed and ends the program with 0.
void on_close_requested(shell::Shell& sh, const std::string& label, const std::function<void()>& mark_closed);

// The app's own page files for the shell: bytes, type and CSP of a path of the asset table.
std::optional<shell::PageFile> page_file(std::string_view path);

}  // namespace app
