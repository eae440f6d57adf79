#pragma once
// Which line indices take part in a walk of the engine pass.

#include <cstdint>
#include <span>

namespace engine {

// Whether the line index takes part: it is not among the pass's excluded line indices.
bool line_takes_part(std::uint32_t index, std::span<const std::uint32_t> excluded) noexcept;

}  // namespace engine
