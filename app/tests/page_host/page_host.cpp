// The page-test host: the real program's state, commands and pages served to a browser by the loopback back-end.
// With "--messages <file>" it writes the native messages of messages.h to the file as JSON and ends. Else it is
// started by the page tests with a temporary APPDATA. It prints "url <address>" for the main window, then reads
// commands on standard input, one a line:
//   open <label> <page>              a window more; prints "url <address>"
//   emit <label or *> <name> <json>  an event to one window or to all granted windows; prints "emitted"
//   answer <command> <json>          a stand-in command replies this value from now on; prints "set"
//   regist-console <ip> <pin> <name> a fake PS5 that links at that address with that PIN; prints "console"
//   refuse <command> <text>          a stand-in command replies this error from now on; prints "set"
//   load                             config.json read back through the program's settings reader; prints "config
//   <json>" lan                              reads the paired TVs of tvs.json and starts the program's LAN page server
//   with the
//                                    TV page's routes (as the set-up hook does; it follows the settings lan_page and
//                                    lan_port); prints "lan"
//   obs                              starts the stream-recording page server with the program's assets on a port of
//                                    the system's choice; prints "obs <port>"
//   shown <area> <json>              the line event an area shows now (what the TV and stream-recording pages draw),
//                                    null to clear it; prints "shown"
//   line <area> <at> <json>          a translated line into the live lines as the engine's workers record it:
//                                    {"en": text, "en_segs": [[text, tag]...], "segs": [[text, tag]...]}; prints "line"
//   yuy2 <w> <h> <601|709> <limited|full> <base64>
//                                    the program's own YUY2 to RGBA conversion of the bytes; prints "rgba <base64>"
//   jpeg <base64>                    a preview picture stored as the preview stores its JPEG pictures; prints
//                                    "stored <seq>" (the number the frame poll answers it with)
//   raw <w> <h> <601|709> <limited|full> <base64>
//                                    a raw YUY2 picture stored as the console-stream producers store theirs (the bytes
//                                    as they are, even when they don't fit the size); prints "stored <seq>"
//   nopicture                        the preview's pictures dropped, as the preview does without a source; prints
//                                    "cleared"
//   player                           starts the capture supervisor with the program's video player as its one kind
//                                    of source (a "video:" source plays; other sources capture nothing); prints
//                                    "player"
//   window <label>                   a window on a foreign page (the sign-in window): prints "window <json>", its
//                                    {"page", "script"} (the start script the test runs in it) or null
//   calls                            the window operations asked so far: prints "calls <json array>"
//   opened                           the addresses the account commands gave the browser: prints
//                                    "opened <json array>" (the host opens nothing itself)
//   account-check                    one round of the account check with the stored key (as the account loop
//                                    makes it, without its waits): a 403 drops the sign-in; prints "checked <status>"
//   sync                             starts the program's content-sync thread (its first pass waits 20 s); prints
//                                    "sync"
//   update <json>                    the update the update check found, {"version", "notes", "page", "url", "mirror",
//                                    "sig", "app_bundle"}, or null for none; prints "update"
//   xbox-fake                        the Xbox state on the Xbox tests' scripted services (loopback TLS, test CA): a
//                                    device code "AB12-CD" on the page "https://www.login.account.test/link", granted
//                                    at the second poll, and two consoles; the web player's start page is the
//                                    services' "/remoteplay"; prints "xbox"
//   quit                             ends the host
//
// The update commands are the program's own; the host's updater holds no key and refuses to name a program file, so
// nothing it downloads is accepted and the host is never replaced or restarted.
// With QUORVEL_TEST_SERVICE_ORIGIN set, the translation services' context and the content sync reach the maker's
// service there, trusting QUORVEL_TEST_MAKER_CA besides the system's anchors.
// Commands whose bodies the program doesn't have yet are answered by stand-ins in their reply forms: list_fonts (one
// installed font) and perf_status (the host runs no engine: its counters' report before any figure). Drop a stand-in when its command's body lands.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "account/requests.h"
#include "app/account_commands.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "app/lan_wiring.h"
#include "app/pack_commands.h"
#include "app/page_host.h"
#include "app/ps5_commands.h"
#include "app/xbox_commands.h"
#include "app_records/data_folder.h"
#include "base/base64.h"
#include "browser_shell.h"
#include "capture/convert.h"
#include "engine/perf.h"
#include "capture/frame_saver.h"
#include "capture/supervisor.h"
#include "config/load.h"
#include "config/records.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "live/push_line.h"
#include "messages.h"
#include "obs_page/server.h"
#include "pagescript/engine.h"
#include "support/fake_services.h"
#include "support/regist_console.h"
#include "video_source/player.h"

namespace {

// Segments of a line written as [[text, tag or null]...].
std::vector<memory::Segment> segments_of(const json::Value* v) {
  std::vector<memory::Segment> out;
  if (!v || !v->is_array()) return out;
  for (const json::Value& s : *v->as_array()) {
    const json::Array* pair = s.as_array();
    if (!pair || pair->empty() || !(*pair)[0].is_string()) continue;
    memory::Segment seg{*(*pair)[0].as_string(), std::nullopt};
    if (pair->size() > 1 && (*pair)[1].is_string()) seg.tag = *(*pair)[1].as_string();
    out.push_back(std::move(seg));
  }
  return out;
}

// The found update written as {"version", "notes", "page", "url", "mirror", "sig", "app_bundle"}; none for anything
// but an object.
std::optional<updater::UpdateInfo> update_of(const json::Value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  auto text = [&](const char* name) {
    const json::Value* m = v->find(name);
    return m && m->is_string() ? *m->as_string() : std::string();
  };
  const json::Value* bundle = v->find("app_bundle");
  return updater::UpdateInfo{text("version"),
                             text("notes"),
                             text("page"),
                             text("url"),
                             text("mirror"),
                             text("sig"),
                             bundle && bundle->is_bool() && *bundle->as_bool()};
}

// The stream-recording page server's host: the program's assets, and the test shell's origin beside the program's
// own, so that the main window served by this host may read the frame poll as the program's window does.
class TestObsHost final : public obs_page::PageHost {
 public:
  explicit TestObsHost(std::string origin) : origin_(std::move(origin)) {}
  std::optional<obs_page::Asset> asset(std::string_view name) const override { return assets_.asset(name); }
  std::vector<std::string> origins() const override {
    std::vector<std::string> out = assets_.origins();
    out.push_back(origin_);
    return out;
  }

 private:
  app::ShellPageHost assets_;
  std::string origin_;
};

// The events of the program's LAN page (a snapshot made there) go to the main window.
class HostSink final : public capture::EventSink {
 public:
  explicit HostSink(std::shared_ptr<page_host::BrowserShell> sh) : sh_(std::move(sh)) {}
  void emit(std::string name, json::Value payload) override { sh_->emit_to("main", name, payload); }

 private:
  std::shared_ptr<page_host::BrowserShell> sh_;
};

// The stand-ins' replies: a JSON value, or an error text.
class StandIns {
 public:
  using Reply = std::variant<json::Value, std::string>;

  bool set(const std::string& name, Reply r) {
    std::lock_guard lock(m_);
    auto it = replies_.find(name);
    if (it == replies_.end()) return false;
    it->second = std::move(r);
    return true;
  }

  // Replaces the commands of the stand-ins' names in `table`.
  void install(std::vector<shell::Command>& table) {
    for (shell::Command& c : table) {
      if (!replies_.contains(c.name)) continue;
      c.task = nullptr;  // a bound asynchronous body gives way too
      c.run = [this](shell::Call& call) {
        Reply r;
        {
          std::lock_guard lock(m_);
          r = replies_.at(call.command());
        }
        if (auto* v = std::get_if<json::Value>(&r)) return call.reply(*v);
        call.reject(std::get<std::string>(r));
      };
    }
  }

  std::map<std::string, Reply> replies_;

 private:
  std::mutex m_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--messages") {
    // The build writes the page tests' native messages with this (messages.h) and starts nothing else; the game
    // pages' switches come from the built-in page script.
    pagescript::ScriptEngine script_engine;
    std::FILE* f = std::fopen(argv[2], "wb");
    const std::string text = json::to_text(page_host::native_messages());
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) return 1;
    return ok ? 0 : 1;
  }
  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(config::load(app::config_path()));
  state.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
  state.memory = std::make_shared<memory::MemoryContext>(app::app_paths().translation_db, "ar");
  state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  if (const char* origin = std::getenv("QUORVEL_TEST_SERVICE_ORIGIN"); origin && *origin) {
    translate::ContextOptions options = app::translation_options(state.background);
    options.origins.service = options.origins.maker = origin;
    if (const char* ca = std::getenv("QUORVEL_TEST_MAKER_CA"); ca && *ca) options.origins.ca_file = ca;
    state.translation = std::make_shared<translate::Context>(std::move(options));
    state.content_sync = std::make_shared<content_sync::SyncContext>(
        std::shared_ptr<std::atomic<bool>>(state.background, &state.background->check_account_now),
        app::content_sync_link(state.translation));
  }
  {
    updater::Settings settings = updater::default_settings();
    settings.key.clear();
    updater::Ports ports;
    ports.program_path = []() -> base::Result<std::filesystem::path> {
      return base::Error("the page-test host is not replaced");
    };
    state.updater = std::make_shared<updater::Updater>(std::move(settings), std::move(ports));
  }

  std::shared_ptr<page_host::BrowserShell> sh = page_host::make_browser_shell(&app::page_file);
  shell::Runtime runtime(2, 2);
  StandIns stand;
  stand.replies_["list_fonts"] =
      json::Array{json::Object{{"name", "Tajawal"}, {"covers", json::Array{json::Value("ar"), json::Value("fa")}}}};
  stand.replies_["perf_status"] = perf::report(perf::PerfCounters{base::Clock{}});  // no figures yet
  // The PS5 state over the host's data folder, as the set-up hook makes it: the PS5 commands run for real.
  (void)app::init_ps5(state, sh, app::data_folder());
  std::vector<shell::Command> table = app::commands(state, nullptr, sh);
  stand.install(table);
  // The account commands' browser is the test's: the addresses are kept for "opened".
  std::mutex opened_m;
  json::Array opened;
  {
    app::AccountCommandPorts ports = app::program_account_ports();
    ports.open = [&](const std::string& address) {
      std::lock_guard lock(opened_m);
      opened.emplace_back(address);
      return base::Status();
    };
    app::Bindings b;
    app::TaskBindings t;
    app::bind_account_commands(b, t, state, sh, ports);
    for (shell::Command& account : app::table_commands(std::move(b), std::move(t)))
      for (shell::Command& c : table)
        if (c.name == account.name && (c.name == "tesmir_login" || c.name == "tesmir_open_site")) c = account;
  }
  shell::Dispatcher dispatcher(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return dispatcher.handle(m); });
  const app::ShellContext ctx = app::make_context_on_big_stack();
  if (!sh->create_window(ctx.main_window)) return 1;
  std::printf("url %s\n", sh->page_address("main").c_str());
  std::fflush(stdout);

  std::vector<std::unique_ptr<rovend_test::FakeRegistConsole>> consoles;
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd == "open") {
        std::string label, page;
        in >> label >> page;
        (void)sh->create_window({.label = label, .page = page, .title = label});
        std::printf("url %s\n", sh->page_address(label).c_str());
      } else if (cmd == "emit") {
        std::string label, name, rest;
        in >> label >> name;
        std::getline(in, rest);
        auto v = json::parse(rest);
        const json::Value payload = v ? *v : json::Value();
        if (label == "*") sh->emit_all(name, payload);
        else sh->emit_to(label, name, payload);
        std::printf("emitted\n");
      } else if (cmd == "regist-console") {
        // A PS5 that answers linking at <ip> with <pin> and gives <nickname>, for as long as the host runs.
        std::string ip, nickname;
        std::uint32_t pin = 0;
        in >> ip >> pin;
        std::getline(in, nickname);
        if (!nickname.empty() && nickname.front() == ' ') nickname.erase(0, 1);
        auto console = std::make_unique<rovend_test::FakeRegistConsole>(ip, true, pin);
        console->body =
            "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
            "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: " +
            nickname + "\r\n";
        consoles.push_back(std::move(console));
        std::printf("console\n");
      } else if (cmd == "answer" || cmd == "refuse") {
        std::string name, rest;
        in >> name;
        std::getline(in, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        bool ok = false;
        if (cmd == "refuse") {
          ok = stand.set(name, rest);
        } else if (auto v = json::parse(rest)) {
          ok = stand.set(name, *v);
        }
        std::printf(ok ? "set\n" : "unknown\n");
      } else if (cmd == "window") {
        std::string label;
        in >> label;
        json::Value w;
        if (auto script = sh->foreign_start_script(label))
          w = json::Object{{"page", sh->page_address(label)}, {"script", *script}};
        std::printf("window %s\n", json::to_string(w).c_str());
      } else if (cmd == "calls") {
        json::Array calls;
        for (std::string& c : sh->window_calls()) calls.emplace_back(std::move(c));
        std::printf("calls %s\n", json::to_string(json::Value(std::move(calls))).c_str());
      } else if (cmd == "opened") {
        std::lock_guard lock(opened_m);
        std::printf("opened %s\n", json::to_string(json::Value(opened)).c_str());
      } else if (cmd == "account-check") {
        const std::string key = state.config->with([](const config::Config& c) { return c.libre_key; });
        const int status = key.empty() ? 0 : tesmir::check_account(*state.account, key, app::kVersion);
        if (status == 403) tesmir::forget_invalid_login(app::account_home(state, sh, app::program_account_ports()));
        std::printf("checked %d\n", status);
      } else if (cmd == "lan") {
        app::load_paired_tvs(state);
        std::thread([&state, sink = std::make_shared<HostSink>(sh)] { app::run_lan_server(state, sink); }).detach();
        std::printf("lan\n");
      } else if (cmd == "line") {
        std::string area, rest;
        std::uint64_t at = 0;
        in >> area >> at;
        std::getline(in, rest);
        auto v = json::parse(rest);
        if (v && v->is_object()) {
          const json::Value* en = v->find("en");
          live::push_line(state.capture->shared->live, area, en && en->is_string() ? *en->as_string() : std::string(),
                          segments_of(v->find("en_segs")), segments_of(v->find("segs")), at);
        }
        std::printf("line\n");
      } else if (cmd == "obs") {
        // Everything the server thread uses lives as long as the process.
        static TestObsHost assets(sh->origin());
        static obs_page::Context obs_ctx;
        auto bound = std::make_shared<std::promise<std::uint16_t>>();
        obs_ctx.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
        state.config->update([](config::Config& c) { c.obs_page_port = 0; });
        std::thread([&state] { obs_page::run_server({assets, *state.config, *state.capture, obs_ctx}); }).detach();
        std::printf("obs %u\n", static_cast<unsigned>(bound->get_future().get()));
      } else if (cmd == "shown") {
        std::string area, rest;
        in >> area;
        std::getline(in, rest);
        auto v = json::parse(rest);
        state.capture->shared->shown.update([&](std::map<std::string, json::Value>& shown) {
          if (v && !v->is_null()) shown[area] = *v;
          else shown.erase(area);
        });
        std::printf("shown\n");
      } else if (cmd == "load") {
        std::printf("config %s\n", json::to_text(config::load(app::config_path())).c_str());
      } else if (cmd == "yuy2") {
        std::uint32_t w = 0, h = 0;
        std::string matrix, range, data;
        in >> w >> h >> matrix >> range >> data;
        const auto bytes = base::base64_decode(data);
        const std::vector<std::uint8_t> rgba =
            bytes ? capture::yuy2_to_rgba(*bytes, w, h, matrix != "601", range == "full") : std::vector<std::uint8_t>();
        std::printf("rgba %s\n", base::base64_encode(rgba).c_str());
      } else if (cmd == "jpeg" || cmd == "raw") {
        capture::RawFrame f;
        std::string matrix, range, data;
        if (cmd == "raw") in >> f.width >> f.height >> matrix >> range;
        in >> data;
        auto bytes = base::base64_decode(data);
        if (!bytes) {
          std::printf("bad base64\n");
        } else if (cmd == "jpeg") {
          capture::store_preview_jpeg(*state.capture, std::move(*bytes));
          std::printf("stored %llu\n", static_cast<unsigned long long>(state.capture->preview_jpeg.get().seq));
        } else {
          f.bytes = std::move(*bytes);
          f.bt709 = matrix != "601";
          f.full_range = range == "full";
          capture::store_raw_frame(*state.capture, std::move(f));
          std::printf("stored %llu\n", static_cast<unsigned long long>(state.capture->raw.get().seq));
        }
      } else if (cmd == "nopicture") {
        state.capture->preview_jpeg.update([](capture::Numbered<capture::BytesPtr>& n) { n.value.reset(); });
        state.capture->raw.update([](capture::Numbered<capture::RawPtr>& n) { n.value.reset(); });
        std::printf("cleared\n");
      } else if (cmd == "player") {
        // Runs until the host ends.
        std::thread([cap = state.capture, settings = state.config, player = state.player] {
          capture::SupervisorPorts ports;
          ports.start_video = [player](const std::string& path, const capture::StatePtr& s) {
            return video_source::start_video_worker(player, path, s);
          };
          capture::run_supervisor(cap, settings, std::move(ports));
        }).detach();
        std::printf("player\n");
      } else if (cmd == "sync") {
        app::start_content_sync(state, std::make_shared<HostSink>(sh));
        std::puts("sync");
      } else if (cmd == "update") {
        std::string rest;
        std::getline(in, rest);
        const auto v = json::parse(rest);
        state.update->set(update_of(v ? &*v : nullptr));
        std::printf("update\n");
      } else if (cmd == "xbox-fake") {
        static test_support::FakeXbox fake;  // lives as long as the process, like the sign-in's poll task
        fake.script_chain();
        fake.script("POST /account/devicecode",
                    {{.body = R"({"device_code":"DC","user_code":"AB12-CD","interval":1,"expires_in":900})"}});
        fake.script("POST /account/token",
                    {{.status = 400, .body = R"({"error":"authorization_pending"})"},
                     {.body = std::string(R"({"access_token":")") + test_support::kAccessMarker +
                              R"(","refresh_token":"RT-rotated","expires_in":3600,"token_type":"bearer"})"}});
        fake.script("GET /rA/v6/servers/home",
                    {{.body = R"({"results":[{"serverId":"F1","deviceName":"Living room","consoleType":"XboxSeriesX",)"
                              R"("powerState":"On"},{"serverId":"F2","deviceName":"Den","consoleType":"XboxOne",)"
                              R"("powerState":"ConnectedStandby"}]})"}});
        auto ctx = fake.context();
        ctx->services.device_login_page = "https://www.login.account.test/link";
        ctx->services.player_start_page = fake.origin() + "/remoteplay";
        ctx->services.player_domains = {"127.0.0.1"};
        (void)app::init_xbox(state, sh, app::data_folder(), ctx);
        std::printf("xbox\n");
      } else if (cmd == "quit") {
        break;
      }
      std::fflush(stdout);
    }
    sh->exit(0);
  });
  const int code = sh->run();
  input.join();
  std::fflush(stdout);
  std::_Exit(code);
}
