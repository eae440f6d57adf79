// The one console list of the start page, built from its sources on every read: discovered consoles, manual entries
// and the account's internet consoles, decorated by the registered and hidden consoles. Hidden rows stay in the list
// (shown or not through "display"), so a row index always names the same source entry.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "discovery/discoverymanager.h"
#include "host/host.h"

class Settings;

// The sources read by one build, copied by the caller on the GUI thread.
struct ConsoleListSources {
  QList<DiscoveryHost> discovered;
  QList<ManualHost> manual;                  // ascending id
  QMap<QString, PsnHost> psn_hosts_by_duid;  // internet rows, ascending duid
  QMap<QString, PsnHost> psn_hosts_by_name;  // the account's devices, for the duid of discovered consoles
  QStringList waking_nicknames;
};

// One row resolved back to its records.
struct DisplayServer {
  bool valid = false;
  DiscoveryHost discovery_host;
  ManualHost manual_host;
  bool discovered = false;
  PsnHost psn_host;
  QString duid;
  RegisteredHost registered_host;
  bool registered = false;

  // The discovered address, else the manual entry's (empty for an internet row).
  QString Address() const { return discovered ? discovery_host.host_addr : manual_host.GetHost(); }
  bool IsPS5() const { return discovered ? discovery_host.ps5 : rovend_target_is_ps5(registered_host.GetTarget()); }
};

inline const QString kMainPS4Console = QStringLiteral("Main PS4 Console");

// The rows as QML reads them. A hidden console that is now registered loses its hidden entry, and a hidden
// console's entry follows a changed host name: the only writes, and only when an entry changes.
QVariantList BuildConsoleList(const ConsoleListSources& sources, Settings& settings);

// Whether the internet console is left out of the rows (its name is seen on the LAN or is being woken).
bool InternetRowSkipped(const ConsoleListSources& sources, const Settings& settings, const PsnHost& host);

// The records of row `index` of the list BuildConsoleList would give now; valid false when there is no such row.
DisplayServer ConsoleAt(const ConsoleListSources& sources, const Settings& settings, int index);
