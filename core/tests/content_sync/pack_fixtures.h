// Pack documents and gzip streams for the content-sync tests: compressed by zlib in process or by the gzip program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_sync/shared_pack.h"
#include "memory/entry.h"
#include "support/files.h"
#include "support/gzip/gzip.h"

namespace pack_fixtures {

// The bytes compressed into one gzip stream by zlib.
inline std::string zlib_gzip(std::string_view plain) { return test_support::gzip(plain); }

// The bytes compressed by the gzip program ("" when it cannot run).
inline std::string tool_gzip(std::string_view plain, const std::filesystem::path& scratch) {
  const std::filesystem::path in = scratch / "tool-gzip-input";
  test_support::write_file(in, plain);
  std::error_code ec;
  std::filesystem::remove(scratch / "tool-gzip-input.gz", ec);
  const std::string command = "gzip -n -9 '" + in.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::string out = test_support::read_file(scratch / "tool-gzip-input.gz");
  std::filesystem::remove(scratch / "tool-gzip-input.gz", ec);
  return out;
}

// A pack document of (English, translation) lines, with an optional text before "lines" (for the version marker).
inline std::string pack_doc(std::initializer_list<std::pair<std::string_view, std::string_view>> lines,
                            std::string_view marker = {}) {
  std::string doc = "{";
  if (!marker.empty()) doc += "\"v\":\"" + std::string(marker) + "\",";
  doc += "\"lines\":[";
  bool first = true;
  for (const auto& [en, ar] : lines) {
    if (!first) doc += ",";
    first = false;
    doc += "[\"" + std::string(en) + "\",\"" + std::string(ar) + "\"]";
  }
  return doc + "]}";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The (en, ar) of each entry, in order.
inline Pairs pairs_of(const std::vector<memory::Entry>& entries) {
  Pairs out;
  for (const memory::Entry& e : entries) out.emplace_back(e.en, e.ar);
  return out;
}
inline Pairs pairs_of(const content_sync::SharedPack& pack) {
  Pairs out;
  for (const content_sync::SharedPack::Line& l : pack) out.emplace_back(l.en, l.ar);
  return out;
}

}  // namespace pack_fixtures
