// What the capture threads need from the webview shell: event delivery and the state of a window. The shell
// implements it; tests use fakes.
#pragma once

#include <optional>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"

namespace capture {

// The state of one window as the shell reports it.
struct WindowView {
  bool found = false;                // a window with that label exists
  std::optional<bool> visible;       // none: the query failed
  std::optional<bool> minimized;     // none: the query failed
};

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Sends an event to every webview window and listener. False when the shell refuses it (a name with characters
  // other than letters, digits, "-", "/", ":" and "_") or fails to send it.
  virtual bool emit_all(std::string_view name, const json::Value& payload) = 0;
  // Sends an event to the one window with this label; false when refused or not sent.
  virtual bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) = 0;
  // The same with the payload as written JSON text, delivered as written (a record's members in its own order). A
  // shell that cannot deliver text reads it back into a value; text that is no JSON is refused.
  virtual bool emit_text_to(std::string_view label, std::string_view name, std::string_view payload) {
    auto value = json::parse(payload);
    return value && emit_to(label, name, *value);
  }
  // The state of the window with this label.
  virtual WindowView window(std::string_view label) = 0;
  // Whether a compositing manager blends the windows on the display, so that a transparent window is see-through by
  // itself; without one, the shell cuts each overlay window down to what its page draws. Read without a trip to the
  // event loop; a shell with nothing of the kind says true.
  virtual bool composited() { return true; }
};

}  // namespace capture
