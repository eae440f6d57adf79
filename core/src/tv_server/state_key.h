// The change key of a state answer (X-State): SipHash-1-3 with both keys 0 over the body's bytes followed by one byte
// 0xFF, as 16 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv_server {

// SipHash-1-3 of `first` followed by `second`.
std::uint64_t siphash13(std::string_view first, std::string_view second = {}, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;

std::string change_key(std::string_view body);

}  // namespace tv_server
