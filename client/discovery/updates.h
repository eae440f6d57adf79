// What one discovery update does for a session waiting for its console and for the automatic connection: start the
// waiting session when its woken console shows up ready, wake it again while it is seen in standby and the session
// still waits to connect, and connect to the auto-connect console when it appears. The back-end owns the state and
// the effects (given as ports); it emits its list signal after this returns.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include "discovery/discoverymanager.h"
#include "host/host.h"

class Settings;

// The session's console as its connect record names it.
struct SessionTarget {
  QString host_addr;
  RovendTarget target = 0;
  QByteArray regist_key;
};

// Back-end members read and written by an update (GUI thread).
struct WakeupStartState {
  bool wakeup_start = false;        // a created session waits for the woken console
  QString wakeup_start_nickname;
  HostMAC auto_connect_mac;         // zero: no automatic connection
};

struct DiscoveryUpdatePorts {
  std::function<bool()> has_session;
  std::function<bool()> connect_wait_running;  // started and not yet connected
  std::function<void()> start_session;         // also stops the wake-up wait's timer
  std::function<void(const QString& address, const QByteArray& regist_key, bool ps5)> send_wakeup;
  std::function<void(const QString& nickname)> add_waking_nickname;  // listed for 10 s
  std::function<void(int index, const QString& nickname)> auto_connect;  // also stops the internet fallback timer
};

void HandleDiscoveryUpdate(const QList<DiscoveryHost>& hosts, const Settings& settings, const SessionTarget& session,
                           WakeupStartState& state, const DiscoveryUpdatePorts& ports);
