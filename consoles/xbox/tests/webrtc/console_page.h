// Headless Chromium playing the console for the stream tests (console_page.mjs, in a network namespace of its own),
// and the streaming service's side of the exchanges that relays the client's offer and candidates to the page and
// the page's answer and candidates back through the polls.
//
//   ConsolePage page(pair->second(), std::string(QV_TEST_DATA_DIR) + "/console_page.mjs");
//   ConsoleRelay relay(page, "/rA/v5/sessions/home/S1");
//   fake->answer_with([&](const test_support::Recorded& r) { return relay.relay(r); });
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "support/http_server/server.h"

extern char** environ;

namespace console_test {

using namespace std::chrono_literals;

// The page's node process, one call at a time from any thread.
class ConsolePage {
 public:
  ConsolePage(const std::string& netns, const std::string& script) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {"/usr/sbin/ip", "netns", "exec", netns, "/usr/bin/node", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~ConsolePage() {
    if (to_ >= 0) {
      const std::string quit = R"({"id":0,"call":"quit"})" "\n";
      (void)!::write(to_, quit.data(), quit.size());
      ::close(to_);
    }
    if (pid_ > 0) {
      for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (from_ >= 0) ::close(from_);
  }
  bool ok() const { return pid_ > 0; }

  // The call's result; an error or a silent page (60 s) fails the test and gives null.
  json::Value call(const std::string& name, json::Value args = nullptr) {
    std::lock_guard lock(mu_);
    json::Value msg = json::Value::object();
    msg.set("id", json::Value::u64(++id_));
    msg.set("call", name);
    msg.set("args", std::move(args));
    const std::string line = json::to_string(msg) + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "the page is gone";
      return nullptr;
    }
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        const std::string reply = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        auto doc = json::parse(reply);
        if (!doc) continue;  // not one of ours
        if (const json::Value* e = doc->find("error")) {
          ADD_FAILURE() << name << ": " << json::to_string(*e);
          return nullptr;
        }
        const json::Value* r = doc->find("result");
        return r != nullptr ? *r : json::Value();
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) {
        ADD_FAILURE() << name << ": the page did not answer";
        return nullptr;
      }
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) {
        ADD_FAILURE() << name << ": the page ended";
        return nullptr;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::mutex mu_;
  std::string buffer_;
  std::uint64_t id_ = 0;
};

std::string exchange_of(const std::string& content) {
  json::Value v = json::Value::object();
  v.set("exchangeResponse", content);
  return json::to_string(v);
}

// The bytes of a hex text as the page reports binary messages.
inline std::vector<std::uint8_t> from_hex(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The streaming service as the console's side of the exchanges: the offer and the client's candidates go to the
// page, the page's answer and candidates come back through the polls. Called on the fake's thread only.
// The page's answer and candidates are asked for on a thread of the relay's own, so the POST is answered at once
// and the result comes through the polls, as the service does it: a page slow on a loaded machine keeps neither the
// fake's one server thread nor the client's request waiting.
class ConsoleRelay {
 public:
  ConsoleRelay(ConsolePage& page, std::string session) : page_(page), session_(std::move(session)) {}
  ConsoleRelay(const ConsoleRelay&) = delete;
  ConsoleRelay& operator=(const ConsoleRelay&) = delete;
  // Waits for the page calls still running (each ends within the page's own limit).
  ~ConsoleRelay() {
    for (std::thread& t : calls_) t.join();
  }

  std::optional<test_support::Reply> relay(const test_support::Recorded& r) {
    using test_support::Reply;
    const std::string mp = r.method + " " + r.path;
    if (mp == "POST " + session_ + "/sdp") {
      auto body = json::parse(r.body);
      json::Value offer = body ? *body->find("sdp") : json::Value();
      {
        std::lock_guard lock(mu_);
        sdp_answer_.clear();
        ice_answer_.clear();
      }
      ask([this, offer = std::move(offer)] {
        json::Value content = json::Value::object();
        content.set("sdp", page_.call("answer", offer));
        content.set("status", "success");
        std::lock_guard lock(mu_);
        sdp_answer_ = json::to_string(content);
      });
      return Reply{.status = 200, .body = "{}"};
    }
    if (mp == "GET " + session_ + "/sdp") return Reply{.status = 200, .body = poll(sdp_answer_)};
    if (mp == "POST " + session_ + "/ice") {
      auto body = json::parse(r.body);
      json::Value theirs = body ? *body->find("candidate") : json::Value::array();
      ask([this, theirs = std::move(theirs)] {
        std::string ours = json::to_string(page_.call("candidates", theirs));
        std::lock_guard lock(mu_);
        ice_answer_ = std::move(ours);
      });
      return Reply{.status = 200, .body = "{}"};
    }
    if (mp == "GET " + session_ + "/ice") return Reply{.status = 200, .body = poll(ice_answer_)};
    return std::nullopt;
  }

 private:
  void ask(std::function<void()> call) { calls_.emplace_back(std::move(call)); }
  // The exchange's answer once the page gave it; empty until then.
  std::string poll(const std::string& answer) {
    std::lock_guard lock(mu_);
    return answer.empty() ? "" : exchange_of(answer);
  }

  ConsolePage& page_;
  std::string session_;
  std::mutex mu_;  // guards the two answers: the relay's threads write, the server's thread reads
  std::string sdp_answer_, ice_answer_;
  std::vector<std::thread> calls_;  // touched by the server's thread only (and the destructor, once it stopped)
};

}  // namespace console_test
