/*
 * Checks how font faces become the listed families, first with faces built by hand and then with
 * real font files read through fontconfig. The hand-built tests turn probe characters into
 * coverage flags, pass the faces to font_entries and compare whole entries, so names, language
 * codes and both orders count. The last test cuts small fonts with Python, writes a private
 * fontconfig configuration and points the process at it before list_fonts runs. That order
 * matters, because the environment variable has to be set before fontconfig starts.
 */
#include "font_list/font_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/codec.h"
#include "json/writer.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using font_list::FontEntry;
using fonts::Face;

// A face that has exactly the characters `chars` among the probes.
Face face(std::vector<std::pair<std::string, std::string>> families, std::u32string chars, int weight = 80,
          int width = 100, int slant = 0) {
  Face f;
  f.families = std::move(families);
  f.weight = weight;
  f.width = width;
  f.slant = slant;
  // One flag per probe, in probe order, so `has` is as long as the probe list. A character in
  // `chars` that is not a probe leaves no trace.
  for (char32_t c : font_list::font_probe_chars()) f.has.push_back(chars.find(c) != std::u32string::npos);
  return f;
}

TEST(FontEntries, NamesCoverageOrderAndRepeats) {
  // The letters a and g together bring id, ms and sw, while ë adds nl and ñ adds fil, which is the
  // row expected for Zeta Sans below.
  const std::u32string latin = U"agëñ";
  // The faces stand in a different order from the expected result, so a list returned in input
  // order fails.
  const std::vector<Face> faces = {
      // No "en" name: listed under its first.
      face({{"Zeta Sans", "de"}, {"Zeta Sans Loc", "fr"}}, latin),
      // Arabic letters without Persian pe: "ar" only; the three languages with the samples a and g together.
      face({{"arabic cut", "en"}}, U"علag"),
      // An "en" name after another language's name wins.
      face({{"フォント", "ja"}, {"Kana Font", "en"}}, U"あア漢"),
      // Vertical and blank families are not listed.
      face({{"@Vertical", "en"}}, latin),
      face({{"   ", "en"}}, latin),
      // Two faces of one family: the upright regular one gives the coverage, the family is listed once.
      face({{"Beta", "en"}}, U"αΩ", 200, 100, 0),
      face({{"Beta", "en"}}, U"", 80, 100, 100),
      face({{"Beta", "en"}}, U"ğışжії", 80, 100, 0),
      // Persian: every sample of its row.
      face({{"Alpha", "en"}}, U"عپگلag"),
  };
  // Beta shows that coverage is not a union over faces: the 80/100/0 face brings uk and tr, and
  // the Greek letters of the weight 200 face bring no "el". Codes inside an entry follow a fixed
  // language order, not the alphabet, hence uk before tr.
  const std::vector<FontEntry> want = {
      {"Alpha", {"ar", "fa", "id", "ms", "sw"}},
      {"arabic cut", {"ar", "id", "ms", "sw"}},
      {"Beta", {"uk", "tr"}},
      {"Kana Font", {"ja"}},
      {"Zeta Sans", {"id", "ms", "nl", "fil", "sw"}},
  };
  EXPECT_EQ(font_list::font_entries(faces), want);
  // The JSON form keeps name before covers, and a family that covers nothing still gets an empty
  // array instead of losing the key.
  EXPECT_EQ(json::to_text(std::vector<FontEntry>{{"A", {"ar"}}, {"B", {}}}),
            R"([{"name":"A","covers":["ar"]},{"name":"B","covers":[]}])");
}

TEST(FontEntries, SortIsCaseBlindAndStable) {
  // Three names differ in letter case alone. With case ignored they compare equal and must keep
  // their input order: Alpha, ALPHA, alpha. A tie broken by byte value would put ALPHA first.
  const std::vector<Face> faces = {face({{"beta", ""}}, U""), face({{"Alpha", ""}}, U""), face({{"ALPHA", ""}}, U""),
                                   face({{"alpha", ""}}, U"")};
  std::vector<std::string> names;
  for (const FontEntry& e : font_list::font_entries(faces)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA", "alpha", "beta"}));
}

// A font cut from DejaVu Sans to a few characters and renamed, made with the system's fontTools.
bool cut_font(const fs::path& out, const std::string& family, const std::string& unicodes) {
  // The script is written beside the font and shares its stem, so arabic.ttf comes from arabic.py
  // and each cut needs its own file name.
  const fs::path script = out.parent_path() / (out.stem().string() + ".py");
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before Python starts. Names 16 and 17 are the typographic family names; with them
  // removed, the new name 1 is what identifies the family. The family and the path are pasted
  // between single quotes, so neither may contain a quote or a backslash.
  std::ofstream(script) << "from fontTools import subset\n"
                           "from fontTools.ttLib import TTFont\n"
                           "f = TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
                           "o = subset.Options(); o.name_IDs = ['*']; o.notdef_outline = True\n"
                           "s = subset.Subsetter(o); s.populate(unicodes=["
                        << unicodes
                        << "]); s.subset(f)\n"
                           "n = f['name']\n"
                           "for r in list(n.names):\n"
                           "    if r.nameID in (16, 17): n.removeNames(nameID=r.nameID)\n"
                           "for i, v in ((1, '"
                        << family << "'), (4, '" << family << "'), (6, 'Cut" << out.stem().string()
                        << "')):\n"
                           "    n.setName(v, i, 3, 1, 0x409); n.setName(v, i, 1, 0, 0)\n"
                           "f.save('"
                        << out.string() << "')\n";
  // An uncaught Python exception gives a non-zero exit status, which becomes false here. The
  // script's own output is discarded.
  return std::system(("/usr/bin/python3 " + script.string() + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(FontListing, ThroughFontconfigOverTheTestFontSet) {
  if (std::system("/usr/bin/python3 -c 'import fontTools' >/dev/null 2>&1") != 0 ||
      !fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    GTEST_SKIP() << "needs python3-fonttools and fonts-dejavu-core";
  }
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = test_support::fresh_dir(fs::temp_directory_path() / ("font_list_" + std::to_string(::getpid())));
  const fs::path fonts = dir / "fonts";
  fs::create_directories(fonts);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
    fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, fonts / f);
  const fs::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  // The CJK collection is optional and its checks at the end depend on this flag, whereas a
  // missing Noto Sans Arabic fails the test.
  const bool have_cjk = fs::exists(cjk);
  if (have_cjk) fs::create_symlink(cjk, fonts / "NotoSansCJK-Regular.ttc");
  // Noto Sans Arabic (fonts-noto-core): its regular face, not the bold one, gives the family's coverage.
  const fs::path noto = "/usr/share/fonts/truetype/noto";
  ASSERT_TRUE(fs::exists(noto / "NotoSansArabic-Regular.ttf")) << "needs fonts-noto-core";
  for (const char* f : {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"})
    fs::create_symlink(noto / f, fonts / f);
  // The code points are ع, ل, a and g, the same characters as the hand-built "arabic cut", so both
  // tests expect the same four languages.
  ASSERT_TRUE(cut_font(fonts / "arabic.ttf", "Arabic Cut", "0x639, 0x644, 0x61, 0x67"));
  ASSERT_TRUE(cut_font(fonts / "vertical.ttf", "@Vertical Cut", "0x61"));
  ASSERT_TRUE(cut_font(fonts / "lower.ttf", "aardvark cut", "0x61, 0xeb"));
  // The configuration names one font directory and includes no other file, so fonts installed on
  // the machine stay out of the list. The cache goes into the test directory too.
  std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                       "<fontconfig><dir>"
                                    << fonts.string() << "</dir><cachedir>" << (dir / "cache").string()
                                    << "</cachedir></fontconfig>\n";
  // Read by fontconfig's first initialisation in this process.
  ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);

  const std::vector<FontEntry> list = font_list::list_fonts();
  std::vector<std::string> names;
  for (const FontEntry& e : list) names.push_back(e.name);
  // Returns a pointer into `list`, or null when no family has exactly that name.
  auto find = [&](const std::string& name) -> const FontEntry* {
    auto it = std::find_if(list.begin(), list.end(), [&](const FontEntry& e) { return e.name == name; });
    return it == list.end() ? nullptr : &*it;
  };
  // The three DejaVu faces are one family; "@" families are left out; the order ignores letter case.
  EXPECT_EQ(std::count(names.begin(), names.end(), "DejaVu Sans"), 1);
  EXPECT_EQ(find("@Vertical Cut"), nullptr);
  // Must stop the test when it fails, since the next lines index the first three names.
  ASSERT_GE(names.size(), 3u);
  // Plain byte order would put this lower-case name after the capitalised ones; with case ignored,
  // "aa" sorts before "ar".
  EXPECT_EQ(names[0], "aardvark cut");
  EXPECT_EQ(names[1], "Arabic Cut");
  EXPECT_EQ(names[2], "DejaVu Sans");
  // Names equal apart from case may stand in either order here. The cast to unsigned char is
  // needed because tolower is undefined for negative values, which UTF-8 bytes can be where char
  // is signed.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (char& c : la) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return la < lb;
  }));
  EXPECT_EQ(find("Arabic Cut")->covers, (std::vector<std::string>{"ar", "id", "ms", "sw"}));
  // This font has a but no g, so id, ms and sw are missing and ë alone brings nl.
  EXPECT_EQ(find("aardvark cut")->covers, (std::vector<std::string>{"nl"}));
  EXPECT_EQ(find("DejaVu Sans")->covers,
            (std::vector<std::string>{"ar", "fa", "el", "uk", "vi", "tr", "cs", "ro", "id", "ms", "nl", "fil", "sw",
                                      "hu"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Noto Sans Arabic"), 1);
  ASSERT_NE(find("Noto Sans Arabic"), nullptr);
  EXPECT_EQ(find("Noto Sans Arabic")->covers, (std::vector<std::string>{"ar", "ur", "fa"}));
  if (have_cjk) {
    const FontEntry* jp = find("Noto Sans CJK JP");
    ASSERT_NE(jp, nullptr) << "no Noto Sans CJK JP";
    // Looks for "ja" alone and leaves the rest of the coverage open.
    EXPECT_NE(std::find(jp->covers.begin(), jp->covers.end(), "ja"), jp->covers.end());
  }
}

}  // namespace
