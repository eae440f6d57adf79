// Names of this program's threads. Linux keeps at most 15 bytes of a thread's name, so longer names are shortened
// the same way everywhere: the prefix "quorvel-" becomes "qv-" (so "quorvel-gdi-capture" is "qv-gdi-capture"), and
// what is still too long is cut at 15 bytes on a character boundary.
#pragma once

#include <string>
#include <string_view>

namespace capture {

std::string short_thread_name(std::string_view name);
// Names the calling thread (shortened as above) and registers its whole name for panics (base/thread_name.h).
void set_thread_name(std::string_view name);

}  // namespace capture
