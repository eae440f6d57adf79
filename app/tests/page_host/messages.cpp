#include "messages.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "account/requests.h"
#include "account/sign_in.h"
#include "account/site.h"
#include "app/account_commands.h"
#include "app/source_commands.h"
#include "app/state_commands.h"
#include "app/tesmir_ps5_commands.h"
#include "app/update_commands.h"
#include "app_records/lists.h"
#include "app_records/overlay_geom.h"
#include "app_records/prefs.h"
#include "capture/frame_saver.h"
#include "capture/preview.h"
#include "capture/state.h"
#include "config/atomic.h"
#include "config/defaults.h"
#include "config/load.h"
#include "dub/dub.h"
#include "engine/covers.h"
#include "engine/perf.h"
#include "engine/line_event.h"
#include "engine/line_follow.h"
#include "engine/one_line.h"
#include "json/codec.h"
#include "json/reader.h"
#include "lan_page/routes/context.h"
#include "lan_page/routes/documents.h"
#include "lan_page/routes/route.h"
#include "live/push_line.h"
#include "live/view.h"
#include "memory/langs.h"
#include "obs_page/server.h"
#include "pagescript/switches.h"
#include "ps5/ps5_native/state.h"
#include "shared/captured_frame.h"
#include "shared/event_sink.h"
#include "snapshot/result_json.h"
#include "status/lan_info.h"
#include "status/memory_status.h"
#include "tv/records.h"
#include "tv/store.h"
#include "updater/updater.h"
#include "xbox/home/console.h"
#include "xbox/xbox_native/state.h"

namespace page_host {

namespace {

using memory::Segment;

// A one-pixel PNG, the picture of an icon segment and of a snapshot.
constexpr const char* kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Keeps the one event a serialiser sends through a sink.
class KeepSink final : public capture::EventSink {
 public:
  void emit(std::string, json::Value payload) override { kept = std::move(payload); }
  json::Value kept;
};

// The forms of "translation": a line, a covered line with speakers, an icon, a coloured and a dimmed run over two
// lines in their slots, a failure (no segments, the error's text), offline mode's miss, and an area's line taken down.
void add_translations(json::Object& out) {
  engine::LineEvent line;
  line.area = "subtitles";
  line.en = "Get in the car.";
  line.en_segments = {Segment{"Get in the car.", std::nullopt}};
  line.segments = {Segment{"سوار ماشین شو.", std::nullopt}};
  line.stats = "memory hit · ready 82 ms after the English";
  line.line_h = 0.04;
  line.text_box = engine::BoxFraction{0.3, 0.85, 0.4, 0.04};
  line.cached = true;
  line.at = 1782907200000;
  out.emplace("translation", engine::write_line_event(line));

  engine::LineEvent styled = line;
  styled.en = "Lamar: Press A to jump. Franklin: Fine.";
  styled.en_segments = {Segment{"Lamar:", "name:#f0c850"}, Segment{" Press ", std::nullopt},
                        Segment{"", std::string("icon:") + kPng}, Segment{" to jump.", std::nullopt},
                        Segment{"\n", std::nullopt}, Segment{"Franklin:", "name:#66ccff"},
                        Segment{" Fine.", "dim"}};
  styled.segments = {Segment{"لامار:", "name:#f0c850"}, Segment{" برای پریدن ", std::nullopt},
                     Segment{"", std::string("icon:") + kPng}, Segment{" را بزن.", "#ff6060"},
                     Segment{"\n", std::nullopt}, Segment{"فرانکلین:", "name:#66ccff"},
                     Segment{" باشه.", "dim"}};
  styled.game_box = engine::BoxFraction{0.25, 0.8, 0.5, 0.12};
  styled.cached = false;
  styled.stats = "12 lines, $0.0031 · ready 812 ms after the English";
  styled.slots = {0, 1};  // a covered line's slots, one a line
  styled.slot_run = 1;
  out.emplace("translation:styled", engine::write_line_event(styled));

  engine::LineEvent failed;
  failed.area = "subtitles";
  failed.en = "Get in the car.";
  failed.en_segments = line.en_segments;
  failed.error = "network error: Could not connect to server";
  failed.line_h = 0.04;
  failed.at = 1782907201000;
  out.emplace("translation:error", engine::write_line_event(failed));
  // Offline mode's miss: the line is in no memory and the translator could not be reached.
  failed.error = std::string(engine::kOfflineMiss);
  out.emplace("translation:offline", engine::write_line_event(failed));

  // An area's line taken down (the cover worker's empty line).
  engine::LineEvent cleared;
  cleared.area = "subtitles";
  out.emplace("translation:cleared", engine::write_line_event(cleared));
}

// "cover": an early cover put up over a line still being read, and taken down.
void add_covers(json::Object& out) {
  capture::EngineShared shared;
  KeepSink sink;
  engine::emit_cover(sink, shared, "subtitles",
                     engine::cover_value(0, {0.3, 0.85, 0.4, 0.04}, engine::BoxFraction{0.25, 0.8, 0.5, 0.12}, 0.04,
                                         1782907200000));
  out.emplace("cover", sink.kept);
  engine::emit_cover(sink, shared, "subtitles", std::nullopt);
  out.emplace("cover:down", sink.kept);
}

void add_preview(json::Object& out) {
  app::PreviewStatus s;
  s.live = true;
  s.w = 1920;
  s.h = 1080;
  s.status = "Capturing \"Harbor Test\"";
  s.preview_url = "http://127.0.0.1:9123/preview";
  s.stream_stats = "";
  out.emplace("frame", *json::parse(json::to_text(s)));
  s = app::PreviewStatus{};
  s.status = "No source";
  s.preview_url = "http://127.0.0.1:9123/preview";
  out.emplace("frame:idle", *json::parse(json::to_text(s)));
}

void add_consoles(json::Object& out, const std::filesystem::path& folder) {
  ps5::Status ps5;
  out.emplace("ps5", json::to_value(ps5));
  ps5.signed_in = true;
  ps5.account = "second.one";
  ps5.account_id = "AAAAAAAAAAE=";
  ps5.console = ps5::Status::Console{"PS5-123", "192.168.1.20"};
  ps5.pin_wanted = true;
  ps5.volume = 80;
  out.emplace("ps5:linked", json::to_value(ps5));

  xbox_native::XboxState xbox;
  xbox_native::XboxPorts ports;
  ports.emit = [](const json::Value&) {};
  ports.log_line = [](std::string_view) {};
  (void)xbox.init(folder, std::move(ports), nullptr);
  out.emplace("xbox", xbox.status());
  xbox.remember_refresh_token("RT");
  xbox.choose_console(xbox_native::Console{"F1", "Den", "XboxSeriesS"});
  out.emplace("xbox:chosen", xbox.status());

  // A code sign-in under way (the program's own clock: 900 s to go).
  xbox_native::XboxState signing;
  xbox_native::XboxPorts quiet;
  quiet.emit = [](const json::Value&) {};
  quiet.log_line = [](std::string_view) {};
  auto ctx = std::make_shared<xbox::Context>();
  (void)signing.init(folder / "signing", std::move(quiet), ctx);
  (void)signing.store_progress(signing.next_sign_in(), xbox_native::SignInProgress{
                                                         "AB12-CD", "https://www.microsoft.test/link",
                                                         ctx->clock.now() + std::chrono::seconds(900)});
  out.emplace("xbox:code", signing.status());
}

void add_account(json::Object& out) {
  out.emplace("tesmir-login", json::Value("Neda"));
  out.emplace("tesmir-login-failed", json::Value(std::string(tesmir::kLoginFailed)));
  out.emplace("tesmir-logged-out", json::Value(std::string(tesmir::kLoggedOut)));
  KeepSink sink;
  updater::announce(sink, "0.3.0", false);
  out.emplace("tesmir-update", sink.kept);
  out.emplace("tesmir-play", json::Value(true));
  out.emplace("tesmir-rovend", json::Value(static_cast<std::uint64_t>(42)));
}

void add_settings(json::Object& out) {
  config::Config c = config::default_config();
  // A page switch and an area hidden on the game's pages, so that the samples' maps have members.
  c.profile_opts.more["translation_cover"] = true;
  c.shown[c.profile].areas["subtitles"] = false;
  // And an area drawn in the main style (no style of its own).
  if (!c.areas.empty()) c.areas.back().style.reset();
  out.emplace("config", json::to_value(config::redacted_copy(c)));
  out.emplace("tesmir-source", app::source_changed_payload(c));
  out.emplace("lan-control", lan_page::control_summary(c));
}

void add_snapshot(json::Object& out) {
  snapshot::SnapshotResult r;
  r.id = "L1";
  r.w = 1920;
  r.h = 1080;
  r.image = kPng;
  r.translated_image = kPng;
  snapshot::SnapshotBlock b;
  b.en = "Press A to jump";
  b.segs = {snapshot::Segment{"برای پریدن A را بزن", std::nullopt}};
  b.rect = {0.1, 0.8, 0.4, 0.05};
  b.line_h = 0.04;
  b.lines = 1;
  b.align = "center";
  b.fg = "#ffffff";
  b.bg = "#000000";
  r.blocks = {b};
  r.service = "local";
  r.lang = "fa";
  r.rtl = true;
  r.ms = 812;
  r.blocks_read = 1;
  out.emplace("snapshot", snapshot::result_to_value(r));
  // The local service on a picture whose four blocks are none of the memory's reviewed lines: none kept.
  snapshot::SnapshotResult unreviewed = r;
  unreviewed.translated_image.reset();
  unreviewed.blocks.clear();
  unreviewed.blocks_read = 4;
  out.emplace("snapshot:unreviewed", snapshot::result_to_value(unreviewed));
  out.emplace("snap-hotkey", json::Value(true));
}

void add_windows(json::Object& out) {
  debug_frames::FrameSaverState saver;
  saver.folder.set(std::filesystem::path("/tmp/frames"));
  saver.count = 3;
  out.emplace("frame-saver", debug_frames::status(saver, true));
  overlay::OverlayGeom g{"bottom", 1080, 1920, 0, 0};
  out.emplace("geom", json::to_value(g));
  out.emplace("status-msg", json::Value("Free local translator ready."));
  out.emplace("pages", json::Value());
}

// The server's assets are no part of its state document.
class NoAssets final : public obs_page::PageHost {
 public:
  std::optional<obs_page::Asset> asset(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> origins() const override { return {}; }
};

// The live view document (the TV page's "tv.json") and the stream-recording page's "/state": the default settings
// with a shown line, an early cover, and no game page, phone, help box or buttons (their values are the events'
// own: "screen", "phone", "help", "buttons").
void add_views(json::Object& out, const json::Object& events) {
  capture::SharedSettings settings(config::default_config());
  capture::CaptureState state(capture::new_shared_state());
  state.shared->shown.update([&](auto& shown) { shown["subtitles"] = events.at("translation"); });
  state.shared->covers.update([&](auto& covers) { covers["instructions"] = *events.at("cover").find("cover"); });
  live::RunStamp stamp;
  out.emplace("live-view", live::build_view(settings, *state.shared, stamp));
  NoAssets assets;
  obs_page::Context ctx;
  state.status.set("Capturing \"Harbor Test\"");
  out.emplace("obs-state", *json::parse(obs_page::state_json({assets, settings, state, ctx})));
}

// The LAN page's live document ("/live.json") with its control document and one line, and the control document
// alone (the answer to a change the page made).
void add_lan_documents(json::Object& out) {
  capture::Guarded<config::Config> settings(config::default_config());
  settings.update([](config::Config& c) { c.lan_control = true; });
  lan_page::LanPageContext ctx;
  ctx.settings = &settings;
  ctx.shared = capture::new_shared_state();
  ctx.run_stamp = std::make_shared<live::RunStamp>();
  pagescript::OptionInfo option;
  option.id = "map";
  option.name = json::Object{{"en", json::Value("Map")}, {"fa", json::Value("نقشه")}};
  ctx.page_options = [option](std::string_view, const std::filesystem::path&) {
    return std::vector<pagescript::OptionInfo>{option};
  };
  live::push_line(ctx.shared->live, "subtitles", "Lamar: Get in.",
                  {Segment{"Lamar:", "name:#f0c850"}, Segment{" Get in.", std::nullopt}},
                  {Segment{"لامار:", "name:#f0c850"}, Segment{" سوار شو.", std::nullopt}}, 1782907200000);
  out.emplace("live-document", *json::parse(lan_page::live_document(ctx, 0)));
  out.emplace("lan-control-view", *json::parse(lan_page::control_view(settings.get(), {option})));
  // Once the engine has run a pass: the target language's descriptor, as its language step writes it; changes off.
  const translate::LangInfo& fa = translate::language("fa");
  ctx.shared->language.set(json::Object{{"code", json::Value(std::string(fa.code))}, {"rtl", json::Value(fa.rtl)}});
  settings.update([](config::Config& c) { c.lan_control = false; });
  out.emplace("live-document:reading", *json::parse(lan_page::live_document(ctx, 0)));
}


// The replies of commands that page tests answer in the page (`reply:` and the command's name), each written as its
// command writes it: the memory's and the timings' status, the account, the PS5s and TVs
// found, the LAN page's address.
void add_replies(json::Object& out, const std::filesystem::path& folder) {
  memory::MemoryStatus m;
  m.entries = 1250;
  m.hits = 3;
  m.misses = 1;
  m.avg_hit_ms = 4.4;
  m.avg_miss_ms = 812;
  out.emplace("reply:memory_status", *json::parse(app::memory_status_reply(memory::memory_status_json(m), "")));
  out.emplace("reply:memory_status:pack",
              *json::parse(app::memory_status_reply(memory::memory_status_json(m), "tesmir-pack-gta6.bin")));

  perf::PerfCounters counters{base::Clock{}};
  out.emplace("reply:perf_status:none", perf::report(counters));
  perf::record(counters, perf::kRead, 40);
  perf::record(counters, perf::kTranslate, 230);
  perf::record(counters, perf::kReady, 310);
  out.emplace("reply:perf_status", perf::report(counters));

  lan_page::LanInfo lan;
  lan.enabled = true;
  lan.running = true;
  lan.url = "http://192.0.2.2:8791/";
  lan.qr = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  out.emplace("reply:lan_info", *json::parse(lan_page::lan_info_json(lan)));
  lan = lan_page::LanInfo{};
  lan.enabled = true;
  lan.error = "address in use";
  out.emplace("reply:lan_info:failed", *json::parse(lan_page::lan_info_json(lan)));

  // The account as the pages see it: signed in, in a build with the maker's site; and signed out in one without.
  tesmir::AccountOptions with_site;
  with_site.site = tesmir::Site{"https://maker.test", "tsm_", ""};
  tesmir::AccountContext account(std::make_shared<std::atomic<std::uint64_t>>(0), with_site);
  tesmir::Home home;
  config::Config signed_in = config::default_config();
  signed_in.libre_key = "tsm_key";
  home.settings = std::make_shared<capture::SharedSettings>(signed_in);
  home.data_dir = folder;
  out.emplace("reply:tesmir_account", tesmir::account_view(account, home));
  tesmir::AccountOptions no_site;
  no_site.site = tesmir::Site{"https://maker.invalid", "", ""};
  tesmir::AccountContext without(std::make_shared<std::atomic<std::uint64_t>>(0), no_site);
  home.settings = std::make_shared<capture::SharedSettings>(config::default_config());
  out.emplace("reply:tesmir_account:out", tesmir::account_view(without, home));

  out.emplace("reply:ps5_find", *json::parse(app::ps5_found_to_string(
                                    {ps5::found_ps5("10.0.0.9", "Den", ps5::FoundState::Standby),
                                     ps5::found_ps5("10.0.0.8", "", ps5::FoundState::Ready)})));

  std::vector<tv::FoundTv> tvs = {tv::FoundTv{"10.0.0.9:8792", "c", "Bedroom", false},
                                  tv::FoundTv{"offered:d", "d", "Den", true}};
  out.emplace("reply:find_tvs", *json::parse(json::to_text(tvs)));
}

// The in-app sign-in's replies, each from an answer of the maker's site as it sends one (status and body): the next
// screen (password, a code with a ticket, one without, one with no wait or purpose, the new account, the new
// password, the e-mail sent, a page of the site's own), the sign-in finished and one whose token is unfit, a refusal
// with a wait and one with the fields' errors, the route missing (WordPress's own answer) and an answer that is no
// JSON.
void add_sign_in_replies(json::Object& out) {
  const std::string token = "tsm_" + std::string(48, 'a');
  const struct {
    const char* name;
    std::uint16_t status;
    std::string body;
  } answers[] = {
      {"password", 200, R"({"step":"password","phone":"+989121234567","local":"0912 123 4567"})"},
      {"code", 200,
       R"({"step":"code","purpose":"register","phone":"+989121234567","local":"0912 123 4567","ticket":"T-1",)"
       R"("wait":60})"},
      {"code:no_ticket", 200, R"({"step":"code","purpose":"otp","ticket":null,"wait":60})"},
      {"code:no_wait", 200, R"({"step":"code","phone":"+989121234567","local":"0912 123 4567","ticket":"T-1"})"},
      {"register", 200, R"({"step":"register","ticket":"R-1"})"},
      {"setpass", 200, R"({"step":"setpass","ticket":"S-1"})"},
      {"emailsent", 200, R"({"step":"emailsent","email":"sara@example.com"})"},
      {"addphone", 200, R"({"step":"addphone"})"},
      {"done", 200, R"({"step":"done","token":")" + token + R"(","name":"Sara"})"},
      {"done:unfit", 200, R"({"step":"done","token":"tsm_short","name":"Sara"})"},
      {"wait", 429, R"({"code":"too_many","message":"چند دقیقهٔ دیگر دوباره بزنید.","wait":30})"},
      {"fields", 422,
       R"({"code":"invalid","message":"شماره درست نیست.","fields":{"phone":"شمارهٔ موبایل ۱۱ رقم است."}})"},
      {"no_route", 404,
       R"({"code":"rest_no_route","message":"No route was found matching the URL and request method.",)"
       R"("data":{"status":404}})"},
      {"not_json", 502, "<html><body>Bad gateway</body></html>"},
  };
  for (const auto& a : answers) {
    auto body = json::parse(a.body);
    tesmir::NativeAnswer answer{a.status, body ? std::move(*body) : json::Value()};
    out.emplace(std::string("reply:tesmir_native:") + a.name,
                tesmir::native_step_reply(std::move(answer), "tsm_").reply);
  }
  // The site's sign-in opened in the browser or the sign-in window.
  out.emplace("reply:tesmir_login", json::Value());
}

// The update commands' replies: the check by hand (an installer ready, and the running version the latest), the
// download's progress (under way with its size, and idle), the status (an installer stored, none found, a build
// without the update service), the install (answered as the new program starts) and the minimum-version notice
// (one kept from the service, and none ever given).
void add_update_replies(json::Object& out, const std::filesystem::path& folder) {
  out.emplace("reply:tesmir_update_check", updater::check_reply("0.3.0", true));
  out.emplace("reply:tesmir_update_check:latest", updater::check_reply(std::string(app::kVersion), false));

  updater::UpdateProgress progress;
  out.emplace("reply:tesmir_update_progress:idle", updater::progress_reply(progress));
  progress.busy = true;
  progress.got = 1572864;
  progress.total = 10485760;
  progress.set_version("0.4.0");
  out.emplace("reply:tesmir_update_progress", updater::progress_reply(progress));

  out.emplace("reply:tesmir_update_status", app::update_status_json("0.2.20", true, true, true));
  out.emplace("reply:tesmir_update_status:none", app::update_status_json("", false, true, true));
  out.emplace("reply:tesmir_update_status:no_service", app::update_status_json("", false, true, false));
  out.emplace("reply:tesmir_update_install", json::Value());

  tesmir::AccountContext no_service(std::make_shared<std::atomic<std::uint64_t>>(0), tesmir::AccountOptions{});
  const std::filesystem::path kept = folder / "min";
  std::error_code ec;
  std::filesystem::create_directories(kept, ec);
  out.emplace("reply:tesmir_min:none", app::min_notice_reply(tesmir::load_min_notice(no_service, kept), app::kVersion));
  (void)config::write_atomic(kept / "tesmir-min.json", R"({"pc":"0.3","msg":"این نسخه کهنه است."})");
  out.emplace("reply:tesmir_min", app::min_notice_reply(tesmir::load_min_notice(no_service, kept), app::kVersion));
}

// The source list: OBS answering with a source and its canvas; and OBS not answering, with no windows or devices.
// The window list, a window's still, the sound inputs, the picture found in a window (and none), the card sound's
// status, the font matched and the memory's line for a line (and none).
void add_source_replies(json::Object& out) {
  app::SourcePorts ports;
  ports.windows = [] {
    return std::vector<capture_windows::WindowEntry>{{1, "Harbor Test", std::string("game.exe")},
                                                     {2, "Notes", std::nullopt}};
  };
  ports.devices = []() -> base::Result<std::vector<std::string>> { return std::vector<std::string>{"USB Video"}; };
  ports.obs = [](std::uint16_t, const std::string&) -> base::Result<obs::SourceList> {
    return obs::SourceList{{obs::ObsInput{"Cam", "v4l2_input"}}, obs::Canvas{1920, 1080}};
  };
  const std::vector<capture_windows::MonitorEntry> screens = {{"\\\\.\\DISPLAY1", 1, "Left", 1920, 1080}};
  out.emplace("reply:list_sources", app::list_sources_reply(app::list_sources_step(4455, "", ports), screens));
  out.emplace("reply:list_windows", app::windows_json(app::list_windows(ports.windows())));
  ports.windows = [] { return std::vector<capture_windows::WindowEntry>{}; };
  ports.devices = []() -> base::Result<std::vector<std::string>> { return base::Error("no devices"); };
  ports.obs = [](std::uint16_t port, const std::string&) -> base::Result<obs::SourceList> {
    return base::Error("OBS isn't answering on port " + std::to_string(port) +
                           " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server",
                       "Connection refused");
  };
  out.emplace("reply:list_sources:no_obs", app::list_sources_reply(app::list_sources_step(4455, "", ports), {}));
  ports.grab = [](const std::string&) -> base::Result<capture::FramePtr> {
    auto frame = std::make_shared<capture::CapturedFrame>();
    frame->w = 2;
    frame->h = 2;
    frame->pixels.assign(2 * 2 * 4, 0x80);
    return capture::FramePtr(std::move(frame));
  };
  out.emplace("reply:window_still", *app::window_still_step("Harbor Test", ports));
  out.emplace("reply:sound_inputs", app::sound_inputs_json({"Mic", "Line"}, ""));
  out.emplace("reply:find_picture", app::picture_area_json(config::CropRect{0.25, 0.25, 0.5, 0.5}));
  out.emplace("reply:find_picture:none", app::picture_area_json(std::nullopt));
  out.emplace("reply:sound_status", json::Value("playing|Card"));
  out.emplace("reply:match_font", json::Value("DejaVu Sans"));
  out.emplace("reply:memory_line", json::Value("سوار ماشین شو."));
  out.emplace("reply:memory_line:none", json::Value());
}

// The paired TVs (one seen a moment ago, one switched off), the PS5 box's status, the game pages' switches of the
// built-in script, the Xbox consoles found and the dubbed voices (one kept, one the build has no service for).
void add_state_replies(json::Object& out, const std::filesystem::path& folder) {
  tv::TvStore tvs;
  tv::add_paired(tvs, tv::PairedTv{"a", "Den", "t1", false});
  tv::add_paired(tvs, tv::PairedTv{"b", "Kitchen", "t2", true});
  tv::mark_seen(tvs, "t1");
  out.emplace("reply:list_tvs", *json::parse(json::to_text(tv::list_view(tvs))));

  out.emplace("reply:tesmir_ps5_status",
              app::client_status(ps5::Ps5Settings{}, tesmir::Prefs{}, config::default_config(), ps5::Status{}));

  out.emplace("reply:page_options", pagescript::page_options_json("gta6", folder / "no-scripts"));
  out.emplace("reply:page_options:none", pagescript::page_options_json("other", folder / "no-scripts"));

  out.emplace("reply:xbox_consoles", *json::parse(xbox::home::console_list_to_json(
                                         {xbox::home::HomeConsole{"A", "Living room", "XboxSeriesX", "On"}})));

  dub::Context dub;
  dub.data_dir = folder;
  dub.service_base = [] { return std::string("https://service.invalid"); };
  const std::string kept = "Get in the car.";
  std::error_code ec;
  std::filesystem::create_directories(dub::cache_path(folder, dub::line_key(kept)).parent_path(), ec);
  { std::ofstream(dub::cache_path(folder, dub::line_key(kept)), std::ios::binary) << std::string(600, 'v'); }
  out.emplace("reply:tesmir_dub_voice", dub::voice_for_line(dub, "", kept, "سوار ماشین شو."));
  out.emplace("reply:tesmir_dub_voice:why", dub::voice_for_line(dub, "", "Press A.", "A را بزن."));
}

}  // namespace

json::Value native_messages() {
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-messages-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, ec);
  json::Object out;
  add_translations(out);
  add_covers(out);
  add_preview(out);
  add_consoles(out, folder);
  add_account(out);
  add_settings(out);
  add_snapshot(out);
  add_windows(out);
  add_views(out, out);
  add_lan_documents(out);
  add_replies(out, folder);
  add_sign_in_replies(out);
  add_update_replies(out, folder);
  add_source_replies(out);
  add_state_replies(out, folder);
  add_phone_views(out, folder);
  add_map_answers(out, folder);
  std::filesystem::remove_all(folder, ec);
  return json::Value(std::move(out));
}

}  // namespace page_host
