// TV pairing records and tvs.json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "helpers.h"
#include "support/files.h"
#include "tv/records.h"

namespace {

using tv::PairedTv;

std::filesystem::path temp_dir(const char* name) { return test_support::temp_dir("qv-records", name); }
using test_support::read_file;
using test_support::write_file;

// Parsing checks the shape alone; is_tv then looks at `app` and wants a non-empty `id`. A hello
// can therefore parse and still be turned down.
TEST(TvRecords, Hello) {
  auto h = tv::hello_from_body(R"({"app":"quorvel-tv","id":"a","name":"x"})");
  ASSERT_TRUE(h);
  EXPECT_TRUE(tv::is_tv(*h));
  EXPECT_EQ(*tv::hello_from_body(R"(["quorvel-tv","a","x"])"), *h);
  // A body with two faults reports the first one met: "{} x" gives the missing field, since the
  // object is finished before the text after it is looked at.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"app":"quorvel-tv","id":"a"})", "missing field `name`"},
      {R"({"id":"a","name":"x"})", "missing field `app`"},
      {R"(["quorvel-tv","a"])", "invalid length 2, expected struct Hello with 3 elements"},
      {R"(["quorvel-tv","a","x","y"])", "trailing characters"},
      {R"({"app":"quorvel-tv","id":null,"name":"x"})", "invalid type: null, expected a string"},
      {R"({"app":"a","app":"b","id":"a","name":"x"})", "duplicate field `app`"},
      {"", "EOF while parsing a value"},
      {"{} x", "missing field `app`"},
      {"\"quorvel-tv\"", R"(invalid type: string "quorvel-tv", expected struct Hello)"},
  };
  for (const auto& c : cases) {
    auto r = tv::hello_from_body(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message, c.message) << c.body;
  }
  auto empty_id = tv::hello_from_body(R"({"app":"quorvel-tv","id":"","name":"x"})");
  ASSERT_TRUE(empty_id);
  EXPECT_FALSE(tv::is_tv(*empty_id));
  EXPECT_FALSE(tv::is_tv(tv::Hello{"other", "a", "x"}));
  EXPECT_EQ(tv::hello_from_body("{\"app\":\"quorvel-tv\",\"id\":\"a\",\"name\":\"x\"} y").error().message,
            "trailing characters");
  EXPECT_EQ(tv::hello_from_body("{\"app\":\"q\xff\",\"id\":\"a\",\"name\":\"x\"}").ok(), false);
}

TEST(TvRecords, OfferAndItsChecks) {
  auto o = tv::offer_from_body(R"({"id":"tv-1","code":"123456"})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->name, "");
  EXPECT_EQ(tv::offer_from_body(R"({"id":"a","name":"x"})").error().message, "missing field `code`");
  EXPECT_EQ(tv::offer_from_body(R"({"name":"x","code":"1"})").error().message, "missing field `id`");
  // The elements are id, name, code. `name` has a default, so a one-element array gets past that
  // position and fails at `code`, index 2; hence length 2 in the message and not 1.
  EXPECT_EQ(tv::offer_from_body(R"(["a"])").error().message, "invalid length 2, expected struct Offer with 3 elements");

  auto checked = tv::checked_offer(tv::Offer{"tv-1", "  Living room \t", "123456"});
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->name, "Living room");
  // A name with nothing left after trimming becomes "TV", so an accepted offer has something to
  // show.
  EXPECT_EQ(tv::checked_offer(tv::Offer{"tv-1", "   ", "123456"})->name, "TV");
  EXPECT_EQ(tv::checked_offer(tv::Offer{"tv-1", std::string(70, 'n'), "123456"})->name, std::string(60, 'n'));
  // This letter takes two bytes in UTF-8. The limit of 60 counts characters, so 120 bytes remain
  // and no letter is split.
  std::string arabic;
  for (int i = 0; i < 70; ++i) arabic += "ت";
  EXPECT_EQ(tv::checked_offer(tv::Offer{"a", arabic, "123456"})->name.size(), 60u * 2);
  EXPECT_TRUE(tv::checked_offer(tv::Offer{std::string(64, 'a'), "", "000000"}));
  // Each row breaks one rule: a code has exactly six digits, and an id has 1 to 64 characters with
  // no space, underscore or non-ASCII letter. A hyphen passes, as "tv-1" shows.
  for (const tv::Offer& bad : {tv::Offer{"a", "", "12345"}, tv::Offer{"a", "", "1234567"},
                               tv::Offer{"a", "", "12345a"}, tv::Offer{"a b", "", "123456"},
                               tv::Offer{std::string(65, 'a'), "", "123456"}, tv::Offer{"", "", "123456"},
                               tv::Offer{"a_b", "", "123456"}, tv::Offer{"é", "", "123456"}}) {
    EXPECT_FALSE(tv::checked_offer(bad)) << bad.id << " " << bad.code;
  }
}

TEST(TvRecords, PairedAnswer) {
  auto p = tv::paired_from_body(R"({"id":"tv-1","name":"  Den  "})");
  ASSERT_TRUE(p);
  // Unlike checked_offer, paired_tv_from keeps the outer spaces of a name, although a name of
  // white space alone still becomes "TV".
  PairedTv t = tv::paired_tv_from(*p, "tok");
  EXPECT_EQ(t, (PairedTv{"tv-1", "  Den  ", "tok", false}));
  EXPECT_EQ(tv::paired_tv_from(tv::Paired{"x", " \t "}, "t").name, "TV");
  // An overlong id is cut to 64 here, where checked_offer refuses one of 65.
  EXPECT_EQ(tv::paired_tv_from(tv::Paired{std::string(70, 'i'), std::string(61, 'n')}, "t"),
            (PairedTv{std::string(64, 'i'), std::string(60, 'n'), "t", false}));
  EXPECT_EQ(tv::paired_from_body(R"({"id":"a"})").error().message, "missing field `name`");
  EXPECT_EQ(tv::paired_from_body("[\"a\"]").error().message, "invalid length 1, expected struct Paired with 2 elements");
}

// An absent `off` reads as false, and false is left out when writing, so a record without the
// field keeps its form. Null and 1 are errors, not other ways to say false or true.
TEST(TvRecords, PairedTvReadsAndWrites) {
  auto t = rt::read_ok<PairedTv>(R"({"id":"a","name":"x","token":"t"})");
  EXPECT_FALSE(t.off);
  EXPECT_EQ(json::to_pretty_text(t), "{\n  \"id\": \"a\",\n  \"name\": \"x\",\n  \"token\": \"t\"\n}");
  t = rt::read_ok<PairedTv>(R"({"id":"a","name":"x","token":"t","off":true})");
  EXPECT_TRUE(t.off);
  EXPECT_TRUE(json::to_pretty_text(t).ends_with("\"token\": \"t\",\n  \"off\": true\n}"));
  EXPECT_FALSE(rt::read_ok<PairedTv>(R"(["a","x","t"])").off);
  rt::expect_messages<PairedTv>({
      {R"({"id":"a","name":"x","token":"t","off":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"a","name":"x","token":"t","off":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"a","id":"b","name":"x","token":"t"})", "duplicate field `id`"},
      {R"({"id":"a","name":"x"})", "missing field `token`"},
      {R"(["a","x"])", "invalid length 2, expected struct PairedTv with 4 elements"},
      {R"(["a","x","t",false,1])", "trailing characters"},
  });
}

// Serves both as the text list_to_text must give and as input for parse_list, so spacing and field
// order matter to the byte. The first TV shows no `off` because it is false.
const char* kTwoTvs = R"([
  {
    "id": "tv-1",
    "name": "Den",
    "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
  },
  {
    "id": "tv-2",
    "name": "Living \"room\"",
    "token": "t2",
    "off": true
  }
])";

TEST(TvList, GoldenTextAndFilters) {
  const std::vector<PairedTv> two{{"tv-1", "Den", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
                                  {"tv-2", "Living \"room\"", "t2", true}};
  EXPECT_EQ(tv::list_to_text(two), kTwoTvs);
  EXPECT_EQ(tv::list_to_text({}), "[]");
  EXPECT_EQ(tv::parse_list(kTwoTvs), two);
  EXPECT_EQ(tv::parse_list(std::string(kTwoTvs) + "\n \t"), two);

  // `count` is the number of entries that survive. An entry with an empty token is dropped alone,
  // leaving 1, but a malformed entry, such as the one with `id` twice, or a second value after the
  // list empties the whole result.
  const struct {
    const char* bytes;
    std::size_t count;
  } cases[] = {
      {R"({"id":"a","name":"x","token":"t"})", 0},  // an object, not a list
      {"null", 0},
      {R"([{"id":"a","name":"x","token":"t"})", 0},  // never closed
      {R"([{"id":"a","name":"x","token":"t"},{"id":"b","name":"y","token":""}])", 1},
      {R"([{"id":"a","name":"x","token":"t"},{"id":"a","id":"b","name":"y","token":"u"}])", 0},
      {R"([{"id":"a","name":"x","token":"t"}] [])", 0},
      {"", 0},
      {"[]", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tv::parse_list(c.bytes).size(), c.count) << c.bytes;
}

TEST(TvList, SaveAndLoad) {
  const auto dir = temp_dir("tv");
  const auto file = dir / "data" / "tvs.json";
  EXPECT_TRUE(tv::load_list(file).empty());  // missing file
  write_file(dir / "tvs-broken.json", "[{\"id\":\"a\",\"name\":\"x\",\"token\":\"\"},{\"id\":\"b\",\"name\":\"y\",\"token\":\"t\"}]");
  auto loaded = tv::load_list(dir / "tvs-broken.json");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, "b");

  // A false result means success. This test has not made the "data" directory, so the save has to
  // create it.
  ASSERT_FALSE(tv::save_list(file, loaded));
  EXPECT_EQ(read_file(file), tv::list_to_text(loaded));
  // The mask drops the file-type bits; 0600 lets the owner alone read and write.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file holds the tokens
  EXPECT_EQ(tv::load_list(file), loaded);
  // An empty list is written out as "[]", so the old entries and their tokens do not stay in the
  // file.
  ASSERT_FALSE(tv::save_list(file, {}));
  EXPECT_EQ(read_file(file), "[]");
  // The `{}` becomes the end iterator, so the distance counts directory entries: after two saves
  // there is just tvs.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);  // no temp left

  // A save that cannot be written is reported.
  const auto blocked = dir / "blocked";
  // A regular file stands where the save needs a directory, so it cannot create its target and
  // returns an error, which tests true.
  write_file(blocked, "x");
  EXPECT_TRUE(tv::save_list(blocked / "tvs.json", loaded));
  EXPECT_FALSE(tv::save_list({}, loaded));  // no path known: nothing is written
  std::filesystem::remove_all(dir);
}

}  // namespace
