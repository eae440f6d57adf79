#include "rovend/termination.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int signal_number) {
  const int saved = errno;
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

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { read_signal(); });
  set_handler(on_termination_signal);
}

TerminationSignals::~TerminationSignals() { set_handler(SIG_DFL); }

void TerminationSignals::read_signal() {
  unsigned char byte = 0;
  bool any = false;
  while (::read(g_pipe[0], &byte, 1) == 1) any = true;
  if (!any) return;
  if (handled_) {
    // a second signal: the user insists
    ::_exit(128 + byte);
  }
  handled_ = true;
  if (on_signal_) on_signal_();
}
