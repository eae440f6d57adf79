// The test X server of this program is started by the first test that needs it and stopped at the end.
#include "xserver.h"

namespace {
const bool kInstalled = (x11_test::install_environment(), true);
}  // namespace
