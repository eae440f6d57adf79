// A stream session as a back-end test scripts it, for `BackendPorts::make_session`: it starts, stops and connects
// nothing, writes "start" and "stop" into the test's call list, and reports its connect wait as running once started.
// Also the event-loop wait of those tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "qmlbackend/session.h"

namespace client_test {

class ScriptedSession : public BackendSession {
 public:
  ScriptedSession(QObject* parent, std::vector<std::string>* calls) : BackendSession(parent), calls_(calls) {}
  void SetInputBlock(InputBlock) override {}
  void SendFeedbackState() override {}
  void Start() override {
    calls_->push_back("start");
    connect_wait = true;
  }
  void Stop() override { calls_->push_back("stop"); }
  void GoToBed() override {}
  void GoHome() override {}
  void SetLoginPIN(const QString&) override {}
  bool IsConnected() const override { return false; }
  bool ConnectWaitRunning() const override { return connect_wait; }
  bool connect_wait = false;

 private:
  std::vector<std::string>* calls_;
};

// Runs the event loop (deferred deletes included) until `done` holds or the generous deadline passes; `done` then.
inline bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return done();
}

}  // namespace client_test
