// The webview shell on GTK 3 + WebKitGTK 4.1: one GTK window with one web view per label, the app's pages served
// from the built-in asset table under quorvel://app/, the page bridge through script messages with reply (one
// user-content manager per window, so the caller's label is known), events through evaluate_javascript.
//
// Made on the main thread, which later calls run(); GTK and WebKit are only touched there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webview/shell.h"

// In namespace shell: the shell's webview side, under the shell's interface (app/src/shell).
namespace shell {

// How the views are made. The safe mode of a start that failed before draws without the graphics card and keeps
// the web data in a folder of its own.
struct WebKitOptions {
  bool gpu_off = false;                  // hardware acceleration never
  std::filesystem::path web_data_dir{};  // the web data (storage, caches) here; empty: WebKit's default folders
  // Windows on foreign pages (sign-in windows) have a web context of their own with its data here (a folder of mode
  // 0700); empty: their data is kept in memory only.
  std::filesystem::path outside_data_dir{};
  // Where the GL is a software renderer (software_gl.h), the pages of opaque windows draw without hardware
  // acceleration too, unless this is set: compositing on the processor costs far more than painting without it.
  bool accelerate_software_gl = false;
  // Tests: server certificates (PEM files) that every web context accepts for the host given beside each, besides the
  // system's trust (a loopback test server's certificate signed by a test CA).
  std::vector<std::pair<std::filesystem::path, std::string>> test_certificates{};
  // Tests: called on the main thread with each file chooser (a GtkFileChooserDialog) just before it shows, so a
  // test can read its settings and answer it.
  std::function<void(void* dialog)> on_chooser{};
};

// Initialises GTK (none when there is no display).
std::unique_ptr<Shell> make_webkit_shell(PageSource pages, const WebKitOptions& options = {});

}  // namespace shell
