// SIGTERM and SIGINT for the window's event loop: the handler only writes the signal's number into a pipe (and marks
// the window closing, so its renderer starts no new pass while the GUI thread still waits on the one it draws); the
// GUI thread reads the pipe and runs the given action (the window closes as when the user closes it). A second signal
// ends the process at once (the user insists).
//
// A signal can come before the window exists (while the libraries and the window start): `CatchEarly`, called on the
// program's first line, records such a signal in the same pipe, and the window takes it as soon as it is there. A
// program that opens no window gives the signals back to their default action with `ReleaseEarly` (a signal
// recorded until then ends it as the signal would have).
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
 public:
  // `closing`, when given, is set (from the signal handler: a lock-free store) as soon as a signal comes.
  explicit TerminationSignals(std::function<void()> on_signal, std::atomic<bool>* closing = nullptr,
                              QObject* parent = nullptr);
  // After the window the signals stay caught: a first one is recorded and the program ends as its closing does.
  ~TerminationSignals() override;

  static void CatchEarly();
  // No-op unless CatchEarly ran and no window has taken the signals.
  static void ReleaseEarly();

 private:
  void read_signal();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
  bool handled_ = false;
};
