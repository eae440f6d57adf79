#include "discovery/updates.h"

#include "settings/settings.h"

void HandleDiscoveryUpdate(const QList<DiscoveryHost>& hosts, const Settings& settings, const SessionTarget& session,
                           WakeupStartState& state, const DiscoveryUpdatePorts& ports) {
  const bool session_ps5 = rovend_target_is_ps5(session.target);
  for (const DiscoveryHost& host : hosts) {
    if (host.host_addr != session.host_addr || host.ps5 != session_ps5) continue;
    const HostMAC mac = host.GetHostMAC();
    if (!settings.HasRegisteredHost(mac)) continue;
    const QByteArray key = settings.GetRegisteredHost(mac).GetRPRegistKey();
    if (key != session.regist_key) continue;  // re-registered since the session was made
    bool wake = false;
    if (state.wakeup_start) {
      if (!ports.has_session()) continue;
      if (host.host_name == state.wakeup_start_nickname && host.state == ROVEND_DISCOVERY_HOST_STATE_READY) {
        state.wakeup_start_nickname.clear();
        state.wakeup_start = false;
        ports.start_session();
        continue;
      }
      wake = host.state == ROVEND_DISCOVERY_HOST_STATE_STANDBY;
    } else {
      wake = host.state == ROVEND_DISCOVERY_HOST_STATE_STANDBY && ports.has_session();
    }
    if (!wake || !ports.connect_wait_running()) continue;
    ports.send_wakeup(host.host_addr, key, host.ps5);
    state.wakeup_start_nickname = host.host_name;
    ports.add_waking_nickname(host.host_name);
    break;
  }
  if (!state.auto_connect_mac.IsNull()) {
    for (int i = 0; i < hosts.size(); i++) {
      if (hosts[i].GetHostMAC() == state.auto_connect_mac) {
        ports.auto_connect(i, hosts[i].host_name);
        break;
      }
    }
  }
}
