/*
 * Turns the interfaces reported by the system into IPv4 broadcast targets for a LAN search.
 * SystemNetAdapters groups the addresses by interface and classifies each interface through sysfs;
 * DirectedBroadcasts then keeps the Ethernet and wireless ones and computes one target per subnet.
 * Addresses travel between the two as dotted text, and a failed query travels as an error number.
 */
#include "discovery/adapters.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <cerrno>

namespace {

int AdapterType(const QString& name) {
  const QString base = QStringLiteral("/sys/class/net/") + name;
  QFile type_file(base + QStringLiteral("/type"));
  if (!type_file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  const int arp_type = QString::fromLatin1(type_file.readAll()).trimmed().toInt(&ok);
  if (!ok) return 0;
  // The offset keeps other ARP types clear of kEthernet (6) and kWireless (71): loopback, 772,
  // becomes 1772.
  if (arp_type != ARPHRD_ETHER) return 1000 + arp_type;  // loopback, tunnels, PPP and the rest: not searched
  return QDir(base + QStringLiteral("/wireless")).exists() ? NetAdapter::kWireless : NetAdapter::kEthernet;
}

QString Dotted(const sockaddr* sa) {
  // An interface may have no netmask; the empty text returned then makes inet_pton fail later,
  // which drops that address.
  if (!sa || sa->sa_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof(buf));
  return QString::fromLatin1(buf);
}

}  // namespace

NetAdapterList SystemNetAdapters() {
  NetAdapterList out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    out.error = errno;
    return out;
  }
  // getifaddrs yields one entry per address, so a name can recur; this maps it to its position in
  // the list.
  QHash<QString, qsizetype> index;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    const QString name = QString::fromLocal8Bit(it->ifa_name);
    if (!index.contains(name)) {
      index.insert(name, out.adapters.size());
      out.adapters.append(NetAdapter{name, AdapterType(name), {}});
    }
    if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET)
      out.adapters[index.value(name)].ipv4.append({Dotted(it->ifa_addr), Dotted(it->ifa_netmask)});
  }
  freeifaddrs(list);
  return out;
}

QList<std::uint32_t> DirectedBroadcasts(const NetAdapterList& adapters, rovend_log_t* log) {
  QList<std::uint32_t> out;
  if (adapters.error != 0) {
    rovend_log(log, ROVEND_LOG_ERROR, "GetAdaptersInfo failed with error: %d\n", adapters.error);
    return out;
  }
  for (const NetAdapter& adapter : adapters.adapters) {
    if (adapter.type != NetAdapter::kEthernet && adapter.type != NetAdapter::kWireless) continue;
    for (const NetAdapterAddress& a : adapter.ipv4) {
      if (a.address.isEmpty() || a.address == QLatin1String("0.0.0.0")) continue;
      in_addr addr{}, mask{};
      if (inet_pton(AF_INET, a.address.toLatin1().constData(), &addr) != 1) continue;
      if (inet_pton(AF_INET, a.mask.toLatin1().constData(), &mask) != 1) continue;
      const std::uint32_t broadcast = ntohl(addr.s_addr) | ~ntohl(mask.s_addr);
      if (!out.contains(broadcast)) out.append(broadcast);
    }
  }
  return out;
}
