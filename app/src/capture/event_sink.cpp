#include "capture/event_sink.h"

#include <exception>

namespace capture {

void AppEventSink::emit(std::string name, json::Value payload) {
  if (!shell_) return;
  // Whatever the shell answers is dropped: a failed emit is neither reported nor retried.
  try {
    if (name == "snapshot" || name == "lan-control") {
      (void)shell_->emit_to("main", name, payload);
    } else {
      (void)shell_->emit_all(name, payload);
    }
  } catch (const std::exception&) {
    // A shell that reports its failure by throwing is treated like one that answers false.
  }
}

}  // namespace capture
