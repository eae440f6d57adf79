#include "app/tesmir_ps5_commands.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/ps5_commands.h"
#include "app/state_commands.h"
#include "account/site.h"
#include "app_records/client_console.h"
#include "app_records/lists.h"
#include "app_records/prefs.h"
#include "capture/log_ring.h"
#include "config/access.h"
#include "config/folders.h"
#include "config/load.h"
#include "config/normalize.h"
#include "json/codec.h"
#include "folders/paths.h"
#include "ps5/ps5_native/link.h"
#include "ps5/ps5_native/state.h"
#include "tesmir_ps5/client_install.h"
#include "tesmir_ps5/client_start.h"
#include "tesmir_ps5/link_text.h"
#include "text/text.h"

namespace app {

namespace {

constexpr std::string_view kSignInFirst = "اول با حساب تسمیر وارد شوید.";
constexpr std::string_view kNoAccountService = "این نسخه سرویس حساب تسمیر ندارد؛ حساب PSN از این راه پیدا نمی‌شود.";
constexpr std::string_view kAccountFirst = "اول آیدی PSN (حساب دوم) را بنویسید و «پیدا کردن حساب» را بزنید.";
constexpr std::string_view kPs5Source = "ps5:";
constexpr std::chrono::milliseconds kAfterPs5Wait{2000};

using Ports = std::shared_ptr<const TesmirPs5Ports>;
using Settings = std::shared_ptr<capture::SharedSettings>;

// A settings change with notice, all under the settings lock: `change`, config.json saved (a failure is a status
// line; the events still go out), "config" with the redacted copy to every window, "tesmir-source" to "main".
template <class F>
void change_with_notice(capture::SharedSettings& settings, const TesmirPs5Ports& p, F change) {
  settings.update([&](config::Config& c) {
    change(c);
    if (auto st = config::save(c, p.config_path); !st && p.log_line)
      p.log_line("[settings] config.json was not saved: " + st.error().text());
    if (!p.events) return;
    (void)p.events->emit_all("config", json::to_value(config::redacted_copy(c)));
    emit_source_changed(*p.events, c);
  });
}

// The source and overlay keys both starts reset.
void clear_overlay_place(config::Config& c) {
  c.overlay_window.clear();
  c.overlay_crop.reset();
  c.source_crop.reset();
}

shell::CommandTask client_account(shell::Call call, std::shared_ptr<ps5::Ps5State> st, Settings settings,
                           std::shared_ptr<tesmir::AccountContext> ctx, std::string online_id) {
  // A build without the account service finds no PSN account this way: it says so rather than ask for a sign-in.
  if (!tesmir::site_usable(ctx->options().site)) co_return call.reject(std::string(kNoAccountService));
  const std::string token = settings->with([](const config::Config& c) { return c.libre_key; });
  if (token.empty()) co_return call.reject(std::string(kSignInFirst));
  auto step = shell::blocking(call.runtime(), [ctx, token, online_id = std::move(online_id)] {
    return tesmir_ps5_account_step(*ctx, token, online_id);
  });
  auto found = co_await step;
  if (!found) co_return call.reject(found.error().text());
  if (auto stored = st->set_psn_account(found->account_id, found->online_id); !stored)
    co_return call.reject(stored.error().text());
  call.reply(json::Value(found->online_id));
}

shell::CommandTask client_find(shell::Call call, std::shared_ptr<ps5::Ps5State> st) {
  auto step = shell::blocking(call.runtime(), [st] { return ps5::find_consoles(*st); });
  auto found = co_await step;
  if (!found) co_return call.reject(found.error().text());
  call.reply(json::to_value(tesmir_ps5::found_to_json(std::move(*found))));
}

shell::CommandTask client_pair(shell::Call call, std::shared_ptr<ps5::Ps5State> st, std::string host, std::string pin) {
  if (st->settings().account_id.empty()) co_return call.reject(std::string(kAccountFirst));
  auto step = shell::blocking(call.runtime(), [st, host = std::move(host), pin = std::move(pin)] {
    return ps5::link_console(*st, host, pin);
  });
  auto name = co_await step;
  if (!name) co_return call.reject(tesmir_ps5::link_error_text(name.error().text()));
  call.reply(json::Value(*name));
}

shell::CommandTask start_here(shell::Call call, std::shared_ptr<ps5::Ps5State> st, Settings settings, Ports p,
                              bool full) {
  const ps5::Ps5Settings linked = st->settings();
  if (!linked.console) co_return call.reject(std::string(tesmir_ps5::msg::kPairFirst));
  st->wake_allowed().store(true);
  change_with_notice(*settings, *p, [](config::Config& c) {
    c.window_title = std::string(kPs5Source);
    clear_overlay_place(c);
  });
  if (p->events) (void)p->events->emit_to("main", "tesmir-play", json::Value(full));
  call.reply(json::Value(linked.console->host));
}

shell::CommandTask start_client(shell::Call call, std::shared_ptr<ps5::Ps5State> st, Settings settings, Ports p,
                                bool full) {
  if (!st->settings().console) co_return call.reject(std::string(tesmir_ps5::msg::kPairFirst));
  const std::filesystem::path data = p->data_folder;
  std::error_code ec;
  if (!std::filesystem::exists(p->client_exe(data), ec)) {
    auto install = shell::blocking(call.runtime(), [data, p] { return rovend_install_step(data, *p); });
    auto installed = co_await install;
    if (!installed) co_return call.reject(installed.error().text());
  }
  bool after_ps5 = false;
  std::uint32_t height = 0, fps = 0;
  change_with_notice(*settings, *p, [&](config::Config& c) {
    after_ps5 = is_ps5_source(c.window_title);
    height = config::ps5_resolution_or_default(c);
    fps = c.stream_fps;
    c.window_title = std::string(tesmir_ps5::kClientWindowTitle);
    c.overlays_enabled = true;
    clear_overlay_place(c);
  });
  auto start = shell::blocking(call.runtime(), [data, height, fps, after_ps5, full, p] {
    return rovend_start_step(data, height, fps, after_ps5, full, *p);
  });
  auto host = co_await start;
  if (!host) co_return call.reject(host.error().text());
  call.reply(json::Value(*host));
}

shell::CommandTask rovend_get(shell::Call call) {
  call.reply_null();
  co_return;
}

}  // namespace

json::Value client_status(const ps5::Ps5Settings& ps, const tesmir::Prefs& prefs, const config::Config& c,
                          const ps5::Status& view) {
  json::Value r = json::Value::object();
  r.set("paired", json::Value(ps.console.has_value()));
  r.set("host", json::Value(ps.console ? ps.console->host : std::string()));
  r.set("nickname", json::Value(ps.console ? ps.console->nickname : std::string()));
  r.set("online_id", json::Value(ps.account_name));
  r.set("account", json::Value(!ps.account_id.empty()));
  r.set("resolution", json::Value(static_cast<std::uint64_t>(config::ps5_resolution_or_default(c))));
  r.set("fps", json::Value(static_cast<std::uint64_t>(c.stream_fps)));
  r.set("rovend", json::Value(true));
  r.set("app", json::Value(prefs.ps5_app));
  r.set("error", json::Value(tesmir_ps5::link_error_text(view.error)));
  return r;
}

bool is_ps5_source(std::string_view window_title) { return window_title.starts_with(kPs5Source); }

base::Result<tesmir::PsnAccount> tesmir_ps5_account_step(const tesmir::AccountContext& ctx, const std::string& token,
                                                         const std::string& online_id) {
  return tesmir::find_psn_account(ctx, token, std::string(text::trim(online_id)));
}

base::Status rovend_install_step(const std::filesystem::path& data, const TesmirPs5Ports& ports) {
  auto last = std::make_shared<std::atomic<unsigned>>(101);
  auto events = ports.events;
  return ports.install(data, [last, events](unsigned pct) {
    if (last->exchange(pct) == pct || !events) return;
    (void)events->emit_all("tesmir-rovend", json::Value(static_cast<std::uint64_t>(pct)));
  });
}

base::Result<std::string> rovend_start_step(const std::filesystem::path& data, std::uint32_t height,
                                            std::uint32_t fps, bool after_ps5, bool fullscreen,
                                            const TesmirPs5Ports& ports) {
  if (after_ps5) {
    if (ports.sleep)
      ports.sleep(kAfterPs5Wait);
    else
      std::this_thread::sleep_for(kAfterPs5Wait);
  }
  return ports.start(data, height, fps, fullscreen);
}

TesmirPs5Ports program_tesmir_ps5_ports(const AppState& state, std::shared_ptr<capture::ShellPort> events) {
  TesmirPs5Ports p;
  p.events = std::move(events);
  p.data_folder = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
  p.config_path = config_path();
  p.client_exe = [](const std::filesystem::path& data) { return tesmir_ps5::find_client_exe(data); };
  p.install = [translation = state.translation](const std::filesystem::path& data,
                                                const std::function<void(unsigned)>& progress) {
    const tesmir_ps5::Services services =
        tesmir_ps5::build_services([](const char* name) -> const char* { return std::getenv(name); },
                                   [translation] { return std::string(translation->service_base()); });
    return tesmir_ps5::install_client(data, services, progress);
  };
  p.start = [cell = state.ps5](const std::filesystem::path& data, std::uint32_t height, std::uint32_t fps,
                               bool fullscreen) -> base::Result<std::string> {
    auto st = cell->get();
    if (!st) return base::Error(std::string(kPs5NotReady));
    const tesmir_ps5::StartPorts ports = tesmir_ps5::default_ports([st] { return st->settings(); });
    return tesmir_ps5::start_client(data, height, fps, fullscreen, ports);
  };
  p.log_line = [](std::string_view line) { capture::push_log_line(line); };
  return p;
}

void bind_tesmir_ps5_commands(Bindings& b, TaskBindings& t, const AppState& state, TesmirPs5Ports ports) {
  const Ports p = std::make_shared<const TesmirPs5Ports>(std::move(ports));
  const auto cell = state.ps5;
  const Settings settings = state.config;

  b["tesmir_ps5_app"] = [p](shell::Call& c, Args& a) {
    tesmir::Prefs prefs = tesmir::load_prefs(p->data_folder);
    prefs.ps5_app = a.text(0) == "sony" ? "sony" : "tesmir";
    if (auto st = tesmir::write_prefs(p->data_folder, prefs); !st && p->log_line)
      p->log_line("[prefs] tesmir-prefs.json was not saved: " + st.error().text());
    c.reply_null();
  };
  b["tesmir_use_sony"] = [p, settings](shell::Call& c, Args&) {
    change_with_notice(*settings, *p, [](config::Config& cfg) {
      cfg.window_title = "PS Remote Play";
      cfg.overlays_enabled = true;
      clear_overlay_place(cfg);
    });
    c.reply_null();
  };
  b["tesmir_ps5_quality"] = [p, settings](shell::Call& c, Args& a) {
    const std::uint32_t resolution = a.u32(0) == 720 ? 720 : 1080;
    const std::uint32_t fps = a.u32(1) == 60 ? 60 : 30;
    change_with_notice(*settings, *p, [&](config::Config& cfg) {
      cfg.ps5_resolution = resolution;
      cfg.stream_fps = fps;
      config::normalize(cfg);
    });
    c.reply_null();
  };
  b["tesmir_ps5_forget"] = with_ps5_state(cell, [p](ps5::Ps5State& s, shell::Call& c, Args&) {
    s.forget_console();
    s.sign_out();
    tesmir_ps5::forget_client_console(p->data_folder);
    c.reply_null();
  });
  b["tesmir_ps5_status"] = with_ps5_state(cell, [p, settings](ps5::Ps5State& s, shell::Call& c, Args&) {
    const ps5::Ps5Settings ps = s.settings();
    const tesmir::Prefs prefs = tesmir::load_prefs(p->data_folder);
    c.reply(settings->with([&](const config::Config& cfg) { return client_status(ps, prefs, cfg, s.status()); }));
  });

  t["tesmir_ps5_account"] = task_with_ps5_state(cell, [settings, ctx = state.account](shell::Call c, auto st, Args a) {
    return client_account(std::move(c), std::move(st), settings, ctx, a.text(0));
  });
  t["tesmir_ps5_find"] = task_with_ps5_state(cell, [](shell::Call c, auto st, Args) { return client_find(std::move(c), st); });
  t["tesmir_ps5_pair"] = task_with_ps5_state(cell, [](shell::Call c, auto st, Args a) {
    return client_pair(std::move(c), std::move(st), a.text(0), a.text(1));
  });
  t["tesmir_ps5_start"] = task_with_ps5_state(cell, [settings, p](shell::Call c, auto st, Args a) {
    return start_here(std::move(c), std::move(st), settings, p, a.opt_flag(0).value_or(true));
  });
  t["tesmir_rovend_start"] = task_with_ps5_state(cell, [settings, p](shell::Call c, auto st, Args a) {
    return start_client(std::move(c), std::move(st), settings, p, a.flag(0));
  });
  t["tesmir_rovend_get"] = [](shell::Call c, Args) { return rovend_get(std::move(c)); };
}

}  // namespace app
