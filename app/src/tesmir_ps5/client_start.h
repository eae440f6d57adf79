// Starting a PS5 stream in the remote-play client program: the client console record refreshed, the client's
// disconnect behaviour set, a window left open closed, a resting console woken, then the stream started, its window
// handed to a watcher and its session log followed until the stream is up or failed.
//
//   tesmir_ps5::StartPorts ports = tesmir_ps5::default_ports([state] { return state->settings(); });
//   auto r = tesmir_ps5::start_client(data_dir, 1080, 60, true, ports);  // blocking: a worker thread
//   r ? use_host(*r) : show(r.error().text());                            // the message is finished Persian text
//
// The console keys reach the client only on its standard input ("--registkeyhex -", "--morning -"), never on its
// command line or in its environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_records/client_console.h"
#include "base/result.h"
#include "ps5/records/settings.h"
#include "tesmir_ps5/console_search.h"
#include "tesmir_ps5/session_log.h"

namespace tesmir_ps5 {

namespace msg {
inline constexpr std::string_view kPairFirst = "اول PS5 را با Pair Device وصل کنید.";
inline constexpr std::string_view kLinkFirst = "اول PS5 را وصل کنید.";
inline constexpr std::string_view kNoClient = "برنامهٔ ریموت (tesmir-rovend) هنوز روی این کامپیوتر نیست.";
inline constexpr std::string_view kNoVulkan =
    "درایور کارت گرافیک این کامپیوتر کامل نیست (Vulkan ندارد) و ریموت بدون آن تصویر بازی را نشان "
    "نمی‌دهد.\n"
    "راه‌حل: درایور Vulkan کارت گرافیک را از بسته‌های سیستم نصب کنید (برای Intel و AMD درایور Mesa، برای "
    "NVIDIA "
    "درایور خود NVIDIA؛ نام کارت را دستور lspci نشان می‌دهد)، بعد کامپیوتر را ری‌استارت کنید و دوباره «شروع بازی» "
    "را "
    "بزنید.\n"
    "(کارت‌های خیلی قدیمی Vulkan ندارند؛ آن‌وقت از گوشی استفاده "
    "کنید.)";
inline constexpr std::string_view kClientNotOpened = "برنامهٔ ریموت باز نشد: ";
}  // namespace msg

// What the start reaches outside itself; default_ports gives the program's.
struct StartPorts {
  std::function<ps5::Ps5Settings()> settings;
  std::function<std::vector<DiscoveredConsole>(std::string_view known)> search;
  // The primary monitor's size in pixels; none when it can't be read.
  std::function<std::optional<std::pair<int, int>>()> screen;
  // Whether a Vulkan loader is there for the client at `exe`.
  std::function<bool(const std::filesystem::path& exe)> vulkan;
  std::function<std::filesystem::path(const std::filesystem::path& data)> client_exe;
  std::function<bool()> close_window;
  // Starts the window watcher of a start (a detached thread by default).
  std::function<void(std::uint64_t generation, bool fullscreen)> watch;
  // Writes disconnect_action=nothing into the client's settings of the profile "tesmir".
  std::function<void()> set_disconnect_action;
  std::chrono::milliseconds close_pause{2000};
  std::chrono::milliseconds wake_wait{40000};
  std::chrono::milliseconds wake_idle{200};       // after a search that returned at once
  std::chrono::milliseconds wake_process{60000};  // the longest wait for the wake-up process
  WatchLimits log_limits;
  std::vector<std::filesystem::path> log_folders = session_log_folders();
};

StartPorts default_ports(std::function<ps5::Ps5Settings()> settings);

// The display-mode flag: "--fullscreen" on a screen wider than 1.95:1, else "--zoom"; none when not requested.
std::string display_mode_flag(bool fullscreen, std::optional<std::pair<int, int>> screen);

// The client's arguments after its program name. Key values are "-": the keys follow on standard input.
std::vector<std::string> wakeup_args(const ClientConsoleRecord& r);
std::vector<std::string> stream_args(const ClientConsoleRecord& r, std::uint32_t height, std::uint32_t fps,
                                     std::string_view display_flag);
// The standard-input lines of each command: the regist key first.
std::vector<std::string> wakeup_input(const ClientConsoleRecord& r);
std::vector<std::string> stream_input(const ClientConsoleRecord& r);

// The client's program, checked: kNoClient when missing, kNoVulkan without a Vulkan loader.
base::Result<std::filesystem::path> client_command(const std::filesystem::path& data, const StartPorts& ports);

// Writes disconnect_action=nothing under [settings] of $XDG_CONFIG_HOME/Rovend/Rovend-tesmir.conf, keeping the rest.
void write_disconnect_action();

// Whether libvulkan.so.1 lies beside the client or the loader can load it.
bool vulkan_present(const std::filesystem::path& exe);

// Blocking. The console's host on success; a finished message otherwise.
base::Result<std::string> start_client(const std::filesystem::path& data, std::uint32_t height, std::uint32_t fps,
                                       bool fullscreen, const StartPorts& ports);

}  // namespace tesmir_ps5
