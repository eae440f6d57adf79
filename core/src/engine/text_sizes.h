// The engine's table of settled text sizes, the file text-sizes.json.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/record.h"

namespace engine {

// Width and height in pixels of the picture the sizes were learned on; in JSON [width, height].
struct PictureSize {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PictureSize&) const = default;
};

struct SizeLock {
  std::map<std::string, double> locked;  // text key -> size; after loading each in (0, 0.5]
  std::optional<PictureSize> res;
  bool operator==(const SizeLock&) const = default;
};

const json::Record<SizeLock>& json_record(const SizeLock*);

// The whole text of text-sizes.json (white space may surround the record).
json::Result<SizeLock> size_lock_from_text(std::string_view text);
json::Result<SizeLock> read_size_lock(json::Reader& r);

// The learning state of one key: the value it answers with now, the sizes measured while learning, and once settled
// the last 15 sizes measured since.
struct SizeRun {
  std::optional<double> current;
  std::vector<double> samples;
  std::deque<double> window;
  bool settled = false;
};

// The table in memory: the file's record, its path and the runs of the keys measured since the load.
struct TextSizes {
  SizeLock lock;
  std::filesystem::path path;
  std::map<std::string, SizeRun, std::less<>> runs;
};

// Loads the table of `file`: empty when the file is missing, not UTF-8 or not a record; locked sizes outside
// (0, 0.5] are dropped. The table keeps the path.
TextSizes parse_text_sizes(const std::filesystem::path& file);
// The text of the file: "locked" then "res", two spaces of indent, no line feed at the end.
std::string size_lock_to_text(const SizeLock& lock);
// Saves atomically (creating the folder); nothing is written while the table has no path. The error is the caller's.
std::error_code save_text_sizes(const TextSizes& table);
// A new picture size: the first non-zero size is recorded; a change of more than 4 pixels in width or height forgets
// every locked size and sample and records the new size. True when the table changed (and is worth saving).
bool note_picture_size(TextSizes& table, std::uint32_t w, std::uint32_t h);

// The values that lie 20 % or more from the reference on the direction's side (a direction of 0 counts as +1), in
// their order; a value whose ratio is not a number is never kept.
std::vector<double> size_values(const std::vector<double>& values, double reference, double direction);
// The size a key is drawn with now, without learning: its run's current value; else its locked size unless the
// measurement lies 20 % or more from it; else the measurement. A measurement outside (0, 0.5] counts as none.
std::optional<double> text_size_for(const TextSizes& table, std::string_view key, std::optional<double> measured);
// Learns from a measurement and answers the size to use (0.0 when there is none). A learning key settles at its fifth
// measurement on their median (its current value when the median lies within 12 %); a settled key moves only when at
// least 8 of its last 15 measurements lie 20 % or more from it on one side and few lie on the other. Each lock is
// saved.
double observe_text_size(TextSizes& table, std::string_view key, std::optional<double> measured, double fallback);
// The pass's own lock of a key: a settled run at that size, locked and saved.
void lock_text_size(TextSizes& table, std::string_view key, double size);

}  // namespace engine

template <>
struct json::Codec<engine::PictureSize> {
  static bool read(json::Reader& r, engine::PictureSize& m);
  static bool from_value(const json::Value& v, engine::PictureSize& m, json::Error& e);
  static json::Value to_value(const engine::PictureSize& m);
  static void write(json::Writer& w, const engine::PictureSize& m);
};
