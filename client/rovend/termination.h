// SIGTERM and SIGINT for the window's event loop: the handler only writes the signal's number into a pipe; the GUI
// thread reads it and runs the given action (the window closes as when the user closes it). A second signal while the
// first is handled ends the process at once.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
 public:
  explicit TerminationSignals(std::function<void()> on_signal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  void read_signal();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
  bool handled_ = false;
};
