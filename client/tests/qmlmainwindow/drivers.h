// Mesa's CPU drivers keep allocations for the life of the process and are unloaded before the leak check, which then
// cannot name them. Loading them once for good (RTLD_NODELETE) keeps their names, so the leak suppressions can list
// them by library.
#pragma once

#include <dlfcn.h>

namespace window_test {

inline void pin_driver_libraries() {
  for (const char* lib : {"libvulkan_lvp.so", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace window_test
