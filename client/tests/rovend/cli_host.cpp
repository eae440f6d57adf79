// The client program's entry with recorders in place of its windows: the interface and `stream` print what they
// were given and end with 0. QV_REGIST_WAIT_MS shortens the registration wait.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "rovend/cli.h"
#include "settings/settings.h"

// With a display named, libdbus (reached through Qt's platform services) keeps an allocation of its own to the end, and
// so does fontconfig when a Wayland session is named.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ProgramPorts ports;
  ports.run_interface = [](Settings* settings, bool exit_flag) {
    std::printf("INTERFACE profile=%s exit=%d title=%s volume=%d\n", qUtf8Printable(settings->GetProfileName()),
                exit_flag ? 1 : 0, qUtf8Printable(QGuiApplication::applicationDisplayName()),
                settings->GetAudioVolume());
    return 0;
  };
  ports.run_stream = [](const StreamSessionConnectInfo& info, bool exit_flag) {
    std::printf("STREAM target=%u host=%s key=%s morning=%s pin=%s nickname=%s fullscreen=%d zoom=%d stretch=%d "
                "title=%s resolution=%d fps=%d profile=%s exit=%d\n",
                static_cast<unsigned>(info.target), qUtf8Printable(info.host), info.regist_key.toHex().constData(),
                info.morning.toBase64().constData(), qUtf8Printable(info.initial_login_pin),
                qUtf8Printable(info.nickname), info.fullscreen, info.zoom, info.stretch,
                qUtf8Printable(QGuiApplication::applicationDisplayName()),
                static_cast<int>(info.settings->GetResolutionLocalPS5()),
                static_cast<int>(info.settings->GetFPSRemotePS5()), qUtf8Printable(info.settings->GetProfileName()),
                exit_flag ? 1 : 0);
    return 0;
  };
  if (const char* wait = std::getenv("QV_REGIST_WAIT_MS")) ports.regist_wait = std::chrono::milliseconds(std::atoi(wait));
  return RealMain(argc, argv, ports);
}
