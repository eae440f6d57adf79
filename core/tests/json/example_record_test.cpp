// A worked example of declaring records on json::Record, and the record rules they get from it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/pretty.h"
#include "json/record.h"

namespace demo {

// Two record types, one nested in the other, each get a static table of named fields, and the
// tests read and write them through it. The pointer parameter of json_record carries no data: its
// type alone selects the table. A default function supplies a whole starting object, and the
// options on single fields change what happens when a key is absent or a value is written.
struct Font {
  std::string family;
  double size = 0;
  bool bold = false;
  friend bool operator==(const Font&, const Font&) = default;
};
Font default_font() { return Font{"Segoe UI", 26.0, true}; }
const json::Record<Font>& json_record(const Font*);

struct Panel {
  std::string id;
  std::uint16_t port = 0;
  std::optional<bool> custom;           // null when unset
  std::optional<Font> font;             // optional nested record
  std::vector<std::string> tags;
  std::map<std::string, std::uint32_t> versions;
  bool hidden = false;                  // written only when true
  std::uint32_t version = 0;            // missing gives 0, not the default record's 7
  std::map<std::string, bool> view;     // written only, never read
  friend bool operator==(const Panel&, const Panel&) = default;
};
// These values differ from the member initialisers, so a read shows which source filled a field:
// version is 7 here but 0 in a bare Panel.
Panel default_panel() {
  Panel p;
  p.id = "panel";
  p.port = 8080;
  p.custom = false;
  p.version = 7;
  p.view = {{"a", true}};
  return p;
}
const json::Record<Panel>& json_record(const Panel*);

const json::Record<Font>& json_record(const Font*) {
  static const json::Record<Font> r = json::Record<Font>("Font", &default_font)
                                          .field("family", &Font::family)
                                          .field("size", &Font::size)
                                          .field("bold", &Font::bold);
  return r;
}

const json::Record<Panel>& json_record(const Panel*) {
  // Registration order matters: it sets the positions in the array form and the key order of
  // to_text. The static is built once, on the first call, so the returned reference stays valid.
  static const json::Record<Panel> r = json::Record<Panel>("Panel", &default_panel)
                                           .field("id", &Panel::id, json::required)
                                           .field("port", &Panel::port, json::alias("stream_port"))
                                           .field("custom", &Panel::custom, json::missing_empty)
                                           .field("font", &Panel::font)
                                           .field("tags", &Panel::tags)
                                           .field("versions", &Panel::versions)
                                           .field("hidden", &Panel::hidden, json::write_if_true)
                                           .field("version", &Panel::version, json::missing(0u))
                                           .field("view", &Panel::view, json::write_only);
  return r;
}

}  // namespace demo

namespace {

const json::Record<demo::Panel>& panel_record() { return json_record(static_cast<const demo::Panel*>(nullptr)); }

TEST(JsonExampleRecord, ReadsObjectAndArrayForms) {
  // The alias fills port, and the unknown key "extra" is passed over along with its nested
  // content.
  auto r = json::from_text<demo::Panel>(R"({"id":"x","stream_port":9,"font":{"size":30},"extra":[1,{"a":2}]})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "x");
  EXPECT_EQ(r->port, 9);
  EXPECT_FALSE(r->custom.has_value());
  ASSERT_TRUE(r->font.has_value());
  // The text gives only the size, so family comes from default_font: a partly given nested record
  // starts from its own defaults.
  EXPECT_EQ(r->font->family, "Segoe UI");
  EXPECT_EQ(r->font->size, 30.0);
  EXPECT_EQ(r->version, 0u);
  // A write-only field keeps the default record's value on reading.
  EXPECT_EQ(r->view, (std::map<std::string, bool>{{"a", true}}));

  // Elements go by position to id, port and custom; the fields after them may be left off the end.
  auto a = json::from_text<demo::Panel>(R"(["y", 1, true])");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->id, "y");
  EXPECT_EQ(a->custom, std::optional<bool>(true));

  // The count is 8 for nine registered fields because view is never read.
  auto bad = json::from_text<demo::Panel>("[]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid length 0, expected struct Panel with 8 elements at line 1 column 2");
}

TEST(JsonExampleRecord, WritesValueSortedAndTextInDeclarationOrder) {
  demo::Panel p = demo::default_panel();
  p.tags = {"t"};
  json::Value v = panel_record().to_value(p);
  // An unset font is written as null, while hidden, being false, is left out altogether.
  EXPECT_EQ(json::to_string(v),
            R"({"custom":false,"font":null,"id":"panel","port":8080,"tags":["t"],"version":7,"versions":{},)"
            R"("view":{"a":true}})");
  EXPECT_EQ(json::to_text(p),
            R"({"id":"panel","port":8080,"custom":false,"font":null,"tags":["t"],"versions":{},"version":7,)"
            R"("view":{"a":true}})");

  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  json::write_string_field(w, "title", "T");
  // The comma operator writes the key first and then passes w on, so the nested object lands right
  // after its key.
  json::Codec<demo::Font>::write((w.key("font"), w), demo::default_font());
  w.end_object();
  EXPECT_EQ(out, "{\n  \"title\": \"T\",\n  \"font\": {\n    \"family\": \"Segoe UI\",\n    \"size\": 26.0,\n"
                 "    \"bold\": true\n  }\n}");
}

}  // namespace
