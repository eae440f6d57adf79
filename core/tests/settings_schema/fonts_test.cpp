// The font list read from the interface's fonts.css, and the value lists beside it.
#include <cstdlib>

#include "config/defaults.h"
#include "helpers.h"

namespace {

using settings_schema::font_entries;

// The order matters: the tests below compare results by position, and Cairo is expected at index
// 2.
const std::vector<std::pair<std::string_view, std::string_view>> kFonts = {
    {"Lalezar", "heavy display, great for game titles"},
    {"Changa", "bold geometric"},
    {"Cairo", "clean, many weights"},
    {"Tajawal", "clean text"},
    {"Noto Sans Arabic Medium", "like GTA VI's subtitles"},
};

// A font without a file contributes an empty string, so the positions still line up with the font
// table.
std::vector<std::string> files(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& f : list.arr()) out.push_back(f["file"].str());
  return out;
}

// Reads the real style sheet from the source tree on each call, so the tests that use it depend on
// its current content.
std::string ui_fonts_css() { return st::read_file(std::filesystem::path(QV_UI_DIR) / "fonts.css"); }

// The expected names follow the faces in the style sheet, so adding, renaming or reordering faces
// there can require a change here.
TEST(Fonts, TheInterfaceStyleSheetGivesTheTableFiles) {
  EXPECT_EQ(files(font_entries(kFonts, ui_fonts_css())),
            (std::vector<std::string>{"Lalezar-Regular-arabic.ttf", "Changa-arabic.ttf", "Cairo-arabic.ttf",
                                      "NotoSansArabic-arabic.ttf", "NotoSansArabic-arabic.ttf"}))
      << "each family's first face: its Arabic characters";
}

// An empty path selects the built-in copy for as long as the guard lives. Both copies must have
// the same text, so a built-in copy that lags behind the source tree fails here.
TEST(Fonts, WithoutAFolderTheStyleSheetComesFromTheBuiltInInterface) {
  {
    st::AssetDir built_in{std::filesystem::path()};
    EXPECT_EQ(settings_schema::fonts_style_sheet(), ui_fonts_css());
  }
  EXPECT_EQ(settings_schema::fonts_style_sheet(), ui_fonts_css());  // the source tree's folder again
}

// The search works on plain text and doesn't parse CSS. It looks for the declaration with exactly
// one space, double quotes and a semicolon, then takes the first url("fonts/ after it, even across
// a closing brace. The name ends at the closing quote, the next url("fonts/ or the end of the
// text, whichever comes first: "x.ttf) url(" gives "x.ttf) " with its trailing space.
TEST(Fonts, FileSearchCases) {
  struct Case {
    const char* what;
    std::string css;
    std::string file;  // of the font "Cairo"
  };
  const Case cases[] = {
      {"no declaration", "@font-face { font-family: \"Changa\"; src: url(\"fonts/Changa.ttf\"); }", ""},
      {"declared, no url after it", "src: url(\"fonts/early.ttf\"); font-family: \"Cairo\"; src: local(x);", ""},
      {"first url after the declaration", "font-family: \"Cairo\"; src: url(\"fonts/a.ttf\"), url(\"fonts/b.ttf\");",
       "a.ttf"},
      {"no space after the colon", "font-family:\"Cairo\"; src: url(\"fonts/a.ttf\");", ""},
      {"two spaces after the colon", "font-family:  \"Cairo\"; src: url(\"fonts/a.ttf\");", ""},
      {"no semicolon", "font-family: \"Cairo\" ; src: url(\"fonts/a.ttf\");", ""},
      {"single quotes", "font-family: 'Cairo'; src: url('fonts/a.ttf');", ""},
      {"url without fonts/", "font-family: \"Cairo\"; src: url(\"other/a.ttf\");", ""},
      {"unclosed at the end", "font-family: \"Cairo\"; src: url(\"fonts/tail.ttf", "tail.ttf"},
      {"unclosed before the next url", "font-family: \"Cairo\"; src: url(\"fonts/x.ttf) url(\"fonts/y.ttf\")",
       "x.ttf) "},
      {"empty file", "font-family: \"Cairo\"; src: url(\"fonts/\");", ""},
      {"the first declaration counts",
       "font-family: \"Cairo\"; src: url(\"fonts/one.ttf\"); font-family: \"Cairo\"; src: url(\"fonts/two.ttf\");",
       "one.ttf"},
      {"a url of a later face", "font-family: \"Cairo\"; } @font-face { src: url(\"fonts/later.ttf\"); }",
       "later.ttf"},
  };
  for (const Case& c : cases) {
    // The list has an entry for each requested font even if no file is found, so name and note are
    // checked in the failing cases too.
    const json::Value list = font_entries({{"Cairo", "n"}}, c.css);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["file"].str(), c.file) << c.what;
    EXPECT_EQ(list[0]["name"].str(), "Cairo");
    EXPECT_EQ(list[0]["note"].str(), "n");
  }
}

// Every declaration has to be renamed, because the search would otherwise settle on the next one
// left in the sheet. Only the Cairo entry may lose its file.
TEST(Fonts, MissingCairoDeclarationLeavesTheOthers) {
  std::string css = ui_fonts_css();
  const std::string decl = "font-family: \"Cairo\";";
  std::size_t at = css.find(decl);
  ASSERT_NE(at, std::string::npos);
  // The replacement has a space where the searched text has a closing quote, so it can't match
  // again. Resuming at the same position therefore ends once the last face is renamed.
  for (; at != std::string::npos; at = css.find(decl, at))  // every face of the family
    css.replace(at, decl.size(), "font-family: \"Cairo Old\";");
  EXPECT_EQ(files(font_entries(kFonts, css)),
            (std::vector<std::string>{"Lalezar-Regular-arabic.ttf", "Changa-arabic.ttf", "",
                                      "NotoSansArabic-arabic.ttf", "NotoSansArabic-arabic.ttf"}));
}

TEST(Fonts, FamilyPrefixDoesNotMatchTheLongerName) {
  // Only "Noto Sans Arabic" is declared, with its own file: "Noto Sans Arabic Medium" finds nothing.
  const std::string css = "font-family: \"Noto Sans Arabic\"; src: url(\"fonts/NotoSansArabic.ttf\");";
  // The longer name is asked for first, so the result also shows that a miss doesn't shift or stop
  // the entries after it.
  const json::Value list = font_entries({{"Noto Sans Arabic Medium", "m"}, {"Noto Sans Arabic", "r"}}, css);
  EXPECT_EQ(files(list), (std::vector<std::string>{"", "NotoSansArabic.ttf"}));
}

// A missing style sheet is no error: its text is empty and the schema is still built with all five
// fonts, their notes intact and their file names empty.
TEST(Fonts, AssetFolderWithoutFontsCss) {
  const std::filesystem::path empty = std::filesystem::path(std::getenv("APPDATA")) / "no-assets";
  std::filesystem::create_directories(empty);
  // The guard makes this folder the asset folder until the end of the test, so it has to be in
  // place before the style sheet or the schema is asked for.
  st::AssetDir guard(empty);
  EXPECT_EQ(settings_schema::fonts_style_sheet(), "");
  const json::Value s = settings_schema::build(settings_schema::SchemaPlatform::Desktop);
  ASSERT_EQ(s["fonts"].size(), 5u);
  for (const json::Value& f : s["fonts"].arr()) EXPECT_EQ(f["file"].str(), "") << f["name"].str();
  EXPECT_EQ(s["fonts"][4]["note"].str(), "like GTA VI's subtitles");
}

// Damage in the sheet must not cost the whole font list. FF and C0 can't start a character and
// become one replacement each, while E2 82 is the start of a three-byte character cut off by "i"
// and becomes a single one. The replacement then stays in the file name.
TEST(Fonts, StyleSheetWithInvalidUtf8IsReadLossily) {
  const std::filesystem::path dir = std::filesystem::path(std::getenv("APPDATA")) / "lossy-assets";
  std::filesystem::create_directories(dir);
  {
    // The scope closes the file, and so flushes it, before it is read back.
    std::ofstream out(dir / "fonts.css", std::ios::binary);
    out << "/* \xFF\xC0 */ font-family: \"Cairo\"; src: url(\"fonts/Ca\xE2\x82iro.ttf\");";
  }
  st::AssetDir guard(dir);
  const std::string css = settings_schema::fonts_style_sheet();
  EXPECT_EQ(css, "/* \xEF\xBF\xBD\xEF\xBF\xBD */ font-family: \"Cairo\"; src: url(\"fonts/Ca\xEF\xBF\xBDiro.ttf\");");
  const json::Value s = settings_schema::build(settings_schema::SchemaPlatform::Desktop);
  EXPECT_EQ(s["fonts"][2]["file"].str(), "Ca\xEF\xBF\xBDiro.ttf");
}

// One replacement stands for the longest run that could still begin a valid character, and for a
// single byte otherwise. E2 89 is such a beginning and gives one; in E0 80 80 the second byte is
// already impossible after E0, so each of the three bytes gives its own.
TEST(Utf8Lossy, Table) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // Some literals are split, as in "a\x80" "b", because a hex escape takes in every hex digit that
  // follows it and would swallow the b.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x89\x88\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x89\x88\xF0\x9F\x98\x80"},  // é ≈ 😀 kept
      {"a\x80" "b", "a" + R + "b"},                    // lone continuation byte
      {"\xC0\xAF", R + R},                             // overlong start: each byte alone
      {"\xE0\x80\x80", R + R + R},                     // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                     // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},             // above U+10FFFF
      {"\xE2\x89", R},                                 // truncated at the end: one replacement
      {"\xE2\x89" "x", R + "x"},                       // truncated before ASCII
      {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
      {"\xFF\xFE", R + R},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_schema::utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(ValueLists, EdgesOfTheTables) {
  const json::Value s = st::schema(settings_schema::SchemaPlatform::Desktop);
  EXPECT_EQ(s["text_pos"][0]["value"].str(), "");
  EXPECT_EQ(s["backgrounds"][0]["value"].str(), "");
  EXPECT_EQ(s["halign"][0]["value"].str(), "right");
  EXPECT_EQ(s["snap_help"].size(), 5u);
  EXPECT_TRUE(s["snap_help"].contains(""));
  EXPECT_EQ(s["snap_help"]["claude"], s["snap_help"]["openai"]);
  // The count is 22 page groups plus one extra key. Adding a page group changes this number as
  // well as the golden files' content.
  EXPECT_EQ(s["content_switches"].size(), 23u);
  EXPECT_TRUE(s["content_switches"].contains("brief_text"));
  // The page groups' ids plus "brief_text".
  for (const config::PageGroup& g : config::builtin_page_groups("gta6")) {
    EXPECT_TRUE(s["content_switches"].contains(g.id)) << g.id;
  }
  // With each group's id found above, the equal count leaves no room for a switch that belongs to
  // no group, as long as the ids are distinct.
  EXPECT_EQ(config::builtin_page_groups("gta6").size() + 1, s["content_switches"].size());
  // Every content group the page groups use is offered.
  for (const config::PageGroup& g : config::builtin_page_groups("gta6")) {
    // The content groups are an array of objects, not keyed by id, so each lookup goes through the
    // list.
    bool found = false;
    for (const json::Value& cg : s["content_groups"].arr()) found = found || cg["id"].str() == g.group;
    EXPECT_TRUE(found) << g.id << " in " << g.group;
  }
}

}  // namespace
