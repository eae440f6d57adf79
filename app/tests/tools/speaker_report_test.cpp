// The speaker and language report in-process, its translations answered by a LibreTranslate stand-in on loopback
// and, where a case says so, by the translation memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/types.h"
#include "json/value.h"
#include "json/writer.h"
#include "memory/segments.h"
#include "support/gzip/gzip.h"
#include "tools/speaker_report.h"
#include "tools/translation.h"
#include "translating.h"

namespace {

namespace fs = std::filesystem;
using memory::Segment;
using Segments = std::vector<Segment>;

// Turns segments into JSON text, so that one comparison covers texts, tags and order, and a
// mismatch prints readably.
std::string dump(const Segments& s) { return json::to_string(live::segments_json(s)); }

class SpeakerReport : public ::testing::Test {
 protected:
  // A translation for a tool run in a data folder of its own, the target language `lang`, with a shared pack of
  // the built-in game holding `pack` (English -> translation) when not empty.
  std::unique_ptr<app::ToolTranslation> translation(const std::string& lang,
                                                    const std::map<std::string, std::string>& pack = {}) {
    // APPDATA must be set, because a path cannot be built from a null pointer. The language in the
    // name keeps two translations of one test apart, as "report-nl" and "report-ar"; `appdata_`
    // then holds the later one.
    appdata_ = fs::path(std::getenv("APPDATA")) / ("report-" + lang);
    fs::create_directories(appdata_ / "com.tesmir.pc");
    if (!pack.empty()) {
      std::string lines;
      for (const auto& [en, tr] : pack) {
        json::Value e = json::Value::object();
        e["en"] = json::Value(en);
        // The translation goes under the key "ar" whatever the language is; the file name below
        // carries the actual one.
        e["ar"] = json::Value(tr);
        // This word comes back in the told line, as in "From memory (reviewed)".
        e["source"] = json::Value("reviewed");
        lines += json::to_string(e) + "\n";
      }
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before `tool_translation` below can look for it. Binary mode keeps the gzip bytes
      // unchanged.
      std::ofstream(appdata_ / "com.tesmir.pc" / ("shared-gta6-" + lang + ".bin"), std::ios::binary)
          << test_support::gzip(lines);
    }
    config::Config settings;
    settings.engine = "libre";
    settings.libre_url = service_.origin();
    settings.target_lang = lang;
    const std::string appdata = appdata_.string();
    // The lambda stands in for the environment lookup and holds its own copy of the path, so the
    // returned pointer stays valid as long as the lambda does, even when `appdata_` changes. Other
    // names give null, which keeps the machine's real variables out.
    auto made = app::tool_translation(settings, true, [appdata](const char* name) -> const char* {
      return std::string_view(name) == "APPDATA" ? appdata.c_str() : nullptr;
    });
    // `ASSERT_TRUE` cannot be used here, because it returns without a value and this function has
    // to return one.
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }

  // The report of one line with the lines it told.
  struct Told {
    Segments segments;
    std::vector<std::string> lines;
  };
  // Collects the told lines through the sink and the segments from the result. An error is
  // recorded as a test failure and leaves `segments` empty, so callers check the size before they
  // index.
  Told report(app::ToolTranslation& t, const std::string& text, const Segments& segments) {
    Told told;
    auto r = app::print_speaker_report(*t.translator, t.settings, t.memory, text, segments,
                                       [&told](const std::string& l) { told.lines.push_back(l); });
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    if (r.ok()) told.segments = std::move(r).value();
    return told;
  }

  // "OFFICER" is answered with a full stop on purpose of the trimming test: "Agent." has to come
  // out as "Agent:". Texts missing from this table get `unknown_answer`.
  tools_fixture::DictionaryService service_{{{"Stop right there.", "Halte."},
                                              {"OFFICER", "Agent."},
                                              {"Hola amigo.", "Salut l'ami."},
                                              {"Hey there.", "Salut."}}};
  fs::path appdata_;
};

// A word and a colon are not enough to make a label. "Zorblat" is no known name and has no colour
// of its own, so nothing is told and the name stays in the text that is sent.
TEST_F(SpeakerReport, UnknownNameBeforeAColonIsNoSpeaker) {
  auto t = translation("nl");
  const std::string line = "Zorblat: Stop right there.";
  const Told told = report(*t, line, {{line, std::nullopt}});
  EXPECT_EQ(told.lines, std::vector<std::string>{});
  EXPECT_EQ(service_.asked(), std::vector<std::string>{line});  // the whole line goes to translation
  EXPECT_EQ(dump(told.segments), dump({{tools_fixture::unknown_answer(line), std::nullopt}}));
}

TEST_F(SpeakerReport, KnownLabelKeepsItsColour) {
  auto t = translation("nl");
  // The segments together spell the line; the name is a piece of its own with its own colour, and
  // the space after the colon belongs to the second piece.
  const Told told = report(*t, "JASON: Hey there.", {{"JASON:", "#ffd25a"}, {" Hey there.", std::nullopt}});
  ASSERT_EQ(told.lines.size(), 1u);
  EXPECT_EQ(told.lines[0].rfind("Speaker: ", 0), 0u);
  EXPECT_NE(told.lines[0].find("(#ffd25a)"), std::string::npos) << told.lines[0];
  // The label and the space after it are cut off before the request.
  EXPECT_EQ(service_.asked(), std::vector<std::string>{"Hey there."});
  ASSERT_EQ(told.segments.size(), 3u) << dump(told.segments);
  // The colour is the end of the tag and is seven characters long, "#" and six digits; what stands
  // before it is not compared here.
  EXPECT_EQ(told.segments[0].tag.value_or("").substr(told.segments[0].tag.value_or("").size() - 7), "#ffd25a");
  EXPECT_EQ(told.segments.back().text, "Salut.");
}

TEST_F(SpeakerReport, RoleWordIsTranslatedAndTrimmedOutsideArabic) {
  auto t = translation("nl");
  const std::string line = "OFFICER: Stop right there.";
  const Told told = report(*t, line, {{line, std::nullopt}});
  ASSERT_FALSE(told.lines.empty());
  // The line came as one piece without a colour, so the label is told with the colour #f2f2f2,
  // while the name keeps its English form.
  EXPECT_EQ(told.lines[0], "Speaker: OFFICER (#f2f2f2)");
  // Label, separator and translation. The count is asserted first, because the checks below index
  // up to 2.
  ASSERT_EQ(told.segments.size(), 3u) << dump(told.segments);
  EXPECT_EQ(told.segments[0].text, "Agent:");  // "Agent." without its full stop
  EXPECT_EQ(told.segments[2].text, "Halte.");
}

TEST_F(SpeakerReport, LanguageTagIsReportedBeforeTranslating) {
  auto t = translation("nl");
  const std::string line = "In Spanish: Hola amigo.";
  std::vector<std::string> seen;  // the lines told and the texts asked, as they happen
  // Called directly and not through `report`, since the sink has to note how many requests had
  // been made at the moment of telling. "asked 0" shows that the language is told before the first
  // request.
  auto r = app::print_speaker_report(*t->translator, t->settings, t->memory, line, {{line, std::nullopt}},
                                     [&](const std::string& l) { seen.push_back(l + " / asked " + std::to_string(service_.asked().size())); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(seen, std::vector<std::string>{"Language: Spanish / asked 0"});
  // For Dutch the English tag stays as a segment of its own, and the text behind it is what gets
  // translated.
  EXPECT_EQ(dump(*r), dump({{"In Spanish: ", std::nullopt}, {"Salut l'ami.", std::nullopt}}));

  // Arabic names the language with its own phrase.
  auto ar = translation("ar");
  const std::string adios = "In Spanish: Adios.";
  const Told told = report(*ar, adios, {{adios, std::nullopt}});
  ASSERT_GE(told.segments.size(), 2u);
  // `rfind` with position 0 tests for a prefix, so the segment may go on after the phrase.
  EXPECT_EQ(told.segments[0].text.rfind("\u0628\u0627\u0644\u0625\u0633\u0628\u0627\u0646\u064A\u0629", 0), 0u)
      << dump(told.segments);
}

TEST_F(SpeakerReport, DiscardingSinkGivesTheSameSegments) {
  auto t = translation("nl");
  // The four lines take different ways through the report: a role word, a language tag, a known
  // name and plain text.
  for (const std::string line : {"OFFICER: Stop right there.", "In Spanish: Hola amigo.", "JASON: Hey there.",
                                 "Just a line."}) {
    const Told printed = report(*t, line, {{line, std::nullopt}});
    // A null sink drops the told lines. It must not change the segments, so both results are
    // compared as JSON.
    auto quiet = app::print_speaker_report(*t->translator, t->settings, t->memory, line, {{line, std::nullopt}}, nullptr);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(dump(*quiet), dump(printed.segments)) << line;
  }
}

TEST_F(SpeakerReport, OfflinePackAnswersFromTheMemory) {
  auto t = translation("nl", {{"Meet me at the docks.", "Rendez-vous aux quais."}});
  const std::string line = "Meet me at the docks.";
  const Told told = report(*t, line, {{line, std::nullopt}});
  EXPECT_EQ(told.lines, std::vector<std::string>{"From memory (reviewed)"});
  EXPECT_EQ(dump(told.segments), dump({{"Rendez-vous aux quais.", std::nullopt}}));
  // An empty record shows that a memory hit sends no request.
  EXPECT_EQ(service_.asked(), std::vector<std::string>{});
}

TEST_F(SpeakerReport, TranslationErrorEndsTheReport) {
  tools_fixture::DictionaryService refusing({}, true);
  auto t = translation("nl");
  t->settings.libre_url = refusing.origin();
  auto r = app::print_speaker_report(*t->translator, t->settings, t->memory, "Stop right there.",
                                     {{"Stop right there.", std::nullopt}}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("500"), std::string::npos) << r.error().text();
}

TEST_F(SpeakerReport, InkPhrasesOfAReadLineAreItsLabels) {
  auto t = translation("nl");
  const std::string line = "JASON: Hey there.";
  // Runs the line as one uncoloured segment, so a colour in the result can come only from
  // `phrases`. `parts` is empty unless a case splits the line between speakers.
  const auto read = [&](const app::InkPhrases& phrases, const std::vector<ocr::SpeakerSegment>& parts = {}) {
    Told told;
    auto r = app::report_read_line(*t, line, {{line, std::nullopt}}, phrases, parts,
                                   [&told](const std::string& l) { told.lines.push_back(l); });
    EXPECT_TRUE(r.ok());
    if (r.ok()) told.segments = std::move(r).value();
    return told;
  };
  // The name's ink colour makes it a known label, and the label segment carries that colour.
  const Told coloured = read({{"JASON:", "#ffd25a"}});
  ASSERT_FALSE(coloured.lines.empty());
  EXPECT_EQ(coloured.lines[0], "Speaker: JASON (#ffd25a)");
  ASSERT_FALSE(coloured.segments.empty());
  EXPECT_NE(coloured.segments[0].tag.value_or("").find("#ffd25a"), std::string::npos) << dump(coloured.segments);
  // The text after the label is still translated as usual.
  EXPECT_EQ(coloured.segments.back().text, "Salut.");
  // Without ink the same name is found in the text, with the colour of a name read from it.
  EXPECT_EQ(read({}).lines, std::vector<std::string>{"Speaker: JASON (#f2f2f2)"});
  // With more than one speaker part each part is reported on its own text, and the line's phrases play no part.
  const Told split = read({{"JASON:", "#ffd25a"}}, {{line, 1.0}, {"Stop right there.", 0.5}});
  // The ink colour was passed here too, yet the name is told with #f2f2f2, the colour of a name
  // found in the text. The second part has no label and adds no line.
  EXPECT_EQ(split.lines, std::vector<std::string>{"Speaker: JASON (#f2f2f2)"});
}

TEST(SegmentsAfter, CutsTextAndIconsOfTheName) {
  // An icon stands in the text as this mark but in the segments as an empty text with an "icon:"
  // tag. In UTF-8 the mark is 3 + 1 + 3 = 7 bytes.
  const std::string mark = "\u27E61\u27E7";
  struct Case {
    std::string text;
    Segments segments;
    // Counted in bytes of `text`, marks included, and not in bytes of the segments' own texts.
    std::size_t cut;
    Segments want;
  };
  // "JASON: " is 7 bytes. In the first case the cut uses up the 6 bytes of "JASON:" and then one
  // space of the next segment, leaving "Hey there.". With the mark in front, 7 + 4 bytes remove
  // the icon and " A: ", leaving "go". A cut of 0 changes nothing.
  const Case cases[] = {
      {"JASON: Hey there.", {{"JASON:", "#ffd25a"}, {" Hey there.", std::nullopt}}, 7, {{"Hey there.", std::nullopt}}},
      {"JASON: Hey there.", {{"JASON: Hey there.", std::nullopt}}, 7, {{"Hey there.", std::nullopt}}},
      {"JASON: Press " + mark + " now",
       {{"JASON: Press ", std::nullopt}, {"", "icon:X"}, {" now", std::nullopt}},
       7,
       {{"Press ", std::nullopt}, {"", "icon:X"}, {" now", std::nullopt}}},
      {mark + " A: go", {{"", "icon:X"}, {" A: go", std::nullopt}}, mark.size() + 4, {{"go", std::nullopt}}},
      {"Nothing", {{"Nothing", std::nullopt}}, 0, {{"Nothing", std::nullopt}}},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(app::segments_after(c.segments, c.text, c.cut)), dump(c.want)) << c.text;
}

}  // namespace
