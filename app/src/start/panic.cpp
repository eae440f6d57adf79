/*
 * Carries a fatal error from where it is raised to the installed hook, then ends the thread or the
 * process. panic and on_terminate both fill a PanicInfo and pass it to run_panic_hook, which calls
 * the one hook kept under g_hook_mu; longer chains come from wrapping, as make_panic_hook does
 * with `next`. Hooks run on the failing thread before panic unwinds it, so the backtrace still
 * holds the frames that led there.
 */
#include "start/panic.h"

#include <execinfo.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/thread_annotations.h"
#include "base/thread_name.h"
#include "config/atomic.h"
#include "start/crash.h"
#include "start/state.h"
#include "text/utf8.h"
#include "start/read_text.h"

namespace app {

namespace {

base::Mutex g_hook_mu;
PanicHook g_hook QV_GUARDED_BY(g_hook_mu);  // empty: the default hook (printing)
std::mutex g_log_mu;  // guards no member: it keeps one read-trim-write of the panics log file at a time

void default_hook(const PanicInfo& info) {
  const std::string name = info.thread.empty() ? "unnamed" : info.thread;
  std::fprintf(stderr, "thread '%s' %s\n", name.c_str(), panic_info_text(info).c_str());
  std::fflush(stderr);
}

}  // namespace

void register_thread_name(std::string name) { base::register_thread_name(name); }
// On Linux the main thread's id equals the process id, so nothing has to be stored at start.
bool on_main_thread() { return ::gettid() == ::getpid(); }

std::string registered_thread_name() {
  const std::string& name = base::registered_thread_name();
  // start_error_panic_hook compares with "main", so an unregistered main thread must get this name
  // too.
  if (name.empty() && on_main_thread()) return "main";
  return name;
}

PanicHook take_panic_hook() {
  base::MutexLock lock(g_hook_mu);
  PanicHook h = g_hook ? std::move(g_hook) : PanicHook(&default_hook);
  // A moved-from std::function has an unspecified state; the reset makes the slot truly empty,
  // which run_panic_hook takes as the default hook.
  g_hook = nullptr;
  return h;
}

void set_panic_hook(PanicHook hook) {
  base::MutexLock lock(g_hook_mu);
  g_hook = std::move(hook);
}

void run_panic_hook(const PanicInfo& info) {
  PanicHook h;
  {
    // Copied under the lock but called outside it, so a hook may take or set hooks without a
    // deadlock.
    base::MutexLock lock(g_hook_mu);
    h = g_hook;
  }
  if (h)
    h(info);
  else
    default_hook(info);
}

void panic(std::string message, std::source_location where) {
  PanicInfo info;
  info.message = message;
  info.file = where.file_name();
  info.line = where.line();
  info.column = where.column();
  info.thread = registered_thread_name();
  run_panic_hook(info);
  if (on_main_thread()) {
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
    // written first.
    std::fflush(nullptr);
    std::_Exit(101);
  }
  throw Panic(message);
}

// Only Panic ends the thread quietly. Any other exception that leaves `body` reaches
// std::terminate, and on_terminate then ends the whole process.
void spawn_thread(std::function<void()> body, std::string name) {
  try {
    std::thread([body = std::move(body), name = std::move(name)] {
      register_thread_name(name);
      install_thread_crash_stack();
      try {
        body();
      } catch (const Panic&) {
        // The hooks ran when it was raised; the thread ends here.
      }
    }).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

namespace {
void on_terminate() {
  PanicInfo info;
  info.thread = registered_thread_name();
  info.file = "std::terminate";
  if (auto ep = std::current_exception()) {
    try {
      // Rethrown only to learn its type. A Panic must not run the hooks twice, and an object not
      // derived from std::exception leaves the message empty.
      std::rethrow_exception(ep);
    } catch (const Panic&) {
      // Its hooks ran already.
      std::fflush(nullptr);
      std::_Exit(101);
    } catch (const std::exception& e) {
      info.message = e.what();
    } catch (...) {
    }
  } else {
    info.message = "terminate called without an active exception";
  }
  run_panic_hook(info);
  std::fflush(nullptr);
  std::_Exit(101);
}
}  // namespace

void install_terminate_hook() { std::set_terminate(&on_terminate); }

std::string panic_info_text(const PanicInfo& info) {
  std::string t = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
  if (info.message) t += ":\n" + *info.message;
  return t;
}

std::string panic_block(const PanicInfo& info, std::string_view local_time, std::string_view backtrace) {
  std::string b = "---- ";
  b += local_time;
  b += " panic on thread '";
  b += info.thread.empty() ? "unnamed" : info.thread;
  b += "' (v2.1.0)\n";
  b += panic_info_text(info);
  b += "\n";
  b += backtrace;
  b += "\n";
  return b;
}

// Runs before the new block is added, so the saved file can exceed the limit by that block. With
// 2,500,000 bytes the cut starts at 1,500,000; if that is the second byte of a two-byte character,
// it moves to 1,500,001.
std::string trim_panics_log(std::string text) {
  if (text.size() <= 2'000'000) return text;
  std::size_t cut = text.size() - 1'000'000;
  // A cut inside a character moves forward to the next character's first byte.
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  return text.substr(cut);
}

std::string panic_local_time() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so January (0) prints as 01.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string current_backtrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out = "stack backtrace:";
  for (int i = 0; i < n; ++i) {
    out += "\n  " + std::to_string(i) + ": ";
    out += names != nullptr ? names[i] : "?";
  }
  // backtrace_symbols returns one allocated block, so a single free releases all the names; on
  // failure it is null, each frame prints "?" and the free does nothing.
  std::free(names);
  return out;
}

void append_panic_block(const std::filesystem::path& log, const PanicInfo& info) {
  const std::string block = panic_block(info, panic_local_time(), current_backtrace());
  // Held from read to save: two threads panicking together would otherwise read the same old text,
  // and the later save would drop the other's block.
  std::lock_guard lock(g_log_mu);
  std::string kept = read_text(log);
  // Text that is not valid UTF-8 is dropped whole, and the log starts again with this block.
  if (!text::is_valid_utf8(kept)) kept.clear();
  kept = trim_panics_log(std::move(kept));
  kept += block;
  (void)config::write_atomic(log, kept);
}

PanicHook make_panic_hook(std::filesystem::path log, PanicHook next) {
  return [log = std::move(log), next = std::move(next)](const PanicInfo& info) {
    // Logged before `next` runs, because start_error_panic_hook relaunches the program and the
    // report run reads this log.
    append_panic_block(log, info);
    if (next) next(info);
  };
}

std::string panic_start_error(const PanicInfo& info) {
  std::string m = info.message.value_or("");
  for (char& c : m)
    if (c == '\n') c = ' ';
  return "StartError: " + m + "\nat " + info.file + ":" + std::to_string(info.line);
}

void start_error_panic_hook(const PanicInfo& info) {
  if (info.thread != "main") return;
  write_start_error(panic_start_error(info));
  // Read once, so that the mark and the relaunch argument agree even if the start is shown in
  // between.
  const bool shown = start_shown();
  if (!shown) mark_start_failed();
  relaunch_for_report(!shown);
}

}  // namespace app
