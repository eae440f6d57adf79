// The whole schema of each platform against a golden file written from the settings-screen tables.
#include <functional>
#include <ostream>

#include "helpers.h"

namespace {

using settings_schema::SchemaPlatform;

struct Golden {
  SchemaPlatform platform;
  const char* file;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

class SchemaGolden : public testing::TestWithParam<Golden> {};

TEST_P(SchemaGolden, MatchesTheGoldenFile) {
  const json::Value want = st::parse_or_fail(st::read_file(std::filesystem::path(QV_TEST_DATA_DIR) / GetParam().file));
  const json::Value got = st::schema(GetParam().platform);
  EXPECT_EQ(st::first_difference(want, got), "");
}

TEST_P(SchemaGolden, TwoBuildsAreEqualAndCarryNoPlatformKeys) {
  const json::Value a = st::schema(GetParam().platform);
  const json::Value b = st::schema(GetParam().platform);
  EXPECT_EQ(json::to_string(a), json::to_string(b));

  std::function<void(const json::Value&, const std::string&)> walk = [&](const json::Value& v, const std::string& at) {
    if (v.is_object()) {
      // "for" and "only" as object keys: the root value lists hold no such keys either.
      EXPECT_FALSE(v.contains("only")) << at;
      EXPECT_FALSE(v.contains("for")) << at;
      for (const auto& [k, m] : v.obj()) walk(m, at + "." + k);
    } else if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) walk(v[i], at + "[" + std::to_string(i) + "]");
    }
  };
  walk(a, "$");
}

INSTANTIATE_TEST_SUITE_P(Platforms, SchemaGolden,
                         testing::Values(Golden{SchemaPlatform::Desktop, "schema-desktop.json"},
                                         Golden{SchemaPlatform::Android, "schema-android.json"},
                                         Golden{SchemaPlatform::Ios, "schema-ios.json"}),
                         [](const auto& info) { return std::string(settings_schema::platform_word(info.param.platform)); });

// The reply text keeps every object's keys in byte order and writes the numbers of the tables as the tables give them.
TEST(SchemaText, KeysInByteOrderAndNumbersAsWritten) {
  const std::string text = json::to_string(st::schema(SchemaPlatform::Desktop));
  EXPECT_TRUE(text.starts_with("{\"backgrounds\":[")) << text.substr(0, 40);
  EXPECT_NE(text.find("\"default\":1.5,\"key\":\"line_height\",\"kind\":\"range\",\"label\":\"Line spacing\","
                      "\"max\":2.2,\"min\":1,\"step\":0.05}"),
            std::string::npos);
  EXPECT_NE(text.find("{\"label\":\"1080p\",\"value\":1080}"), std::string::npos);
  EXPECT_NE(text.find("\"title\":null"), std::string::npos);
  EXPECT_NE(text.find("Keep every snapshot in Pictures\\\\Tesmir\\\\snapshots"), std::string::npos);
}

}  // namespace
