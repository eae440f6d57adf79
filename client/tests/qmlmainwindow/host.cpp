// The window in a process of its own, for the tests of what happens across runs: it appends one line per run to the
// record file (tab-separated: backend in use, ROVEND_FORCE_VULKAN_FALLBACK or "-", its reason, the arguments) and
//   --mode run                  quits after the first submitted frame;
//   --mode die-before-submit    is killed (SIGKILL) right before its first submit;
//   --mode lose-device          reports a lost device twice after the first frame (the real relaunch follows), and
//                               quits at once when it runs without Vulkan.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <csignal>

#include "drivers.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/settings.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\n"
         "leak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libLLVM-15.so\n"
         "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  window_test::pin_driver_libraries();
  QGuiApplication app(argc, argv);
  QString record_path, mode;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--record") record_path = args[i + 1];
    if (args[i] == "--mode") mode = args[i + 1];
  }
  Settings settings;
  settings.SetGeometry(QRect(20, 20, 320, 180));
  WindowPorts ports;
  if (mode == "die-before-submit") ports.faults.before_first_submit = [] { std::raise(SIGKILL); };
  QmlMainWindow window(&settings, false, ports);
  {
    QFile record(record_path);
    if (!record.open(QIODevice::Append | QIODevice::Text)) return 2;
    const QString force = qEnvironmentVariableIsSet("ROVEND_FORCE_VULKAN_FALLBACK")
                              ? qEnvironmentVariable("ROVEND_FORCE_VULKAN_FALLBACK")
                              : QStringLiteral("-");
    const QString line = QStringLiteral("%1\t%2\t%3\t%4\n")
                             .arg(window.runtimeRendererBackend())
                             .arg(force, qEnvironmentVariable("ROVEND_FORCE_VULKAN_FALLBACK_REASON"),
                                  args.mid(1).join(' '));
    record.write(line.toUtf8());
  }
  window.show();
  QTimer poll;
  bool acted = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (acted || window.passCounters().passesSubmitted() == 0) return;
    acted = true;
    if (mode == "lose-device" && window.renderBackend() == RenderBackend::Vulkan) {
      window.handleVulkanDeviceLost("test loss");
      window.handleVulkanDeviceLost("second loss");
      return;
    }
    app.quit();
  });
  poll.start(10);
  QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
  return app.exec();
}
