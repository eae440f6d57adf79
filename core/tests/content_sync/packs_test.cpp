// The pack document read into memory entries, the qv part's version marker, and the two stored packs merged with
// their older names moved and the leftovers of interrupted saves removed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content_sync/packs.h"
#include "content_sync/reviewed.h"
#include "json/reader.h"
#include "memory/keys.h"
#include "pack_fixtures.h"
#include "support/files.h"

namespace fs = std::filesystem;
using content_sync::Pack;
using test_support::read_file;
using test_support::write_file;

namespace {

using pack_fixtures::Pairs;
using pack_fixtures::pairs_of;

TEST(ParsePack, DocumentsAndLineShapes) {
  struct Case {
    const char* what;
    std::string doc;
    std::optional<Pairs> want;  // none: the document does not parse
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"lines\":[", std::nullopt},
      {"not UTF-8", "{\"lines\":[[\"a\xff\",\"b\"]]}", std::nullopt},
      {"a top level that is an array", "[[\"Hello\",\"سلام\"]]", std::nullopt},
      {"no member lines", "{\"other\":[]}", std::nullopt},
      {"lines is an object", "{\"lines\":{\"a\":\"b\"}}", std::nullopt},
      {"lines is empty", "{\"lines\":[]}", Pairs{}},
      {"other members are ignored", "{\"v\":\"qv-all-v3\",\"lines\":[[\"Hello\",\"سلام\"]],\"x\":1}",
       Pairs{{"hello", "سلام"}}},
      // memory keys are folded; the translation is kept as it came, spaces and all
      {"keys folded, translations untrimmed", "{\"lines\":[[\"  Hello  World \",\" سلام \"]]}",
       Pairs{{"hello world", " سلام "}}},
      {"a third element of any kind is kept", "{\"lines\":[[\"One\",\"یک\",{\"x\":[1]}],[\"Two\",\"دو\",null]]}",
       Pairs{{"one", "یک"}, {"two", "دو"}}},
      {"shapes that are skipped",
       "{\"lines\":[[\"Only one\"],\"text\",7,null,{\"en\":\"a\",\"ar\":\"b\"},[1,\"x\"],[\"x\",2],[\"Blank\",\"   \"],"
       "[\"   \",\"خالی\"],[\"Kept\",\"ماند\"]]}",
       Pairs{{"kept", "ماند"}}},
      {"bracket placeholders become braces", "{\"lines\":[[\"You have [0] coins\",\"[0] سکه داری\"]]}",
       Pairs{{memory::normalize_key("You have {0} coins"), "{0} سکه داری"}}},
      {"document order, duplicates kept", "{\"lines\":[[\"B\",\"ب\"],[\"A\",\"ا\"],[\"B\",\"ب۲\"]]}",
       Pairs{{"b", "ب"}, {"a", "ا"}, {"b", "ب۲"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = content_sync::parse_pack(c.doc);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(pairs_of(*got), *c.want);
    for (const memory::Entry& e : *got) {
      EXPECT_EQ(e.source, "reviewed");
      EXPECT_FALSE(e.n.has_value());
      EXPECT_TRUE(e.alt.empty());
    }
  }
}

// The pack is read in place; it must accept and give exactly what the parsed document gives.
TEST(ParsePack, ReadsAsTheParsedDocumentDoes) {
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const std::vector<std::string> docs = {
      R"({"lines":[["A","ا"]],"lines":[["B","ب"]]})",  // a repeated member: the last one counts
      R"({"lines":[["A","ا"]],"lines":null})",         // ... also when it is no list
      R"({"lines":7,"lines":[["C","ج"]]})",
      R"({"li\u006ees":[["D","د"]]})",              // the key written with an escape
      R"({"x":{"lines":[["E","ه"]]},"lines":[]})",  // a nested "lines" is not the member
      R"( { "lines" : [ [ "F" , "ف" , 1 ] , [ "G" , "گ" ] ] } )",
      R"({"lines":[["\u0048i \"you\"","\u0633\nx"]]})",  // escapes in both texts
      R"({"lines":[["A",["ا"]],[["A"],"ا"],[{},"ب"],["C","ج",[[[]]]]]})",
      R"({"lines":[["A","ا"]],"x":1e999})",          // a number out of range elsewhere
      R"({"lines":[["A","ا"]],"x":"\ud800"})",       // a lone surrogate elsewhere
      "{\"lines\":[[\"A\",\"ا\"]],\"x\":\"\xc3\"}",  // bad UTF-8 elsewhere
      R"({"lines":[["A","ا"],]})",                   // a trailing comma
      R"({"lines":[["A","ا",]]})",
      R"({"lines":[["A","ا"]]} x)",  // text after the document
      R"({"lines":[["A","ا"]],})",
      R"({"lines":[["A" "ا"]]})",
      "{\"lines\":[[\"A\",\"ا\"," + deep + "]]}",  // nested past the limit inside a line
      "{\"x\":" + deep + ",\"lines\":[]}",
      "{\"lines\":[[\"A\",\"ا\"," + std::string(120, '[') + std::string(120, ']') + "]]}",
      R"({"lines":[["A","ا"]])",  // cut short
      R"({})",
      "",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 80));
    std::optional<Pairs> want;
    if (auto parsed = json::parse(doc); parsed && parsed->as_object()) {
      if (const json::Value* lines = parsed->find("lines"); lines && lines->as_array()) {
        std::vector<memory::Entry> entries;
        for (const json::Value& line : *lines->as_array()) {
          if (auto e = config::reviewed_entry(line)) entries.push_back(std::move(*e));
        }
        want = pairs_of(entries);
      }
    }
    const auto got = content_sync::parse_pack(doc);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(pairs_of(*got), *want);
    }
  }
}

TEST(ParsePack, VersionMarkerWithinTheFirst80Bytes) {
  const auto at = [](std::size_t offset, std::string_view rest) {
    return std::string(offset, ' ') + "qv-all-v" + std::string(rest);
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t want;
  };
  const std::vector<Case> cases = {
      {"no marker", "{\"lines\":[]}", 0},
      {"digits then letters", at(10, "12ab"), 12},
      {"a letter first", at(10, "x12"), 0},
      {"nothing after it", at(10, ""), 0},
      {"the largest 32-bit number", at(0, "4294967295"), 4294967295u},
      {"one past 32 bits", at(0, "4294967296"), 0},
      {"marker at byte 72, its digits cut at byte 80", at(72, "12345"), 0},
      {"marker at byte 70, two digits inside", at(70, "12345"), 12},
      {"marker at byte 75 is cut by the limit", at(75, "9"), 0},
      {"only the first marker counts", at(0, "5 qv-all-v9"), 5},
      {"invalid UTF-8 before it", "\xff\xfe" + at(0, "7"), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(content_sync::pack_version(c.bytes), c.want);
  }
}

TEST(PackAddresses, KeyAndGameArePercentEncodedAndUnsafeIdsNameNoFile) {
  EXPECT_EQ(content_sync::pack_url(Pack::main, "https://s.example", " tok-EN_1.x~ ", "gta6"),
            "https://s.example/pack?key=tok-EN_1.x~&game=gta6&fmt=en");
  EXPECT_EQ(content_sync::pack_url(Pack::qv, "https://s.example", "a&b=c d", "g/../x"),
            "https://s.example/pack?key=a%26b%3Dc%20d&game=g%2F..%2Fx&fmt=en&part=qv&all=1");
  EXPECT_EQ(content_sync::pack_version_key(Pack::qv, "gta6"), "tesmir-pack-qv/gta6");
  EXPECT_EQ(content_sync::pack_version_key(Pack::main, "gta6"), "tesmir-pack/gta6");
  EXPECT_EQ(content_sync::pack_file(Pack::qv, "/d", "gta_6-x"), fs::path("/d/tesmir-pack-qv-gta_6-x.bin"));
  EXPECT_EQ(content_sync::pack_file(Pack::main, "/d", "gta6"), fs::path("/d/tesmir-pack-gta6.bin"));
  for (const char* bad : {"", "../x", "a b", "a.b", "ü", "x/y"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(content_sync::pack_file(Pack::main, "/d", bad).has_value());
  }
  EXPECT_FALSE(content_sync::pack_file(Pack::main, "/d", std::string(65, 'a')).has_value());
}

class StoredPacks : public ::testing::Test {
 protected:
  fs::path path(std::string_view name) const { return dir_.path / name; }
  std::vector<memory::Entry> load(std::string_view game = "gta6") {
    return content_sync::load_pack_lines(status_, dir_.path, game);
  }

  test_support::TempDir dir_{"qv-packs"};
  content_sync::PackStatus status_{std::make_shared<std::atomic<bool>>(false)};
};

TEST_F(StoredPacks, MergeKeepsFirstPositionsAndTheMainPackWins) {
  // qv part: A, B, C (B twice: the later wins inside a file); main pack: C and B again, D new.
  write_file(path("tesmir-pack-qv-gta6.bin"),
             pack_fixtures::pack_doc({{"A", "qa"}, {"B", "qb1"}, {"C", "qc"}, {"b", "qb2"}}, "qv-all-v42"));
  write_file(path("tesmir-pack-gta6.bin"), pack_fixtures::pack_doc({{"C", "mc"}, {"D", "md"}, {"B ", "mb"}}));
  EXPECT_EQ(pairs_of(load()), (Pairs{{"a", "qa"}, {"b", "mb"}, {"c", "mc"}, {"d", "md"}}));
  EXPECT_EQ(status_.version.load(), 42u);
}

TEST_F(StoredPacks, ManyKeysMergeInOrderWithTheMainPackWinning) {
  // Enough keys to share slots of the merge's table: the qv part holds keys 0..2999, the main pack 1500..4499.
  std::string qv = "{\"lines\":[";
  std::string main = "{\"lines\":[";
  Pairs want;
  for (int i = 0; i < 4500; ++i) {
    const std::string key = "key " + std::to_string(i);
    if (i < 3000) qv += std::string(i ? "," : "") + "[\"" + key + "\",\"q" + std::to_string(i) + "\"]";
    if (i >= 1500) main += std::string(i > 1500 ? "," : "") + "[\"" + key + "\",\"m" + std::to_string(i) + "\"]";
    want.emplace_back(key, (i >= 1500 ? "m" : "q") + std::to_string(i));
  }
  write_file(path("tesmir-pack-qv-gta6.bin"), qv + "]}");
  write_file(path("tesmir-pack-gta6.bin"), main + "]}");
  EXPECT_EQ(pairs_of(load()), want);
}

TEST_F(StoredPacks, MissingOrDamagedFilesAddNothingAndKeepTheVersion) {
  status_.version = 9;
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(status_.version.load(), 9u);  // no qv part to read
  EXPECT_EQ(status_.unreadable(), "");    // a pack not there yet is not unreadable

  // A qv part that does not parse still sets the version; a damaged file stays as it is.
  write_file(path("tesmir-pack-qv-gta6.bin"), "qv-all-v3 not json");
  write_file(path("tesmir-pack-gta6.bin"), pack_fixtures::pack_doc({{"Main", "اصلی"}}));
  EXPECT_EQ(pairs_of(load()), (Pairs{{"main", "اصلی"}}));
  EXPECT_EQ(status_.version.load(), 3u);
  EXPECT_EQ(read_file(path("tesmir-pack-qv-gta6.bin")), "qv-all-v3 not json");
  EXPECT_EQ(status_.unreadable(), "tesmir-pack-qv-gta6.bin");  // named in the Translator tab

  // A qv part without a marker: version 0. An unsafe game id reads nothing.
  write_file(path("tesmir-pack-qv-gta6.bin"), pack_fixtures::pack_doc({{"Q", "ق"}}));
  EXPECT_EQ(load().size(), 2u);
  EXPECT_EQ(status_.version.load(), 0u);
  EXPECT_EQ(status_.unreadable(), "");
  status_.version = 5;
  EXPECT_TRUE(load("../gta6").empty());
  EXPECT_EQ(status_.version.load(), 5u);
}

TEST_F(StoredPacks, OlderNamesMoveAndJsonLeftoversGo) {
  const std::string main_doc = pack_fixtures::pack_doc({{"Old main", "قدیمی"}});
  const std::string qv_bin = pack_fixtures::pack_doc({{"New qv", "جدید"}}, "qv-all-v2");
  // The main pack only under its older name; the qv part under both (the .bin one wins, the .json one goes).
  write_file(path("tesmir-pack-gta6.json"), main_doc);
  write_file(path("tesmir-pack-qv-gta6.json"), pack_fixtures::pack_doc({{"Old qv", "کهنه"}}));
  write_file(path("tesmir-pack-qv-gta6.bin"), qv_bin);
  // Leftovers of interrupted saves: those of .json packs go, those of .bin packs and other files stay.
  for (const char* name : {"tesmir-pack-gta6.json.123-4.tmp", "tesmir-pack-qv-rdr2.json.9-1.tmp"})
    write_file(path(name), "x");
  const std::vector<std::string> kept = {"tesmir-pack-gta6.bin.123-5.tmp", "tesmir-pack-gta6.json.tmp.bak",
                                         "other.json.1-1.tmp", "tesmir-pack-x.json"};
  for (const std::string& name : kept) write_file(path(name), "x");

  EXPECT_EQ(pairs_of(load()), (Pairs{{"new qv", "جدید"}, {"old main", "قدیمی"}}));
  EXPECT_EQ(read_file(path("tesmir-pack-gta6.bin")), main_doc);
  EXPECT_EQ(read_file(path("tesmir-pack-qv-gta6.bin")), qv_bin);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = kept;
  want.push_back("tesmir-pack-gta6.bin");
  want.push_back("tesmir-pack-qv-gta6.bin");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

}  // namespace
