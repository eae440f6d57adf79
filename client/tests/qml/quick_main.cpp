// Qt Quick Test runner of the client's interface: the real pages from the resources, the "svg" image provider, and a
// pure-QML stand-in of the back-end module ("org.mervale.rovending") that records calls and emits signals.
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include "key_sender.h"
#include "lookup_server.h"
#include "mock_window.h"

#include "qml/svgprovider.h"
#include "support/quick_leaks.h"

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    qmlRegisterType<MockWindowBase>("rovending.mock", 1, 0, "MockWindowBase");
    lookup_ = new LookupServer(QStringLiteral(QV_QML_TLS_DIR), this);
    qmlRegisterSingletonInstance("rovending.mock", 1, 0, "LookupServer", lookup_);
    keys_ = new KeySender(this);
    qmlRegisterSingletonInstance("rovending.mock", 1, 0, "KeySender", keys_);
    engine->addImportPath(QStringLiteral(QV_QML_MOCK_DIR));
    engine->addImageProvider(QStringLiteral("svg"), new QmlSvgProvider);
  }

 private:
  LookupServer* lookup_ = nullptr;
  KeySender* keys_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(client_qml, Setup)

#include "quick_main.moc"
