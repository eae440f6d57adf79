// Shared helpers of the settings-schema tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "settings_schema/assets.h"
#include "settings_schema/schema.h"

namespace st {

using settings_schema::SchemaPlatform;

inline constexpr SchemaPlatform kPlatforms[] = {SchemaPlatform::Desktop, SchemaPlatform::Android,
                                                SchemaPlatform::Ios};

// Points the asset folder somewhere for the life of the guard, then back to the source tree's ui folder.
class AssetDir {
 public:
  explicit AssetDir(std::filesystem::path dir) { settings_schema::set_asset_dir(std::move(dir)); }
  ~AssetDir() { settings_schema::set_asset_dir(QV_UI_DIR); }
  AssetDir(const AssetDir&) = delete;
  AssetDir& operator=(const AssetDir&) = delete;
};

// The schema as the program builds it, with the interface's own fonts.css.
inline json::Value schema(SchemaPlatform p) {
  settings_schema::set_asset_dir(QV_UI_DIR);
  return settings_schema::build(p);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline json::Value parse_or_fail(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << (v ? "" : v.error().text());
  return v ? *v : json::Value();
}

inline const json::Value* section(const json::Value& schema, std::string_view id) {
  if (const json::Value* list = schema.find("sections"); list && list->is_array()) {
    for (const json::Value& s : list->arr()) {
      if (const json::Value* v = s.find("id"); v && v->is_string() && v->str() == id) return &s;
    }
  }
  return nullptr;
}

inline const json::Value* item(const json::Value& schema, std::string_view section_id, std::string_view key) {
  const json::Value* s = section(schema, section_id);
  if (!s) return nullptr;
  if (const json::Value* items = s->find("items"); items && items->is_array()) {
    for (const json::Value& i : items->arr()) {
      if (const json::Value* k = i.find("key"); k && k->is_string() && k->str() == key) return &i;
    }
  }
  return nullptr;
}

// Lookups into a schema held by the caller (never into a temporary).
const json::Value* section(json::Value&&, std::string_view) = delete;
const json::Value* item(json::Value&&, std::string_view, std::string_view) = delete;

// The path of the first place where two values differ ("" when equal), with both values there.
inline std::string first_difference(const json::Value& want, const json::Value& got, const std::string& path = "$") {
  if (want == got) return {};
  if (want.is_object() && got.is_object()) {
    for (const auto& [k, v] : want.obj()) {
      const json::Value* g = got.find(k);
      if (!g) return path + "." + k + ": missing";
      if (std::string d = first_difference(v, *g, path + "." + k); !d.empty()) return d;
    }
    for (const auto& [k, v] : got.obj()) {
      if (!want.contains(k)) return path + "." + k + ": unexpected " + json::to_string(v);
    }
  }
  if (want.is_array() && got.is_array()) {
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
      if (std::string d = first_difference(want[i], got[i], path + "[" + std::to_string(i) + "]"); !d.empty()) {
        return d;
      }
    }
    if (want.size() != got.size()) {
      return path + ": " + std::to_string(want.size()) + " elements wanted, " + std::to_string(got.size()) + " got";
    }
  }
  return path + ": wanted " + json::to_string(want) + ", got " + json::to_string(got);
}

}  // namespace st
