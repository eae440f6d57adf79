// rovend: the remote-play client program.
#include <QCoreApplication>

#include <memory>

#include "qml/svgprovider.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/cli.h"
#include "rovend/termination.h"
#include "rovend/window_binding.h"

namespace {

// The window's ports with the interface's picture provider.
WindowPorts InterfacePorts() {
  WindowPorts ports = ProgramWindowPorts();
  ports.make_svg_provider = [] { return new QmlSvgProvider; };
  return ports;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramPorts ports;
  ports.run_interface = [](Settings* settings, bool exit_app_on_stream_exit) {
    QmlMainWindow window(settings, exit_app_on_stream_exit, InterfacePorts());
    const TerminationSignals termination([&window] { window.closeWithoutAsking(); });
    window.show();
    return QCoreApplication::exec();
  };
  ports.run_stream = [](const StreamSessionConnectInfo& info, bool exit_app_on_stream_exit) {
    DirectStreamRequest request;
    request.exit_on_failure = exit_app_on_stream_exit;
    request.settings = info.settings;
    request.fullscreen = info.fullscreen;
    request.zoom = info.zoom;
    request.stretch = info.stretch;
    request.connect_info = std::make_shared<StreamSessionConnectInfo>(info);
    QmlMainWindow window(request, InterfacePorts());
    const TerminationSignals termination([&window] { window.closeWithoutAsking(); });
    window.show();
    const int result = QCoreApplication::exec();
    return result != 0 ? result : window.streamExitCode();
  };
  return RealMain(argc, argv, ports);
}
