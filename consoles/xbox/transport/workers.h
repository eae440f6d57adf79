// The stream's two "xbox-rt" worker threads: the WebRTC stack's events are posted here, each source in its own
// sequence (a strand), so a handler never runs on the stack's threads and one track's packets keep their order.
//
//   auto workers = std::make_shared<xbox::transport::Workers>();
//   auto seq = workers->sequence();
//   workers->post(seq, [] { ... });
//   workers->post_after(std::chrono::milliseconds(500), [] { ... });   // a pause that holds no worker
//
// The destructor stops the workers and joins them; work still queued is dropped.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace xbox::transport {

class Workers {
 public:
  using Sequence = boost::asio::strand<boost::asio::io_context::executor_type>;

  explicit Workers(std::size_t threads = 2);
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  Sequence sequence() { return boost::asio::make_strand(io_); }
  void post(Sequence& seq, std::function<void()> f) { boost::asio::post(seq, std::move(f)); }
  void post(std::function<void()> f) { boost::asio::post(io_, std::move(f)); }
  // Runs `f` on a worker once `delay` of real time has passed (or never, when the workers stop first).
  void post_after(std::chrono::steady_clock::duration delay, std::function<void()> f);
  // Stops taking work: what is queued is dropped and the threads are joined.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace xbox::transport
