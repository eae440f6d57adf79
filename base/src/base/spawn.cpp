/*
 * Starts programs through posix_spawn with a closing file action, and offers the same close
 * directly for forked children.
 */
#include "base/spawn.h"

#include <unistd.h>

extern char** environ;

namespace base {

int spawn_program(pid_t& pid, const char* path, char* const argv[], posix_spawn_file_actions_t* actions,
                  bool search_path) {
  posix_spawn_file_actions_t own;
  posix_spawn_file_actions_t* a = actions;
  if (a == nullptr) {
    if (int rc = posix_spawn_file_actions_init(&own); rc != 0) return rc;
    a = &own;
  }
  // File actions run in the order added, so the caller's can still duplicate a high descriptor
  // onto 0-2 before this closes it.
  int rc = posix_spawn_file_actions_addclosefrom_np(a, 3);
  if (rc == 0) {
    rc = search_path ? ::posix_spawnp(&pid, path, a, nullptr, argv, environ)
                     : ::posix_spawn(&pid, path, a, nullptr, argv, environ);
  }
  if (a == &own) posix_spawn_file_actions_destroy(&own);
  return rc;
}

void close_inherited_descriptors() noexcept { ::close_range(3, ~0U, 0); }

}  // namespace base
