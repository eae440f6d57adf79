// A window shell for tests: no window is drawn; the shell records what it is asked.
//
//   auto sh = std::make_shared<test_support::RecordingShell>();
//   sh->add_window("main");                 // exists("main") from now on
//   ... code under test creates, focuses or closes windows and sends events ...
//   sh->calls();                            // {"create tesmir-login", "focus main", ...} in order
//   sh->created();                          // the options of every window made
//   sh->count("tesmir-login");              // events of that name sent to all windows
//
// create_fails makes window creation fail ("window creation failed: no display"); steps_fail makes every other window
// operation fail ("gone"), recorded all the same. Safe to use from several threads; post() runs its job at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "webview/shell.h"

namespace test_support {

class RecordingShell : public shell::Shell {
 public:
  struct Event {
    std::string name;
    json::Value payload;
  };

  std::atomic<bool> create_fails{false};
  std::atomic<bool> steps_fail{false};

  // The events sent to all windows, in order.
  std::vector<Event> events() {
    std::lock_guard l(m_);
    return events_;
  }
  // How many events of this name were sent to all windows.
  std::size_t count(std::string_view name) {
    std::size_t n = 0;
    for (const Event& e : events()) n += e.name == name;
    return n;
  }
  // The window operations asked, each as "<operation> <label>": create, destroy, title, show, hide, place, focus,
  // unminimize, fullscreen, exclude.
  std::vector<std::string> calls() {
    std::lock_guard l(m_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard l(m_);
    calls_.clear();
  }
  // The options of every window created (a failed creation included).
  std::vector<shell::WindowOptions> created() {
    std::lock_guard l(m_);
    return created_;
  }
  // A window that exists from now on, as if made before.
  void add_window(std::string label) {
    std::lock_guard l(m_);
    windows_.insert(std::move(label));
  }

  bool emit_all(std::string_view name, const json::Value& payload) override {
    std::lock_guard l(m_);
    events_.push_back({std::string(name), payload});
    return true;
  }
  bool emit_to(std::string_view, std::string_view, const json::Value&) override { return true; }
  capture::WindowView window(std::string_view) override { return {}; }
  void set_invoke_handler(shell::InvokeHandler) override {}
  void set_close_handler(std::function<void(const std::string&)>) override {}
  void register_scheme(std::string, shell::SchemeHandler) override {}
  base::Status create_window(const shell::WindowOptions& o) override {
    std::lock_guard l(m_);
    calls_.push_back("create " + o.label);
    created_.push_back(o);
    if (create_fails) return base::Error("window creation failed", "no display");
    windows_.insert(o.label);
    return {};
  }
  bool exists(std::string_view label) override {
    std::lock_guard l(m_);
    return windows_.count(std::string(label)) > 0;
  }
  std::vector<std::string> labels() override {
    std::lock_guard l(m_);
    return {windows_.begin(), windows_.end()};
  }
  base::Status destroy(std::string_view label) override {
    {
      std::lock_guard l(m_);
      windows_.erase(std::string(label));
    }
    return step("destroy", label);
  }
  base::Status set_title(std::string_view label, std::string_view) override { return step("title", label); }
  base::Status show(std::string_view label) override { return step("show", label); }
  base::Status hide(std::string_view label) override { return step("hide", label); }
  base::Status place(std::string_view label, int, int, int, int) override { return step("place", label); }
  base::Status focus(std::string_view label) override { return step("focus", label); }
  base::Status unminimize(std::string_view label) override { return step("unminimize", label); }
  base::Status set_fullscreen(std::string_view label, bool) override { return step("fullscreen", label); }
  base::Result<bool> is_fullscreen(std::string_view) override { return false; }
  base::Result<bool> is_focused(std::string_view) override { return false; }
  base::Status set_capture_excluded(std::string_view label, bool) override { return step("exclude", label); }
  base::Result<std::uint64_t> native_window(std::string_view) override { return std::uint64_t{0}; }
  void post(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  int run() override { return 0; }

 private:
  base::Status step(const char* what, std::string_view label) {
    std::lock_guard l(m_);
    calls_.push_back(std::string(what) + " " + std::string(label));
    if (steps_fail) return base::Error("gone");
    return {};
  }

  std::mutex m_;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  std::vector<shell::WindowOptions> created_;
  std::set<std::string> windows_;
};

}  // namespace test_support
