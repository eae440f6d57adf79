// The console list's update: one hostsChanged carrying 116 rows (16 discovered, 50 manual, 50 known through the
// account) built the way the back-end's hosts() builds them, through the start page's list to a rendered frame of the
// offscreen window (software scene graph); beside building the rows alone. Goal: inside one 16 ms frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtQml>
#include <QQuickItem>
#include <QQuickView>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "qml/svgprovider.h"

namespace {

// The row maps of hosts(): `generation` changes the state of every discovered console so each update differs.
QVariantList BuildHosts(int generation) {
  QVariantList rows;
  rows.reserve(116);
  auto row = [](const QString& name, const QString& address, const QString& mac) {
    QVariantMap map;
    map.insert(QStringLiteral("display"), true);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("address"), address);
    map.insert(QStringLiteral("mac"), mac);
    map.insert(QStringLiteral("ps5"), true);
    map.insert(QStringLiteral("state"), QStringLiteral("ready"));
    map.insert(QStringLiteral("app"), QString());
    map.insert(QStringLiteral("titleId"), QString());
    map.insert(QStringLiteral("registered"), false);
    map.insert(QStringLiteral("discovered"), false);
    map.insert(QStringLiteral("manual"), false);
    map.insert(QStringLiteral("duid"), QString());
    return map;
  };
  for (int i = 0; i < 16; ++i) {
    QVariantMap map = row(QStringLiteral("Console %1").arg(i), QStringLiteral("192.168.1.%1").arg(10 + i),
                          QStringLiteral("a1b2c3d4e5%1").arg(i, 2, 16, QLatin1Char('0')));
    map.insert(QStringLiteral("discovered"), true);
    map.insert(QStringLiteral("registered"), i % 2 == 0);
    map.insert(QStringLiteral("state"), (i + generation) % 2 ? QStringLiteral("standby") : QStringLiteral("ready"));
    map.insert(QStringLiteral("app"), QStringLiteral("Game %1").arg(generation));
    map.insert(QStringLiteral("titleId"), QStringLiteral("CUSA%1").arg(10000 + i));
    rows.append(map);
  }
  for (int i = 0; i < 50; ++i) {
    QVariantMap map = row(QString(), QStringLiteral("host%1.example").arg(i),
                          QStringLiteral("0a0b0c0d%1").arg(i, 4, 16, QLatin1Char('0')));
    map.insert(QStringLiteral("manual"), true);
    map.insert(QStringLiteral("registered"), i % 3 == 0);
    map.insert(QStringLiteral("state"), QStringLiteral("unknown"));
    rows.append(map);
  }
  for (int i = 0; i < 50; ++i) {
    QVariantMap map = row(QStringLiteral("Remote %1").arg(i), QString(),
                          QStringLiteral("f0e0d0c0%1").arg(i, 4, 16, QLatin1Char('0')));
    map.insert(QStringLiteral("registered"), true);
    map.insert(QStringLiteral("duid"), QStringLiteral("duid%1").arg(i));
    rows.append(map);
  }
  return rows;
}

struct Scene {
  std::unique_ptr<QQuickView> view;
  QObject* backend = nullptr;
};

Scene& TheScene() {
  static Scene scene = [] {
    Scene s;
    // The stand-in window's base type (its one capitalised property is not read on the start page).
    qmlRegisterType<QObject>("rovending.mock", 1, 0, "MockWindowBase");
    s.view = std::make_unique<QQuickView>();
    s.view->engine()->addImportPath(QStringLiteral(QV_QML_MOCK_DIR));
    s.view->engine()->addImageProvider(QStringLiteral("svg"), new QmlSvgProvider);
    s.view->setResizeMode(QQuickView::SizeRootObjectToView);
    s.view->resize(1920, 1080);
    s.view->setSource(QUrl(QStringLiteral("qrc:/Main.qml")));
    s.view->show();
    for (const QQmlError& error : s.view->errors()) qWarning("%s", qPrintable(error.toString()));
    // The back-end as the interface sees it (read in the root's own context, which imports the module).
    if (QQuickItem* root = s.view->rootObject())
      s.backend = QQmlExpression(qmlContext(root), root, QStringLiteral("Rovend")).evaluate().value<QObject*>();
    s.view->grabWindow();
    return s;
  }();
  return scene;
}

void BM_HostsAlone(benchmark::State& state) {
  int generation = 0;
  for (auto _ : state) {
    QVariantList rows = BuildHosts(++generation);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_HostsAlone)->Unit(benchmark::kMillisecond);

void BM_HostsChangedToFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.backend || scene.view->status() != QQuickView::Ready) {
    state.SkipWithError("the interface did not load");
    return;
  }
  int generation = 0;
  for (auto _ : state) {
    scene.backend->setProperty("hosts", BuildHosts(++generation));
    QImage frame = scene.view->grabWindow();
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_HostsChangedToFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  TheScene().view.reset();
  return 0;
}
