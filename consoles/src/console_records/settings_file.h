// A console's settings file in the data folder (ps5.json, xbox.json): read through its record's reader, written as its
// record's text. The file rules are config/record_file.h's: a missing file gives the defaults silently, one that
// cannot be read or is refused is set aside with a "[<tag>]" line and gives the defaults; saving is atomic.
//
//   XboxSettings s = console_records::load_settings_file<XboxSettings>(path, "xbox", [&](std::string_view b) {
//     return read_settings(b, vault);
//   }, env);
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "config/load.h"
#include "config/record_file.h"

namespace console_records {

// The record of the file (`read`: bytes -> the record or the reader's error), or a default record.
template <class Settings, class Read>
Settings load_settings_file(const std::filesystem::path& path, std::string_view tag, Read&& read,
                            const config::FileEnv& env) {
  auto r = config::load_record_file<Settings>(path, tag, std::forward<Read>(read), env);
  return r ? std::move(*r) : Settings{};
}

// Writes the record's text (`text`: the record -> its text, or why it cannot be written) over the file atomically.
template <class Settings, class Text>
base::Status save_settings_file(const std::filesystem::path& path, const Settings& s, Text&& text) {
  auto bytes = std::forward<Text>(text)(s);
  if (!bytes) return bytes.error();
  return config::save_record_file(path, *bytes);
}

}  // namespace console_records
