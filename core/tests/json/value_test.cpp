// json::Value and the less common record options: aliases, write-only fields, own field readers, the reader parts
// that hand-written readers use.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "json/record.h"

namespace opts {

struct Cfg {
  std::uint32_t res = 0;
  std::string colour;  // read by an own reader: "#rrggbb" only
  std::map<std::string, bool> view;
  std::uint32_t version = 9;
  std::optional<bool> unset;
  bool marker = false;  // a field of the record with no key
  friend bool operator==(const Cfg&, const Cfg&) = default;
};
Cfg default_cfg() {
  Cfg c;
  c.res = 720;
  c.colour = "#000000";
  c.view = {{"v", true}};
  c.unset = false;
  c.marker = true;
  return c;
}

bool read_colour(json::Reader& r, std::string& out) {
  if (!r.read_string(out)) return false;
  if (out.size() != 7 || out[0] != '#') return r.fail_here(json::invalid_value(json::describe_string(out), "a colour"));
  return true;
}

const json::Record<Cfg>& json_record(const Cfg*);
const json::Record<Cfg>& json_record(const Cfg*) {
  static const json::Record<Cfg> r =
      json::Record<Cfg>("Cfg", &default_cfg)
          .field("res", &Cfg::res, json::alias("stream_res"))
          .field("colour", &Cfg::colour, json::FieldCodec<std::string>{.read = &read_colour})
          .field("view", &Cfg::view, json::write_only)
          .field("version", &Cfg::version, json::missing(0u))
          .field("unset", &Cfg::unset, json::missing_empty);
  return r;
}

}  // namespace opts

namespace {

using opts::Cfg;

TEST(JsonValue, KindsAccessAndOrder) {
  json::Value v;
  EXPECT_TRUE(v.is_null());
  v["b"] = 1;
  v["a"] = "x";
  v["c"].push_back(true);
  v["c"].push_back(-3);
  EXPECT_EQ(json::to_string(v), R"({"a":"x","b":1,"c":[true,-3]})");
  EXPECT_EQ(v.find("b")->as_u64(), 1u);
  EXPECT_EQ(v["c"][1].as_i64(), -3);
  EXPECT_FALSE(v["c"][1].as_u64());
  EXPECT_EQ(v["c"][0], json::Value(true));
  const json::Value& cv = v;
  EXPECT_TRUE(cv["c"][5].is_null());
  EXPECT_THROW(v["c"][5], std::out_of_range);
  EXPECT_EQ(v.find("zz"), nullptr);
  EXPECT_TRUE(cv["zz"].is_null());
  EXPECT_THROW(v["a"]["x"], std::logic_error);

  EXPECT_EQ(json::Value(7), json::Value(std::uint64_t{7}));  // non-negative signed values are unsigned
  EXPECT_TRUE(json::Value(7).is_u64());
  EXPECT_FALSE(json::Value(7) == json::Value(7.0));
  EXPECT_EQ(*json::Value(7).as_f64(), 7.0);

  json::Value self = json::Object{{"inner", json::Object{{"k", 1}}}};
  self = self["inner"];  // assigning a member of itself
  EXPECT_EQ(json::to_string(self), R"({"k":1})");
}

TEST(JsonRecordOptions, AliasWriteOnlyAndMissingValues) {
  const auto& rec = json_record(static_cast<const Cfg*>(nullptr));
  auto r = json::from_text<Cfg>(R"({"stream_res":1080,"view":{"x":false}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->res, 1080u);
  EXPECT_EQ(r->view, (std::map<std::string, bool>{{"v", true}}));  // never read
  EXPECT_EQ(r->version, 0u);
  EXPECT_FALSE(r->unset.has_value());
  EXPECT_TRUE(r->marker);  // fields without a key come from the default record

  EXPECT_EQ(json::from_text<Cfg>(R"({"res":1,"stream_res":2})").error().text(),
            "duplicate field `res` at line 1 column 21");
  EXPECT_EQ(json::from_value<Cfg>(*json::parse(R"({"res":1,"stream_res":2})")).error().text(),
            "duplicate field `res`");
  EXPECT_EQ(rec.match("stream_res"), 0);
  EXPECT_EQ(rec.match("view"), -1);
  EXPECT_EQ(rec.positions(), 4u);

  // The array form has no position for the write-only field.
  auto a = json::from_text<Cfg>(R"([1, "#ffffff", 3, true])");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->version, 3u);
  EXPECT_EQ(a->unset, std::optional<bool>(true));
  EXPECT_EQ(json::from_text<Cfg>(R"([1, "#ffffff", 3, true, 5])").error().text(),
            "trailing characters at line 1 column 25");

  // Written, in both forms.
  Cfg c = opts::default_cfg();
  c.unset.reset();
  EXPECT_EQ(json::to_text(c), R"({"res":720,"colour":"#000000","view":{"v":true},"version":9,"unset":null})");
  EXPECT_EQ(json::to_string(json::to_value(c)),
            R"({"colour":"#000000","res":720,"unset":null,"version":9,"view":{"v":true}})");
}

TEST(JsonRecordOptions, OwnFieldReader) {
  EXPECT_TRUE(json::from_text<Cfg>(R"({"colour":"#123456"})"));
  // An error without a position gets the position where the record's reading stopped.
  EXPECT_EQ(json::from_text<Cfg>(R"({"colour":"red"})").error().text(),
            "invalid value: string \"red\", expected a colour at line 1 column 16");
  // Entries left out use the kind's own reader.
  EXPECT_EQ(json::from_value<Cfg>(*json::parse(R"({"colour":"red"})"))->colour, "red");
}

TEST(JsonReaderApi, HandWrittenReader) {
  // A reader of [x, y, w, h] written by hand with the streaming API.
  auto read_rect = [](std::string_view text) -> std::string {
    json::Reader r(text);
    if (!r.begin_array("an array of length 4")) return r.take_error().text();
    json::Reader::Seq s;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      int k = r.next_element(s);
      if (k < 0) return r.take_error().text();
      if (k == 0) {
        r.fail_here(json::invalid_length(static_cast<std::size_t>(i), "an array of length 4"));
        r.end_array();
        r.position_error();
        return r.take_error().text();
      }
      if (!r.read_f64(v[i])) return r.take_error().text();
    }
    if (!r.end_array() || !r.finish()) return r.take_error().text();
    return "ok";
  };
  EXPECT_EQ(read_rect("[1, 2, 3, 4]"), "ok");
  EXPECT_EQ(read_rect("[1, 2]"), "invalid length 2, expected an array of length 4 at line 1 column 6");
  EXPECT_EQ(read_rect("[1, 2, 3, 4, 5]"), "trailing characters at line 1 column 14");
  EXPECT_EQ(read_rect("{}"), "invalid type: map, expected an array of length 4 at line 1 column 0");
  EXPECT_EQ(read_rect("[1, null, 3, 4]"), "invalid type: null, expected f64 at line 1 column 8");
}

}  // namespace
