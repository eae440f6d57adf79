#include "xserver.h"

namespace {
// The window manager alone: no compositing manager redirects the windows.
const bool kInstalled = (x11_test::install_environment({.compositing_manager = false}), true);
}  // namespace
