// Consoles on the home network: the IPv4 broadcast and IPv6 all-nodes searches, one watch per registered console the
// user entered by address, and the wake-up datagram. Lives on the GUI thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "discovery/adapters.h"
#include "host/host.h"
#include "rovend/discoveryservice.h"
#include "rovend/log.h"
#include "streamsession/exception.h"

class Settings;

struct DiscoveryHost {
  bool ps5 = false;
  RovendDiscoveryHostState state = ROVEND_DISCOVERY_HOST_STATE_UNKNOWN;
  RovendTarget target = 0;
  uint16_t host_request_port = 0;
  QString host_addr;
  QString system_version;
  QString device_discovery_protocol_version;
  QString host_name;
  QString host_type;
  QString host_id;
  QString running_app_titleid;
  QString running_app_name;

  // host_id decoded from hex (non-hex characters skipped); anything but 6 bytes gives the zero MAC and a line on
  // standard error.
  HostMAC GetHostMAC() const;
};

Q_DECLARE_METATYPE(DiscoveryHost)

class DiscoveryManager;

// One watched manual console. Its service's threads write discovered/discovery_host while the GUI thread reads them:
// both under `lock`.
struct ManualService {
  DiscoveryManager* manager = nullptr;
  base::Mutex lock;
  bool discovered QV_GUARDED_BY(lock) = false;
  DiscoveryHost discovery_host QV_GUARDED_BY(lock);
  rovend_discovery_service_t service{};
};

class DiscoveryManager : public QObject {
  Q_OBJECT

 public:
  explicit DiscoveryManager(QObject* parent = nullptr);
  ~DiscoveryManager() override;

  void SetSettings(Settings* settings);
  void SetActive(bool active);
  QList<DiscoveryHost> GetHosts() const;
  // Throws RovendException ("Invalid regist key", "Failed to send Packet: ...") when nothing was sent.
  void SendWakeup(const QString& host, const QByteArray& regist_key, bool ps5);

  // The adapters the IPv4 search asks for its directed broadcasts (the system's by default).
  void SetAdapterSource(NetAdapterSource source) { adapter_source = std::move(source); }
  // The log every service of the manager writes to; its sink may be replaced (tests catch the lines).
  rovend_log_t* Log() { return &log; }
  bool IPv4Active() const { return service_ipv4_active; }
  bool IPv6Active() const { return service_ipv6_active; }
  int ManualServiceCount() const { return int(manual_services.size()); }

 signals:
  void HostsUpdated();

 private slots:
  void DiscoveryServiceHosts(QList<DiscoveryHost> hosts);
  void UpdateManualServices();

 private:
  void StartIPv4();
  void StartIPv6();
  void StopManual(std::unique_ptr<ManualService> record);

  rovend_log_t log{};
  rovend_discovery_service_t service_ipv4{};
  rovend_discovery_service_t service_ipv6{};
  bool service_ipv4_active = false;
  bool service_ipv6_active = false;
  QList<DiscoveryHost> lan_hosts;  // GUI thread only
  Settings* settings_store = nullptr;
  std::unordered_map<QString, std::unique_ptr<ManualService>> manual_services;  // owned; GUI thread only
  NetAdapterSource adapter_source = SystemNetAdapters;
};
