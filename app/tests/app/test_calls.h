// Calls a dispatcher the way a page does and waits for the one reply (an asynchronous command replies from its task).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview/shell_port.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/dispatcher.h"

namespace app::test {

struct Reply {
  bool handled = false;
  bool ok = false;
  std::string text;  // the JSON text of the value, or the error text
};

inline Reply call(shell::Dispatcher& d, std::string_view name, std::string_view payload, std::string_view label) {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto done = promise->get_future();
  shell::InvokeMessage m;
  m.name = std::string(name);
  m.payload = *json::parse(payload);
  m.label = std::string(label);
  m.responder = shell::Responder([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
  Reply r;
  r.handled = d.handle(m);
  if (!r.handled) return r;
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    r.text = "no reply";
    return r;
  }
  auto [ok, text] = done.get();
  r.ok = ok;
  r.text = std::move(text);
  return r;
}

// The events sent, in order; `fail` makes every send fail.
class FakeEvents : public capture::ShellPort {
 public:
  struct Sent {
    std::string to;  // "*" for every window
    std::string name;
    json::Value payload;
  };
  bool emit_all(std::string_view name, const json::Value& payload) override {
    std::lock_guard lock(m_);
    sent_.push_back({"*", std::string(name), payload});
    return !fail;
  }
  bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) override {
    std::lock_guard lock(m_);
    sent_.push_back({std::string(label), std::string(name), payload});
    return !fail;
  }
  capture::WindowView window(std::string_view) override { return {}; }
  std::vector<Sent> sent() {
    std::lock_guard lock(m_);
    return sent_;
  }
  bool fail = false;

 private:
  std::mutex m_;
  std::vector<Sent> sent_;
};

}  // namespace app::test
