// Pack documents and gzip streams for the content-sync tests: compressed by zlib in process or by the gzip program.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.h"

namespace pack_fixtures {

// The bytes compressed into one gzip stream by zlib.
inline std::string zlib_gzip(std::string_view plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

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

}  // namespace pack_fixtures
