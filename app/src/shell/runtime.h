// The asynchronous runtime of the commands: worker threads that run the command tasks and a pool for their blocking
// work (files, devices, recognisers, other processes). Made once by the application; stopped and joined when it goes.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

namespace shell {

class Runtime {
 public:
  Runtime(std::size_t workers, std::size_t blocking) : workers_(workers), blocking_(blocking) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() {
    workers_.join();
    blocking_.join();
  }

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

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

}  // namespace shell
