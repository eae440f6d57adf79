/*
 * Finds a Steam folder and the user in it who was active last, then reads and rewrites that user's
 * shortcut list, stores artwork next to it and assigns a controller layout. createSteamShortcut
 * runs the whole path: build the entry, read the list, replace a matching entry or append a new
 * one, write the list, then set the layout, stopping at the first step that fails. The file paths
 * derive from the folder and user chosen in the constructor, so steamExists has to hold before
 * they are used. parseShortcuts keeps the parsed document in read_, and updateShortcuts edits a
 * copy of it so that data outside the shortcuts survives.
 */
#include "steamtools/steamtools.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <set>

namespace steam {

namespace {

// The usual places of a Steam folder on Linux, under the home folder.
constexpr std::array<const char*, 4> kSteamFolders = {
    ".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam", ".steam/root"};

// Artwork keys and the file name endings Steam's library looks for.
struct ArtworkFile {
  // The name under which a picture is looked up in an entry's artwork map.
  const char* key;
  // Appended directly to the decimal id: with id 3000000000, "p.png" gives 3000000000p.png and
  // ".png" gives 3000000000.png.
  const char* suffix;
};
// The icon's ending has to match the path that buildShortcutEntry puts in the "icon" field, or the
// entry would point at a file that updateShortcuts does not write.
constexpr std::array<ArtworkFile, 5> kArtworkFiles = {{
    {"landscape", ".png"}, {"portrait", "p.png"}, {"hero", "_hero.png"}, {"icon", "_icon.png"}, {"logo", "_logo.png"}}};

// The common reflected CRC-32, computed a byte at a time from a table that is built once, on the
// first call. The text "123456789" gives 0xCBF43926, a quick check after any change here.
std::uint32_t crc32(const QByteArray& bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xff] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A missing field and a field of another type both give empty text. The lookup ignores ASCII case,
// so an entry that stores "appname" is found under "AppName" too.
QString field_text(const VdfField& entry, std::string_view key) {
  const auto* f = entry.find(key);
  if (!f || f->type != VdfType::String) return {};
  return QString::fromStdString(f->raw);
}

// Takes off one pair of quotes. The size check keeps a lone quote character from counting as both
// the opening and the closing one.
QString unquoted(QString s) {
  if (s.size() >= 2 && s.startsWith('"') && s.endsWith('"')) return s.mid(1, s.size() - 2);
  return s;
}

bool is_user_folder(const QString& name) {
  if (name.isEmpty() || name == "0") return false;
  for (QChar c : name)
    if (!c.isDigit()) return false;
  return true;
}

// The user folder under `base`/userdata that was used last, or empty text.
QString find_user(const QString& base) {
  // Names come in sorted order and a later one wins by a strictly newer time, so equal times keep
  // the first name. A user without localconfig.vdf is judged by the time of the user folder
  // itself.
  const QDir userdata(base + "/userdata");
  if (!userdata.exists()) return {};
  QString best;
  QDateTime best_time;
  for (const auto& name : userdata.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (!is_user_folder(name)) continue;
    const QFileInfo config(userdata.filePath(name + "/config/localconfig.vdf"));
    const QDateTime time = config.exists() ? config.lastModified() : QFileInfo(userdata.filePath(name)).lastModified();
    if (best.isEmpty() || time > best_time) {
      best = name;
      best_time = time;
    }
  }
  return best;
}

}  // namespace

QString SteamShortcutEntry::getAppName() const { return field_text(fields_, "AppName"); }
// Quotes are removed here so that paths compare equal whether or not the file stores them quoted.
QString SteamShortcutEntry::getExe() const { return unquoted(field_text(fields_, "Exe")); }
QString SteamShortcutEntry::getLaunchOptions() const { return field_text(fields_, "LaunchOptions"); }
// The file holds the id as a signed number with the same bits: 0x80000001 is stored as -2147483647
// and comes back as 2147483649. An entry without the field gives 0, which shortcutId cannot
// produce because it sets the top bit.
std::uint32_t SteamShortcutEntry::appId() const {
  const auto* f = fields_.find("appid");
  return f ? static_cast<std::uint32_t>(f->as_int32()) : 0;
}

SteamTools::SteamTools(SteamText progress, SteamText failure, QString steam_dir, QString home)
    : progress_(std::move(progress)), failure_(std::move(failure)) {
  // A folder given by the caller is taken as it is, with no search elsewhere. base_ is set even if
  // no user is found in it, which is why steamExists checks both fields.
  if (!steam_dir.isEmpty()) {
    base_ = QDir::cleanPath(steam_dir);
    user_ = find_user(base_);
    return;
  }
  if (home.isEmpty()) home = QDir::homePath();
  for (const char* folder : kSteamFolders) {
    const QString candidate = QDir::cleanPath(home + "/" + folder);
    // A candidate counts only if it holds a user, so a leftover folder without one does not hide a
    // later candidate. If none qualifies, base_ and user_ both stay empty.
    const QString user = find_user(candidate);
    if (!user.isEmpty()) {
      // Resolves symbolic links, so the stored paths name the real folder even when the candidate
      // is a link to it.
      base_ = QFileInfo(candidate).canonicalFilePath();
      user_ = user;
      return;
    }
  }
}

bool SteamTools::steamExists() const { return !base_.isEmpty() && !user_.isEmpty(); }

QString SteamTools::shortcutsPath() const { return base_ + "/userdata/" + user_ + "/config/shortcuts.vdf"; }
QString SteamTools::gridDir() const { return base_ + "/userdata/" + user_ + "/config/grid"; }
QString SteamTools::controllerConfigPath() const {
  return base_ + "/steamapps/common/Steam Controller Configs/" + user_ + "/config/configset_controller_neptune.vdf";
}

// The quotes around the program are part of the hashed text, so the caller must pass the path
// exactly as the "Exe" field stores it. A new name or program path gives a new id, and with it new
// artwork file names; launch options have no influence.
std::uint32_t SteamTools::shortcutId(const QString& quoted_exe, const QString& app_name) {
  return crc32((quoted_exe + app_name).toUtf8()) | 0x80000000u;
}

// Nothing is written here; the pictures travel with the returned entry until updateShortcuts
// stores them. For /opt/app/run, "Exe" is the quoted path and "StartDir" is "/opt/app", quoted as
// well. The key "0" is provisional, since updateShortcuts numbers the entries.
SteamShortcutEntry SteamTools::buildShortcutEntry(const QString& app_name, const QString& exe,
                                                  const QString& launch_options,
                                                  const QMap<QString, QImage>& artwork) const {
  const QString quoted_exe = "\"" + exe + "\"";
  const std::uint32_t id = shortcutId(quoted_exe, app_name);
  // A missing key yields a null image, so an entry without an icon picture gets an empty field
  // instead of a path to no file.
  const QString icon = artwork.value("icon").isNull() ? QString()
                                                       : gridDir() + "/" + QString::number(id) + "_icon.png";
  const auto text = [](const char* key, const QString& value) {
    return VdfField::string(key, value.toStdString());
  };
  VdfField entry = VdfField::map("0", {
      VdfField::int32("appid", static_cast<std::int32_t>(id)),
      text("AppName", app_name),
      text("Exe", quoted_exe),
      text("StartDir", "\"" + QFileInfo(exe).absolutePath() + "\""),
      text("icon", icon),
      text("ShortcutPath", {}),
      text("LaunchOptions", launch_options),
      VdfField::int32("IsHidden", 0),
      VdfField::int32("AllowDesktopConfig", 1),
      VdfField::int32("AllowOverlay", 1),
      VdfField::int32("OpenVR", 0),
      VdfField::int32("Devkit", 0),
      text("DevkitGameID", {}),
      VdfField::int32("DevkitOverrideAppID", 0),
      VdfField::int32("LastPlayTime", 0),
      text("FlatpakAppID", {}),
      VdfField::map("tags"),
  });
  return SteamShortcutEntry(std::move(entry), artwork);
}

std::optional<std::vector<SteamShortcutEntry>> SteamTools::parseShortcuts() {
  // Forget the earlier document first: after a failed read, updateShortcuts then has to read again
  // and cannot write from outdated contents.
  read_.reset();
  const QString path = shortcutsPath();
  std::vector<SteamShortcutEntry> out;
  QFile file(path);
  if (!file.exists()) {
    progress("[I] No Steam shortcuts yet in " + path);
    // An empty document, unlike an empty read_, records that reading succeeded, so updateShortcuts
    // can create the file.
    read_ = VdfDocument{};
    return out;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    fail("[E] Cannot read Steam shortcuts " + path + ": " + file.errorString());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  auto doc = parse_binary_vdf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!doc) {
    fail("[E] Cannot read Steam shortcuts " + path + ": " + QString::fromStdString(doc.error().text()));
    return std::nullopt;
  }
  for (const auto& list : doc->fields) {
    if (list.type != VdfType::Map || list.key != "shortcuts") continue;
    for (const auto& entry : list.children)
      if (entry.type == VdfType::Map) out.emplace_back(entry);
  }
  progress("[I] Read " + QString::number(out.size()) + " Steam shortcuts");
  read_ = std::move(*doc);
  return out;
}

bool SteamTools::updateShortcuts(const std::vector<SteamShortcutEntry>& entries) {
  // Without a successful read there is nothing to preserve the other fields from. An empty list of
  // shortcuts still counts as success here, because the optional holds a value.
  if (!read_ && !parseShortcuts()) return false;
  // Artwork first, so that Steam never lists an entry whose pictures are still missing.
  for (const auto& entry : entries) {
    // Entries that came from parseShortcuts carry no pictures, so their stored files are left
    // alone.
    if (entry.artwork().isEmpty()) continue;
    if (!QDir().mkpath(gridDir())) return fail("[E] Cannot make the artwork folder " + gridDir());
    for (const auto& file : kArtworkFiles) {
      const QImage picture = entry.artwork().value(file.key);
      if (picture.isNull()) continue;
      // The picture is encoded in memory first, so an encoding failure leaves the existing file
      // untouched.
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (!picture.save(&buffer, "PNG")) return fail(QString("[E] Cannot encode the %1 picture").arg(file.key));
      const QString path = gridDir() + "/" + QString::number(entry.appId()) + file.suffix;
      if (!writeFile(path, png)) return false;
    }
  }
  // Work on a copy: read_ has to keep matching the file until the new list is written.
  VdfDocument doc = *read_;
  VdfField* list = nullptr;
  for (auto& f : doc.fields)
    if (f.type == VdfType::Map && f.key == "shortcuts") list = &f;
  if (!list) {
    doc.fields.push_back(VdfField::map("shortcuts"));
    list = &doc.fields.back();
  }
  // Shortcuts that leave the list (an entry replaced under another name has another id) take their artwork along,
  // unless an entry that stays has the same id (the same program and name with other options).
  std::set<std::uint32_t> gone;
  // Starts with the ids in the document as read and strikes out those still listed: stored ids A
  // and B with entries A and C leave B.
  for (const auto& f : list->children)
    if (f.type == VdfType::Map) gone.insert(SteamShortcutEntry(f).appId());
  for (const auto& entry : entries) gone.erase(entry.appId());
  // 0 stands for an entry without an id, so no file names may be built from it.
  gone.erase(0);
  // Fields of the list that are not shortcuts stay; the shortcuts are numbered again from 0.
  std::vector<VdfField> children;
  for (auto& f : list->children)
    if (f.type != VdfType::Map) children.push_back(std::move(f));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The key is the position in the list, so the keys stay consecutive after additions and
    // removals.
    VdfField f = entries[i].fields();
    f.key = std::to_string(i);
    children.push_back(std::move(f));
  }
  list->children = std::move(children);
  const std::string bytes = write_binary_vdf(doc);
  if (!QDir().mkpath(QFileInfo(shortcutsPath()).absolutePath()))
    return fail("[E] Cannot make the folder of " + shortcutsPath());
  if (!writeFile(shortcutsPath(), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))) return false;
  // Reached once the file is replaced, so a further update compares against the new list. Old
  // artwork is deleted after this point, so a failed write does not cost the old entries their
  // pictures.
  read_ = std::move(doc);
  // Only the pictures this writer names; a picture that stays behind is harmless, so a failed removal is no failure.
  for (const std::uint32_t id : gone)
    for (const auto& file : kArtworkFiles) QFile::remove(gridDir() + "/" + QString::number(id) + file.suffix);
  progress("[I] Wrote " + QString::number(entries.size()) + " Steam shortcuts");
  return true;
}

bool SteamTools::updateControllerConfig(const QString& app_name, const QString& config_id) {
  const QString path = controllerConfigPath();
  std::vector<TextVdfNode> nodes;
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) return fail("[E] Cannot read " + path + ": " + file.errorString());
    const QByteArray bytes = file.readAll();
    auto parsed = parse_text_vdf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Stopping here keeps an unreadable file from being replaced by one that holds nothing but
    // this layout.
    if (!parsed) return fail("[E] Cannot read " + path + ": " + QString::fromStdString(parsed.error().text()));
    nodes = std::move(*parsed);
  }
  TextVdfNode* root = nullptr;
  for (auto& n : nodes)
    if (n.is_map && QString::fromStdString(n.key).compare("controller_config", Qt::CaseInsensitive) == 0) root = &n;
  if (!root) {
    TextVdfNode node;
    node.key = "controller_config";
    node.is_map = true;
    nodes.push_back(std::move(node));
    root = &nodes.back();
  }
  // Reuses the block of this name or adds one, then sets its "workshop" value; other values in the
  // block stay.
  root->map_child(app_name.toLower().toStdString()).set_value("workshop", config_id.toStdString());
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return fail("[E] Cannot make the folder of " + path);
  const std::string text = write_text_vdf(nodes);
  if (!writeFile(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())))) return false;
  progress("[I] Controller layout " + config_id + " set for " + app_name);
  return true;
}

// Returns false in every case, so that callers can report and leave in one statement. The check
// matters because calling an empty std::function throws.
bool SteamTools::fail(const QString& text) {
  if (failure_) failure_(text);
  return false;
}

void SteamTools::progress(const QString& text) {
  if (progress_) progress_(text);
}

// QSaveFile collects the bytes in a temporary file and puts it in place on commit. Leaving before
// a successful commit keeps the old file as it was.
bool SteamTools::writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail("[E] Cannot write " + path + ": " + file.errorString());
  if (file.write(bytes) != bytes.size() || !file.commit())
    return fail("[E] Cannot write " + path + ": " + file.errorString());
  return true;
}

void createSteamShortcut(const ShortcutRequest& request,
                         const std::function<void(const QString&, bool, bool)>& send) {
  // Set by the failure callback and captured by reference, so it has to be declared before tools
  // and outlive it.
  bool failed = false;
  SteamTools tools([&](const QString& text) { send(text, true, false); },
                   [&](const QString& text) {
                     failed = true;
                     send(text, false, true);
                   },
                   request.steam_dir, request.home);
  if (!tools.steamExists()) {
    send("[E] Steam does not exist, cannot create Steam Shortcut", false, true);
    return;
  }
  const SteamShortcutEntry entry =
      tools.buildShortcutEntry(request.name, request.exe, request.launch_options, request.artwork);
  auto shortcuts = tools.parseShortcuts();
  if (!shortcuts || failed) return;
  bool updating = false;
  for (auto& existing : *shortcuts) {
    // Matching goes by program and launch options, not by name or id, so a renamed shortcut is
    // updated in place instead of being added twice.
    if (existing.getExe() == entry.getExe() && existing.getLaunchOptions() == entry.getLaunchOptions()) {
      updating = true;
      send("[I] Updating Steam entry", true, false);
      existing = entry;
      break;
    }
  }
  if (!updating) {
    send("[I] Adding Steam entry " + entry.getAppName(), true, false);
    shortcuts->push_back(entry);
  }
  // The layout is set after the list is stored, so a failure here leaves the controller file
  // unchanged.
  if (!tools.updateShortcuts(*shortcuts) || failed) return;
  if (!tools.updateControllerConfig(entry.getAppName(), kControllerConfigId) || failed) return;
  send((updating ? "[I] Updated Steam entry: " : "[I] Added Steam entry: ") + entry.getAppName(), true, true);
}

}  // namespace steam
