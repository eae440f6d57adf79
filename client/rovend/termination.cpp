#include "rovend/termination.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<std::atomic<bool>*> g_closing{nullptr};
std::atomic<int> g_signals{0};
// CatchEarly ran, and whether a window has taken the signals since (then they stay caught to the end).
bool g_caught_early = false;
bool g_window_took = false;
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the signal handler only stores lock-free atomics");

extern "C" void on_termination_signal(int signal_number) {
  // a second signal, before the window, while it closes or after it: the user insists
  if (g_signals.fetch_add(1) > 0) _exit(128 + signal_number);
  const int saved = errno;
  if (std::atomic<bool>* closing = g_closing.load()) closing->store(true);
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  if (g_pipe[1] < 0 || ::write(g_pipe[1], &byte, 1) != 1) _exit(128 + signal_number);
  errno = saved;
}

void set_handler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool open_pipe() { return g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0; }

}  // namespace

void TerminationSignals::CatchEarly() {
  if (!open_pipe()) return;
  g_caught_early = true;
  set_handler(on_termination_signal);
}

void TerminationSignals::ReleaseEarly() {
  if (!g_caught_early || g_window_took) return;
  g_caught_early = false;
  set_handler(SIG_DFL);
  unsigned char byte = 0;
  if (::read(g_pipe[0], &byte, 1) == 1) {
    g_signals.store(0);
    ::raise(byte);
  }
}

TerminationSignals::TerminationSignals(std::function<void()> on_signal, std::atomic<bool>* closing, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  if (!open_pipe()) return;
  g_window_took = true;
  g_closing.store(closing);
  // a signal recorded before the window was there is read as soon as the event loop runs
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { read_signal(); });
  set_handler(on_termination_signal);
}

TerminationSignals::~TerminationSignals() { g_closing.store(nullptr); }

void TerminationSignals::read_signal() {
  unsigned char byte = 0;
  bool any = false;
  while (::read(g_pipe[0], &byte, 1) == 1) any = true;
  if (!any || std::exchange(handled_, true)) return;
  if (on_signal_) on_signal_();
}
