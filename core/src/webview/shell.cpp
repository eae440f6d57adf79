/*
 * Decides which window labels get access, and keeps each Responder to a single reply: resolve,
 * resolve_text, reject and the destructor all go through send, which uses up the sink.
 */
#include "webview/shell.h"

#include <cassert>
#include <cstdio>

#include "json/writer.h"

namespace shell {

bool label_has_access(std::string_view label) { return label == "main" || label.starts_with("ov-"); }

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    // The call held so far is rejected before its sink is overwritten, or it would stay
    // unanswered.
    if (sink_) send(false, "the command ended without a reply");
    sink_ = std::move(o.sink_);
    o.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send(false, "the command ended without a reply");
}

void Responder::send(bool ok, std::string text) {
  if (!sink_) {
    // A second reply for one call is a fault of the command that sent it.
#ifndef NDEBUG
    assert(!"a call was answered twice");
#endif
    std::fputs("a call was answered twice; the second reply is dropped\n", stderr);
    return;
  }
  // Emptied before the call, so replied() is already true inside the sink, and the responder is
  // not touched afterwards.
  Sink s = std::move(sink_);
  sink_ = nullptr;
  s(ok, std::move(text));
}

void Responder::resolve(const json::Value& v) { send(true, json::to_string(v)); }
void Responder::resolve_text(std::string json_text) { send(true, std::move(json_text)); }
void Responder::reject(std::string error_text) { send(false, std::move(error_text)); }

}  // namespace shell
