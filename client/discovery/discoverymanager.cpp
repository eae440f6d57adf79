#include "discovery/discoverymanager.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "rovend/discovery.h"
#include "sessionlog/sessionlog.h"
#include "settings/settings.h"

namespace {

QString Text(const char* s) { return s ? QString::fromLocal8Bit(s) : QString(); }

DiscoveryHost ConvertHost(const rovend_discovery_host_t& h) {
  DiscoveryHost out;
  out.ps5 = rovend_discovery_host_is_ps5(&h);
  out.state = h.state;
  out.target = rovend_discovery_host_system_version_target(&h);
  out.host_request_port = h.host_request_port;
  out.host_addr = Text(h.host_addr);
  out.system_version = Text(h.system_version);
  out.device_discovery_protocol_version = Text(h.device_discovery_protocol_version);
  out.host_name = Text(h.host_name);
  out.host_type = Text(h.host_type);
  out.host_id = Text(h.host_id);
  out.running_app_titleid = Text(h.running_app_titleid);
  out.running_app_name = Text(h.running_app_name);
  return out;
}

QList<DiscoveryHost> CreateHostsList(rovend_discovery_host_t* hosts, unsigned long long count) {
  QList<DiscoveryHost> out;
  out.reserve(qsizetype(count));
  for (unsigned long long i = 0; i < count; i++) out.append(ConvertHost(hosts[i]));
  return out;
}

// Runs on a thread of a LAN service, under the service's lock: convert and post, nothing more.
void DiscoveryServiceHostsCallback(rovend_discovery_host_t* hosts, size_t count, void* user) {
  auto* manager = static_cast<DiscoveryManager*>(user);
  QMetaObject::invokeMethod(manager, "DiscoveryServiceHosts", Qt::QueuedConnection,
                            Q_ARG(QList<DiscoveryHost>, CreateHostsList(hosts, count)));
}

// Runs on a thread of a manual console's service.
void DiscoveryServiceHostsManualCallback(rovend_discovery_host_t* hosts, size_t count, void* user) {
  auto* record = static_cast<ManualService*>(user);
  {
    base::MutexLock guard(record->lock);
    record->discovered = count > 0;
    if (count > 0) record->discovery_host = ConvertHost(hosts[0]);
  }
  QMetaObject::invokeMethod(record->manager, "HostsUpdated", Qt::QueuedConnection);
}

const int kMetaTypes = [] {
  qRegisterMetaType<DiscoveryHost>();
  qRegisterMetaType<QList<DiscoveryHost>>();
  return 0;
}();

}  // namespace

HostMAC DiscoveryHost::GetHostMAC() const {
  const QByteArray bytes = QByteArray::fromHex(host_id.toUtf8());
  if (bytes.size() != 6) {
    fprintf(stderr, "Invalid mac received %s", host_id.toUtf8().constData());
    return HostMAC();
  }
  return HostMAC::FromByteArray(bytes);
}

DiscoveryManager::DiscoveryManager(QObject* parent) : QObject(parent) {
  (void)kMetaTypes;
  // (on standard error: standard output carries the program's results alone)
  rovend_log_init(&log, ROVEND_LOG_ALL_BUT_VERBOSE,
                  [](uint32_t level, const char* msg, void*) { PrintLogLine(stderr, level, msg); }, nullptr);
}

DiscoveryManager::~DiscoveryManager() {
  if (service_ipv4_active) rovend_discovery_service_fini(&service_ipv4);
  if (service_ipv6_active) rovend_discovery_service_fini(&service_ipv6);
  for (auto& entry : manual_services) rovend_discovery_service_fini(&entry.second->service);
  manual_services.clear();
}

void DiscoveryManager::SetSettings(Settings* settings) {
  settings_store = settings;
  rovend_log_set_level(&log, settings->GetLogLevelMask());
  connect(settings, &Settings::ManualHostsUpdated, this, &DiscoveryManager::UpdateManualServices);
  connect(settings, &Settings::RegisteredHostsUpdated, this, &DiscoveryManager::UpdateManualServices);
  UpdateManualServices();
}

namespace {

// The discovery service's options every search here shares: a ping each 500 ms, a console dropped after 3 unanswered.
rovend_discovery_service_options_t SearchOptions(std::size_t hosts_max, std::uint64_t ping_initial_ms,
                                                 sockaddr_storage* send, std::size_t send_size,
                                                 rovend_discovery_service_cb cb, void* user) {
  rovend_discovery_service_options_t options{};
  options.hosts_max = hosts_max;
  options.host_drop_pings = 3;
  options.ping_ms = 500;
  options.ping_initial_ms = ping_initial_ms;
  options.send_addr = send;
  options.send_addr_size = send_size;
  options.cb = cb;
  options.cb_user = user;
  return options;
}

}  // namespace

void DiscoveryManager::StartIPv4() {
  const QList<std::uint32_t> broadcasts = DirectedBroadcasts(adapter_source(), &log);
  std::vector<sockaddr_storage> extra;
  if (broadcasts.isEmpty()) {
    rovend_log(&log, ROVEND_LOG_WARNING, "No external broadcast addresses found!");
  } else {
    extra.resize(size_t(broadcasts.size()));
    for (qsizetype i = 0; i < broadcasts.size(); i++) {
      std::memset(&extra[size_t(i)], 0, sizeof(sockaddr_storage));
      auto* a = reinterpret_cast<sockaddr_in*>(&extra[size_t(i)]);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(broadcasts[i]);
    }
  }
  sockaddr_storage send{};
  auto* to = reinterpret_cast<sockaddr_in*>(&send);
  to->sin_family = AF_INET;
  to->sin_addr.s_addr = htonl(INADDR_BROADCAST);
  rovend_discovery_service_options_t options =
      SearchOptions(16, 0, &send, sizeof(sockaddr_in), DiscoveryServiceHostsCallback, this);
  options.broadcast_addrs = extra.empty() ? nullptr : extra.data();  // the service keeps its own copy
  options.broadcast_num = extra.size();
  if (rovend_discovery_service_init(&service_ipv4, &options, &log) != ROVEND_ERR_SUCCESS) {
    rovend_log(&log, ROVEND_LOG_ERROR, "DiscoveryManager failed to init Discovery Service IPV4");
    return;
  }
  service_ipv4_active = true;
}

void DiscoveryManager::StartIPv6() {
  sockaddr_storage send{};
  auto* to = reinterpret_cast<sockaddr_in6*>(&send);
  to->sin6_family = AF_INET6;
  inet_pton(AF_INET6, "FF02::1", &to->sin6_addr);
  rovend_discovery_service_options_t options =
      SearchOptions(16, 0, &send, sizeof(sockaddr_in6), DiscoveryServiceHostsCallback, this);
  if (rovend_discovery_service_init(&service_ipv6, &options, &log) != ROVEND_ERR_SUCCESS) {
    rovend_log(&log, ROVEND_LOG_ERROR, "DiscoveryManager failed to init Discovery Service IPV6");
    return;
  }
  service_ipv6_active = true;
}

void DiscoveryManager::SetActive(bool active) {
  if (active) {
    if (service_ipv4_active && service_ipv6_active) return;
    if (!service_ipv4_active) {
      StartIPv4();
      if (!service_ipv4_active) return;
    }
    if (!service_ipv6_active) StartIPv6();
    UpdateManualServices();
    return;
  }
  if (!service_ipv4_active && !service_ipv6_active) return;
  if (service_ipv4_active) {
    rovend_discovery_service_fini(&service_ipv4);
    service_ipv4_active = false;
  }
  if (service_ipv6_active) {
    rovend_discovery_service_fini(&service_ipv6);
    service_ipv6_active = false;
  }
  for (auto& entry : manual_services) rovend_discovery_service_fini(&entry.second->service);
  manual_services.clear();
  lan_hosts.clear();
  emit HostsUpdated();
}

void DiscoveryManager::StopManual(std::unique_ptr<ManualService> record) {
  rovend_discovery_service_fini(&record->service);  // no callback runs after this; then the record may go
}

void DiscoveryManager::UpdateManualServices() {
  if (!settings_store || (!service_ipv4_active && !service_ipv6_active)) return;
  QList<QString> wanted;
  for (const ManualHost& manual : settings_store->GetManualHosts()) {
    if (settings_store->HasRegisteredHost(manual.GetMAC()) && !wanted.contains(manual.GetHost()))
      wanted.append(manual.GetHost());
  }
  for (auto it = manual_services.begin(); it != manual_services.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    std::unique_ptr<ManualService> record = std::move(it->second);
    it = manual_services.erase(it);
    StopManual(std::move(record));
  }
  for (const QString& address : wanted) {
    if (manual_services.count(address)) continue;
    auto record = std::make_unique<ManualService>();
    record->manager = this;
    ManualService* raw = record.get();
    manual_services.emplace(address, std::move(record));
    const bool ipv6 = address.contains(QLatin1Char(':'));
    sockaddr_storage send{};
    send.ss_family = ipv6 ? AF_INET6 : AF_INET;
    const QByteArray name = address.toUtf8();
    rovend_discovery_service_options_t options =
        SearchOptions(1, 500, &send, ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in),
                      DiscoveryServiceHostsManualCallback, raw);
    options.send_host = name.constData();
    const RovendErrorCode err = rovend_discovery_service_init(&raw->service, &options, &log);
    if (err != ROVEND_ERR_SUCCESS) {
      rovend_log(&log, ROVEND_LOG_ERROR, "DiscoveryManager failed to init manual discovery service for host: %s with error %s",
                 address.toLocal8Bit().constData(), rovend_error_string(err));
      manual_services.erase(address);
    }
  }
}

void DiscoveryManager::DiscoveryServiceHosts(QList<DiscoveryHost> hosts) {
  lan_hosts = std::move(hosts);
  emit HostsUpdated();
}

QList<DiscoveryHost> DiscoveryManager::GetHosts() const {
  QList<DiscoveryHost> out = lan_hosts;
  for (const auto& entry : manual_services) {
    ManualService& record = *entry.second;
    base::MutexLock guard(record.lock);
    if (!record.discovered) continue;
    bool on_lan = false;
    for (const DiscoveryHost& lan : lan_hosts) on_lan = on_lan || lan.host_addr == record.discovery_host.host_addr;
    if (!on_lan) out.append(record.discovery_host);
  }
  return out;
}

void DiscoveryManager::SendWakeup(const QString& host, const QByteArray& regist_key, bool ps5) {
  QByteArray key = regist_key;
  const qsizetype zero = key.indexOf('\0');
  if (zero >= 0) key.truncate(zero);
  bool ok = false;
  const qulonglong credential = QString::fromUtf8(key).toULongLong(&ok, 16);
  if (key.size() > 8 || !ok) {
    rovend_log(&log, ROVEND_LOG_ERROR, "DiscoveryManager got invalid regist key for wakeup");
    throw RovendException(QStringLiteral("Invalid regist key"));
  }
  const QByteArray address = host.toUtf8();
  rovend_discovery_t* discovery = nullptr;
  if (host.contains(QLatin1Char(':'))) {
    if (service_ipv6_active) discovery = &service_ipv6.discovery;
  } else if (service_ipv4_active) {
    discovery = &service_ipv4.discovery;
  }
  const RovendErrorCode err = rovend_discovery_wakeup(&log, discovery, address.constData(), credential, ps5);
  if (err != ROVEND_ERR_SUCCESS)
    throw RovendException(QStringLiteral("Failed to send Packet: %1").arg(QString::fromUtf8(rovend_error_string(err))));
}
