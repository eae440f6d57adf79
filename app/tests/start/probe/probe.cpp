// The start path's test probe. Modes (first argument):
//   --start-failed | --crashed        the relaunch: leaves "relaunched{arg}" in the data folder and ends
//   crash <lib> <symbol>              installs the crash filter and calls the library's function
//   crash-latched <lib> <symbol>      the same after the one crash report was taken
//   abort                             installs the crash filter and aborts
//   panic-main <message> <shown 0|1>  installs the start-phase hook and panics on the main thread
//   throw <message>                   the same hooks, and an exception that reaches std::terminate
//   watchdog <ms> <shown 0|1>         starts the start watchdog with that wait and outlives it
// The data folder is APPDATA/com.tesmir.pc. Before crashing, "offset {symbol - base}" goes to standard output.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "start/crash.h"
#include "start/guard.h"
#include "start/panic.h"
#include "start/state.h"

int main(int argc, char** argv) {
  const char* appdata = std::getenv("APPDATA");
  if (appdata == nullptr || argc < 2) return 2;
  const std::filesystem::path dir = std::filesystem::path(appdata) / "com.tesmir.pc";
  std::filesystem::create_directories(dir);
  app::set_start_data_dir(dir);
  const std::string mode = argv[1];

  if (mode == "--start-failed" || mode == "--crashed") {
    std::ofstream(dir / ("relaunched" + mode)) << "1";
    return 0;
  }
  if ((mode == "crash" || mode == "crash-latched") && argc >= 4) {
    app::install_native_crash_filter();
    if (mode == "crash-latched") (void)app::take_crash_latch();
    void* lib = ::dlopen(argv[2], RTLD_NOW);
    if (lib == nullptr) return 3;
    void* sym = ::dlsym(lib, argv[3]);
    Dl_info info{};
    if (sym == nullptr || ::dladdr(sym, &info) == 0) return 4;
    std::printf("offset %zu\n", static_cast<std::size_t>(static_cast<char*>(sym) - static_cast<char*>(info.dli_fbase)));
    std::fflush(stdout);
    reinterpret_cast<int (*)(int)>(sym)(0);
    return 0;
  }
  if (mode == "abort") {
    app::install_native_crash_filter();
    std::abort();
  }
  if (mode == "panic-main" && argc >= 4) {
    app::set_panic_hook(&app::start_error_panic_hook);
    if (std::string(argv[3]) == "1") app::mark_start_shown();
    app::panic(argv[2]);
  }
  if (mode == "throw" && argc >= 3) {
    app::set_panic_hook(app::make_panic_hook(dir / "panics.log", &app::start_error_panic_hook));
    app::install_terminate_hook();
    throw std::runtime_error(argv[2]);
  }
  if (mode == "watchdog" && argc >= 4) {
    if (std::string(argv[3]) == "1") app::mark_start_shown();
    app::spawn_start_watchdog(std::chrono::milliseconds(std::stoi(argv[2])));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2]) + 1500));
    return 0;
  }
  return 2;
}
