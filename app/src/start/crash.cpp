/*
 * Catches fatal signals, writes a short report and then lets the signal's default action end the
 * process. The handler takes a one-time latch, reads the program counter and stack pointer from
 * the signal context, and builds the text in fixed stack buffers because the heap may be unusable
 * at that point. Alternate signal stacks belong to single threads, so the filter covers the thread
 * that installs it and other threads call install_thread_crash_stack for themselves.
 */
#include "start/crash.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "start/process.h"

namespace app {
namespace sd = start_detail;

namespace {

std::atomic<bool> g_latch{false};
std::atomic<bool> g_installed{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The module text into `buf` (allocation-free; dladdr reads the loader's list without changing reference counts).
std::size_t module_text(char* buf, std::size_t cap, const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fbase == nullptr)
    return sd::cat(buf, 0, cap, "no module");
  const char* path = info.dli_fname;
  const char* base = path;
  // Leaves base just after the last separator; a path without one is used whole.
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::size_t n = sd::cat(buf, 0, cap, base);
  n = sd::cat(buf, n, cap, "\nat ");
  // The full path, at most 512 characters of it.
  char shortened[513];
  std::size_t k = 0;
  while (path[k] != '\0' && k < 512) {
    shortened[k] = path[k];
    ++k;
  }
  shortened[k] = '\0';
  n = sd::cat(buf, n, cap, shortened);
  n = sd::cat(buf, n, cap, " + 0x");
  // The offset from the load base stays the same wherever the module is loaded: address
  // 0x7f0000001234 with base 0x7f0000000000 gives 0x1234.
  const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return sd::cat_hex(buf, n, cap, offset);
}

void on_crash(int sig, siginfo_t* si, void* context) {
  if (!take_crash_latch() || si == nullptr) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    // The signal is blocked while its own handler runs, so the raise stays pending and takes
    // effect on this return.
    return;
  }
  // The faulting instruction, as the reports name it.
  const void* pc = nullptr;
  // Stays 0 without a context or on another processor, which switches the overflow test off.
  std::uintptr_t sp = 0;
  if (context != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    pc = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    pc = reinterpret_cast<const void*>(uc->uc_mcontext.pc);
    sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#endif
  }
  // A fault just below the stack pointer is the stack's guard page being hit.
  bool overflow = false;
  if (sig == SIGSEGV && sp != 0) {
    const auto addr = reinterpret_cast<std::uintptr_t>(si->si_addr);
    // With sp 0x20000, a fault at 0x1ff00 counts as overflow, while a null access does not, as
    // 0x10000 is not above sp. Adding to addr rather than subtracting from sp avoids wrapping
    // below zero.
    overflow = addr + 65536 > sp && addr < sp + 4096;
  }
  const CrashKind kind = crash_kind(sig, overflow);
  char msg[1600];
  std::size_t n = sd::cat(msg, 0, sizeof msg, "NativeError: ");
  n = sd::cat(msg, n, sizeof msg, kind.name);
  n = sd::cat(msg, n, sizeof msg, " (code ");
  n = sd::cat_hex(msg, n, sizeof msg, kind.code);
  n = sd::cat(msg, n, sizeof msg, ") in ");
  // module_text counts from the start of the buffer it is given, so its result is added to n,
  // whereas cat returns the new total.
  n += module_text(msg + n, sizeof msg - n, pc);

  sd::raw_write_start_error(msg, n);
  // Read once, so that the failure mark and the relaunch act on the same answer.
  const bool shown = sd::globals().shown.load();
  if (!shown) sd::raw_mark_failed();
  sd::raw_relaunch(!shown);

  // The system's default action ends the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

namespace {
struct ThreadCrashStack {
  char* stack = nullptr;
  ~ThreadCrashStack() {
    if (stack == nullptr) return;
    stack_t off{};
    // The stack is disabled before it is freed; otherwise a late signal on this thread would run
    // on released memory.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(stack);
  }
};
thread_local ThreadCrashStack t_crash_stack;
}  // namespace

void install_thread_crash_stack() {
  if (t_crash_stack.stack != nullptr) return;
  t_crash_stack.stack = static_cast<char*>(std::malloc(1 << 16));
  // The pointer stays null when the allocation fails, so the thread goes on without its own signal
  // stack and a later call tries again.
  if (t_crash_stack.stack == nullptr) return;
  stack_t ss{};
  ss.ss_sp = t_crash_stack.stack;
  ss.ss_size = 1 << 16;
  ::sigaltstack(&ss, nullptr);
}

bool take_crash_latch() { return !g_latch.exchange(true); }

CrashKind crash_kind(int signal, bool stack_overflow) {
  // Tested before the switch because an overflow arrives as SIGSEGV, which would otherwise get the
  // default text.
  if (stack_overflow) return {"stack overflow", 0xC00000FDu};
  switch (signal) {
    case SIGILL:
      return {"a processor instruction this PC does not have", 0xC000001Du};
    case SIGABRT:
      return {"stopped by a library (fast fail)", 0xC0000409u};
    default:
      return {"access violation", 0xC0000005u};
  }
}

std::string crash_module_text(const void* address) {
  char buf[1200];
  const std::size_t n = module_text(buf, sizeof buf, address);
  return std::string(buf, n);
}

void install_native_crash_filter() {
  if (g_installed.exchange(true)) return;
  // The handler's own stack, so that a stack overflow can still be reported. Kept for the life of the process.
  static char* alt = static_cast<char*>(std::malloc(1 << 16));
  stack_t ss{};
  ss.ss_sp = alt;
  ss.ss_size = 1 << 16;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &on_crash;
  // SA_SIGINFO selects the three-argument handler that receives the fault address and context.
  // SA_ONSTACK moves it to the alternate stack, without which an exhausted stack would leave it no
  // room to run.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Nothing extra is blocked, so a different fatal signal can interrupt the handler; it finds the
  // latch taken and goes to the default action.
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

}  // namespace app
