// The machine's network adapters as the LAN searches see them, and the directed broadcast addresses made from them.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "rovend/log.h"

struct NetAdapterAddress {
  QString address;  // dotted IPv4 text; may be empty
  QString mask;
};

struct NetAdapter {
  static constexpr int kEthernet = 6;
  static constexpr int kWireless = 71;
  QString name;
  int type = 0;  // kEthernet, kWireless or another kind (loopback, tunnel, PPP)
  QList<NetAdapterAddress> ipv4;
};

struct NetAdapterList {
  int error = 0;  // 0, or the system's error number of a failed query
  QList<NetAdapter> adapters;
};

// Queried once per start of the IPv4 search; replaced in tests.
using NetAdapterSource = std::function<NetAdapterList()>;

// getifaddrs with /sys/class/net/<name>: an ARPHRD_ETHER interface is Ethernet, or wireless when it has a "wireless"
// folder; every other kind keeps its own type number and is left out by the broadcast list.
NetAdapterList SystemNetAdapters();

// The directed broadcast addresses (host order) of the Ethernet and wireless adapters, each once, in adapter order.
// A failed query is logged; addresses "" and "0.0.0.0" are skipped.
QList<std::uint32_t> DirectedBroadcasts(const NetAdapterList& adapters, rovend_log_t* log);
