// The page-test host: the real program's state, commands and pages served to a browser by the loopback back-end.
// Started by the page tests with a temporary APPDATA. It prints "url <address>" for the main window, then reads
// commands on standard input, one a line:
//   open <label> <page>              a window more; prints "url <address>"
//   emit <label or *> <name> <json>  an event to one window or to all granted windows; prints "emitted"
//   quit                             ends the host
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "browser_shell.h"
#include "config/load.h"
#include "json/reader.h"
#include "main/folders.h"
#include "main/paths.h"

int main() {
  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(config::load(app::config_path()));
  state.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
  state.memory = std::make_shared<memory::MemoryContext>(app::app_paths().translation_db, "ar");
  state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  state.update = std::make_shared<capture::Guarded<std::optional<json::Value>>>();

  std::shared_ptr<page_host::BrowserShell> sh = page_host::make_browser_shell(&app::page_file);
  shell::Runtime runtime(2, 2);
  shell::Dispatcher dispatcher(app::commands(state, nullptr, sh), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return dispatcher.handle(m); });
  const app::ShellContext ctx = app::make_context_on_big_stack();
  if (!sh->create_window(ctx.main_window)) return 1;
  std::printf("url %s\n", sh->page_address("main").c_str());
  std::fflush(stdout);

  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd == "open") {
        std::string label, page;
        in >> label >> page;
        (void)sh->create_window({.label = label, .page = page, .title = label});
        std::printf("url %s\n", sh->page_address(label).c_str());
      } else if (cmd == "emit") {
        std::string label, name, rest;
        in >> label >> name;
        std::getline(in, rest);
        auto v = json::parse(rest);
        const json::Value payload = v ? *v : json::Value();
        if (label == "*")
          sh->emit_all(name, payload);
        else
          sh->emit_to(label, name, payload);
        std::printf("emitted\n");
      } else if (cmd == "quit") {
        break;
      }
      std::fflush(stdout);
    }
    sh->exit(0);
  });
  const int code = sh->run();
  input.join();
  std::fflush(stdout);
  std::_Exit(code);
}
