/*
 * Installs the X11 test environment, compositing manager included, during static initialisation.
 */
#include "xserver.h"

namespace {
const bool kInstalled = (x11_test::install_environment({.compositing_manager = true}), true);
}  // namespace
