#pragma once
// Reading an area for the pass: the words of the area read band by band upward when the area was stretched up, and
// the cache of each area's last reading with a small brightness fingerprint, which spares the recogniser while the
// area looks the same and the reading is at most 2 s old.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "config/types.h"
#include "engine/clock.h"
#include "ocr/engines.h"
#include "ocr/picture.h"
#include "ocr/word.h"

namespace engine {

struct EngineContext;

// The words of a read area (y from the read area's top), the crop of the whole read area (none when it failed) and
// whether every band's reading was confirmed.
struct AreaReading {
  std::vector<ocr::OcrWord> words;
  std::optional<ocr::RgbaPicture> picture;
  bool sure = true;
};

// 8 rows of 64 cells, row by row: the mean brightness of each cell. Empty when the frame's bytes do not hold the
// frame.
using AreaFingerprint = std::vector<std::uint8_t>;
inline constexpr std::size_t kFingerprintColumns = 64;
inline constexpr std::size_t kFingerprintRows = 8;
inline constexpr std::size_t kFingerprintCells = kFingerprintColumns * kFingerprintRows;

// Each area's last reading, keyed by area id. Entries are replaced, never removed.
struct AreaReadingCache {
  struct Entry {
    AreaFingerprint fingerprint;
    std::vector<ocr::OcrWord> words;
    bool sure = true;
    Instant stored_at;
  };
  base::Mutex area_cache_lock;
  std::map<std::string, Entry, std::less<>> entries QV_GUARDED_BY(area_cache_lock);
};

// One band's reading: its words and whether they are confirmed; none when the read failed.
using BandReader = std::function<std::optional<std::pair<std::vector<ocr::OcrWord>, bool>>(const ocr::RgbaPicture&)>;

// The recogniser of an area as a band reader (ocr::read_area_text).
BandReader band_reader(const ocr::OcrEngines& reader);

// The fingerprint of the area in a width x height RGBA frame: every second row and column of each cell sampled as
// (3R + 6G + B) / 10; a cell past the frame's edge reads 0.
AreaFingerprint area_luma_grid(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                               const config::Area& area);

// Stores the reading of an area with its fingerprint in this frame and the steady clock's now.
void remember_area_reading(EngineContext& context, std::string_view area_id, std::span<const std::uint8_t> rgba,
                           std::uint32_t width, std::uint32_t height, const config::Area& area,
                           const std::vector<ocr::OcrWord>& words, bool sure);
// The stored words and sure flag when the reading is at most 2 s old and the area looks the same (mean cell
// difference at most 2 over the grid and over each of its rows, none 19 or more); the stored time is not renewed.
std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> reuse_area_reading(EngineContext& context,
                                                                             std::string_view area_id,
                                                                             std::span<const std::uint8_t> rgba,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             const config::Area& area);
// The same two with the area's fingerprint in this frame already taken (one area_luma_grid for both).
void remember_area_reading(EngineContext& context, std::string_view area_id, AreaFingerprint fingerprint,
                           const std::vector<ocr::OcrWord>& words, bool sure);
std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> reuse_area_reading(EngineContext& context,
                                                                             std::string_view area_id,
                                                                             const AreaFingerprint& now);

// Reads the read area (the configured area, or a copy of it with its top moved up): from the configured top first,
// then in bands growing upward while the text goes on above, up to the read area's top at most.
AreaReading read_area_text(const BandReader& reader, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height, const config::Area& area, const config::Area& read_area);
AreaReading read_area_text(const ocr::OcrEngines& reader, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height, const config::Area& area, const config::Area& read_area);

}  // namespace engine
