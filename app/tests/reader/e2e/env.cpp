/*
 * Runs install_environment() during static initialisation, ahead of the tests.
 */
#include "xserver.h"

namespace {
const bool kInstalled = (x11_test::install_environment(), true);
}  // namespace
