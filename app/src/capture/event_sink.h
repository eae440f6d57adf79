// The application's event sink over the webview shell.
#pragma once

#include <memory>
#include <string>

#include "webview/shell_port.h"
#include "json/value.h"
#include "shared/event_sink.h"

namespace capture {

// Routes "snapshot" and "lan-control" to the window "main" only, every other event to all windows.
class AppEventSink final : public EventSink {
 public:
  explicit AppEventSink(std::shared_ptr<ShellPort> shell) : shell_(std::move(shell)) {}
  void emit(std::string name, json::Value payload) override;

 private:
  std::shared_ptr<ShellPort> shell_;
};

}  // namespace capture
