// Stands in for the client program in the restart test. Started as "host <record> ...", it builds a settings facade
// and calls restartApplication (exit code 0 when that returned true); the restarted instance, which finds the host's
// mark beside the record, writes its arguments, the fallback switches, one kept variable and its working folder.
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path record = argv[2];
  const std::filesystem::path mark = record.string() + ".host";
  if (!std::filesystem::exists(mark)) {
    std::ofstream(mark) << "host\n";
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    Settings settings;
    QmlSettings facade(&settings);
    return facade.restartApplication() ? 0 : 1;
  }
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  text += "fallback " + env("ROVEND_FORCE_VULKAN_FALLBACK") + "\n";
  text += "reason " + env("ROVEND_FORCE_VULKAN_FALLBACK_REASON") + "\n";
  text += "kept " + env("QV_KEPT") + "\n";
  text += "cwd " + std::filesystem::current_path().string() + "\n";
  const std::string temp = record.string() + ".tmp";
  std::ofstream(temp) << text << "end\n";
  std::filesystem::rename(temp, record);
  return 0;
}
