// Helpers shared by the tests of the Takion and stream modules.
#pragma once

#include "support/files.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace p2 {

using test_support::hex;
using test_support::to_hex;

inline std::string fixture_path(const std::string &name) { return std::string(P2_FIXTURE_DIR) + "/fixtures/" + name; }

using test_support::read_file;

using test_support::LogCapture;

}  // namespace p2
