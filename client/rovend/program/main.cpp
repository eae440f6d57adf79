// rovend: the remote-play client program.
#include <QCoreApplication>

#include <memory>

#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/cli.h"
#include "rovend/window_binding.h"

int main(int argc, char** argv) {
  ProgramPorts ports;
  ports.run_interface = [](Settings* settings, bool exit_app_on_stream_exit) {
    QmlMainWindow window(settings, exit_app_on_stream_exit, ProgramWindowPorts());
    window.show();
    return QCoreApplication::exec();
  };
  ports.run_stream = [](const StreamSessionConnectInfo& info) {
    DirectStreamRequest request;
    request.settings = info.settings;
    request.fullscreen = info.fullscreen;
    request.zoom = info.zoom;
    request.stretch = info.stretch;
    request.connect_info = std::make_shared<StreamSessionConnectInfo>(info);
    QmlMainWindow window(request, ProgramWindowPorts());
    window.show();
    return QCoreApplication::exec();
  };
  return RealMain(argc, argv, ports);
}
