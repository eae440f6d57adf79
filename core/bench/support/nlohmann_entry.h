// The reference reader of the benchmarks: a translation-memory line read into an entry through nlohmann-json
// (parse the line, then take the fields with the same kind checks as our record reader).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "memory/entry.h"

namespace bench_support {

inline std::optional<memory::Entry> nlohmann_entry(std::string_view line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  memory::Entry e;
  auto text = [&](const char* k, std::string& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("en", e.en) || !text("ar", e.ar) || !text("source", e.source)) return std::nullopt;
  if (auto it = j.find("n"); it != j.end() && !it->is_null()) {
    if (!it->is_number_unsigned()) return std::nullopt;
    e.n = it->get<std::uint64_t>();
  }
  if (auto it = j.find("alt"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& a : *it) {
      memory::Alt alt;
      auto ar = a.find("ar");
      if (!a.is_object() || ar == a.end() || !ar->is_string()) return std::nullopt;
      alt.ar = ar->get<std::string>();
      if (auto after = a.find("after"); after != a.end()) {
        if (!after->is_array()) return std::nullopt;
        for (const auto& s : *after) {
          if (!s.is_string()) return std::nullopt;
          alt.after.push_back(s.get<std::string>());
        }
      }
      e.alt.push_back(std::move(alt));
    }
  }
  return e;
}

}  // namespace bench_support
