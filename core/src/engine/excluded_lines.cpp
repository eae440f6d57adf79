/*
 * Searches the excluded indices one by one; an empty list excludes no line.
 */
#include "engine/excluded_lines.h"

#include <algorithm>

namespace engine {

bool line_takes_part(std::uint32_t index, std::span<const std::uint32_t> excluded) noexcept {
  return std::find(excluded.begin(), excluded.end(), index) == excluded.end();
}

}  // namespace engine
