// Qt Quick Test runner of the settings page test: registers `RovendSettings` in "org.mervale.rovending" as the
// back-end does, publishes a facade over a settings store in a fresh folder as `Rovend.settings`, and a reader of the
// stores as `Store`.
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QtQml>
#include <QtQuickTest>

#include <memory>

#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"
#include "support/config_folder.h"

// Lets the QML test check what was stored without asking the facade that wrote it. Each read opens
// its own QSettings object by organization and application name.
class StoreReader : public QObject {
  Q_OBJECT
 public:
  explicit StoreReader(Settings* settings) : settings_(settings) {}
  Q_INVOKABLE QString profileValue(const QString& key) const {
    // Synced first, because the value is then read through a separate QSettings object.
    settings_->Sync();
    // A key that is not there reads as an empty text, the same as a stored empty one.
    return QSettings(QStringLiteral("Rovend"), QStringLiteral("Rovend")).value(key).toString();
  }
  Q_INVOKABLE QString renderValue(const QString& key) const {
    settings_->Sync();
    // Render parameters are looked up in a store of their own, apart from the profile's values.
    return QSettings(QStringLiteral("Rovend"), QStringLiteral("pl_render_params")).value(key).toString();
  }

 private:
  Settings* settings_;
};

// The object behind `Rovend`. It borrows the facade, and the pointer is fixed at construction,
// which is why the property can be CONSTANT.
class Backend : public QObject {
  Q_OBJECT
  Q_PROPERTY(QmlSettings* settings READ settings CONSTANT)
 public:
  explicit Backend(QmlSettings* settings) : settings_(settings) {}
  QmlSettings* settings() const { return settings_; }

 private:
  QmlSettings* settings_;
};

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void applicationAvailable() {
    // Must come before Settings is built, so that the store is created in the temporary folder.
    if (!folder_.Make("rovend-settings-page")) qFatal("no temporary folder");
    settings_ = std::make_unique<Settings>();
    facade_ = std::make_unique<QmlSettings>(settings_.get());
    backend_ = std::make_unique<Backend>(facade_.get());
    store_ = std::make_unique<StoreReader>(settings_.get());
    qmlRegisterUncreatableType<QmlSettings>("org.mervale.rovending", 1, 0, "RovendSettings", "Not creatable");
    qmlRegisterSingletonInstance("org.mervale.rovending", 1, 0, "Rovend", backend_.get());
    qmlRegisterSingletonInstance("org.mervale.rovending", 1, 0, "Store", store_.get());
  }
  void cleanupTestCase() {
    // Users go before what they point to: the back-end, then the facade, then the settings.
    backend_.reset();
    facade_.reset();
    settings_.reset();
  }

 private:
  client_test::ConfigFolder folder_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<QmlSettings> facade_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<StoreReader> store_;
};

QUICK_TEST_MAIN_WITH_SETUP(settings_page, Setup)

#include "quick_main.moc"
