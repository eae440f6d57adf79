#include "discovery/consoleops.h"

#include <QVariantMap>

#include "settings/settings.h"

QByteArray DecodeMacText(const QString& mac_text) { return QByteArray::fromHex(mac_text.toUtf8()); }

bool HideHost(Settings& settings, const QString& mac_text, const QString& nickname, const QLoggingCategory& log) {
  const QByteArray bytes = DecodeMacText(mac_text);
  if (bytes.size() != 6) {
    qCCritical(log) << "Invalid host mac:" << mac_text;
    qCCritical(log) << "Aborting hidden host creation because mac string couldn't be converted to a valid host mac!";
    qCCritical(log) << "Received an array of unexpected size. Expected: 6 bytes, Received:" << bytes.size() << "bytes";
    return false;
  }
  settings.AddHiddenHost(HiddenHost(HostMAC::FromByteArray(bytes), nickname));
  return true;
}

bool UnhideHost(Settings& settings, const QString& mac_text, const QLoggingCategory& log) {
  const QByteArray bytes = DecodeMacText(mac_text);
  if (bytes.size() != 6) {
    qCCritical(log) << " Aborting hidden host creation because mac string couldn't be converted to a valid host mac!";
    return false;
  }
  settings.RemoveHiddenHost(HostMAC::FromByteArray(bytes));
  return true;
}

QVariantList HiddenHostRows(const Settings& settings) {
  QVariantList rows;
  for (const HiddenHost& hidden : settings.GetHiddenHosts()) {
    QVariantMap row;
    row.insert(QStringLiteral("name"), hidden.GetNickname());
    row.insert(QStringLiteral("mac"), hidden.GetMAC().ToString());
    rows.append(row);
  }
  return rows;
}

void AddManualHost(Settings& settings, int index, const QString& address) {
  const QList<RegisteredHost> registered = settings.GetRegisteredHosts();
  const bool tied = index >= 0 && index < registered.size();
  settings.SetManualHost(ManualHost(-1, address, tied, tied ? registered[index].GetServerMAC() : HostMAC()));
}

bool DeleteHost(Settings& settings, const ConsoleListSources& sources, int index) {
  const DisplayServer row = ConsoleAt(sources, settings, index);
  if (!row.valid || row.manual_host.GetID() < 0) return false;
  settings.RemoveManualHost(row.manual_host.GetID());
  return true;
}
