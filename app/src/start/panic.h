// Panics: the program's fatal-error call. `app::panic(message)` runs the panic hook chain on the calling thread and
// then unwinds with `app::Panic`. A thread started with `app::spawn_thread` ends there; on the main thread the
// process ends (code 101) after the hooks. An exception that reaches std::terminate goes through the hooks too.
//
// The chain: the start guard installs `start_error_panic_hook` in place of the default printing hook; the process
// main then puts `panic_hook` (the panics.log record) in front of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

struct PanicInfo {
  std::optional<std::string> message;  // none when the panic carried no text
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string thread;  // the thread's registered name; empty for an unnamed thread
};

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& m) : std::runtime_error(m) {}
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Runs the hooks and unwinds.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// The installed hook is replaced; the one it replaces is given back.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);
// Runs the installed hook (the panic and terminate paths call this).
void run_panic_hook(const PanicInfo& info);

// The registry of thread names: the calling thread's name for panics ("main" for the process's main thread unless
// it was given another).
void register_thread_name(std::string name);
std::string registered_thread_name();
bool on_main_thread();

// Starts a detached thread that ends, not the process, when it panics. Fails the program with the panic
// "failed to spawn thread" when it cannot be started.
void spawn_thread(std::function<void()> body, std::string name = {});

// Installs the std::terminate handler that runs the hooks, then ends the process with code 101.
void install_terminate_hook();

// ---- the hooks of the start path ----

// panics.log: "---- {time} panic on thread '{name}' (v2.1.0)\n{info}\n{backtrace}\n".
std::string panic_block(const PanicInfo& info, std::string_view local_time, std::string_view backtrace);
// "panicked at {file}:{line}:{column}" and ":\n{message}" when there is a text.
std::string panic_info_text(const PanicInfo& info);
// The kept part of a panics.log over 2,000,000 bytes: its last 1,000,000 bytes from the first whole character.
std::string trim_panics_log(std::string text);
// Local time as "YYYY-MM-DD_hh-mm-ss".
std::string panic_local_time();
// The calling thread's backtrace as text.
std::string current_backtrace();

// Appends the block of this panic to `log` (serialised by one lock; the kept text and the block saved atomically).
void append_panic_block(const std::filesystem::path& log, const PanicInfo& info);
// The permanent hook for panics.log in `log`, which then calls `next`.
PanicHook make_panic_hook(std::filesystem::path log, PanicHook next);
// The start-phase hook: a panic on "main" writes the start error, marks a start that was not shown failed and
// relaunches for a report.
void start_error_panic_hook(const PanicInfo& info);
// "StartError: {message with line feeds as blanks}\nat {file}:{line}".
std::string panic_start_error(const PanicInfo& info);

}  // namespace app
