/*
 * Runs one io_context on several named threads; the work guard keeps them waiting while the queue
 * is empty, until stop() drops it.
 */
#include "xbox/transport/workers.h"

#include <pthread.h>

#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "base/thread_name.h"

namespace xbox::transport {

Workers::Workers(std::size_t threads) : guard_(boost::asio::make_work_guard(io_)) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      ::pthread_setname_np(::pthread_self(), "xbox-rt");
      base::register_thread_name("xbox-rt");
      io_.run();
    });
  }
}

Workers::~Workers() { stop(); }

void Workers::post_after(std::chrono::steady_clock::duration delay, std::function<void()> f) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  // The handler holds the timer, which would otherwise be destroyed, and so cancelled, on return.
  timer->async_wait([timer, f = std::move(f)](const boost::system::error_code& ec) {
    if (!ec) f();
  });
}

void Workers::stop() {
  guard_.reset();
  io_.stop();
  for (std::thread& t : threads_) {
    // A worker that calls stop() cannot join itself, so it is detached.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
  }
  threads_.clear();
}

}  // namespace xbox::transport
