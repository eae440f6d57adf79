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
  // before anything else: a signal while the libraries and the window start is kept for the window
  TerminationSignals::CatchEarly();
  ProgramPorts ports;
  ports.run_interface = [](Settings* settings, bool exit_app_on_stream_exit) {
    QmlMainWindow window(settings, exit_app_on_stream_exit, InterfacePorts());
    const TerminationSignals termination([&window] { window.closeWithoutAsking(); }, window.closingFlag());
    window.show();
    const int result = QCoreApplication::exec();
    return result != 0 ? result : window.streamExitCode();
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
    bool signalled = false;
    const TerminationSignals termination(
        [&window, &signalled] {
          signalled = true;
          window.closeWithoutAsking();
        },
        window.closingFlag());
    window.show();
    const int result = QCoreApplication::exec();
    if (result != 0) return result;
    // a stream ended by a signal before it ever ran did not happen: a failure, as one that could not start
    if (signalled && !window.streamWasConnected()) return 1;
    return window.streamExitCode();
  };
  const int code = RealMain(argc, argv, ports);
  TerminationSignals::ReleaseEarly();  // a command that ended before it opened anything
  return code;
}
