// The message that the maker's update key signs for a downloaded asset.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace updater {

// "tesmir-pc-update-v1\n{asset}\n{version}\n{sha256 of the bytes, lower-case hex}\n".
std::string signed_message(std::string_view asset, std::string_view version, std::span<const unsigned char> bytes);

}  // namespace updater
