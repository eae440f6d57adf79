/*
 * Merges LAN discoveries, manual entries and internet consoles into one row list, and maps a row
 * index back to its records. BuildConsoleList and ConsoleAt walk the sources in the same order
 * (discovered, manual, then internet rows) and share the helpers that decide merging and skipping,
 * so an index means the same in both as long as the sources and settings are unchanged. Manual
 * rows that duplicate a discovered console stay in place undisplayed, while skipped internet rows
 * take no index at all.
 */
#include "discovery/consolelist.h"

#include <QVariantMap>

#include "rovend/discovery.h"
#include "settings/settings.h"

namespace {

// Needs both the entry's own flag and a record in the settings, so an entry whose registration
// record is gone counts as unregistered.
bool ManualRegistered(const ManualHost& manual, const Settings& settings) {
  return manual.GetRegistered() && settings.HasRegisteredHost(manual.GetMAC());
}

// The address must match as well as the MAC: a registered manual entry that points to another
// address keeps its own visible row.
bool Merged(const ManualHost& manual, const DiscoveryHost& host, const HostMAC& mac) {
  return manual.GetRegistered() && manual.GetMAC() == mac && manual.GetHost() == host.host_addr;
}

bool SameEntry(const ManualHost& a, const ManualHost& b) {
  return a.GetID() == b.GetID() && a.GetHost() == b.GetHost() && a.GetRegistered() == b.GetRegistered() &&
         a.GetMAC() == b.GetMAC();
}

// Only unregistered consoles get a duid. It is found by host name first; a PS4 without a match
// falls back to the account entry named "Main PS4 Console", and a PS5 without one gets an empty
// string.
QString Duid(const DiscoveryHost& host, bool registered, const ConsoleListSources& sources) {
  if (registered) return {};
  auto it = sources.psn_hosts_by_name.constFind(host.host_name);
  if (it != sources.psn_hosts_by_name.constEnd()) return it->GetDuid();
  if (host.ps5) return {};
  return sources.psn_hosts_by_name.value(kMainPS4Console).GetDuid();
}

// The names that keep an internet console out of the list: the discovered host names, and "Main PS4 Console" once
// every registered PS4 is seen on the LAN.
QStringList SkippedNames(const ConsoleListSources& sources, const Settings& settings) {
  QStringList names;
  std::int64_t registered_ps4 = 0;
  for (const DiscoveryHost& host : sources.discovered) {
    names.append(host.host_name);
    if (!host.ps5 && settings.HasRegisteredHost(host.GetHostMAC())) registered_ps4++;
  }
  // With two registered PS4s, seeing one on the LAN keeps the generic entry listed and seeing both
  // drops it. With none registered, 0 >= 0 holds and the entry is dropped too.
  if (registered_ps4 >= settings.GetPS4RegisteredHostCount()) names.append(kMainPS4Console);
  return names;
}

bool InternetRowSkipped(const PsnHost& psn, const QStringList& names, const ConsoleListSources& sources) {
  return names.contains(psn.GetName()) || sources.waking_nicknames.contains(psn.GetName());
}

// Applies the hidden-console rule; returns whether the console is shown.
bool ApplyHidden(const DiscoveryHost& host, const HostMAC& mac, bool registered, Settings& settings) {
  if (!settings.HasHiddenHost(mac)) return true;
  if (registered) {
    settings.RemoveHiddenHost(mac);
    return false;
  }
  for (const HiddenHost& hidden : settings.GetHiddenHosts()) {
    if (!(hidden.GetMAC() == mac)) continue;
    // The entry is replaced only when the name differs, which avoids a settings write on every
    // read of the list. The loop ends at the first matching MAC, so it does not step on after the
    // change.
    if (hidden.GetNickname() != host.host_name) {
      settings.RemoveHiddenHost(mac);
      settings.AddHiddenHost(HiddenHost(mac, host.host_name));
    }
    break;
  }
  return false;
}

}  // namespace

QVariantList BuildConsoleList(const ConsoleListSources& sources, Settings& settings) {
  QVariantList rows;
  rows.reserve(sources.discovered.size() + sources.manual.size() + sources.psn_hosts_by_duid.size());
  QList<ManualHost> merged;
  for (const DiscoveryHost& host : sources.discovered) {
    const HostMAC mac = host.GetHostMAC();
    const bool registered = settings.HasRegisteredHost(mac);
    const bool display = ApplyHidden(host, mac, registered, settings);
    bool manual = false;
    // No break here: several manual entries can match the same console, and each must land in
    // merged or its own row would be displayed as a duplicate.
    for (const ManualHost& m : sources.manual) {
      if (!Merged(m, host, mac)) continue;
      merged.append(m);
      manual = true;
    }
    QVariantMap row;
    row.insert(QStringLiteral("discovered"), true);
    row.insert(QStringLiteral("manual"), manual);
    row.insert(QStringLiteral("name"), host.host_name);
    row.insert(QStringLiteral("duid"), Duid(host, registered, sources));
    row.insert(QStringLiteral("address"), host.host_addr);
    row.insert(QStringLiteral("ps5"), host.ps5);
    row.insert(QStringLiteral("mac"), mac.ToString());
    row.insert(QStringLiteral("state"), QString::fromLatin1(rovend_discovery_host_state_string(host.state)));
    row.insert(QStringLiteral("app"), host.running_app_name);
    row.insert(QStringLiteral("titleId"), host.running_app_titleid);
    row.insert(QStringLiteral("registered"), registered);
    row.insert(QStringLiteral("display"), display);
    rows.append(row);
  }
  for (const ManualHost& m : sources.manual) {
    bool display = true;
    // A merged entry still gets a row, with display false; dropping it would shift every later
    // index away from what ConsoleAt resolves.
    for (const ManualHost& x : merged) display = display && !SameEntry(m, x);
    QVariantMap row;
    row.insert(QStringLiteral("discovered"), false);
    row.insert(QStringLiteral("manual"), true);
    row.insert(QStringLiteral("name"), m.GetHost());
    row.insert(QStringLiteral("duid"), QString());
    row.insert(QStringLiteral("address"), m.GetHost());
    row.insert(QStringLiteral("state"), QStringLiteral("unknown"));
    row.insert(QStringLiteral("registered"), false);
    row.insert(QStringLiteral("display"), display);
    // Inserting an existing key replaces its value, so these override the defaults above. The ps5
    // and mac keys exist only on registered manual rows.
    if (ManualRegistered(m, settings)) {
      const RegisteredHost reg = settings.GetRegisteredHost(m.GetMAC());
      row.insert(QStringLiteral("registered"), true);
      row.insert(QStringLiteral("name"), reg.GetServerNickname());
      row.insert(QStringLiteral("ps5"), reg.IsPS5());
      row.insert(QStringLiteral("mac"), reg.GetServerMAC().ToString());
    }
    rows.append(row);
  }
  const QStringList names = SkippedNames(sources, settings);
  // QMap iterates in ascending key order, which gives internet rows a stable order that ConsoleAt
  // repeats.
  for (auto it = sources.psn_hosts_by_duid.constBegin(); it != sources.psn_hosts_by_duid.constEnd(); ++it) {
    if (InternetRowSkipped(*it, names, sources)) continue;
    QVariantMap row;
    row.insert(QStringLiteral("discovered"), false);
    row.insert(QStringLiteral("manual"), false);
    row.insert(QStringLiteral("name"), it->GetName());
    row.insert(QStringLiteral("duid"), it->GetDuid());
    row.insert(QStringLiteral("address"), QString());
    row.insert(QStringLiteral("ps5"), it->IsPS5());
    row.insert(QStringLiteral("registered"), true);
    row.insert(QStringLiteral("display"), true);
    rows.append(row);
  }
  return rows;
}

// Resolves an index by subtracting the size of each group in turn. With 2 discovered and 3 manual
// consoles, indexes 0-1 are discovered, 2-4 manual, and 5 is the first internet row. A negative or
// too large index returns the default result with valid false.
DisplayServer ConsoleAt(const ConsoleListSources& sources, const Settings& settings, int index) {
  DisplayServer out;
  if (index < 0) return out;
  const qsizetype d = sources.discovered.size();
  const qsizetype m = sources.manual.size();
  if (index < d) {
    const DiscoveryHost& host = sources.discovered[index];
    const HostMAC mac = host.GetHostMAC();
    out.valid = true;
    out.discovered = true;
    out.discovery_host = host;
    out.registered = settings.HasRegisteredHost(mac);
    if (out.registered) out.registered_host = settings.GetRegisteredHost(mac);
    out.duid = Duid(host, out.registered, sources);
    // Only the first matching manual entry is attached, even when several were merged into this
    // row.
    for (const ManualHost& manual : sources.manual) {
      if (Merged(manual, host, mac)) {
        out.manual_host = manual;
        break;
      }
    }
    return out;
  }
  if (index - d < m) {
    out.valid = true;
    out.manual_host = sources.manual[index - d];
    out.registered = ManualRegistered(out.manual_host, settings);
    if (out.registered) out.registered_host = settings.GetRegisteredHost(out.manual_host.GetMAC());
    return out;
  }
  qsizetype k = index - d - m;
  // An early exit only: skipped consoles are counted in this size, so the loop below can still run
  // out and return an invalid result.
  if (k >= sources.psn_hosts_by_duid.size()) return out;
  const QStringList names = SkippedNames(sources, settings);
  for (auto it = sources.psn_hosts_by_duid.constBegin(); it != sources.psn_hosts_by_duid.constEnd(); ++it) {
    if (InternetRowSkipped(*it, names, sources)) continue;
    // Counts down over the rows that are really listed, after the skip test. With k = 1 the first
    // listed console is passed over and the second is taken.
    if (k-- > 0) continue;
    out.valid = true;
    out.psn_host = *it;
    out.duid = it.key();
    out.registered = true;
    // Internet consoles are matched to their registration by nickname here, not by MAC as in the
    // other two groups.
    out.registered_host = settings.GetNicknameRegisteredHost(it->GetName());
    return out;
  }
  return out;
}

// Gathers the skipped names anew on each call; the loops above gather them once and use the helper
// directly.
bool InternetRowSkipped(const ConsoleListSources& sources, const Settings& settings, const PsnHost& host) {
  return InternetRowSkipped(host, SkippedNames(sources, settings), sources);
}
