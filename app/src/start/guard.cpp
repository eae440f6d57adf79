/*
 * Decides early in the process whether a start goes on, and arranges for a failed one to be
 * reported. A run with a report flag goes straight to run_report_mode; an ordinary one installs
 * the panic, terminate and signal handlers, begins a new start record and probes the web runtime
 * last. spawn_start_watchdog covers the start that neither crashes nor shows its page.
 */
#include "start/guard.h"

#include <signal.h>
#include <spawn.h>

#include <thread>

#include "base/spawn.h"
#include "config/atomic.h"
#include "desktop/web_runtime.h"
#include "start/crash.h"
#include "start/panic.h"

extern char** environ;

namespace app {

std::string runtime_missing_text() {
  static const char* const kLines[] = {
      "تسمیر باز نمی‌شود چون «Microsoft Edge WebView2» (بخشی از ویندوز که صفحهٔ برنامه را نشان می‌دهد) روی این "
      "کامپیوتر نصب نیست.",
      "",
      "راه‌حل:",
      "۱. «Yes» را بزنید: نصب‌کنندهٔ اصلی مایکروسافت از سرور تسمیر دانلود می‌شود (حدود ۳۰۰ مگابایت، بدون نیاز به VPN).",
      "۲. فایل دانلودشده (WebView2-x64.exe) را باز کنید و صبر کنید تا نصب تمام شود.",
      "۳. دوباره تسمیر را باز کنید.",
      "",
      "تسمیر فقط روی ویندوز ۱۰ و ۱۱ (۶۴ بیتی) کار می‌کند.",
      "",
      "----------",
      "Tesmir cannot open: Microsoft Edge WebView2 (the part of Windows that draws the app's pages) is not installed "
      "on this computer.",
      "Fix:",
      "1. Press «Yes»: Microsoft's own installer downloads from Tesmir's server (about 300 MB, no VPN needed).",
      "2. Open the downloaded file (WebView2-x64.exe) and wait until it finishes.",
      "3. Open Tesmir again.",
      "Tesmir works on Windows 10 and 11 (64-bit) only.",
  };
  std::string out;
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    if (i > 0) out += "\n";
    out += kLines[i];
  }
  return out;
}

GuardOptions default_guard_options() {
  GuardOptions o;
  o.runtime_probe = [] { return desktop::web_runtime_version(); };
  o.open_download = [] {
    // The installer's address goes to the browser as one argument, never through a shell.
    const std::string url = report_sites().mirror + "/dl/WebView2-x64.exe";
    std::string prog = "xdg-open";
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    (void)base::spawn_program(pid, "xdg-open", argv, nullptr, true);
  };
  return o;
}

std::optional<int> start_guard(const std::filesystem::path& data_dir, const std::vector<std::string>& args,
                               const GuardOptions& options) {
  // Set before the branch below, because report mode looks for start-error.txt in this folder.
  set_start_data_dir(data_dir);
  if (options.clock) set_start_clock(options.clock);
  register_thread_name("main");
  const std::string first = args.size() > 1 ? args[1] : std::string();

  // Leaves before the hooks are installed: a report run begins no start record, and a panic in it
  // does not reach start_error_panic_hook, which would relaunch the program again.
  if (first == "--crashed" || first == "--start-failed") return run_report_mode(first == "--start-failed", options.box);

  set_panic_hook(&start_error_panic_hook);
  install_terminate_hook();
  install_native_crash_filter();

  // Other flags stop here with the handlers in place but no start record and no probe. `--` alone
  // does too, while `-x`, a file path or no argument goes on.
  if (first.size() >= 2 && first.starts_with("--") && first != "--xbox" && first != "--test-start-crash")
    return std::nullopt;

  // Temporary files of atomic saves whose process died before its rename.
  config::remove_abandoned_temps(data_dir);

  // Read before begin_start_record below, since the decision rests on the record the last start
  // left.
  const StartState stored = read_start_state();
  const std::optional<std::uint64_t> now = start_now();
  const StartDecision d = decide_start(stored, now);
  if (d.gpu_off) set_start_safe(true);
  begin_start_record(format_start_state({"starting", now.value_or(0), d.counter, d.gpu_off, std::string(kStartVersion)}));

  if (first == "--test-start-crash") ::raise(SIGSEGV);

  if (options.runtime_probe) {
    // The exit code is 3 whatever the answer; the download opens only when the box returns true.
    if (auto v = options.runtime_probe(); !v) {
      if (options.box && options.box(runtime_missing_text(), true) && options.open_download) options.open_download();
      return 3;
    }
  }
  return std::nullopt;
}

void spawn_start_watchdog(std::chrono::milliseconds wait) {
  spawn_thread([wait] {
    std::this_thread::sleep_for(wait);
    if (start_shown()) return;
    // Written before the relaunch, since the report run reads its text from start-error.txt.
    write_start_error("StartError: the window's page did not come up in 90 s");
    mark_start_failed();
    relaunch_for_report(true);
  });
}

}  // namespace app
