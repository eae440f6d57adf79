// The frame of the asynchronous commands: a command's task is a C++20 coroutine that the dispatcher starts on the
// runtime's workers. It owns its call, so the call is answered exactly once: by the body, or, when the body ends
// without a reply, by the responder's own refusal. Blocking work goes to the runtime's blocking pool and is awaited
// without holding a worker:
//
//   shell::CommandTask list_things(shell::Call call) {
//     auto step = shell::blocking(call.runtime(), [] { return read_things(); });
//     auto r = co_await step;   // awaiters as named values: GCC 12 mishandles temporaries in co_await operands
//     if (!r) co_return call.reject(r.error().message());   // "task 7 panicked with message \"...\""
//     call.reply(*r);
//   }
//
// A blocking task that throws ends with "task {id} panicked with message {quoted text}" (any std::exception) or
// "task {id} panicked" (anything else), after the runtime's panic recorder has seen it; one that the runtime dropped
// at shutdown before it ran ends with "task {id} was cancelled".
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "shell/runtime.h"

namespace shell {

// A panic message as the failure texts quote it: in double quotes, with a backslash before a double quote or a
// backslash, line feed, carriage return and tab as \n, \r and \t, other control characters as \u{hex}, everything
// else (all of UTF-8) as it is.
std::string quote_panic_message(std::string_view message);
std::string task_panicked_text(std::uint64_t id, std::string_view message);
std::string task_panicked_text(std::uint64_t id);
std::string task_cancelled_text(std::uint64_t id);

// One running asynchronous command. Move-only; a task that was never started destroys its coroutine (and with it
// the call, whose responder then answers).
class CommandTask {
 public:
  struct promise_type {
    CommandTask get_return_object() noexcept {
      return CommandTask(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }  // the frame (and the call in it) goes at the end
    void return_void() noexcept {}
    // A throw from the body itself (outside blocking work) goes to the runtime's panic recorder; the call is then
    // answered by its responder when the frame goes.
    void unhandled_exception() noexcept {
      if (runtime) runtime->record_panic(std::current_exception());
    }
    Runtime* runtime = nullptr;  // set by start()
  };

  CommandTask() = default;
  CommandTask(CommandTask&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  CommandTask& operator=(CommandTask&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  CommandTask(const CommandTask&) = delete;
  CommandTask& operator=(const CommandTask&) = delete;
  ~CommandTask() {
    if (h_) h_.destroy();
  }

  explicit operator bool() const noexcept { return static_cast<bool>(h_); }

  // Hands the task to the runtime: it first runs on a worker thread. Returns at once.
  void start(Runtime& runtime) &&;

 private:
  explicit CommandTask(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

namespace detail {

// Resumes a suspended coroutine when run; dropped unrun (the runtime stopped), it destroys the coroutine.
class Resume {
 public:
  explicit Resume(std::coroutine_handle<> h) : h_(h) {}
  Resume(Resume&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Resume& operator=(Resume&&) = delete;
  ~Resume() {
    if (h_) h_.destroy();
  }
  void operator()() { std::exchange(h_, {}).resume(); }

 private:
  std::coroutine_handle<> h_;
};

template <class T>
struct flatten {
  using type = T;
};
template <class T>
struct flatten<base::Result<T>> {
  using type = T;
};

template <class F>
using blocking_value_t = typename flatten<std::invoke_result_t<F&>>::type;

template <class F>
class BlockingAwaiter {
 public:
  using Value = blocking_value_t<F>;

  BlockingAwaiter(Runtime& runtime, F fn) : runtime_(runtime), fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    id_ = Runtime::next_task_id();
    runtime_.spawn_blocking(Job(this, h));
  }
  base::Result<Value> await_resume() { return std::move(*out_); }

 private:
  // The blocking pool's job: runs the work, stores the outcome and resumes the task on a worker. A job dropped
  // unrun stores "cancelled" and resumes the task where it is dropped, so the call is still answered.
  class Job {
   public:
    Job(BlockingAwaiter* a, std::coroutine_handle<> h)
        : a_(a), h_(h), keep_workers_(a->runtime_.worker_executor()) {}
    Job(Job&& o) noexcept
        : a_(std::exchange(o.a_, nullptr)), h_(std::exchange(o.h_, {})), keep_workers_(std::move(o.keep_workers_)) {}
    Job& operator=(Job&&) = delete;
    ~Job() {
      if (!a_) return;
      a_->out_.emplace(base::Error(task_cancelled_text(a_->id_)));
      a_ = nullptr;
      std::exchange(h_, {}).resume();
    }
    void operator()() {
      BlockingAwaiter* a = std::exchange(a_, nullptr);
      a->run();
      a->runtime_.spawn(Resume(std::exchange(h_, {})));
    }

   private:
    BlockingAwaiter* a_;
    std::coroutine_handle<> h_;
    // Keeps the workers running until the task is resumed there.
    boost::asio::executor_work_guard<Runtime::WorkerExecutor> keep_workers_;
  };

  void run() {
    try {
      if constexpr (std::is_same_v<std::invoke_result_t<F&>, base::Result<Value>>) {
        out_.emplace(fn_());
      } else {
        out_.emplace(base::Result<Value>(fn_()));
      }
    } catch (const std::exception& e) {
      runtime_.record_panic(std::current_exception());
      out_.emplace(base::Error(task_panicked_text(id_, e.what())));
    } catch (...) {
      runtime_.record_panic(std::current_exception());
      out_.emplace(base::Error(task_panicked_text(id_)));
    }
  }

  Runtime& runtime_;
  F fn_;
  std::uint64_t id_ = 0;
  std::optional<base::Result<Value>> out_;
};

// The shared end of a callback awaited by a task: the first answer (or, when every copy of the callback went
// without answering, the dropped value) resumes the task on a worker.
template <class T>
class CallbackState {
 public:
  CallbackState(Runtime& runtime, T dropped) : runtime_(runtime), dropped_(std::move(dropped)) {}
  void answer(T v) {
    std::coroutine_handle<> h;
    {
      base::MutexLock lock(m_);
      if (value_) return;
      value_.emplace(std::move(v));
      h = std::exchange(h_, {});
    }
    if (h) runtime_.spawn(Resume(h));
  }
  // False when the answer is already there (the task goes on without suspending).
  bool park(std::coroutine_handle<> h) {
    base::MutexLock lock(m_);
    if (value_) return false;
    h_ = h;
    return true;
  }
  T take() {
    base::MutexLock lock(m_);
    return std::move(*value_);
  }
  void drop() { answer(dropped_); }

 private:
  Runtime& runtime_;
  T dropped_;
  base::Mutex m_;  // guards value_ and h_: the callback may answer on any thread
  std::optional<T> value_ QV_GUARDED_BY(m_);
  std::coroutine_handle<> h_ QV_GUARDED_BY(m_);
};

// Answers with the dropped value when the last copy of the callback goes unanswered.
template <class T>
struct CallbackGuard {
  explicit CallbackGuard(std::shared_ptr<CallbackState<T>> s) : state(std::move(s)) {}
  CallbackGuard(const CallbackGuard&) = delete;
  CallbackGuard& operator=(const CallbackGuard&) = delete;
  ~CallbackGuard() { state->drop(); }
  std::shared_ptr<CallbackState<T>> state;
};

template <class T, class Start>
class CallbackAwaiter {
 public:
  CallbackAwaiter(Runtime& runtime, Start start, T dropped)
      : state_(std::make_shared<CallbackState<T>>(runtime, std::move(dropped))), start_(std::move(start)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    // Once parked, the task may be resumed (and its frame, this awaiter included, gone) as soon as an answer
    // comes, even before `start` returns: only locals are used from here on.
    Start start = std::move(start_);
    auto guard = std::make_shared<CallbackGuard<T>>(state_);
    if (!state_->park(h)) return false;
    start(std::function<void(T)>([guard](T v) { guard->state->answer(std::move(v)); }));
    return true;
  }
  T await_resume() { return state_->take(); }

 private:
  std::shared_ptr<CallbackState<T>> state_;
  Start start_;
};

}  // namespace detail

// Awaits a callback: `start` gets a function to call once with the answer, from any thread; co_await gives the
// answer. When the function and its copies are gone without an answer, co_await gives `dropped`. The task holds no
// worker meanwhile.
template <class T, class Start>
detail::CallbackAwaiter<T, std::decay_t<Start>> answer_of(Runtime& runtime, Start&& start, T dropped) {
  return detail::CallbackAwaiter<T, std::decay_t<Start>>(runtime, std::forward<Start>(start), std::move(dropped));
}

// Runs `fn` on the runtime's blocking pool; co_await gives its value, or the task failure as an error whose message
// is the failure text. A work that returns a base::Result gives that result with the failure folded into its error.
template <class F>
detail::BlockingAwaiter<std::decay_t<F>> blocking(Runtime& runtime, F&& fn) {
  return detail::BlockingAwaiter<std::decay_t<F>>(runtime, std::forward<F>(fn));
}

}  // namespace shell
