// Segment views, their JSON form and templates filled back into segments.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "memory/learn.h"
#include "memory/segments.h"

namespace {

using memory::Segment;
using Segs = std::vector<Segment>;

Segment plain(std::string t) { return Segment{std::move(t), std::nullopt}; }
Segment tagged(std::string t, std::string tag) { return Segment{std::move(t), std::move(tag)}; }

// Numbers in a template count from 1, and a placeholder that names no icon vanishes without a
// trace. With two icons, "{+2}{0}{}{+}{1x}" leaves only circle: the plus sign is accepted, while
// zero, no digits and trailing letters are not.
TEST(MemorySegments, FillTemplate) {
  const std::vector<std::string> cross = {"cross"};
  const std::vector<std::string> two = {"cross", "circle"};
  // Only the colour is taken from a span; the text comes from the template, so "<c1></c1>" gives
  // an empty segment with this colour, not "run".
  const std::vector<memory::Span> run = {{"run", "#ffd25a"}};
  const struct {
    const char* templ;
    std::vector<std::string> icons;
    std::vector<memory::Span> spans;
    // Compared piece by piece, so where the text is split counts: "a {b" must give "a " and "{b",
    // not one joined segment.
    Segs out;
  } cases[] = {
      {"Press {1} to <c1>run</c1>",
       cross,
       run,
       {plain("Press "), tagged("", "icon:cross"), plain(" to "), tagged("run", "#ffd25a")}},
      {"{9}", two, {}, {}},
      {"a {b", two, {}, {plain("a "), plain("{b")}},
      {"{+2}{0}{}{+}{1x}", two, {}, {tagged("", "icon:circle")}},
      {"{99999999999999999999999}", two, {}, {}},
      {"<c2>x</c2> y", {}, run, {plain("x"), plain(" y")}},  // a run out of range keeps its text, untagged
      {"<c1>open", {}, run, {plain("<c1>open")}},
      {"a <c1 b", {}, run, {plain("a "), plain("<c1 b")}},
      {"<c1></c1>", {}, run, {tagged("", "#ffd25a")}},
      {"", two, run, {}},
      {"<cx>t</cx>", {}, run, {plain("t")}},
  };
  for (const auto& c : cases) EXPECT_EQ(memory::fill_template(c.templ, c.icons, c.spans), c.out) << c.templ;
}

TEST(MemorySegments, TextViews) {
  // The last icon has an empty name: it still counts as an icon, and its key text is "{}".
  const Segs line = {plain("  Hold "), tagged("", "icon:square"), tagged("Lucia", "#ffd25a"), plain(" "),
                     tagged("", "icon:"), plain("now ")};
  // \U reads exactly eight hex digits, so the letters that follow stay text.
  EXPECT_EQ(translate::segments_text(line), "  Hold \U0001F3AELucia \U0001F3AEnow ");
  EXPECT_EQ(translate::segments_plain_text(line), "  Hold Lucia now ");
  EXPECT_EQ(memory::segments_key_text(line), "  Hold {square}Lucia {}now ");
  // Same as the key text but trimmed at both ends; spaces inside the line stay.
  EXPECT_EQ(memory::line_text(line), "Hold {square}Lucia {}now");
  EXPECT_EQ(memory::segments_key_text({plain("Press "), tagged("", "icon:cross"), plain(" to jump")}),
            "Press {cross} to jump");
  // Without the colon the tag is no icon, so the segment's text is used.
  EXPECT_EQ(memory::segments_key_text({tagged("x", "icon")}), "x");
  EXPECT_EQ(memory::segments_key_text({}), "");
  EXPECT_EQ(memory::line_text({}), "");
  EXPECT_EQ(translate::segments_text({tagged("", "icon:")}), "\U0001F3AE");
  EXPECT_EQ(translate::segments_text({tagged("x", "icon")}), "x");  // 4-byte tag: not an icon

  // An untagged segment is written with null, and an icon keeps its empty text.
  EXPECT_EQ(json::to_string(live::segments_json(line)),
            R"([["  Hold ",null],["","icon:square"],["Lucia","#ffd25a"],[" ",null],["","icon:"],["now ",null]])");
  EXPECT_EQ(json::to_string(translate::strings_json({"a", "\"b\""})), R"(["a","\"b\""])");
  EXPECT_EQ(json::to_string(translate::strings_json({})), "[]");
}

TEST(MemorySegments, TemplateRoundTrip) {
  const Segs line = {tagged("Lucia:", "#ffd25a"), plain(" press "), tagged("", "icon:cross"), plain(" or "),
                     tagged("", "icon:circle")};
  const std::string templ = memory::segments_template(line);
  // Colour runs and icons are numbered separately, so <c1> and {1} both occur.
  EXPECT_EQ(templ, "<c1>Lucia:</c1> press {1} or {2}");
  // Icon names are passed without "icon:", in the order of their numbers; filling puts the prefix
  // back.
  EXPECT_EQ(memory::fill_template(templ, {"cross", "circle"}, {{"Lucia:", "#ffd25a"}}), line);
}

}  // namespace
