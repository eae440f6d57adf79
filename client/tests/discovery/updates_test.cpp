#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/updates.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

namespace {

HostMAC Mac(uint8_t last) {
  const uint8_t b[6] = {0xbb, 0, 0, 0, 0, last};
  return HostMAC(b);
}

DiscoveryHost Seen(uint8_t mac, const char* name, const char* addr, RovendDiscoveryHostState state, bool ps5 = false) {
  DiscoveryHost h;
  h.host_id = Mac(mac).ToString();
  h.host_name = QString::fromLatin1(name);
  h.host_addr = QString::fromLatin1(addr);
  h.state = state;
  h.ps5 = ps5;
  return h;
}

constexpr auto kReady = ROVEND_DISCOVERY_HOST_STATE_READY;
constexpr auto kStandby = ROVEND_DISCOVERY_HOST_STATE_STANDBY;

// The back-end side of an update, scripted: what exists, and the effects in the order they happened.
struct Script {
  bool session = true;
  bool connect_wait = true;
  std::vector<std::string> events;
  DiscoveryUpdatePorts Ports() {
    DiscoveryUpdatePorts p;
    p.has_session = [this] { return session; };
    p.connect_wait_running = [this] { return connect_wait; };
    p.start_session = [this] {
      events.push_back("start");
      connect_wait = true;
    };
    p.send_wakeup = [this](const QString& addr, const QByteArray& key, bool ps5) {
      events.push_back("wake " + addr.toStdString() + " " + key.left(8).toStdString() + (ps5 ? " ps5" : ""));
    };
    p.add_waking_nickname = [this](const QString& n) { events.push_back("waking " + n.toStdString()); };
    p.auto_connect = [this](int i, const QString& n) { events.push_back("connect " + std::to_string(i) + " " + n.toStdString()); };
    return p;
  }
};

class DiscoveryUpdateTest : public client_test::ConfigFolderAppTest {
 protected:
  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Settings>(QStringLiteral("p"));
    for (uint8_t mac : {1, 2}) {
      rovend_registered_host_t r{};
      r.target = mac == 2 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
      std::memcpy(r.server_mac, Mac(mac).GetMAC(), 6);
      std::snprintf(r.server_nickname, sizeof(r.server_nickname), "Console%d", mac);
      std::snprintf(r.rp_regist_key, sizeof(r.rp_regist_key), "0badf00%d", mac);
      settings_->AddRegisteredHost(RegisteredHost(r));
    }
  }
  void TearDown() override {
    settings_.reset();
    ConfigFolderAppTest::TearDown();
  }
  SessionTarget Target(uint8_t mac, const char* addr) const {
    const RegisteredHost r = settings_->GetRegisteredHost(Mac(mac));
    return {QString::fromLatin1(addr), r.GetTarget(), r.GetRPRegistKey()};
  }

  std::unique_ptr<Settings> settings_;
};

TEST_F(DiscoveryUpdateTest, WaitingSessionAndAutomaticConnection) {
  struct Case {
    const char* what;
    QList<DiscoveryHost> hosts;
    bool session, connect_wait, wakeup_start;
    QByteArray other_key;  // the session's key when not the registered one
    uint8_t auto_mac;
    std::vector<std::string> events;
    bool still_waiting;
  };
  const QList<DiscoveryHost> ready1 = {Seen(1, "Console1", "10.0.0.1", kReady)};
  const QList<DiscoveryHost> standby1 = {Seen(1, "Console1", "10.0.0.1", kStandby)};
  const std::vector<Case> cases = {
      {"nothing pending", ready1, false, false, false, {}, 0, {}, false},
      {"woken console ready: started", ready1, true, false, true, {}, 0, {"start"}, false},
      {"waiting session not yet started: no wake-up", standby1, true, false, true, {}, 0, {}, true},
      {"standby while waiting to connect: one wake-up for two sightings",
       {Seen(1, "Console1", "10.0.0.1", kStandby), Seen(1, "Console1", "10.0.0.1", kStandby)}, true, true, true, {}, 0,
       {"wake 10.0.0.1 0badf001", "waking Console1"}, true},
      {"ready under another name does not start", {Seen(1, "Other", "10.0.0.1", kReady)}, true, false, true, {}, 0, {},
       true},
      {"re-registered console ignored", standby1, true, true, true, QByteArray("0badf00f").leftJustified(16, '\0'), 0,
       {}, true},
      {"connected session never woken", standby1, true, false, false, {}, 0, {}, false},
      {"started session still connecting is woken", standby1, true, true, false, {}, 0,
       {"wake 10.0.0.1 0badf001", "waking Console1"}, false},
      {"other address passed over", {Seen(1, "Console1", "10.0.0.9", kStandby)}, true, true, true, {}, 0, {}, true},
      {"auto-connect console found at its list index (hidden rows count)",
       {Seen(9, "Else", "10.0.0.7", kReady), Seen(2, "Console2", "10.0.0.2", kReady, true)}, false, false, false, {}, 2,
       {"connect 1 Console2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.session = c.session;
    script.connect_wait = c.connect_wait;
    SessionTarget target = Target(1, "10.0.0.1");
    if (!c.other_key.isEmpty()) target.regist_key = c.other_key;
    WakeupStartState state;
    state.wakeup_start = c.wakeup_start;
    state.wakeup_start_nickname = c.wakeup_start ? QStringLiteral("Console1") : QString();
    if (c.auto_mac) state.auto_connect_mac = Mac(c.auto_mac);
    HandleDiscoveryUpdate(c.hosts, *settings_, target, state, script.Ports());
    EXPECT_EQ(script.events, c.events);
    EXPECT_EQ(state.wakeup_start, c.still_waiting);
  }
}

TEST_F(DiscoveryUpdateTest, StartedOnceThenWokenOnlyWhileConnecting) {
  Script script;
  script.connect_wait = false;
  WakeupStartState state{true, QStringLiteral("Console2"), HostMAC()};
  const SessionTarget target = Target(2, "10.0.0.2");
  HandleDiscoveryUpdate({Seen(2, "Console2", "10.0.0.2", kStandby, true)}, *settings_, target, state, script.Ports());
  EXPECT_TRUE(script.events.empty());  // not started yet: its own resend timer wakes it
  HandleDiscoveryUpdate({Seen(2, "Console2", "10.0.0.2", kReady, true)}, *settings_, target, state, script.Ports());
  HandleDiscoveryUpdate({Seen(2, "Console2", "10.0.0.2", kReady, true)}, *settings_, target, state, script.Ports());
  EXPECT_EQ(script.events, std::vector<std::string>{"start"});
  EXPECT_TRUE(state.wakeup_start_nickname.isEmpty());
  // Started and connecting: a standby sighting wakes it with the PS5 datagram.
  HandleDiscoveryUpdate({Seen(2, "Console2", "10.0.0.2", kStandby, true)}, *settings_, target, state, script.Ports());
  EXPECT_EQ(script.events.back(), "waking Console2");
  EXPECT_EQ(script.events[1], "wake 10.0.0.2 0badf002 ps5");
  // Connected: no more wake-ups.
  script.connect_wait = false;
  HandleDiscoveryUpdate({Seen(2, "Console2", "10.0.0.2", kStandby, true)}, *settings_, target, state, script.Ports());
  EXPECT_EQ(script.events.size(), 3u);
}

}  // namespace
