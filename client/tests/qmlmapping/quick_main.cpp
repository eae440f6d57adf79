// Qt Quick Test runner of the controller mapping page against the real back-end: a temporary settings store, the
// process's controller manager with one SDL2 virtual pad, and `Pad`, a singleton that presses its buttons and reads
// back what the settings and SDL hold.
#include <QDir>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml>
#include <QtQuickTest>

#include <SDL2/SDL.h>

#include <memory>

#include "controllermanager/controllermanager.h"
#include "qml/svgprovider.h"
#include "qmlbackend/qmlbackend.h"
#include "settings/settings.h"
#include "support/virtual_controller.h"

extern "C" {
// Qt Quick Controls' pictures stay in Qt Quick's picture cache after the test's engine ends.
const char* __lsan_default_suppressions() {
  return "leak:libQt6QuickTemplates2.so\n"
         "leak:libQt6Quick.so\n"
         "leak:libQt6Gui.so\n";
}
}

namespace {

class QuietDiscovery : public BackendDiscovery {
 public:
  void SetSettings(Settings*) override {}
  void SetActive(bool a) override { active = a; }
  bool GetActive() const override { return active; }
  int HostCount() const override { return 0; }
  base::Status SendWakeup(const QString&, const QByteArray&, bool) override { return {}; }
  bool active = false;
};

}  // namespace

class Pad : public QObject {
  Q_OBJECT
 public:
  Pad(Settings* settings, QObject* parent) : QObject(parent), settings_(settings) {
    pad_ = std::make_unique<client_test::VirtualController>(0x054c, 0x0c99, "Mapping Pad");
  }
  // Sets the button and lets the manager read it at once (no press is lost between two of its timer's pumps).
  Q_INVOKABLE void press(int button, bool down) {
    pad_->SetButton(button, down);
    ControllerManager::GetInstance()->HandleEvents();
  }
  Q_INVOKABLE QString vidpid() const { return QStringLiteral("0x054c:0x0c99"); }
  Q_INVOKABLE QString storedMapping() const { return settings_->GetControllerMappings().value(vidpid()); }
  Q_INVOKABLE QString sdlMapping() const {
    SDL_GameController* c = SDL_GameControllerFromInstanceID(pad_->instance_id());
    char* text = c ? SDL_GameControllerMapping(c) : nullptr;
    if (!text) return {};
    QString result = QString::fromUtf8(text);
    SDL_free(text);
    return result;
  }

 private:
  Settings* settings_;
  std::unique_ptr<client_test::VirtualController> pad_;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    qputenv("XDG_CONFIG_HOME", QDir(dir_.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(dir_.path()).filePath("data").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QDir(dir_.path()).filePath("config"));
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImageProvider(QStringLiteral("svg"), new QmlSvgProvider);
    if (backend_) return;
    settings_ = std::make_unique<Settings>();
    ControllerManager::GetInstance();
    pad_ = new Pad(settings_.get(), this);
    ControllerManager::GetInstance()->HandleEvents();
    BackendPorts ports;
    ports.discovery = std::make_shared<QuietDiscovery>();
    ports.inhibit_sleep = [] {};
    ports.release_sleep = [] {};
    backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports);
    qmlRegisterSingletonInstance("rovending.test", 1, 0, "Pad", pad_);
  }
  void cleanupTestCase() {
    backend_.reset();
    delete pad_;
    pad_ = nullptr;
    settings_.reset();
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<QmlBackend> backend_;
  Pad* pad_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(client_qml_mapping, Setup)

#include "quick_main.moc"
