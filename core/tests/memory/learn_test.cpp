// Learning translated lines and installing shared lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "helpers.h"
#include "memory/entry.h"
#include "memory/keys.h"
#include "memory/learn.h"
#include "memory/similar.h"
#include "memory/store.h"

namespace {

using memory::Entry;
using memory::Segment;
using memtest::expect_sound;
using memtest::held;
using memtest::line;
using memtest::plain;
using memtest::read_file;
using memtest::write_file;
namespace fs = std::filesystem;

// Lets a test see whether the store was replaced by a new file, which has another inode. Gives 0
// when the file cannot be read by stat.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class MemoryLearn : public ::testing::Test {
 protected:
  memtest::TempDir dir;
  // Loaded from dir, so it must be declared after it.
  memory::TranslationMemory m = memory::load_files(dir.path(), "ar");
  fs::path store() const { return dir / "memory-ar.dat"; }
  // Counts line ends, so a last line without one would not count.
  std::size_t store_lines() const {
    const std::string s = read_file(store());
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
  }
  // Every learned line is followed by the invariant check, so a broken index shows at the step
  // that caused it.
  void learn(const std::string& en, const std::vector<Segment>& segs, const std::string& source) {
    EXPECT_FALSE(memory::store_pack_lines(m, en, segs, source));
    expect_sound(m);
  }
  void install(const std::string& lang, std::vector<Entry> lines) {
    EXPECT_FALSE(memory::save_store(m, lang, std::move(lines)));
    expect_sound(m);
  }
};

TEST_F(MemoryLearn, RanksAndRepeats) {
  // add_entry changes only the memory, not the file. The refused line after it (openai ranks 4,
  // reviewed 6) therefore leaves no store file at all.
  memory::add_entry(m, "open the door", Entry{"", "r", "reviewed", std::nullopt, {}});
  learn("Open the door", plain("o"), "openai");
  EXPECT_EQ(held(m, "open the door"), "r/reviewed");
  EXPECT_FALSE(fs::exists(store()));
  learn("Open the door!", plain("r2"), "reviewed");  // equal rank replaces
  EXPECT_EQ(held(m, "open the door"), "r2/reviewed");

  // Punctuation and case vanish in the key, so these three calls carry the same key, translation
  // and source, and only the first adds a line.
  learn("Go home now", plain("g"), "deepl");
  learn("Go home now", plain("g"), "deepl");
  learn("GO HOME NOW.", plain("g"), "deepl");
  EXPECT_EQ(store_lines(), 2u);  // the reviewed line and one "go home now"
  // google and deepl both rank 3, so the newer one replaces the older and its line is added to the
  // file. libre ranks 2 and is refused.
  learn("Go home now", plain("g"), "google");  // another source is new
  EXPECT_EQ(store_lines(), 3u);
  learn("Go home now", plain("lower"), "libre");  // a lower rank changes nothing
  EXPECT_EQ(held(m, "go home now"), "g/google");

  // a trusted look-alike already answers the line: machine translations are not learned
  learn("Open the d00r", plain("x"), "claude");
  EXPECT_EQ(held(m, "open the d00r"), "-");
  // phrasebook ranks 5, above the machine engines, so the look-alike does not hold it back and it
  // gets a key of its own.
  learn("Open the d00r", plain("x"), "phrasebook");
  EXPECT_EQ(held(m, "open the d00r"), "x/phrasebook");
}

TEST_F(MemoryLearn, Templates) {
  // An icon segment is stored as a numbered placeholder and a coloured one as a numbered tag, so
  // the icon's name and the colour are not part of the stored translation.
  learn("Press X", {Segment{"", "icon:cross"}}, "deepl");
  EXPECT_EQ(held(m, "press x"), "{1}/deepl");
  learn("Lucia: hi", {Segment{"Lucia", "#ffd25a"}, Segment{" hi", std::nullopt}}, "deepl");
  EXPECT_EQ(held(m, "lucia hi"), "<c1>Lucia</c1> hi/deepl");
  // nothing to learn: an empty key, no segments, blank segments
  learn("?!", plain("x"), "deepl");
  learn("Empty", {}, "deepl");
  learn("Blank", {Segment{" \t", std::nullopt}, Segment{"", std::nullopt}}, "deepl");
  EXPECT_EQ(m.entries.size(), 2u);
  // The store holds lines in key form, in the order learned, and the skipped ones left no trace in
  // it.
  EXPECT_EQ(read_file(store()), line("press x", "{1}", "deepl") + "\n" + line("lucia hi", "<c1>Lucia</c1> hi", "deepl") + "\n");
}

TEST_F(MemoryLearn, SharedLinesOfAnotherLanguage) {
  learn("Stay here", plain("s"), "deepl");
  const std::string before = read_file(store());
  // The memory was loaded for "ar", so a list for "fa" is only kept under its language: entries,
  // script and store file stay as they were.
  install("fa", {Entry{"Stay here", "f", "reviewed", 1, {}}});
  EXPECT_EQ(held(m, "stay here"), "s/deepl");
  EXPECT_TRUE(m.script.empty());
  EXPECT_EQ(read_file(store()), before);
  EXPECT_EQ(m.shared.at("fa").size(), 1u);
}

TEST_F(MemoryLearn, SharedLinesReplaceAndWithdraw) {
  // stored under their keys, so lookups find them; after lines in key form too
  install("ar", {Entry{"Hello There!", "h", "reviewed", 10, {}},
                 Entry{"How are you?", "w", "reviewed", 11, {memory::Alt{"w2", {"Hello, there"}}}},
                 Entry{"Bye now", "b", "reviewed", 12, {}}});
  EXPECT_EQ(held(m, "hello there"), "h/reviewed");
  EXPECT_TRUE(memory::contains(m, "hello there"));
  // The lines an alternative follows are turned into keys as well: "Hello, there" loses its comma
  // and capital, or it would never equal the key of a line seen before.
  EXPECT_EQ(m.entries.find("how are you")->alt[0].after, std::vector<std::string>{"hello there"});
  // script leads from a line's position to its key, and line_positions leads back from the key to
  // a list of positions. Both must change together with the shared list.
  EXPECT_EQ(m.script.at(11), "how are you");
  EXPECT_EQ(m.line_positions.at("bye now"), std::vector<std::uint64_t>{12});
  EXPECT_EQ(m.shared.at("ar")[0].en, "hello there");

  // "bye now" relearned with another translation stays; "how are you" withdrawn leaves
  memory::add_entry(m, "bye now", Entry{"", "b-own", "reviewed", std::nullopt, {}});
  install("ar", {Entry{"Hello there", "h", "reviewed", 10, {}}});
  EXPECT_EQ(held(m, "how are you"), "-");
  EXPECT_EQ(held(m, "bye now"), "b-own/reviewed");
  EXPECT_EQ(m.script.size(), 1u);

  // a trusted entry is not replaced by a lower shared line
  memory::add_entry(m, "keep this", Entry{"", "k", "reviewed", std::nullopt, {}});
  // deepl ranks 3 against 6 for the entry held, so being shared does not lift a line over a better
  // one.
  install("ar", {Entry{"Hello there", "h", "reviewed", 10, {}}, Entry{"Keep this", "low", "deepl", std::nullopt, {}}});
  EXPECT_EQ(held(m, "keep this"), "k/reviewed");
}

TEST_F(MemoryLearn, SharedLinesDropCoveredStoreLines) {
  // The first two lines differ in case, punctuation and line ending but share one key, so the
  // shared line covers both. The junk line is no entry and must survive the rewrite unchanged.
  std::string store_text = line("Meet me at the docks!", "m", "deepl") + "\r\n" + line("meet ME at the docks", "m2", "google") +
                           "\n" + "junk line\n" + line("Other line", "o", "deepl") + "\n";
  write_file(store(), store_text);
  m = memory::load_files(dir.path(), "ar");
  const std::vector<Entry> list = {Entry{"Meet me at the docks", "shared", "reviewed", 4, {}}};
  install("ar", list);
  EXPECT_EQ(read_file(store()), "junk line\n" + line("Other line", "o", "deepl") + "\n");
  EXPECT_EQ(held(m, "meet me at the docks"), "shared/reviewed");
  struct stat st {};
  ASSERT_EQ(::stat(store().c_str(), &st), 0);

  // the same list again rewrites nothing
  const ino_t first = inode(store());
  install("ar", list);
  EXPECT_EQ(inode(store()), first);
  EXPECT_EQ(held(m, "meet me at the docks"), "shared/reviewed");
  // and the next load gives the shared line as the only answer once it is installed again
  auto fresh = memory::load_files(dir.path(), "ar");
  // The covered lines have left the store and loading does not bring back shared lists, so nothing
  // answers until the list is installed.
  EXPECT_EQ(held(fresh, "meet me at the docks"), "-");
}

TEST_F(MemoryLearn, SharedLinesWhileSwitchedOff) {
  m.shared_translations = false;
  // While switched off, the list is kept but not applied.
  install("ar", {Entry{"Shared line", "s", "reviewed", 1, {}}});
  EXPECT_EQ(held(m, "shared line"), "-");
  EXPECT_TRUE(m.script.empty());
  EXPECT_EQ(m.shared.at("ar").size(), 1u);
  m.shared_translations = true;
  // Switching to the language already in use rebuilds the memory, which now applies the kept list.
  EXPECT_FALSE(memory::switch_language(m, "ar"));
  expect_sound(m);
  EXPECT_EQ(held(m, "shared line"), "s/reviewed");

  // restore_shared puts other languages' lists back untouched
  std::map<std::string, std::vector<Entry>> previous = {{"fa", {Entry{"x", "y", "reviewed", std::nullopt, {}}}}};
  EXPECT_FALSE(memory::restore_shared(m, previous));
  // The given map replaces the whole set, so the "ar" list is gone and only "fa" remains.
  EXPECT_EQ(m.shared.size(), 1u);
  EXPECT_EQ(m.shared.count("fa"), 1u);
}

}  // namespace
