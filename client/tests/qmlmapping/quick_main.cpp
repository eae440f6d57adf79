// Qt Quick Test runner of the controller mapping page against the real back-end: a temporary settings store, the
// process's controller manager with one SDL2 virtual pad, and `Pad`, a singleton that presses its buttons and reads
// back what the settings and SDL hold.
#include <QQmlEngine>
#include <QSettings>
#include <QtQml>
#include <QtQuickTest>

#include <SDL2/SDL.h>

#include <memory>

#include "controllermanager/controllermanager.h"
#include "qml/svgprovider.h"
#include "qmlbackend/qmlbackend.h"
#include "settings/settings.h"
#include "support/config_folder.h"
#include "support/quick_leaks.h"
#include "support/scripted_discovery.h"
#include "sdl_support/virtual_controller.h"

class Pad : public QObject {
  Q_OBJECT
 public:
  Pad(Settings* settings, QObject* parent) : QObject(parent), settings_(settings) {
    pad_ = std::make_unique<sdl_test::VirtualController>(0x054c, 0x0c99, "Mapping Pad");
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
  std::unique_ptr<sdl_test::VirtualController> pad_;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    if (!folder_.Make("rovend-mapping")) qFatal("no temporary folder");
  }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImageProvider(QStringLiteral("svg"), new QmlSvgProvider);
    if (backend_) return;
    settings_ = std::make_unique<Settings>();
    ControllerManager::GetInstance();
    pad_ = new Pad(settings_.get(), this);
    ControllerManager::GetInstance()->HandleEvents();
    BackendPorts ports;
    ports.discovery = std::make_shared<client_test::ScriptedDiscovery>();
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
  client_test::ConfigFolder folder_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<QmlBackend> backend_;
  Pad* pad_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(client_qml_mapping, Setup)

#include "quick_main.moc"
