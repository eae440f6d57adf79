// LAN discovery as a test scripts it, for the back-end's `BackendPorts::discovery`: it searches nowhere and sends
// nothing. It knows the consoles in `hosts` (or reports only `host_count`), hands each wake-up to `on_wakeup` and
// answers it with `wakeup_error` when that is set, and tells the back-end of a changed list when the test calls Update.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "qmlbackend/qmlbackend.h"

namespace client_test {

class ScriptedDiscovery : public BackendDiscovery {
 public:
  void SetSettings(Settings*) override {}
  void SetActive(bool a) override { active = a; }
  bool GetActive() const override { return active; }
  QList<DiscoveryHost> GetHosts() const override { return hosts; }
  int HostCount() const override { return host_count >= 0 ? host_count : static_cast<int>(hosts.size()); }
  base::Status SendWakeup(const QString& host, const QByteArray& key, bool ps5) override {
    if (on_wakeup) on_wakeup(host, key, ps5);
    if (!wakeup_error.isEmpty()) return base::Error(wakeup_error.toStdString());
    return {};
  }
  void OnHostsUpdated(std::function<void()> handler) override { handler_ = std::move(handler); }
  // The back-end hears that the list changed (as discovery tells it on the GUI thread).
  void Update() {
    if (handler_) handler_();
  }

  std::atomic<bool> active{false};  // atomic: a read on another thread is no race
  QList<DiscoveryHost> hosts;
  int host_count = -1;  // reported by HostCount in place of hosts' count when not negative
  std::function<void(const QString& host, const QByteArray& key, bool ps5)> on_wakeup;
  QString wakeup_error;  // a failed wake-up with this text when not empty

 private:
  std::function<void()> handler_;
};

// The ports of a back-end test that reaches nothing outside it: scripted discovery, no controller manager, the decoders
// "none" and "auto", and no sleep inhibition. Sessions are the real ones unless the test sets `make_session`.
inline BackendPorts QuietPorts() {
  BackendPorts ports;
  ports.discovery = std::make_shared<ScriptedDiscovery>();
  ports.controller_manager = [] { return nullptr; };
  ports.decoders = [] { return QStringList{"none", "auto"}; };
  ports.inhibit_sleep = [] {};
  ports.release_sleep = [] {};
  return ports;
}

}  // namespace client_test
