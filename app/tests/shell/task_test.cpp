// The asynchronous command frame: tasks started by the dispatcher, blocking work on the blocking pool with its
// failure texts (a throw with a text, a throw of anything else, a task dropped at shutdown), exactly one reply per
// call, and a long blocking task that leaves the other commands free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "json/reader.h"
#include "shell/dispatcher.h"
#include "shell/task.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  bool ok = false;
  std::string text;
};

// Sends one call and hands back the future of its reply; counts every reply the call gets.
struct Caller {
  std::atomic<int> replies{0};

  std::future<Outcome> call(shell::Dispatcher& d, std::string name, std::string args = "{}",
                            std::string label = "main") {
    auto p = std::make_shared<std::promise<Outcome>>();
    auto f = p->get_future();
    shell::InvokeMessage m;
    m.name = std::move(name);
    m.payload = *json::parse(args);
    m.label = std::move(label);
    m.responder = shell::Responder([this, p](bool ok, std::string text) {
      ++replies;
      p->set_value({ok, std::move(text)});
    });
    EXPECT_TRUE(d.handle(m));
    return f;
  }
};

Outcome wait(std::future<Outcome>& f) {
  if (f.wait_for(30s) != std::future_status::ready) return {false, "no reply"};
  return f.get();
}

// The commands of the tests, each a coroutine task.
shell::CommandTask throws_text(shell::Call call) {
  auto r = co_await shell::blocking(call.runtime(), []() -> int { throw std::runtime_error("a\"b\n"); });
  if (!r) co_return call.reject(r.error().message());
  call.reply(json::Value(*r));
}

shell::CommandTask throws_int(shell::Call call) {
  auto r = co_await shell::blocking(call.runtime(), []() -> int { throw 7; });
  if (!r) co_return call.reject(r.error().message());
  call.reply(json::Value(*r));
}

shell::CommandTask gives_nothing(shell::Call call) {
  auto r = co_await shell::blocking(call.runtime(), [] { return base::Result<int>(base::Error("unused")); });
  (void)r;
  call.reply_null();
}

shell::CommandTask sorted_object(shell::Call call) {
  auto r = co_await shell::blocking(call.runtime(), [] {
    json::Object o;
    o.emplace("b", json::Value(1));
    o.emplace("a", json::Value(2));
    return json::Value(std::move(o));
  });
  call.reply(*r);
}

shell::CommandTask step_error(shell::Call call) {
  // A work that returns a result: its own error comes through as it is.
  auto r = co_await shell::blocking(call.runtime(), [] { return base::Result<int>(base::Error("no frame")); });
  if (!r) co_return call.reject(r.error().message());
  call.reply(json::Value(*r));
}

shell::CommandTask forgets_reply(shell::Call call) {
  (void)co_await shell::blocking(call.runtime(), [] { return 1; });
}

shell::CommandTask echo_number(shell::Call call) {
  auto n = call.arg<std::int64_t>("n");
  if (!n) co_return;
  auto r = co_await shell::blocking(call.runtime(), [v = *n] { return v * 2; });
  if (!r) co_return call.reject(r.error().message());
  call.reply(json::Value(*r));
}

class TaskFrameTest : public ::testing::Test {
 protected:
  std::unique_ptr<shell::Runtime> runtime = std::make_unique<shell::Runtime>(2, 2);
  std::atomic<int> recorded{0};
  std::latch release_slow{1};

  std::unique_ptr<shell::Dispatcher> dispatcher(std::vector<shell::Command> extra = {}) {
    runtime->set_panic_recorder([this](std::exception_ptr) { ++recorded; });
    std::vector<shell::Command> t;
    t.emplace_back("throws_text", &throws_text);
    t.emplace_back("throws_int_cmd", &throws_int);
    t.emplace_back("gives_nothing", &gives_nothing);
    t.emplace_back("sorted_object", &sorted_object);
    t.emplace_back("step_error_cmd", &step_error);
    t.emplace_back("forgets_reply", &forgets_reply);
    t.emplace_back("echo_number", &echo_number);
    for (auto& c : extra) t.push_back(std::move(c));
    return std::make_unique<shell::Dispatcher>(std::move(t), *runtime);
  }
};

TEST_F(TaskFrameTest, RepliesOfTheFrame) {
  auto d = dispatcher();
  Caller caller;
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    std::string text;  // a regular expression
  };
  const std::vector<Case> cases = {
      {"throws_text", "{}", false, R"(task \d+ panicked with message "a\\"b\\n")"},
      {"throws_int_cmd", "{}", false, R"(task \d+ panicked)"},
      {"gives_nothing", "{}", true, "null"},
      {"sorted_object", "{}", true, R"(\{"a":2,"b":1\})"},
      {"step_error_cmd", "{}", false, "no frame"},
      {"forgets_reply", "{}", false, "the command ended without a reply"},
      {"echo_number", R"({"n":21,"extra":[1,2]})", true, "42"},
      {"echo_number", R"({"n":"x"})", false, "invalid args `n` for command `echo_number`: .*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto f = caller.call(*d, c.command, c.args);
    const Outcome o = wait(f);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_TRUE(std::regex_match(o.text, std::regex(c.text))) << o.text;
  }
  EXPECT_EQ(caller.replies.load(), static_cast<int>(cases.size()));
  // Both throws reached the panic recorder before their calls were answered.
  EXPECT_EQ(recorded.load(), 2);
}

TEST_F(TaskFrameTest, TaskNumbersAreNewForEveryBlockingTask) {
  auto d = dispatcher();
  Caller caller;
  auto a = caller.call(*d, "throws_int_cmd");
  auto b = caller.call(*d, "throws_int_cmd");
  const std::string ta = wait(a).text, tb = wait(b).text;
  EXPECT_NE(ta, tb);
}

TEST_F(TaskFrameTest, QuotedMessages) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"tab\tcr\rbackslash\\", R"("tab\tcr\rbackslash\\")"},
      {"سلام", "\"سلام\""},
      {std::string("nul\0x", 5), R"("nul\u{0}x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::quote_panic_message(c.in), c.out);
  EXPECT_EQ(shell::task_cancelled_text(12), "task 12 was cancelled");
}

TEST_F(TaskFrameTest, ABlockingTaskDroppedAtShutdownIsCancelled) {
  // One blocking thread, held by a first task, so the second task's work is still queued when the runtime stops.
  runtime = std::make_unique<shell::Runtime>(1, 1);
  std::latch holding{1};
  auto hold = [this, &holding](shell::Call call) -> shell::CommandTask {
    auto r = co_await shell::blocking(call.runtime(), [this, &holding] {
      holding.count_down();
      release_slow.wait();
      return 1;
    });
    if (!r) co_return call.reject(r.error().message());
    call.reply(json::Value(*r));
  };
  std::vector<shell::Command> extra;
  extra.emplace_back("hold_blocking", [hold](shell::Call c) { return hold(std::move(c)); });
  auto d = dispatcher(std::move(extra));
  Caller caller;
  auto first = caller.call(*d, "hold_blocking");
  holding.wait();
  auto second = caller.call(*d, "echo_number", R"({"n":1})");
  // The second task reaches its await before the stop (its worker is free): its job is queued once a job the one
  // worker takes after the task's start has run.
  std::promise<void> passed;
  runtime->spawn([&passed] { passed.set_value(); });
  EXPECT_EQ(passed.get_future().wait_for(30s), std::future_status::ready);
  runtime->stop();
  release_slow.count_down();
  runtime.reset();  // the queued job goes with the pool
  const Outcome o = wait(second);
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(std::regex_match(o.text, std::regex(R"(task \d+ was cancelled)"))) << o.text;
  // The first task's resumption was dropped with the workers: its call is still answered.
  EXPECT_FALSE(wait(first).text.empty());
  EXPECT_EQ(caller.replies.load(), 2);
}

TEST_F(TaskFrameTest, ALongBlockingTaskDoesNotDelayOtherCommands) {
  // The slow one blocks until the test lets it go, after the quick one's answer.
  auto slow = [this](shell::Call call) -> shell::CommandTask {
    (void)co_await shell::blocking(call.runtime(), [this] {
      release_slow.wait();
      return 0;
    });
    call.reply_null();
  };
  std::vector<shell::Command> extra;
  extra.emplace_back("slow_blocking", [slow](shell::Call c) { return slow(std::move(c)); });
  auto d = dispatcher(std::move(extra));
  Caller caller;
  auto s = caller.call(*d, "slow_blocking");
  auto quick = caller.call(*d, "echo_number", R"({"n":2})");
  EXPECT_EQ(wait(quick).text, "4");
  // The slow one was still running when the quick one was answered.
  EXPECT_EQ(s.wait_for(0s), std::future_status::timeout);
  release_slow.count_down();
  EXPECT_EQ(wait(s).text, "null");
}

TEST_F(TaskFrameTest, ManyConcurrentCallsAreEachAnsweredOnce) {
  auto d = dispatcher();
  Caller caller;
  constexpr int kCalls = 1000;
  std::vector<std::future<Outcome>> futures;
  futures.reserve(kCalls);
  std::mutex m;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = t; i < kCalls; i += 4) {
        auto f = caller.call(*d, "echo_number", "{\"n\":" + std::to_string(i) + "}");
        std::lock_guard lock(m);
        futures.push_back(std::move(f));
      }
    });
  }
  for (auto& s : senders) s.join();
  std::int64_t sum = 0;
  for (auto& f : futures) {
    const Outcome o = wait(f);
    ASSERT_TRUE(o.ok) << o.text;
    sum += std::stoll(o.text);
  }
  EXPECT_EQ(sum, std::int64_t{kCalls} * (kCalls - 1));
  runtime->shutdown(false);
  EXPECT_EQ(caller.replies.load(), kCalls);
}

#ifndef NDEBUG
TEST(ResponderDeathTest, ASecondReplyIsAFault) {
  EXPECT_DEATH(
      {
        shell::Responder r([](bool, std::string) {});
        r.resolve_text("1");
        r.resolve_text("2");
      },
      "answered twice");
}
#endif

}  // namespace

namespace {

// In mode 1 the callback is handed to the test, which answers it from its own thread once the task is parked.
struct Later {
  std::mutex m;
  std::condition_variable cv;
  std::function<void(int)> done;
};

shell::CommandTask awaits_answer(shell::Call call, int mode, Later* later) {
  auto v = co_await shell::answer_of<int>(
      call.runtime(),
      [mode, later](std::function<void(int)> done) {
        if (mode == 0) done(5);  // at once, on the task's thread
        if (mode == 1) {         // later, on another thread
          std::lock_guard lock(later->m);
          later->done = std::move(done);
          later->cv.notify_all();
        }
        // mode 2: dropped unanswered
      },
      -1);
  call.reply(json::Value(std::int64_t{v}));
}

TEST(TaskAnswer, AwaitsACallbackAnsweredAtOnceLaterOrNever) {
  Later later;
  shell::Runtime runtime(2, 2);
  std::vector<shell::Command> t;
  t.emplace_back("awaits_answer", [&later](shell::Call c) {
    auto mode = c.arg<int>("mode");
    if (!mode) return shell::CommandTask();
    return awaits_answer(std::move(c), *mode, &later);
  });
  shell::Dispatcher d(std::move(t), runtime);
  Caller caller;
  for (auto [mode, want] : {std::pair{0, "5"}, {1, "6"}, {2, "-1"}}) {
    auto f = caller.call(d, "awaits_answer", "{\"mode\":" + std::to_string(mode) + "}");
    if (mode == 1) {
      std::function<void(int)> done;
      {
        std::unique_lock lock(later.m);
        ASSERT_TRUE(later.cv.wait_for(lock, std::chrono::seconds(60), [&] { return bool(later.done); }));
        done = std::move(later.done);
      }
      done(6);
    }
    EXPECT_EQ(wait(f).text, want);
  }
}

}  // namespace
