// The registry of this program's thread names: the name a thread was given when it was started, kept whole (the
// system keeps only 15 bytes of it). Panics report a thread by this name.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Registers the calling thread's name.
void register_thread_name(std::string_view name);
// The calling thread's registered name; empty when it has none.
const std::string& registered_thread_name();

}  // namespace base
