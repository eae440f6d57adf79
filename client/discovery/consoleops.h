// The user's operations on the console list's settings: hiding and unhiding discovered consoles, listing the hidden
// ones, adding and deleting manual entries. The caller (the back-end) emits its own list signal after each of them;
// the settings emit theirs before these return.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QVariantList>

#include "discovery/consolelist.h"

class Settings;

// MAC text from the interface decoded as hex (separators skipped); the bytes, of any length.
QByteArray DecodeMacText(const QString& mac_text);

// Hides the console (or renames its hidden entry). Returns false, storing nothing, when the text is not 6 bytes
// (three critical lines in `log`).
bool HideHost(Settings& settings, const QString& mac_text, const QString& nickname, const QLoggingCategory& log);
// Removes the console from the hidden ones; false (one critical line) when the text is not 6 bytes.
bool UnhideHost(Settings& settings, const QString& mac_text, const QLoggingCategory& log);
// One {"name", "mac"} row per hidden console, ascending by MAC.
QVariantList HiddenHostRows(const Settings& settings);
// Adds a manual entry tied to the registered console at `index` (ascending MAC), or unregistered for any other index.
void AddManualHost(Settings& settings, int index, const QString& address);
// Deletes the manual entry behind row `index` of the console list; false when the row has none.
bool DeleteHost(Settings& settings, const ConsoleListSources& sources, int index);
