// Bracket tags of subtitle lines, the bare spoken text, and the segments of shown lines.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "memory/segment.h"
#include "speaker/lines/tags.h"

namespace memory {
// Checks how bracket tags are taken out of a line and put back around its shown text.
// split_bracket_tags sorts the tags by position and leaves the remaining text; label_segments then
// merges those tags, their translated texts and the segments from prefix_speaker_label into one
// list. The expected lists are built with seg and grey and compared whole, so separators count as
// well. This printer must stay in the namespace of Segment, where googletest finds it by
// argument-dependent lookup.
void PrintTo(const Segment& s, std::ostream* os) { *os << "(\"" << s.text << "\", " << (s.tag ? *s.tag : "none") << ")"; }
}  // namespace memory

namespace {

using speaker::BracketTags;
using Segs = std::vector<memory::Segment>;
using V = std::vector<std::string>;

memory::Segment seg(std::string text, std::optional<std::string> tag = std::nullopt) { return {std::move(text), std::move(tag)}; }
// Bracket tags are expected in this one grey, while a speaker label carries the colour passed in
// for it.
memory::Segment grey(std::string text) { return seg(std::move(text), "name:#b9b9b9"); }

TEST(SpeakerTags, SplitBracketTags) {
  const struct {
    std::string line;
    // The initialisers run in the order: tags before the text, tags right after a speaker label,
    // tags elsewhere, remaining text. No value means that no tag was taken, which differs from "[
    // in Spanish ]", where a tag was taken and the text left is empty.
    std::optional<BracketTags> out;
  } cases[] = {
      {"[laughing] Hey there", BracketTags{V{"laughing"}, {}, {}, "Hey there"}},
      {"JASON: [whispering] Come here", BracketTags{{}, V{"whispering"}, {}, "JASON: Come here"}},
      {"BAE LUXE: [sighs] ok", BracketTags{{}, V{"sighs"}, {}, "BAE LUXE: ok"}},
      {"JASON: Hey [laughs] there", BracketTags{{}, {}, V{"laughs"}, "JASON: Hey there"}},
      {"Hi [Bae-Luxe, Roxy] ok", BracketTags{{}, {}, V{"Bae-Luxe, Roxy"}, "Hi ok"}},
      {"[ in Spanish ]", BracketTags{V{"in Spanish"}, {}, {}, ""}},
      {"[sighs][laughs] Hey [50%] x", BracketTags{V{"sighs", "laughs"}, {}, {}, "Hey [50%] x"}},
      {"Price [50%] ok", std::nullopt},
      {"[  ] nothing", std::nullopt},
      {"[" + std::string(41, 'a') + "] too long", std::nullopt},
      {"[" + std::string(40, 'a') + "] long", BracketTags{V{std::string(40, 'a')}, {}, {}, "long"}},
      {"x [laughing", std::nullopt},
      {"x ]laughing[", std::nullopt},
      {"no brackets", std::nullopt},
      {"[\u00E9t\u00E9] ok", BracketTags{V{"\u00E9t\u00E9"}, {}, {}, "ok"}},
  };
  // A bracket that does not count as a tag stays in the text even when others are removed, as
  // "[50%]" does. The length limit is inclusive: 40 letters pass, 41 do not. A comma does not
  // split a tag.
  for (const auto& c : cases) EXPECT_EQ(speaker::split_bracket_tags(c.line), c.out) << c.line;
}

TEST(SpeakerTags, StripTags) {
  const struct {
    const char* line;
    const char* bare;
  } cases[] = {
      {"[laughing] JASON: Hey there", "Hey there"},
      {"JASON: [sighs] In Spanish: Hola amigo", "Hola amigo"},
      {"Hello [sighs]", "Hello"},
      {"Hello   there", "Hello   there"},
      {"[sighs]", ""},
  };
  // Tags, speaker and spoken language all go, also when they are stacked in one line. Runs of
  // spaces inside the spoken text are kept.
  for (const auto& c : cases) EXPECT_EQ(speaker::strip_tags(c.line), c.bare) << c.line;
}

TEST(SpeakerTags, LabelSegments) {
  const BracketTags tags = *speaker::split_bracket_tags("[sighs] JASON: [whispering] Come here [laughs]");
  const Segs given = speaker::prefix_speaker_label("JASON", "#ffd25a", {seg("Come here")});
  ASSERT_EQ(given, (Segs{seg("JASON:", "name:#ffd25a"), seg(" "), seg("Come here")}));
  // Texts are matched to tags by position: first those before the label, then those after it, then
  // the inline ones.
  const V texts = {"sighs", "whispering", "laughs"};
  // With true, the tag read after the label goes back behind "JASON:" and its space; with false it
  // joins the leading tags in front of the label.
  EXPECT_EQ(speaker::label_segments(tags, texts, true, given),
            (Segs{grey("[sighs]"), seg(" "), seg("JASON:", "name:#ffd25a"), seg(" "), grey("[whispering]"), seg(" "),
                  seg("Come here"), seg(" "), grey("[laughs]")}));
  EXPECT_EQ(speaker::label_segments(tags, texts, false, given),
            (Segs{grey("[sighs]"), seg(" "), grey("[whispering]"), seg(" "), seg("JASON:", "name:#ffd25a"), seg(" "),
                  seg("Come here"), seg(" "), grey("[laughs]")}));
  // Too few texts: the tags without one are shown as read. Texts beyond the tags are shown at the end.
  EXPECT_EQ(speaker::label_segments(tags, V{" soupire "}, true, given),
            (Segs{grey("[soupire]"), seg(" "), seg("JASON:", "name:#ffd25a"), seg(" "), grey("[whispering]"), seg(" "),
                  seg("Come here"), seg(" "), grey("[laughs]")}));
  // The two spaces in a row are right: one follows the last leading tag, the other precedes the
  // inline tag, and there is no text between them.
  EXPECT_EQ(speaker::label_segments(tags, V{}, false, {}),
            (Segs{grey("[sighs]"), seg(" "), grey("[whispering]"), seg(" "), seg(" "), grey("[laughs]")}));
  // The blank "  " survives here because tags follow it, so it is no longer at the end.
  EXPECT_EQ(speaker::label_segments(BracketTags{}, V{"a", "b"}, false, {seg("x"), seg("  ")}),
            (Segs{seg("x"), seg("  "), seg(" "), grey("[a]"), seg(" "), grey("[b]")}));
  // Trailing blank plain segments go; a blank labelled one stays.
  EXPECT_EQ(speaker::label_segments(*speaker::split_bracket_tags("[sighs]"), V{"sighs"}, false, {seg(" "), seg("")}),
            (Segs{grey("[sighs]")}));
  EXPECT_EQ(speaker::label_segments(BracketTags{}, V{}, false, {seg(" ", "name:#ffd25a"), seg(" ")}),
            (Segs{seg(" ", "name:#ffd25a")}));
}

TEST(SpeakerTags, NameSegmentsAndLabelPrefixes) {
  // A blank name adds no segment. Otherwise the name is trimmed and its space is part of the same
  // segment, unlike the separate space after a speaker label.
  EXPECT_EQ(speaker::prefix_name_segment(" ", {seg("x")}), (Segs{seg("x")}));
  EXPECT_EQ(speaker::prefix_name_segment(" Jason ", {seg("x")}), (Segs{seg("Jason "), seg("x")}));
  using speaker::SpeakerLabel;
  const struct {
    SpeakerLabel label;
    std::optional<SpeakerLabel> out;
  } cases[] = {
      {{"JASON: angry", "#ffd25a"}, SpeakerLabel{"angry", "#ffd25a"}},
      {{"JASON:", "#ffd25a"}, std::nullopt},
      {{"Lucia", "#ff5c5c"}, SpeakerLabel{"Lucia", "#ff5c5c"}},
      {{"", "#ff5c5c"}, std::nullopt},
      {{"Lucia \u2013 x", "#ff5c5c"}, SpeakerLabel{"Lucia \u2013 x", "#ff5c5c"}},  // kept as given, not normalised
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::strip_label_prefix("JASON:", c.label), c.out) << c.label.text;
  // The prefix is compared in normalised form: the spaced en dash counts as a hyphen, so the
  // prefix matches and "hey" is left with its colour unchanged.
  EXPECT_EQ(speaker::strip_label_prefix("BAE-LUXE:", {"BAE \u2013 LUXE: hey", "#1"}), (SpeakerLabel{"hey", "#1"}));
}

}  // namespace
