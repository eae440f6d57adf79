#include "fixture.h"

[[maybe_unused]] static auto* const qt_env = ::testing::AddGlobalTestEnvironment(new stream_test::QtEnvironment);
