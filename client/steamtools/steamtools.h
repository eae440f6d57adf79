// The client's entry in the user's Steam library: Steam's folder and user, the list of shortcuts (non-Steam games)
// with their artwork, and the controller layout Steam uses for a shortcut.
//
// Where things are, under the Steam folder:
//   userdata/<user>/config/shortcuts.vdf        the shortcut list (binary key-value format)
//   userdata/<user>/config/grid/<id>...png      artwork: <id>p (portrait), <id> (landscape), <id>_hero, <id>_logo,
//                                                 <id>_icon (also named in the entry's "icon")
//   steamapps/common/Steam Controller Configs/<user>/config/configset_controller_neptune.vdf
//                                                the controller layouts of the user's games, keyed by lower-case name
// <user> is the user folder under userdata whose config/localconfig.vdf changed last (the user who used Steam last).
// <id> is Steam's id of a shortcut: the CRC-32 of the quoted program path followed by the name, with the top bit set.
//
// Every operation tells its outcome through the two callbacks given at construction (progress and failure texts) and
// also returns it, so that a caller can stop at the first failure. Files are replaced atomically.
#pragma once

#include <QImage>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "steamtools/vdf.h"

// In namespace steam: Steam's files (shortcuts, artwork, controller layouts) under Steam's own name.
namespace steam {

// One shortcut: its fields in the file's order (fields this program does not know are kept as they are) and, for an
// entry built here, the artwork to store with it.
class SteamShortcutEntry {
 public:
  SteamShortcutEntry() = default;
  explicit SteamShortcutEntry(VdfField fields, QMap<QString, QImage> artwork = {})
      : fields_(std::move(fields)), artwork_(std::move(artwork)) {}

  QString getAppName() const;
  // The program's path, without the quotes Steam keeps around it.
  QString getExe() const;
  QString getLaunchOptions() const;
  std::uint32_t appId() const;

  const VdfField& fields() const { return fields_; }
  const QMap<QString, QImage>& artwork() const { return artwork_; }

 private:
  VdfField fields_ = VdfField::map("0");
  QMap<QString, QImage> artwork_;
};

using SteamText = std::function<void(const QString&)>;

class SteamTools {
 public:
  // `steam_dir` empty: Steam is looked for in the usual Linux folders under `home` (the HOME folder when empty).
  SteamTools(SteamText progress, SteamText failure, QString steam_dir, QString home = {});

  // True when a Steam folder with a user was found.
  bool steamExists() const;
  QString steamDir() const { return base_; }
  QString userDir() const { return user_; }
  QString shortcutsPath() const;
  QString gridDir() const;
  QString controllerConfigPath() const;

  SteamShortcutEntry buildShortcutEntry(const QString& app_name, const QString& exe, const QString& launch_options,
                                        const QMap<QString, QImage>& artwork) const;
  // The stored shortcuts (none when the file does not exist yet). A file that cannot be read gives nullopt and a
  // failure text: writing over it would lose the user's shortcuts.
  std::optional<std::vector<SteamShortcutEntry>> parseShortcuts();
  // Replaces the stored shortcuts by `entries` (the file's other fields kept) and stores the artwork of the entries
  // that carry it. The artwork of a shortcut that leaves the list is removed, unless a listed entry has its id.
  bool updateShortcuts(const std::vector<SteamShortcutEntry>& entries);
  // Makes Steam use the shared layout `config_id` for the shortcut named `app_name`.
  bool updateControllerConfig(const QString& app_name, const QString& config_id);

  static std::uint32_t shortcutId(const QString& quoted_exe, const QString& app_name);

 private:
  bool fail(const QString& text);
  void progress(const QString& text);
  bool writeFile(const QString& path, const QByteArray& bytes);

  SteamText progress_;
  SteamText failure_;
  QString base_;
  QString user_;
  // The document the shortcuts were last read from; its fields other than "shortcuts" are written back.
  std::optional<VdfDocument> read_;
};

// The Steam shortcut of this program, step by step: `send` gets each message with (ok, done). Stops at the first
// failure, whose text is then the last message (ok false, done true); nothing after it is written.
struct ShortcutRequest {
  QString name;
  QString exe;
  QString launch_options;
  QString steam_dir;
  QMap<QString, QImage> artwork;
  QString home;  // empty: the HOME folder
};
inline constexpr const char* kControllerConfigId = "3049833406";
void createSteamShortcut(const ShortcutRequest& request, const std::function<void(const QString&, bool, bool)>& send);

}  // namespace steam
