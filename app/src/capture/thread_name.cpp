/*
 * Shortens thread names to what Linux accepts and applies them to the calling thread, while the
 * full name is registered separately.
 */
#include "capture/thread_name.h"

#include <pthread.h>

#include "base/thread_name.h"

namespace capture {

std::string short_thread_name(std::string_view name) {
  constexpr std::size_t kMax = 15;
  std::string out(name);
  if (out.size() > kMax && out.starts_with("quorvel-")) out = "qv-" + out.substr(8);
  if (out.size() > kMax) {
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
  }
  return out;
}

void set_thread_name(std::string_view name) {
  base::register_thread_name(name);
  // pthread_setname_np rejects a name longer than 15 bytes instead of cutting it, hence the
  // shortened copy.
  pthread_setname_np(pthread_self(), short_thread_name(name).c_str());
}

}  // namespace capture
