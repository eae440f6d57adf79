// The option builders of the stream settings.
#include "helpers.h"
#include "stream/options.h"

namespace {

// Zero has no common meaning across the builders: it reads "Off" for values, "Automatic" for bit
// rates and "Same as the capture rate" for reading, but stays a plain "0p" or "0 fps" elsewhere.
// Only the Xbox resolutions turn 1 into "Automatic".
TEST(StreamOptions, LabelsAndSpecialValues) {
  struct Case {
    json::Value got;
    const char* want;
  };
  const Case cases[] = {
      {stream::value_options({0, 100, 150, -5}),
       R"([{"value":0,"label":"Off"},{"value":100,"label":"100 ms"},{"value":150,"label":"150 ms"},
           {"value":-5,"label":"-5 ms"}])"},
      {stream::resolution_options({1080, 720, 1, 0}),
       R"([{"value":1080,"label":"1080p"},{"value":720,"label":"720p"},{"value":1,"label":"1p"},
           {"value":0,"label":"0p"}])"},
      {stream::xbox_resolution_options({1, 1080, 720, 0}),
       R"([{"value":1,"label":"Automatic"},{"value":1080,"label":"1080p"},{"value":720,"label":"720p"},
           {"value":0,"label":"0p"}])"},
      {stream::fps_options({60, 30, 0}),
       R"([{"value":60,"label":"60 fps"},{"value":30,"label":"30 fps"},{"value":0,"label":"0 fps"}])"},
      {stream::bitrate_options({0, 5000, 20000}),
       R"([{"value":0,"label":"Automatic"},{"value":5000,"label":"5000 kbps"},{"value":20000,"label":"20000 kbps"}])"},
      {stream::read_fps_options({0, 30, 12}),
       R"([{"value":0,"label":"Same as the capture rate"},{"value":30,"label":"30 fps"},{"value":12,"label":"12 fps"}])"},
      {stream::fps_options({4294967295u}), R"([{"value":4294967295,"label":"4294967295 fps"}])"},
      {stream::value_options({-2147483647 - 1}), R"([{"value":-2147483648,"label":"-2147483648 ms"}])"},
      {stream::bitrate_options({}), "[]"},
  };
  // Both sides are compared as parsed JSON, so the key order in the expected text is free, while
  // the order of the options must be that of the input.
  for (const Case& c : cases) EXPECT_EQ(c.got, st::parse_or_fail(c.want)) << json::to_string(c.got);
}

TEST(StreamOptions, ValuesAreIntegersAndKeysInByteOrder) {
  // The label is the number followed directly by the suffix, so any space, as in " fps", has to
  // come from the suffix itself.
  const json::Value v = stream::option(1080, "p");
  EXPECT_TRUE(v["value"].is_u64());
  EXPECT_EQ(json::to_string(v), R"({"label":"1080p","value":1080})");
  // A negative value must stay a signed integer rather than wrap into a large unsigned one.
  EXPECT_TRUE(stream::value_options({-1})[0]["value"].is_i64());
}

}  // namespace
