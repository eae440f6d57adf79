// The account's console list refilled again and again on Qt's global pool while the GUI thread reads the console
// list: every update's entries arrive whole, on the GUI thread, and none is lost or replaced. Also built under
// ThreadSanitizer (client/tests/psnhosts_tsan).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <mutex>

#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/scripted_discovery.h"

namespace {

constexpr int kRounds = 40;
constexpr int kPerRound = 3;

class PsnHostsStress : public client_test::ConfigFolderAppTest {};

TEST_F(PsnHostsStress, ReadsOfTheListDuringUpdatesSeeWholeUpdates) {
  Settings settings;
  // Every second console of the account is a registered one (by nickname), so both maps grow.
  for (int i = 0; i < kRounds * kPerRound; i += 2) {
    rovend_registered_host_t r{};
    r.target = ROVEND_TARGET_PS5_1;
    const uint8_t mac[6] = {0xaa, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(r.server_mac, mac, 6);
    std::snprintf(r.server_nickname, sizeof(r.server_nickname), "Console %d", i);
    settings.AddRegisteredHost(RegisteredHost(r));
  }
  settings.SetPsnAuthToken("token");

  std::atomic<int> round{0};
  BackendPorts ports;
  ports.controller_manager = [] { return nullptr; };
  ports.discovery = std::make_shared<client_test::ScriptedDiscovery>();
  ports.decoders = [] { return QStringList{"none"}; };
  ports.inhibit_sleep = [] {};
  ports.release_sleep = [] {};
  ports.list_devices = [&round](const QByteArray&, rovend_log_t*, std::vector<rovend_holepunch_device_info_t>* out) {
    const int r = round.load();
    for (int k = 0; k < kPerRound; ++k) {
      rovend_holepunch_device_info_t d{};
      const int i = r * kPerRound + k;
      std::snprintf(d.device_name, sizeof(d.device_name), "Console %d", i);
      std::memset(d.device_uid, 0, sizeof(d.device_uid));
      d.device_uid[0] = static_cast<uint8_t>(i >> 8);
      d.device_uid[1] = static_cast<uint8_t>(i);
      d.remoteplay_enabled = true;
      out->push_back(d);
    }
    return ROVEND_ERR_SUCCESS;
  };
  QmlBackend backend(&settings, nullptr, nullptr, ports);

  for (int r = 0; r < kRounds; ++r) {
    round = r;
    backend.updatePsnHosts();
    QElapsedTimer t;
    t.start();
    qsizetype last_rows = -1;
    while (backend.updatingPsnHosts() && t.elapsed() < 30000) {
      // A read sees the maps before or after an update, never in between.
      const qsizetype rows = backend.hosts().size();
      const qsizetype names = backend.psnHostsByName().size();
      EXPECT_TRUE(names == 0 || (names - 1) % kPerRound == 0) << names;
      EXPECT_GE(rows, last_rows);
      last_rows = rows;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_FALSE(backend.updatingPsnHosts()) << "round " << r;
    ASSERT_EQ(backend.psnHostsByName().size(), (r + 1) * kPerRound + 1);  // with "Main PS4 Console"
  }
  // Only the registered nicknames connect; no PS4 is registered, so the main PS4 entry does not.
  EXPECT_EQ(backend.psnHostsByDuid().size(), (kRounds * kPerRound + 1) / 2);
  EXPECT_EQ(backend.hosts().size(), backend.psnHostsByDuid().size());
}

}  // namespace
