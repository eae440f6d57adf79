// The environment the real client program runs its window in for the tests that start it on a private X server.
// The including test defines P3_KEYS_FILE, the protocol tests' key material.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace client_test {

// Fresh settings and data folders under `root` (root/config, root/data, root itself as the runtime folder), no sound
// device, the X11 platform with Mesa's CPU drivers (lavapipe for Vulkan, llvmpipe through EGL), the protocol tests'
// key material, and no leak check: Mesa's CPU drivers keep allocations for the life of the process and are unloaded
// before the leak check, which then cannot name them, so the program's leaks are checked by the tests of its parts.
inline void window_program_environment(const std::filesystem::path& root) {
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 1);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("ROVEND_KEYS_FILE", P3_KEYS_FILE, 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

}  // namespace client_test
