#include "tesmir_ps5/client_start.h"

#include <dlfcn.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <thread>

#include "tesmir_ps5/client_install.h"
#include "tesmir_ps5/client_process.h"
#include "tesmir_ps5/client_window.h"
#include "x11/connection.h"
#include "x11/monitors.h"

namespace tesmir_ps5 {

namespace fs = std::filesystem;

namespace {

data_protect::Vault vault_of(const fs::path& data) { return data_protect::Vault(data / "user.key"); }

std::optional<std::pair<int, int>> primary_screen() {
  auto c = x11::Connection::open();
  if (!c) return std::nullopt;
  auto monitors = x11::list_monitors(**c);
  if (!monitors || monitors->empty()) return std::nullopt;
  const x11::Monitor* pick = &monitors->front();
  for (const x11::Monitor& m : *monitors) {
    if (m.primary) pick = &m;
  }
  return std::pair<int, int>(pick->rect.w, pick->rect.h);
}

bool holds(const std::vector<DiscoveredConsole>& list, const std::string& host, const char* status = nullptr) {
  return std::any_of(list.begin(), list.end(), [&](const DiscoveredConsole& c) {
    return c.host == host && (!status || c.status == status);
  });
}

}  // namespace

StartPorts default_ports(std::function<ps5::Ps5Settings()> settings) {
  StartPorts p;
  p.settings = std::move(settings);
  p.search = [](std::string_view known) { return search_consoles(known); };
  p.screen = primary_screen;
  p.vulkan = vulkan_present;
  p.client_exe = [](const fs::path& data) { return find_client_exe(data); };
  p.close_window = [] { return close_client_window(); };
  p.watch = [](std::uint64_t generation, bool fullscreen) {
    try {
      std::thread([generation, fullscreen] { watch_client_window(generation, fullscreen); }).detach();
    } catch (const std::system_error&) {
      // No watcher: the client runs all the same, its window where it opened.
    }
  };
  p.set_disconnect_action = write_disconnect_action;
  return p;
}

std::string display_mode_flag(bool fullscreen, std::optional<std::pair<int, int>> screen) {
  if (!fullscreen) return {};
  if (screen && screen->second > 0 &&
      static_cast<double>(screen->first) / static_cast<double>(screen->second) > 1.95) {
    return "--fullscreen";
  }
  return "--zoom";
}

std::vector<std::string> wakeup_args(const ClientConsoleRecord& r) {
  return {"--ps5", "--host", r.host, "--registkeyhex", "-", "wakeup"};
}

std::vector<std::string> stream_args(const ClientConsoleRecord& r, std::uint32_t height, std::uint32_t fps,
                                     std::string_view display_flag) {
  std::vector<std::string> all = {"--profile",
                                  "tesmir",
                                  "--ps5",
                                  "--registkeyhex",
                                  "-",
                                  "--morning",
                                  "-",
                                  "--resolution",
                                  height == 720 ? "720" : "1080",
                                  "--fps",
                                  fps == 30 ? "30" : "60",
                                  "--exit-app-on-stream-exit",
                                  std::string(display_flag),
                                  "stream",
                                  r.nickname.empty() ? "PS5" : r.nickname,
                                  r.host};
  std::erase_if(all, [](const std::string& s) { return s.empty(); });
  return all;
}

std::vector<std::string> wakeup_input(const ClientConsoleRecord& r) { return {r.regist_key_hex}; }
std::vector<std::string> stream_input(const ClientConsoleRecord& r) { return {r.regist_key_hex, r.morning}; }

bool vulkan_present(const fs::path& exe) {
  std::error_code ec;
  if (fs::exists(exe.parent_path() / "libvulkan.so.1", ec)) return true;
  void* h = ::dlopen("libvulkan.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!h) return false;
  ::dlclose(h);
  return true;
}

base::Result<fs::path> client_command(const fs::path& data, const StartPorts& ports) {
  const fs::path exe = ports.client_exe ? ports.client_exe(data) : find_client_exe(data);
  std::error_code ec;
  if (!fs::exists(exe, ec)) return base::Error(std::string(msg::kNoClient));
  if (!(ports.vulkan ? ports.vulkan(exe) : vulkan_present(exe))) return base::Error(std::string(msg::kNoVulkan));
  return exe;
}

void write_disconnect_action() {
  // The client's own store of the profile "tesmir", found afresh on each start.
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    return;
  }
  QSettings s(QString::fromStdString((config / "Rovend" / "Rovend-tesmir.conf").string()), QSettings::IniFormat);
  s.sync();  // the file as it is now, not as an earlier write in this process left it
  s.setValue(QStringLiteral("settings/disconnect_action"), QStringLiteral("nothing"));
  s.sync();
}

base::Result<std::string> start_client(const fs::path& data, std::uint32_t height, std::uint32_t fps, bool fullscreen,
                                       const StartPorts& ports) {
  const ps5::Ps5Settings settings = ports.settings ? ports.settings() : ps5::Ps5Settings{};
  const auto fresh = client_console_from_ps5(settings);
  if (!fresh) return base::Error(std::string(msg::kPairFirst));
  const data_protect::Vault vault = vault_of(data);
  (void)save_client_console(data, *fresh, vault);
  ClientConsoleRecord record = load_client_console(data, vault);
  if (record.regist_key_hex.empty()) return base::Error(std::string(msg::kLinkFirst));

  if (ports.set_disconnect_action) ports.set_disconnect_action();
  if (ports.close_window && ports.close_window()) std::this_thread::sleep_for(ports.close_pause);

  const auto search = [&] { return ports.search ? ports.search(record.host) : search_consoles(record.host); };
  std::vector<DiscoveredConsole> list = search();
  if (!list.empty() && !holds(list, record.host) && list.size() == 1) {
    record.host = list.front().host;
    (void)save_client_console(data, record, vault);
  }
  if (holds(list, record.host, "standby")) {
    auto exe = client_command(data, ports);
    if (!exe) return exe.error();
    if (auto wake = ClientProcess::start(*exe, wakeup_args(record), wakeup_input(record))) {
      (void)wake->wait(ports.wake_process);
    }
    const auto deadline = std::chrono::steady_clock::now() + ports.wake_wait;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto before = std::chrono::steady_clock::now();
      list = search();
      if (holds(list, record.host, "on")) break;
      // A search that could not open its socket returns at once: no busy loop.
      if (std::chrono::steady_clock::now() - before < ports.wake_idle) std::this_thread::sleep_for(ports.wake_idle);
    }
  }
  const bool seen = holds(list, record.host);

  const auto since = std::chrono::system_clock::now() - std::chrono::seconds(2);
  auto exe = client_command(data, ports);
  if (!exe) return exe.error();
  const std::string flag = display_mode_flag(fullscreen, ports.screen ? ports.screen() : std::nullopt);
  auto client = ClientProcess::start(*exe, stream_args(record, height, fps, flag), stream_input(record));
  if (!client) return base::Error(std::string(msg::kClientNotOpened) + client.error().message());

  const std::uint64_t generation = START_GENERATION.fetch_add(1) + 1;
  if (ports.watch) ports.watch(generation, fullscreen);

  const ClientProcess process = *client;
  const Outcome outcome = await_stream_outcome([process] { return process.ended(); }, since, seen,
                                               [&] {
                                                 if (ports.close_window) ports.close_window();
                                               },
                                               ports.log_limits, ports.log_folders);
  if (!outcome.up) return base::Error(outcome.message);
  return record.host;
}

}  // namespace tesmir_ps5
