// Qt Quick Test runner of the pages over the real back-end: a `QmlBackend` (the QML singleton `Rovend` with its real
// settings facade) over settings stores in a fresh folder, no window, no LAN discovery, no controllers, and a folder
// dialog that gives the test's answer. The singleton `Fixture` ("rovending.facade") reads the stores back through a
// fresh facade over a copy of the configuration folder (so only what reached the files counts), and makes and reads
// Steam folders.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSettings>
#include <QtQml>
#include <QtQuickTest>

#include <memory>

#include "qml/svgprovider.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"
#include "steamtools/steamtools.h"
#include "support/config_folder.h"
#include "support/quick_leaks.h"
#include "support/scripted_discovery.h"

namespace {

// The folder dialog answers with what the test set last (cancelled when nothing is set); the file dialogs cancel.
class AnsweredChooser : public FileChooser {
 public:
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString ExistingFolder(QWidget*, const QString&, const QString&) override {
    ++asked;
    return folder;
  }
  QString folder;
  int asked = 0;
};

bool copy_folder(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + "/" + QDir(from).relativeFilePath(file);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) return false;
  }
  return true;
}

}  // namespace

class Fixture : public QObject {
  Q_OBJECT
 public:
  Fixture(QString root, QmlBackend* backend, Settings* caller, AnsweredChooser* chooser)
      : root_(std::move(root)), backend_(backend), caller_(caller), chooser_(chooser) {}

  // A property of the settings facade as a new run of the program would see it: the stores are written out, copied
  // to a fresh folder and read there by a new settings object and facade for `profile` ("" is the default profile).
  Q_INVOKABLE QVariant reloaded(const QString& profile, const QString& property) {
    backend_->currentSettings()->Sync();
    caller_->Sync();
    const QString copy = QStringLiteral("%1/reload-%2").arg(root_).arg(++reloads_);
    if (!copy_folder(config(), copy)) return QStringLiteral("copy failed");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, copy);
    QVariant value;
    {
      Settings settings(profile);
      QmlSettings facade(&settings);
      value = facade.property(property.toUtf8().constData());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config());
    return value;
  }
  // Whether the store file of `profile` holds any setting of its own.
  Q_INVOKABLE bool profileStored(const QString& profile) {
    backend_->currentSettings()->Sync();
    QSettings store(QCoreApplication::organizationName(), ProfileApplicationName(profile));
    return store.childGroups().contains(QStringLiteral("settings"));
  }

  Q_INVOKABLE void answerFolder(const QString& folder) { chooser_->folder = folder; }
  Q_INVOKABLE int folderAsks() const { return chooser_->asked; }
  Q_INVOKABLE QString programPath() const { return QCoreApplication::applicationFilePath(); }

  // A Steam folder, with one user unless `user` is false; with `other`, its shortcut list already holds another
  // program's entry.
  Q_INVOKABLE QString makeSteam(const QString& name, bool user, bool other) {
    const QString base = root_ + "/" + name;
    QDir().mkpath(user ? base + "/userdata/42/config" : base + "/userdata");
    if (other) {
      steam::SteamTools tools(nullptr, nullptr, base);
      if (!tools.parseShortcuts() ||
          !tools.updateShortcuts({tools.buildShortcutEntry("Other Game", "/usr/bin/other-game", "-windowed", {})}))
        return {};
    }
    return base;
  }
  Q_INVOKABLE QString shortcutsPath(const QString& base) const { return steam::SteamTools(nullptr, nullptr, base).shortcutsPath(); }
  // Each stored shortcut as {name, exe, options, id}; a list holding only "unreadable" when the file is damaged.
  Q_INVOKABLE QVariantList shortcuts(const QString& base) const {
    steam::SteamTools tools(nullptr, nullptr, base);
    const auto list = tools.parseShortcuts();
    if (!list) return {QStringLiteral("unreadable")};
    QVariantList out;
    for (const auto& entry : *list) {
      out << QVariantMap{{"name", entry.getAppName()},
                         {"exe", entry.getExe()},
                         {"options", entry.getLaunchOptions()},
                         {"id", QString::number(entry.appId())}};
    }
    return out;
  }
  Q_INVOKABLE QStringList artwork(const QString& base) const {
    return QDir(steam::SteamTools(nullptr, nullptr, base).gridDir()).entryList(QDir::Files, QDir::Name);
  }
  Q_INVOKABLE QString controllerConfig(const QString& base) const { return QString::fromUtf8(readBytes(
      steam::SteamTools(nullptr, nullptr, base).controllerConfigPath())); }
  Q_INVOKABLE QString fileHex(const QString& path) const { return QString::fromLatin1(readBytes(path).toHex()); }
  Q_INVOKABLE bool writeFile(const QString& path, const QString& text) const {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
  }

 private:
  QString config() const { return root_ + "/config"; }
  static QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString root_;
  QmlBackend* backend_;
  Settings* caller_;
  AnsweredChooser* chooser_;
  int reloads_ = 0;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    if (!folder_.Make("rovend-facade")) qFatal("no temporary folder");
    const QString root = QString::fromStdString(folder_.root().string());
    qputenv("HOME", QString(root + "/home").toUtf8());
    settings_ = std::make_unique<Settings>();
    auto chooser = std::make_shared<AnsweredChooser>();
    BackendPorts ports;
    ports.discovery = std::make_shared<client_test::ScriptedDiscovery>();
    ports.controller_manager = [] { return nullptr; };
    ports.inhibit_sleep = [] {};
    ports.release_sleep = [] {};
    ports.decoders = [] { return QStringList{"none", "vulkan", "auto"}; };
    ports.chooser = chooser;
    backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports);
    fixture_ = std::make_unique<Fixture>(root, backend_.get(), settings_.get(), chooser.get());
    chooser_ = chooser;
    qmlRegisterSingletonInstance("rovending.facade", 1, 0, "Fixture", fixture_.get());
  }
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImageProvider(QStringLiteral("svg"), new QmlSvgProvider); }
  void cleanupTestCase() {
    fixture_.reset();
    backend_.reset();
    settings_.reset();
  }

 private:
  client_test::ConfigFolder folder_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<QmlBackend> backend_;
  std::unique_ptr<Fixture> fixture_;
  std::shared_ptr<AnsweredChooser> chooser_;
};

QUICK_TEST_MAIN_WITH_SETUP(client_qml_facade, Setup)

#include "quick_main.moc"
