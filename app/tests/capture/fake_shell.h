// A fake webview shell for the capture tests: records every event and answers window queries from a set value.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/shell_port.h"
#include "json/writer.h"

namespace capture::testing {

struct SentEvent {
  std::string target;  // "*" for every window, otherwise the window's label
  std::string name;
  std::string payload;  // compact JSON text
};

class FakeShell : public ShellPort {
 public:
  // Like the real shell: letters, digits (any non-ASCII byte counts as part of a letter), "-", "/", ":" and "_".
  static bool name_ok(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
      if (!(std::isalnum(c) || c >= 0x80 || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
  }
  bool emit_all(std::string_view name, const json::Value& payload) override { return record("*", name, payload); }
  bool emit_to(std::string_view label, std::string_view name, const json::Value& payload) override {
    return record(std::string(label), name, payload);
  }
  // Text payloads are kept as written.
  bool emit_text_to(std::string_view label, std::string_view name, std::string_view payload) override {
    return record_text(std::string(label), name, std::string(payload));
  }
  WindowView window(std::string_view label) override {
    std::lock_guard lock(m);
    return label == "main" ? main_window : WindowView{};
  }
  bool composited() override { return compositing.load(); }
  std::atomic<bool> compositing{true};
  std::vector<SentEvent> events() {
    std::lock_guard lock(m);
    return sent;
  }
  std::vector<SentEvent> take() {
    std::lock_guard lock(m);
    return std::exchange(sent, {});
  }
  void set_main(WindowView v) {
    std::lock_guard lock(m);
    main_window = v;
  }

  bool throws = false;

 private:
  bool record(std::string target, std::string_view name, const json::Value& payload) {
    return record_text(std::move(target), name, json::to_string(payload));
  }
  bool record_text(std::string target, std::string_view name, std::string payload) {
    if (throws) throw std::runtime_error("shell gone");
    if (!name_ok(name)) return false;
    std::lock_guard lock(m);
    sent.push_back({std::move(target), std::string(name), std::move(payload)});
    return true;
  }
  std::mutex m;
  std::vector<SentEvent> sent;
  WindowView main_window{true, true, false};
};

}  // namespace capture::testing
