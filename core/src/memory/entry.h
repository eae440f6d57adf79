// Lines of the translation-memory files (memory.jsonl, memory-{lang}.jsonl, reviewed.jsonl): one `Entry` per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace memory {

// An alternative translation, used when one of its `after` lines was seen shortly before.
struct Alt {
  std::string ar;
  std::vector<std::string> after;
  bool operator==(const Alt&) const = default;
};

// One translated line.
struct Entry {
  std::string en;
  std::string ar;
  std::string source;
  std::optional<std::uint64_t> n;
  std::vector<Alt> alt;
  bool operator==(const Entry&) const = default;
};

const json::Record<Alt>& json_record(const Alt*);
const json::Record<Entry>& json_record(const Entry*);

// The whole text of one line is one entry (white space may surround it).
json::Result<Entry> entry_from_line(std::string_view line);
json::Result<Entry> read_entry(json::Reader& r);
json::Result<Alt> read_alt(json::Reader& r);
json::Result<std::vector<Alt>> read_alt_list(json::Reader& r);

// The compact line of an entry (no line feed): "en", "ar", "source" always, "n" when present, "alt" when not empty.
std::string entry_to_line(const Entry& e);
// Appends the line to `out`.
void write_entry_line(std::string& out, const Entry& e);

}  // namespace memory
