// Accessors and lookups on the settings record: which game is active, which reading rhythm applies, which
// reader a page or area uses, the effects of an area and the stream defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"

namespace config {

// Accessors.
std::string active_game(const Config& c);
Timing active_profile_timing(const Config& c);
bool fill_stream_resolutions(Config& c, std::uint32_t ps5_height, std::uint32_t xbox_height);
bool paddle_by_default(const Config& c, std::string_view reader_key);
bool ensure_help_area(std::vector<Area>& areas);

// Lookups.
bool translation_cover_on(const Config& c);
bool area_reviewed_only(const Config& c, std::string_view area_id);
AreaFx area_effects(const Config& c, std::string_view area_id);
bool area_rides(const Config& c, std::string_view area_id);
bool reader_for(const Config& c, std::string_view reader_key);
// The reader choice on this platform: an explicit "paddle" or "system" in `readers` holds; without one the subtitle
// and instruction areas ask for the model-based reader (it reads outlined game text far better than the system OCR
// here, and it is only used once ready); every other key follows reader_for.
bool reader_for_here(const Config& c, std::string_view reader_key);
std::map<std::string, std::string> page_readers(const Config& c);
std::filesystem::path local_model_dir(const std::filesystem::path& base);
std::uint32_t ps5_resolution_or_default(const Config& c);
std::uint32_t stream_bitrate_or_default(const Config& c);
std::uint32_t xbox_resolution_or_default(const Config& c);

}  // namespace config
