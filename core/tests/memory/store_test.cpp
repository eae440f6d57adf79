// The memory's files in a temporary folder: reading bad lines, moving older stores, rebuilding, and file failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "helpers.h"
#include "memory/entry.h"
#include "memory/keys.h"
#include "memory/learn.h"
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

// Sorted because directory iteration has no fixed order; subfolders are listed too.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MemoryFiles, EmptyFolder) {
  memtest::TempDir dir;
  auto m = memory::load_files(dir.path(), "ar");
  EXPECT_EQ(m.entries.size(), 0u);
  EXPECT_EQ(m.store_path, dir / "memory-ar.dat");
  EXPECT_TRUE(m.shared_translations);
  EXPECT_TRUE(names(dir.path()).empty());  // loading creates no store
  // A folder that does not exist loads as an empty memory and is not created by the load.
  auto missing = memory::load_files(dir / "not-there", "fa");
  EXPECT_EQ(missing.entries.size(), 0u);
  EXPECT_FALSE(fs::exists(dir / "not-there"));
}

// One store of nine lines: three good, five bad in different ways and one empty. A bad line costs
// only itself, and the good lines around it still load.
TEST(MemoryFiles, BadLinesAreSkipped) {
  memtest::TempDir dir;
  std::string store;
  store += line("Good one", "1", "deepl") + "\r\n";                           // CRLF
  store += "not json at all\n";                                               // not JSON
  store += "\n";                                                              // empty line
  store += R"({"en":"No source","ar":"x"})" "\n";                             // missing key
  store += R"({"en":"Wrong type","ar":5,"source":"deepl"})" "\n";             // wrong type
  store += R"({"en":"Twice","en":"Again","ar":"x","source":"deepl"})" "\n";   // repeated key
  // C3 opens a two-byte sequence, but 28 is no continuation byte, so the text is broken although
  // the JSON around it is well formed.
  store += "{\"en\":\"Bad \xC3\x28 bytes\",\"ar\":\"x\",\"source\":\"deepl\"}\n";  // invalid UTF-8
  store += R"({"ar":"2","extra":{"deep":[1,2]},"source":"google","en":"Good two"})" "\n";  // any order, unknown key
  store += R"({"en":"Good three","ar":"3","source":"libre","n":7,"alt":[{"ar":"y"}]})";    // no LF at the end
  write_file(dir / "memory-ar.dat", store);

  auto m = memory::load_files(dir.path(), "ar");
  expect_sound(m);
  EXPECT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(held(m, "good one"), "1/deepl");
  EXPECT_EQ(held(m, "good two"), "2/google");
  EXPECT_EQ(held(m, "good three"), "3/libre");
  EXPECT_EQ(m.entries.find("good three")->n, 7u);
  // An alternative without a source is kept, with that field left at its default.
  EXPECT_EQ(m.entries.find("good three")->alt, (std::vector<memory::Alt>{{"y", {}}}));
  EXPECT_EQ(m.entries.find("good one")->en, "good one");  // held under its key
  EXPECT_EQ(m.skipped_lines, 5u);                         // counted for the Translator tab; the empty line is no line
  EXPECT_EQ(memory::count_entries(m).skipped, 5u);

  // learning after a last line without its line feed keeps both lines readable
  EXPECT_FALSE(memory::store_pack_lines(m, "Good four", plain("4"), "deepl"));
  // Had the new line been glued to the unfinished one, the two would form a single invalid line
  // and both entries would be lost here.
  auto again = memory::load_files(dir.path(), "ar");
  EXPECT_EQ(held(again, "good three"), "3/libre");
  EXPECT_EQ(held(again, "good four"), "4/deepl");
}

TEST(MemoryFiles, RanksDecideBetweenLines) {
  memtest::TempDir dir;
  // Both texts normalize to the key "hello", so they compete for one entry. Here the later libre
  // line does not displace deepl; in the next store the later google line does.
  write_file(dir / "memory-ar.dat", line("Hello!", "a", "deepl") + "\n" + line("hello", "b", "libre") + "\n");
  EXPECT_EQ(held(memory::load_files(dir.path(), "ar"), "hello"), "a/deepl");
  write_file(dir / "memory-ar.dat", line("Hello!", "a", "deepl") + "\n" + line("HELLO", "c", "google") + "\n");
  EXPECT_EQ(held(memory::load_files(dir.path(), "ar"), "hello"), "c/google");

  // reviewed.jsonl is read last, with the source "reviewed", and only for Arabic
  write_file(dir / "reviewed.jsonl", line("Hello", "r", "whatever") + "\n");
  // Three sources now compete for "hello" in Arabic: the store, this legacy file and the reviewed
  // file.
  write_file(dir / "memory.jsonl", line("Hello.", "legacy", "phrasebook") + "\n");
  auto ar = memory::load_files(dir.path(), "ar");
  expect_sound(ar);
  EXPECT_EQ(held(ar, "hello"), "r/reviewed");
  // The reviewed file is still in the folder, so an answer of "f" shows that a Persian load passes
  // it by.
  write_file(dir / "memory-fa.dat", line("Hello", "f", "deepl") + "\n");
  EXPECT_EQ(held(memory::load_files(dir.path(), "fa"), "hello"), "f/deepl");
}

// A load for one language also moves the legacy files of the others into their stores. The files
// below cover names that give no valid code, the loading language's own code, junk, broken
// encoding and a store that already has content.
TEST(MemoryFiles, LegacyFilesMove) {
  memtest::TempDir dir;
  // Mixes a CRLF ending, a junk line and a last line without a line feed; the two good lines must
  // come out with plain line feeds.
  const std::string pt = line("Bom dia", "1", "deepl") + "\r\n" + "junk\n" + line("Boa noite", "2", "deepl");
  write_file(dir / "memory-pt-BR.jsonl", pt);
  // An empty code and, below, one with an underscore name no language, so both files must stay
  // where they are.
  write_file(dir / "memory-.jsonl", line("x", "x", "x") + "\n");
  write_file(dir / "memory-a_b.jsonl", line("x", "x", "x") + "\n");
  write_file(dir / "memory-ar.jsonl", line("Not for ar", "x", "deepl") + "\n");
  write_file(dir / "memory-xx.jsonl", "only junk\n");
  // FF and FE never occur in UTF-8. One such line holds back the whole legacy file, good line
  // included, whereas a store only skips its bad lines.
  write_file(dir / "memory-yy.jsonl", "\xFF\xFE bytes\n" + line("Y", "y", "deepl") + "\n");  // not UTF-8: left
  // The moved lines are appended to this text, so a line feed has to be added first or "Old" would
  // merge with "Bom dia".
  write_file(dir / "memory-pt-BR.dat", "{\"en\":\"Old\",\"ar\":\"0\",\"source\":\"deepl\"}");  // no LF at the end
  write_file(dir / "memory.jsonl", line("Own legacy", "o", "openai") + "\n" + "junk\n");

  auto m = memory::load_files(dir.path(), "ar");
  expect_sound(m);
  // the other languages' files moved (good lines unchanged, CR dropped), junk-only files deleted
  EXPECT_EQ(read_file(dir / "memory-pt-BR.dat"), "{\"en\":\"Old\",\"ar\":\"0\",\"source\":\"deepl\"}\n" +
                                                     line("Bom dia", "1", "deepl") + "\n" +
                                                     line("Boa noite", "2", "deepl") + "\n");
  // The store is created even though no line was good enough to move.
  EXPECT_EQ(read_file(dir / "memory-xx.dat"), "");
  // "memory-ar.jsonl" is neither loaded nor moved for Arabic; the own legacy file is moved and loaded
  EXPECT_EQ(held(m, "not for ar"), "-");
  EXPECT_EQ(held(m, "own legacy"), "o/openai");
  EXPECT_EQ(read_file(dir / "memory-ar.dat"), line("Own legacy", "o", "openai") + "\n");
  // Gone are memory.jsonl and the pt-BR and xx legacy files; each remaining .jsonl was refused for
  // its name, its encoding or for being Arabic's own.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"memory-.jsonl", "memory-a_b.jsonl", "memory-ar.dat",
                                                         "memory-ar.jsonl", "memory-pt-BR.dat", "memory-xx.dat",
                                                         "memory-yy.jsonl"}));

  // at a Portuguese load, "memory-ar.jsonl" moves into the Arabic store and the Portuguese store is read
  auto pt_m = memory::load_files(dir.path(), "pt-BR");
  EXPECT_EQ(held(pt_m, "bom dia"), "1/deepl");
  EXPECT_EQ(held(pt_m, "old"), "0/deepl");
  EXPECT_FALSE(fs::exists(dir / "memory-ar.jsonl"));
  // The line that was not held at the first Arabic load is found now, because the Portuguese load
  // put it into the Arabic store.
  EXPECT_EQ(held(memory::load_files(dir.path(), "ar"), "not for ar"), "x/deepl");

  // a legacy file that is not UTF-8 is neither loaded nor moved
  write_file(dir / "memory-fa.jsonl", "\xC0\xAF\n" + line("Persian", "p", "deepl") + "\n");
  EXPECT_EQ(held(memory::load_files(dir.path(), "fa"), "persian"), "-");
  EXPECT_TRUE(fs::exists(dir / "memory-fa.jsonl"));
}

// The legacy file is the only lasting copy of its lines, so it may be deleted only once they are
// in the store. Here the store cannot be opened, for the loaded language and for another one.
TEST(MemoryFiles, LegacyLeftWhenTheStoreCannotBeOpened) {
  memtest::TempDir dir;
  // A folder at that path cannot be opened for writing whatever the user's rights, which a
  // read-only file would not ensure for root.
  fs::create_directory(dir / "memory-ar.dat");  // a folder in the store's place
  write_file(dir / "memory.jsonl", line("Kept", "k", "deepl") + "\n");
  write_file(dir / "memory-fa.jsonl", line("Kept too", "k", "deepl") + "\n");
  fs::create_directory(dir / "memory-fa.dat");
  auto m = memory::load_files(dir.path(), "ar");
  EXPECT_EQ(held(m, "kept"), "k/deepl");  // merged all the same
  EXPECT_TRUE(fs::exists(dir / "memory.jsonl"));
  EXPECT_TRUE(fs::exists(dir / "memory-fa.jsonl"));
}

// Compares the tables built while learning with those rebuilt from the file, so anything lost in
// writing or reading a line shows up as a different answer.
TEST(MemoryFiles, LearnThenLoadGivesTheSameAnswers) {
  memtest::TempDir dir;
  // Neither folder exists yet; they have to be there by the time the first line is stored.
  auto m = memory::load_files(dir / "db" / "deep", "ar");
  // One line each for an icon segment, a coloured speaker name and a number, the parts that plain
  // text alone would not carry.
  const std::vector<std::pair<std::string, std::vector<Segment>>> lines = {
      {"Press X to jump", {{"\u0627\u0636\u063A\u0637 ", std::nullopt}, {"", "icon:cross"}}},
      {"Lucia: come here", {{"\u0644\u0648\u0633\u064A\u0627:", "#ffd25a"}, {" \u062A\u0639\u0627\u0644", std::nullopt}}},
      {"Wait 5 seconds", plain("\u0627\u0646\u062A\u0638\u0631 5 \u062B\u0648\u0627\u0646")},
  };
  for (const auto& [en, segs] : lines) {
    EXPECT_FALSE(memory::store_pack_lines(m, en, segs, "deepl"));
    expect_sound(m);
  }
  auto back = memory::load_files(dir / "db" / "deep", "ar");
  expect_sound(back);
  // In order: the exact text, other case and punctuation, another number than the learned 5, and
  // one misread letter.
  for (const std::string probe : {"Press X to jump", "LUCIA: come here!", "Wait 7 seconds", "Wait 5 secondz"}) {
    const auto a = memory::lookup(m, probe, {"cross"}, {{"Lucia:", "#ffd25a"}});
    const auto b = memory::lookup(back, probe, {"cross"}, {{"Lucia:", "#ffd25a"}});
    // Asserted rather than expected, since the optionals are dereferenced right after.
    ASSERT_TRUE(a) << probe;
    ASSERT_TRUE(b) << probe;
    EXPECT_EQ(a->segments, b->segments) << probe;
    EXPECT_EQ(a->source, b->source);
  }
}

// A reload deletes the store and rebuilds from what remains: the reviewed file and the shared
// lines kept in memory. Learned lines live only in the store and the tables, so they go.
TEST(MemoryFiles, ClearKeepsReviewedAndSharedLines) {
  memtest::TempDir dir;
  memtest::FakeClock clock;
  write_file(dir / "reviewed.jsonl", line("Reviewed line", "r", "reviewed") + "\n");
  memory::MemoryContext ctx(dir.path(), "ar", clock.clock());
  auto m = ctx.lock();
  EXPECT_FALSE(memory::store_pack_lines(*m, "Learned line", plain("l"), "deepl"));
  // The 3 is the line's place in the script, checked after the reload through m->script.
  EXPECT_FALSE(memory::save_store(*m, "ar", {Entry{"Shared line", "s", "reviewed", 3, {}}}));
  // Set by hand so that the reload has something to reset.
  m->hits = 5;
  m->hit_ms = 2;
  m->seen["learned line"] = clock.now();
  EXPECT_FALSE(memory::reload(*m));
  expect_sound(*m);
  EXPECT_EQ(held(*m, "reviewed line"), "r/reviewed");
  EXPECT_EQ(held(*m, "shared line"), "s/reviewed");
  EXPECT_EQ(held(*m, "learned line"), "-");
  EXPECT_FALSE(fs::exists(dir / "memory-ar.dat"));
  EXPECT_EQ(m->hits, 0u);
  EXPECT_TRUE(m->seen.empty());
  EXPECT_EQ(m->script.at(3), "shared line");
  EXPECT_EQ(m->now(), clock.now());  // the clock carries over

  // with shared_translations off, a rebuild leaves the shared lines out but keeps them for later
  m->shared_translations = false;
  EXPECT_FALSE(memory::reload(*m));
  EXPECT_EQ(held(*m, "shared line"), "-");
  EXPECT_FALSE(m->shared_translations);
  m->shared_translations = true;
  // Switching to the language already in use also rebuilds the tables, and the shared line returns
  // without being saved again.
  EXPECT_FALSE(memory::switch_language(*m, "ar"));
  EXPECT_EQ(held(*m, "shared line"), "s/reviewed");
}

// Unlike a reload, a switch keeps the hit and miss figures, which belong to the session and not to
// one language.
TEST(MemoryFiles, SwitchLanguage) {
  memtest::TempDir dir;
  write_file(dir / "memory-fa.dat", line("Hello", "salam", "deepl") + "\n");
  auto m = memory::load_files(dir.path(), "ar");
  m.hits = 3;
  m.misses = 2;
  m.hit_ms = 1.5;
  m.miss_ms = 4;
  // Saved for Persian while Arabic is loaded; the line must wait for the switch and then join the
  // lines of the Persian store.
  EXPECT_FALSE(memory::save_store(m, "fa", {Entry{"Shared", "s", "reviewed", std::nullopt, {}}}));
  EXPECT_FALSE(memory::switch_language(m, "fa"));
  expect_sound(m);
  EXPECT_EQ(m.language, "fa");
  EXPECT_EQ(m.store_path, dir / "memory-fa.dat");
  EXPECT_EQ(held(m, "hello"), "salam/deepl");
  EXPECT_EQ(held(m, "shared"), "s/reviewed");
  EXPECT_EQ(m.hits, 3u);
  EXPECT_EQ(m.misses, 2u);
  EXPECT_EQ(m.miss_ms, 4.0);
}

// The code becomes part of a file name, so one with separators, dots, spaces, line ends or
// non-ASCII letters gets no store path. Learning then works in memory only and reports an error.
TEST(MemoryFiles, LanguageCodesThatCannotNameAFile) {
  memtest::TempDir dir;
  fs::create_directory(dir / "sub");
  // From inside "sub", "../sub/x" would lead back into it, which is why both the folder and its
  // parent are checked for new files.
  for (const char* code : {"../sub/x", "a/b", "", "ar.", "a b", "ar\n", "\u0639\u0631"}) {
    auto m = memory::load_files(dir / "sub", code);
    EXPECT_TRUE(m.store_path.empty()) << code;
    EXPECT_EQ(memory::store_pack_lines(m, "Hello", plain("x"), "deepl"), std::errc::invalid_argument);
    EXPECT_EQ(held(m, "hello"), "x/deepl") << code;  // the tables change all the same
  }
  EXPECT_TRUE(names(dir / "sub").empty());
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"sub"});

  auto m = memory::load_files(dir.path(), "fa");
  // A refused switch must leave the loaded language as it was, not a half-changed memory.
  EXPECT_EQ(memory::switch_language(m, "../fa"), std::errc::invalid_argument);
  EXPECT_EQ(m.language, "fa");
  for (const char* ok : {"ar", "pt-BR", "fil", "zh-Hant-TW", "X1"}) EXPECT_TRUE(memory::valid_language_code(ok));
}

TEST(MemoryFiles, StoreThatCannotBeWritten) {
  memtest::TempDir dir;
  auto m = memory::load_files(dir.path(), "ar");
  // Made after the load, so the load succeeds and the failure comes at the first write.
  fs::create_directory(dir / "memory-ar.dat");
  const auto err = memory::store_pack_lines(m, "Hello there", plain("x"), "deepl");
  EXPECT_TRUE(err);
  EXPECT_EQ(held(m, "hello there"), "x/deepl");
  expect_sound(m);
}

// A shared line that covers a stored one makes save_store rewrite the store without it. If that
// rewrite fails, the old file must survive whole.
TEST(MemoryFiles, RewriteThatFails) {
  memtest::TempDir dir;
  // "Covered" and the later "Covered!" have the same key; "Kept" is what the rewritten store would
  // hold, well over the 8 bytes allowed below.
  const std::string store = line("Covered", "old", "deepl") + "\n" + line("Kept", "k", "deepl") + "\n";
  write_file(dir / "memory-ar.dat", store);
  auto m = memory::load_files(dir.path(), "ar");

  // a file-size limit below the new store's size makes the temporary file's write fail
  struct sigaction ignore {};
  struct sigaction before {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an error
  // instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
  small.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &small);
  const auto err = memory::save_store(m, "ar", {Entry{"Covered!", "new", "reviewed", std::nullopt, {}}});
  // Both settings apply to the whole process, so they are restored before any expectation runs.
  // The limit goes first: with the old handler back and the limit still low, a write could kill
  // the test run.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_TRUE(err);
  EXPECT_EQ(held(m, "covered"), "new/reviewed");  // the tables changed
  expect_sound(m);
  EXPECT_EQ(read_file(dir / "memory-ar.dat"), store);  // the store as it was
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"memory-ar.dat"});  // no temporary file left
}

TEST(MemoryFiles, LineListHelpers) {
  std::string out = "first\n";
  // Appends to the text already there and ends each line with a line feed, so an empty string
  // becomes an empty line and an empty list adds nothing.
  memory::join_lines({"a", "", "b"}, out);
  EXPECT_EQ(out, "first\na\n\nb\n");
  memory::join_lines({}, out);
  EXPECT_EQ(out, "first\na\n\nb\n");
  // Removes each exact match, not just the first, and keeps the order of the rest; "X" stays
  // because case counts.
  EXPECT_EQ(memory::remove_text({"x", "y", "x", "X", "z"}, "x"), (std::vector<std::string>{"y", "X", "z"}));
  EXPECT_EQ(memory::remove_text({}, "x"), std::vector<std::string>{});
}

}  // namespace
