// The shared pack file: read from its gzip stream of entry lines, taken into a real translation memory once and
// deleted, and read in place for the developer tools.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

#include "content_sync/gzip.h"
#include "content_sync/shared_pack.h"
#include "memory/keys.h"
#include "memory/store.h"
#include "pack_fixtures.h"
#include "support/files.h"
#include "text/text.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
using pack_fixtures::zlib_gzip;

namespace {

using pack_fixtures::Pairs;
using pack_fixtures::pairs_of;

// Packs JSON entry lines with gzip and checks what comes out at each stage. The reading tests
// compare the lines of a SharedPack with written-out pairs or with what the entry reader makes of
// the same text. The Gunzip test checks piece sizes, early stops and the size cap. The
// InstallSharedPack tests put a pack file into a temporary folder, install it into a translation
// memory, and then look under the memory's lock at its entries, its store file and its separate
// shared list.
TEST(ReadSharedPack, LinesAndTheirShapes) {
  struct Case {
    const char* what;
    std::string plain;
    Pairs want;
  };
  // The keys come back normalized ("One" gives "one"), while a translation keeps its outer blanks,
  // as " ج " shows. "A" and "a" have the same key and still give two lines, in the order of the
  // text.
  const std::vector<Case> cases = {
      {"CR LF line ends",
       "{\"en\":\"One\",\"ar\":\"یک\",\"source\":\"x\"}\r\n{\"en\":\"Two\",\"ar\":\"دو\",\"source\":\"x\"}\r\n",
       Pairs{{"one", "یک"}, {"two", "دو"}}},
      {"no final line feed",
       "{\"en\":\"A\",\"ar\":\"ا\",\"source\":\"x\"}\n{\"en\":\"B\",\"ar\":\"ب\",\"source\":\"x\"}",
       Pairs{{"a", "ا"}, {"b", "ب"}}},
      {"blank translations and empty keys are skipped",
       "{\"en\":\"A\",\"ar\":\"   \",\"source\":\"x\"}\n{\"en\":\"  \",\"ar\":\"ب\",\"source\":\"x\"}\n"
       "{\"en\":\"C\",\"ar\":\" ج \",\"source\":\"x\"}\n",
       Pairs{{"c", " ج "}}},
      {"lines that are no entry, empty lines included",
       "\n[1,2]\nnot json\n{\"en\":\"A\"}\n{\"en\":\"D\",\"ar\":\"د\",\"source\":\"x\"}\n\n", Pairs{{"d", "د"}}},
      {"duplicate keys are not merged",
       "{\"en\":\"A\",\"ar\":\"1\",\"source\":\"x\"}\n{\"en\":\"a\",\"ar\":\"2\",\"source\":\"x\"}\n",
       Pairs{{"a", "1"}, {"a", "2"}}},
      {"empty text", "", Pairs{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = content_sync::read_shared_pack(zlib_gzip(c.plain));
    // An empty text is a readable pack without lines, which differs from no value, the result for
    // a stream that cannot be read.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(pairs_of(*got), c.want);
  }
}

// The usual store line is read directly; every other spelling goes through the entry reader. Both must agree
// with what the entry reader makes of the line.
TEST(ReadSharedPack, LinesNearTheUsualFormReadAsTheEntryReaderReadsThem) {
  struct Case {
    const char* what;
    std::string line;
    std::optional<std::pair<std::string, std::string>> want;
  };
  // Normalizing takes the quotes out of the key, so Say "hi" gives "say hi", but they stay in the
  // translation. DEL likewise drops out of the key and stays in the translation. Raw control
  // characters below the blank make the line no entry, since JSON allows them in strings only as
  // escapes.
  const std::vector<Case> cases = {
      {"the usual form", R"({"en":"Go Home","ar":"برو","source":"x"})", std::pair{"go home", "برو"}},
      {"escaped quotes", R"({"en":"Say \"hi\"","ar":"\"ب\"","source":"x"})", std::pair{"say hi", "\"ب\""}},
      {"escapes in the translation", R"({"en":"A","ar":"a\nb\u0628","source":"x"})", std::pair{"a", "a\nbب"}},
      {"an escaped source", R"({"en":"A","ar":"ا","source":"\u0078"})", std::pair{"a", "ا"}},
      {"white space around and inside", " {\"en\" : \"B\", \"ar\":\"ب\",\"source\":\"x\"} \t\r", std::pair{"b", "ب"}},
      {"other member order", R"({"ar":"ج","source":"x","en":"C"})", std::pair{"c", "ج"}},
      {"an unknown member", R"({"en":"D","ar":"د","source":"x","z":[1]})", std::pair{"d", "د"}},
      {"DEL is a plain character", "{\"en\":\"E\x7f\",\"ar\":\"\x7f\xd9\x87\",\"source\":\"x\"}",
       std::pair{"e", "\x7f\xd9\x87"}},
      {"a raw tab in a string", "{\"en\":\"F\tG\",\"ar\":\"ف\",\"source\":\"x\"}", std::nullopt},
      {"a raw control character in the translation", "{\"en\":\"F\",\"ar\":\"\x01\",\"source\":\"x\"}", std::nullopt},
      {"a repeated member", R"({"en":"H","ar":"ه","source":"x","en":"I"})", std::nullopt},
      {"no source", R"({"en":"H","ar":"ه"})", std::nullopt},
      {"a source that is no text", R"({"en":"H","ar":"ه","source":1})", std::nullopt},
      {"text after the object", R"({"en":"H","ar":"ه","source":"x"}x)", std::nullopt},
      {"a second object", R"({"en":"H","ar":"ه","source":"x"}{})", std::nullopt},
      {"an unclosed string", R"({"en":"H","ar":"ه,"source":"x"})", std::nullopt},
      {"a blank translation", R"({"en":"H","ar":" ","source":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = content_sync::read_shared_pack(zlib_gzip(c.line + "\n"));
    ASSERT_TRUE(got.has_value());
    if (!c.want) {
      EXPECT_TRUE(got->empty());
      continue;
    }
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().en, c.want->first);
    EXPECT_EQ(got->front().ar, c.want->second);
    // Each line names "x" as its source, and the entry built from it says "reviewed" all the same.
    EXPECT_EQ(content_sync::SharedPack::entry(got->front()).source, "reviewed");
  }
}

// The text inflates in pieces: lines, and characters, that straddle the pieces read whole, and a bad byte in a
// line past the first piece, even in a line that is no entry, still fails the whole pack.
TEST(ReadSharedPack, LinesAcrossInflatedPieces) {
  std::string plain;
  const std::string long_en(700 * 1024, 'a');  // longer than a piece
  plain += "{\"en\":\"" + long_en + "\",\"ar\":\"دراز\",\"source\":\"x\"}\n";
  std::vector<std::string> keys;
  // The long line takes 700 KiB, so roughly 1.3 MiB of short lines follow. Their lengths do not
  // divide the pieces evenly, so piece ends fall inside lines and inside the two-byte Persian
  // letters.
  for (int i = 0; plain.size() < 2 * 1024 * 1024; ++i) {
    keys.push_back("line " + std::to_string(i));
    plain += "{\"en\":\"Line " + std::to_string(i) + "\",\"ar\":\"خط پنج\",\"source\":\"x\"}\n";
  }
  const auto got = content_sync::read_shared_pack(zlib_gzip(plain));
  ASSERT_TRUE(got.has_value());
  // One more than the keys, because the long line comes first and is not in the list; this is also
  // why the loop below compares with i + 1.
  ASSERT_EQ(got->size(), keys.size() + 1);
  EXPECT_EQ(got->front().en, long_en);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ((*got)[i + 1].en, keys[i]);
    ASSERT_EQ((*got)[i + 1].ar, "خط پنج");
  }
  // 0xd8 opens a two-byte character, but a line feed follows it, so the text is not UTF-8.
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip(plain + "not an entry \xd8\n")).has_value());
  // Two bytes of a three-byte character at the very end: the error shows only once the stream is
  // over, so the check has to look for an unfinished character there as well.
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip(plain + "\xe2\x80")).has_value());  // cut in the last line
}

// Texts edited at random around the usual lines: the reader gives what reading every line with the entry reader
// gives (and nothing for a text that is not UTF-8).
TEST(ReadSharedPack, EditedTextsReadAsTheEntryReaderReadsThem) {
  // The plain way to read a pack, used as the measure. The UTF-8 check covers the whole text
  // before any line is read, so one bad byte gives no value even if its line would have been
  // skipped. After that, lines that are no entry, have an empty key or have a blank translation
  // are left out.
  const auto reference = [](std::string_view plain) -> std::optional<Pairs> {
    if (!text::is_valid_utf8(plain)) return std::nullopt;
    Pairs out;
    for (const std::string_view line : memory::split_lines(plain)) {
      auto e = memory::entry_from_line(line);
      if (!e) continue;
      std::string key = memory::normalize_key(e->en);
      if (key.empty() || text::trim(e->ar).empty()) continue;
      out.emplace_back(std::move(key), e->ar);
    }
    return out;
  };
  // The three lines cover a placeholder in braces, an extra member with a number, and different
  // sources, so that edits hit several paths of the reader.
  const std::string seed =
      "{\"en\":\"Open the {0} door\",\"ar\":\"در را باز کن\",\"source\":\"x\"}\n"
      "{\"en\":\"Go\",\"ar\":\"برو\",\"source\":\"google\",\"n\":3}\n"
      "{\"en\":\"Run!\",\"ar\":\"بدو\",\"source\":\"reviewed\"}\n";
  // Mostly characters with a meaning in JSON, so that edits break or change the structure often.
  // 0xd8 and 0xa8 form one letter together but are inserted singly, and 0xff never occurs in
  // UTF-8, so some rounds give texts that must be refused.
  const std::string alphabet = "{}[]\",:\\ \n\r\tu0aZ{1}\x01\x7f\xd8\xa8\xff";
  // The fixed seed gives the same sequence of numbers in each run, so a failing round comes back;
  // the trace below prints its text.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string plain = seed;
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      // The position may equal the length, which lets an insertion append at the end. Erasing and
      // replacing have no character there, so they check for it and leave the text as it is.
      const std::size_t at = rng() % (plain.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < plain.size()) plain.erase(at, 1);
          break;
        default:
          if (at < plain.size()) plain[at] = c;
          break;
      }
    }
    SCOPED_TRACE(plain);
    const auto got = content_sync::read_shared_pack(zlib_gzip(plain));
    const auto want = reference(plain);
    // Both must agree on whether the text reads at all before the lines are compared; two refusals
    // count as agreement.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      ASSERT_EQ(pairs_of(*got), *want);
    }
  }
}

TEST(Gunzip, PiecesAddUpToTheWholeAndTheReaderMayStop) {
  std::string plain;
  for (int i = 0; i < 20000; ++i) plain += std::to_string(i * 7919) + " ";
  const std::string packed = zlib_gzip(plain);
  std::string joined;
  std::size_t pieces = 0;
  // The cap equals the exact length of the text, so reaching it is still allowed.
  EXPECT_TRUE(content_sync::gunzip_pieces(
      packed, plain.size(),
      [&](std::string_view piece) {
        EXPECT_LE(piece.size(), 1000u);
        joined.append(piece);
        ++pieces;
        return true;
      },
      1000));
  EXPECT_EQ(joined, plain);
  EXPECT_GT(pieces, 1u);
  pieces = 0;
  // The callback answers true for pieces 1 and 2 and false for piece 3. Stopping makes the call
  // return false, and no fourth piece is delivered.
  EXPECT_FALSE(content_sync::gunzip_pieces(
      packed, plain.size(), [&](std::string_view) { return ++pieces < 3; }, 1000));
  EXPECT_EQ(pieces, 3u);
  // With the cap one byte below the text's length the call fails, although the callback would have
  // taken every piece.
  EXPECT_FALSE(content_sync::gunzip_pieces(
      packed, plain.size() - 1, [](std::string_view) { return true; }, 1000));
}

// The line carries a count, an alternative and a source of its own. The count and the alternative
// must come through, while the source is replaced, and the key is the same one normalize_key gives
// for the text with two blanks.
TEST(ReadSharedPack, SourceIsAlwaysReviewedAndCountsAndAlternativesStay) {
  const auto got = content_sync::read_shared_pack(zlib_gzip(
      "{\"en\":\"Go  "
      "Home\",\"ar\":\"برو\",\"source\":\"google\",\"n\":7,\"alt\":[{\"ar\":\"خانه\",\"after\":[\"X\"]}]}\n"));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  const memory::Entry e = content_sync::SharedPack::entry(got->front());
  EXPECT_EQ(got->front().en, memory::normalize_key("Go  Home"));
  EXPECT_EQ(e.en, memory::normalize_key("Go  Home"));
  EXPECT_EQ(e.source, "reviewed");
  EXPECT_EQ(e.n, 7u);
  ASSERT_EQ(e.alt.size(), 1u);
  EXPECT_EQ(e.alt[0].ar, "خانه");
}

// The lines' views point into the pack's own buffer: moving the pack, small texts included, keeps them valid, and a
// pack cannot be copied (a copy's views would point into the original).
TEST(ReadSharedPack, AMovedPackKeepsItsLinesViews) {
  static_assert(!std::is_copy_constructible_v<content_sync::SharedPack>);
  static_assert(!std::is_copy_assignable_v<content_sync::SharedPack>);
  auto read = content_sync::read_shared_pack(zlib_gzip(
      "{\"en\":\"A\",\"ar\":\"ا\",\"source\":\"x\"}\n"
      "{\"en\":\"B\",\"ar\":\"ب\",\"source\":\"x\",\"n\":2,\"alt\":[{\"ar\":\"پ\",\"after\":[\"C\"]}]}\n"));
  ASSERT_TRUE(read.has_value());
  // These entries own their texts, so they can be compared after the pack they came from has moved
  // on.
  const std::vector<memory::Entry> want = read->entries();
  ASSERT_EQ(want.size(), 2u);
  // Both the view and the pointer are taken before the move, to find out whether it leaves them
  // valid.
  const std::string_view en = (*read)[0].en;
  const memory::Entry* extra = (*read)[1].extra;
  ASSERT_NE(extra, nullptr);

  // The texts are tiny on purpose. A std::string usually stores short text inside the object
  // itself, and moving it would put the characters at a new address, leaving the views pointing
  // into the old object.
  content_sync::SharedPack moved(std::move(*read));
  read.reset();  // the pack moved from is gone
  EXPECT_EQ(en, "a");
  EXPECT_EQ(extra, moved[1].extra);
  EXPECT_EQ(moved.entries(), want);

  content_sync::SharedPack assigned;
  assigned = std::move(moved);
  // Comparing addresses, not characters, shows that the assignment handed over the buffer and did
  // not copy it.
  EXPECT_EQ(assigned[0].en.data(), en.data());
  EXPECT_EQ(assigned.entries(), want);
  EXPECT_EQ(assigned[1].extra->n, 2u);
  EXPECT_EQ(assigned[1].extra->alt.at(0).after, std::vector<std::string>{"C"});
}

TEST(ReadSharedPack, BytesThatAreNoGzipOfUtf8ReadNothing) {
  const std::string line = "{\"en\":\"A\",\"ar\":\"ا\",\"source\":\"x\"}\n";
  EXPECT_FALSE(content_sync::read_shared_pack(line).has_value());                              // not gzip
  // A gzip header alone takes 10 bytes, so the cut falls in the middle of the stream, before its
  // checksum and length.
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip(line).substr(0, 20)).has_value());     // cut short
  EXPECT_FALSE(content_sync::read_shared_pack(zlib_gzip("{\"en\":\"\xff\"}\n")).has_value());  // not UTF-8
  // The inflate cap: a stream that would pass it reads nothing (the shared pack's cap is 512 MiB).
  const std::string big = zlib_gzip(std::string(10000, 'a'));
  // 10000 bytes against a cap of 9999 give nothing at all, not the first 9999; a cap of 10000
  // gives the full text.
  EXPECT_FALSE(content_sync::gunzip(big, 9999).has_value());
  EXPECT_EQ(content_sync::gunzip(big, 10000), std::string(10000, 'a'));
}

// A translation memory for "fa" in a temporary folder, with the pack file beside its store. dir_
// has to be declared before shared_ and memory_, because both paths are made from it.
class InstallSharedPack : public ::testing::Test {
 protected:
  void write_shared(std::string_view plain) { test_support::write_file(shared_, zlib_gzip(plain)); }
  // What the memory holds as the shared lines of "fa", or none when it holds no list for it.
  std::optional<std::vector<memory::Entry>> shared_list() {
    auto m = memory_.lock();
    const auto it = m->shared.find("fa");
    if (it == m->shared.end()) return std::nullopt;
    return it->second;
  }

  test_support::TempDir dir_{"qv-shared"};
  fs::path shared_ = dir_.path / "shared-gta6-fa.bin";
  memory::MemoryContext memory_{dir_.path / "translation-db", "fa"};
  const std::string line_ = "{\"en\":\"Hello\",\"ar\":\"سلام\",\"source\":\"x\"}\n";
};

TEST_F(InstallSharedPack, NoFileChangesNothing) {
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  EXPECT_FALSE(shared_list().has_value());
}

TEST_F(InstallSharedPack, TheFileIsTakenInOnceAndDeletedWhetherOrNotItRead) {
  struct Case {
    const char* what;
    std::function<void()> write;
    bool answers;  // "hello" is answered from the memory afterwards
  };
  const std::vector<Case> cases = {
      {"not gzip", [&] { test_support::write_file(shared_, line_); }, false},
      {"every line fails", [&] { write_shared("nope\n{}\n"); }, false},
      {"a good pack", [&] { write_shared(line_); }, true},
  };
  const std::vector<memory::Entry> downloaded = {memory::Entry{"before", "قبل", "reviewed", std::nullopt, {}}};
  { memory_.lock()->shared["fa"] = downloaded; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
    EXPECT_FALSE(fs::exists(shared_));
    auto m = memory_.lock();
    // The pointer leads into the memory's own entries, so it is used only while m holds the lock.
    const memory::Entry* held = m->entries.find("hello");
    EXPECT_EQ(held != nullptr, c.answers);
    if (held) {
      EXPECT_EQ(held->ar, "سلام");
      EXPECT_EQ(held->source, "reviewed");
    }
    // The downloaded packs' shared list of the language stays as it was.
    ASSERT_EQ(m->shared.count("fa"), 1u);
    EXPECT_EQ(pairs_of(m->shared["fa"]), pairs_of(downloaded));
  }
}

// Shows that installing writes the pack's lines into the language's store file and not just into
// memory: a second context opened on the same folder must answer them after the pack is deleted.
TEST_F(InstallSharedPack, ItsLinesOutliveTheDeletedFile) {
  write_shared(line_ + "{\"en\":\"Bye\",\"ar\":\"خداحافظ\",\"source\":\"x\"}\n");
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  ASSERT_FALSE(fs::exists(shared_));
  // A fresh start reads the store of the language: the pack's lines are still answered.
  memory::MemoryContext restarted{dir_.path / "translation-db", "fa"};
  std::uintmax_t size = 0;
  {
    // The block gives the lock back before the install further down works on the same context.
    auto m = restarted.lock();
    ASSERT_NE(m->entries.find("hello"), nullptr);
    ASSERT_NE(m->entries.find("bye"), nullptr);
    EXPECT_EQ(m->entries.find("bye")->ar, "خداحافظ");
    size = fs::file_size(m->store_path);
  }
  // Taking the same lines in again writes nothing twice.
  write_shared(line_);
  content_sync::install_shared_pack(restarted, dir_.path, "gta6", "fa");
  // The line is already held with the same translation, so an unchanged file size means that
  // nothing was appended.
  EXPECT_EQ(fs::file_size(restarted.lock()->store_path), size);
}

TEST_F(InstallSharedPack, OnlyTheLinesNotHeldAlreadyJoinTheStore) {
  // "two" is held with the same translation, so of the three lines only "one" and "three" are appended, whole.
  write_shared("{\"en\":\"Two\",\"ar\":\"دو\",\"source\":\"x\"}\n");
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  const fs::path store = memory_.lock()->store_path;
  const std::string before = test_support::read_file(store);
  // The fourth line has the same key and translation as the first, so a repeat within one pack
  // must not be written twice either.
  write_shared(
      "{\"en\":\"One\",\"ar\":\"یک\",\"source\":\"x\"}\n{\"en\":\"Two\",\"ar\":\"دو\",\"source\":\"x\"}\n"
      "{\"en\":\"Three\",\"ar\":\"سه\",\"source\":\"x\"}\n{\"en\":\"one\",\"ar\":\"یک\",\"source\":\"x\"}\n");
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
  // The old text has to stand unchanged in front, followed by the new lines in the pack's order,
  // with normalized keys and "reviewed" as their source.
  EXPECT_EQ(test_support::read_file(store), before +
                                                "{\"en\":\"one\",\"ar\":\"یک\",\"source\":\"reviewed\"}\n"
                                                "{\"en\":\"three\",\"ar\":\"سه\",\"source\":\"reviewed\"}\n");
  auto m = memory_.lock();
  for (const char* key : {"one", "two", "three"}) EXPECT_NE(m->entries.find(key), nullptr) << key;
}

// The memory is open for "fa" while a "de" pack is installed. The file is used up, yet the open
// memory must not answer "hello" with the German text; only a context opened for "de" finds it in
// the store.
TEST_F(InstallSharedPack, APackOfAnotherLanguageWaitsInThatLanguagesStore) {
  test_support::write_file(dir_.path / "shared-gta6-de.bin", zlib_gzip("{\"en\":\"Hello\",\"ar\":\"Hallo\",\"source\":\"x\"}\n"));
  content_sync::install_shared_pack(memory_, dir_.path, "gta6", "de");
  EXPECT_FALSE(fs::exists(dir_.path / "shared-gta6-de.bin"));
  EXPECT_EQ(memory_.lock()->entries.find("hello"), nullptr);
  memory::MemoryContext german{dir_.path / "translation-db", "de"};
  auto m = german.lock();
  ASSERT_NE(m->entries.find("hello"), nullptr);
  EXPECT_EQ(m->entries.find("hello")->ar, "Hallo");
}

TEST_F(InstallSharedPack, UnsafeNamesTouchNothing) {
  write_shared(line_);
  // A path step, a dot in the language and an empty language. Neither installing nor reading
  // accepts them, and the valid pack in the folder stays where it is.
  for (const auto& [game, lang] :
       std::vector<std::pair<std::string, std::string>>{{"../gta6", "fa"}, {"gta6", "f.a"}, {"gta6", ""}}) {
    content_sync::install_shared_pack(memory_, dir_.path, game, lang);
    EXPECT_FALSE(content_sync::load_offline_pack(dir_.path, game, lang).has_value());
  }
  EXPECT_TRUE(fs::exists(shared_));
  EXPECT_FALSE(shared_list().has_value());
}

TEST_F(InstallSharedPack, AReaderSeesAPackWholeOrNotAtAll) {
  // Every pack holds "hello" and one line of its round; a reader that takes the memory's lock finds either both of
  // the latest round's lines or neither.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<long> looks{0};
  std::atomic<int> round_done{-1};
  std::thread reader([&] {
    while (!stop.load()) {
      // The round is read before the lock is taken, and the reader then looks for the one after
      // it, which may be going in at that moment. The starting value of -1 makes it look for round
      // 0 first.
      const int r = round_done.load();
      auto m = memory_.lock();
      const int next = r + 1;
      const bool round_line = m->entries.find("round " + std::to_string(next)) != nullptr;
      if (round_line && m->entries.find("hello") == nullptr) ++torn;
      ++looks;
    }
  });
  for (int round = 0; round < 40; ++round) {
    // Waiting for two more looks keeps the two threads interleaved: the second of them began after
    // the count was read, so the reader has seen the memory between two installs.
    const long before = looks.load();
    while (looks.load() < before + 2) std::this_thread::yield();
    write_shared("{\"en\":\"Round " + std::to_string(round) + "\",\"ar\":\"دور\",\"source\":\"x\"}\n" + line_);
    content_sync::install_shared_pack(memory_, dir_.path, "gta6", "fa");
    round_done = round;
  }
  // The reader uses the test's local variables by reference, so it must be stopped and joined
  // before they go out of scope.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(looks.load(), 0);
  auto m = memory_.lock();
  EXPECT_NE(m->entries.find("round 39"), nullptr);
}

// load_offline_pack returns the lines without using the file up or passing them to the memory. A
// game without a pack file gives no value.
TEST_F(InstallSharedPack, TheToolsReadTheFileInPlace) {
  write_shared(line_);
  const auto got = content_sync::load_offline_pack(dir_.path, "gta6", "fa");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(pairs_of(*got), (Pairs{{"hello", "سلام"}}));
  EXPECT_TRUE(fs::exists(shared_));
  EXPECT_FALSE(shared_list().has_value());  // the memory is not touched
  EXPECT_FALSE(content_sync::load_offline_pack(dir_.path, "rdr2", "fa").has_value());
}

}  // namespace
