/*
 * Launches a detached thread and turns the std::system_error of a refused one into false.
 */
#include "base/detached.h"

#include <system_error>
#include <thread>
#include <utility>

namespace base {

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace base
