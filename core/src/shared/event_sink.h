// The event sink: the one object through which the engine and its workers send events to the web interface. Any
// number of threads may hold and use it at once.
#pragma once

#include <string>

#include "json/value.h"

namespace capture {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event; a failed send is dropped silently and never reported. The engine emits some events while it
  // holds a lock of the shared engine values, so an implementation must never wait for the UI thread (or for anything
  // that may itself wait on those locks): it hands the event over and returns.
  virtual void emit(std::string name, json::Value payload) = 0;
};

}  // namespace capture
