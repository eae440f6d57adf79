// The application's event sink: the one object through which the engine and its workers send events to the web
// interface. Any number of threads may hold and use it at once.
#pragma once

#include <memory>
#include <string>

#include "capture/shell_port.h"
#include "json/value.h"

namespace capture {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event; a failed send is dropped silently and never reported.
  virtual void emit(std::string name, json::Value payload) = 0;
};

// Routes "snapshot" and "lan-control" to the window "main" only, every other event to all windows.
class AppEventSink final : public EventSink {
 public:
  explicit AppEventSink(std::shared_ptr<ShellPort> shell) : shell_(std::move(shell)) {}
  void emit(std::string name, json::Value payload) override;

 private:
  std::shared_ptr<ShellPort> shell_;
};

}  // namespace capture
