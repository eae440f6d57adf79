#pragma once
// The answer of the command memory_status: the size and lookup statistics of the translation memory.

#include <cstdint>
#include <string>

#include "json/writer.h"

// In namespace memory: memory_status's answer, named for what it reports on, without the memory's dependencies.
namespace memory {

struct MemoryStatus {
  std::uint64_t entries = 0;   // entries in the translation memory
  std::uint64_t reviewed = 0;  // entries whose source is "reviewed"
  std::uint64_t hits = 0;      // lookups that found a translation
  std::uint64_t misses = 0;    // lookups that found none
  double avg_hit_ms = 0.0;     // mean time of a hit, 0 when there was none
  double avg_miss_ms = 0.0;    // mean time of a miss, 0 when there was none
  std::uint64_t failed = 0;    // lines whose translation failed (counted in neither hits nor misses)
  std::uint64_t skipped = 0;   // lines of the memory files that could not be read at load
};

// One JSON object, keys in the order of the fields; floats in their shortest round-trip form, null when not finite.
void write_memory_status(json::Writer& w, const MemoryStatus& s);
std::string memory_status_json(const MemoryStatus& s);

}  // namespace memory
