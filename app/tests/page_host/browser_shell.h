// The second back-end of the webview shell, for page tests only: serves the app's pages over loopback HTTP to a
// browser and carries the bridge over a WebSocket. Each window label has a random token in its page address; a
// WebSocket is accepted only with a known token used for the first time and the host's own Origin.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/shell.h"

namespace page_host {

class BrowserShell : public shell::Shell {
 public:
  // The page address of a window ("http://127.0.0.1:<port>/w/<token>/index.html"; a window on a foreign page: that
  // page), empty when there is none.
  virtual std::string page_address(const std::string& label) = 0;
  // The start script of a window on a foreign page, which the browser runs at the start of each of its pages (the host
  // serves no such page itself: the test opens it with the script); none for other windows and unknown labels.
  virtual std::optional<std::string> foreign_start_script(const std::string& label) = 0;
  // The window operations asked so far, in order: "destroy <label>", "focus <label>", "unminimize <label>".
  virtual std::vector<std::string> window_calls() = 0;
  virtual std::string origin() const = 0;
};

// Listens on 127.0.0.1 at a free port.
std::unique_ptr<BrowserShell> make_browser_shell(shell::PageSource pages);

}  // namespace page_host
