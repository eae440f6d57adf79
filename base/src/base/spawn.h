// The one way the program starts another program. The child holds descriptors 0-2 and those that `actions` sets up
// there, nothing else: libraries open descriptors without close-on-exec (socket pairs among them), and a started
// browser or tool would otherwise keep them, and with them whatever is behind them, open for as long as it runs.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace base {

// posix_spawn (or posix_spawnp when `search_path`), with every descriptor from 3 up closed in the child after
// `actions` (which may be null; when given, it gets that close added). Returns 0 or the error number.
int spawn_program(pid_t& pid, const char* path, char* const argv[], posix_spawn_file_actions_t* actions = nullptr,
                  bool search_path = false);

// In a child made by fork() (or _Fork() where only async-signal-safe calls may follow): closes every descriptor from 3
// up before an exec.
void close_inherited_descriptors() noexcept;

}  // namespace base
