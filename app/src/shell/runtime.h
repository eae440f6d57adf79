// The asynchronous runtime of the commands: worker threads that run the command tasks and a pool for their blocking
// work (files, devices, recognisers, other processes). Made once by the application; stopped and joined when it goes.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "base/thread_annotations.h"

namespace shell {

class Runtime {
 public:
  // Called on the blocking pool's thread with what a blocking task threw, before its command is answered.
  using PanicRecorder = std::function<void(std::exception_ptr)>;

  Runtime(std::size_t workers, std::size_t blocking) : workers_(workers), blocking_(blocking) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { shutdown(false); }

  // Starts a task on a worker thread; returns at once.
  template <class F>
  void spawn(F&& task) {
    boost::asio::post(workers_, std::forward<F>(task));
  }
  // Runs blocking work on the blocking pool; returns at once.
  template <class F>
  void spawn_blocking(F&& work) {
    boost::asio::post(blocking_, std::forward<F>(work));
  }

  using WorkerExecutor = boost::asio::thread_pool::executor_type;
  WorkerExecutor worker_executor() { return workers_.get_executor(); }

  // The next number of the blocking tasks' counter. The counter is process-wide: numbers are never reused while
  // the program runs, whichever runtime starts the task.
  static std::uint64_t next_task_id();

  // Set once before the first command (the program's panic hook); read by the blocking pool's threads.
  void set_panic_recorder(PanicRecorder r) {
    base::MutexLock lock(m_);
    recorder_ = std::move(r);
  }
  void record_panic(std::exception_ptr e) {
    PanicRecorder r;
    {
      base::MutexLock lock(m_);
      r = recorder_;
    }
    if (r) r(e);
  }

  // Ends the runtime. With `drop_pending`, work not yet started never runs: a blocking task dropped so ends its
  // command with "task {} was cancelled". Otherwise the work already queued runs first. Idempotent.
  void shutdown(bool drop_pending) {
    if (drop_pending) stop();
    workers_.join();
    blocking_.join();
  }
  // Stops both pools without waiting: what runs finishes, nothing queued starts.
  void stop() {
    blocking_.stop();
    workers_.stop();
  }

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
  base::Mutex m_;  // guards recorder_
  PanicRecorder recorder_ QV_GUARDED_BY(m_);
};

}  // namespace shell
