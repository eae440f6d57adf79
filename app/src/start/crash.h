// The native crash filter: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, handled on an alternate stack with
// async-signal-safe calls only. The first crash of the process writes start-error.txt ("NativeError: {name} (code
// {code}) in {module}"), marks a start that was not shown failed and relaunches the program for a report; then the
// system's default action ends the process. Later crashes pass straight to the system.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Installs the handlers (once per process).
void install_native_crash_filter();

// Gives the calling thread a stack of its own for the crash filter, so that its stack overflow can be reported too
// (the filter's installer gives the main thread one). Kept until the thread ends.
void install_thread_crash_stack();

// Takes the process's one crash report: true for the first caller only. The filter takes it for the first crash;
// any later crash (or one after a taker that is not the filter) passes straight to the system.
bool take_crash_latch();

// The row of the exception table for a signal: the name and the code the reports give it.
struct CrashKind {
  const char* name;
  std::uint32_t code;
};
CrashKind crash_kind(int signal, bool stack_overflow);

// "{file name}\nat {full path} + 0x{offset}" for the module holding `address`, or "no module".
std::string crash_module_text(const void* address);

}  // namespace app
