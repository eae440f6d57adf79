// Start-up rewrites of stores written by earlier versions, and the first-run render parameters. Run by the `Settings`
// constructor (and by import); each is a no-op on a store already in the present layout.
#pragma once

#include <QList>
#include <QString>

class QSettings;

// Brings a store of settings version 1 to version 2 (registered consoles' keys renamed, hw_decode_engine moved).
// Reads "version" but never writes it.
void MigrateSettings(QSettings* settings);
// Moves the old single set of video keys to the local PS5 ones.
void MigrateVideoProfile(QSettings* settings);
// Moves the frame mixer that used to live in the render-parameter store into profile stores: `settings`, and the
// stores of the named profiles when `profiles` is given; with `force` an existing value is overwritten.
void MigrateLegacyFrameMixerSetting(QSettings* settings, QSettings* placebo_settings, const QList<QString>* profiles,
                                    bool force);
// Stored controller mappings keyed by an SDL GUID or a decimal vendor:product pair are keyed by "0x%04x:0x%04x".
void NormalizeControllerMappings(QSettings* settings);
// The render parameters written on the first run (marks the group seeded with "version").
void SeedPlaceboSettings(QSettings* placebo_settings);
// Whether `value` (as the store's text) is the first-run value of the render parameter `key`.
bool IsPlaceboSeedValue(const QString& key, const QString& value);
