// Conditional layout downloads against a scripted server (entity tags in and out, statuses), the version of a
// document from its "version" and its tag, the state file's odd contents, and the path and name rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content_sync/layouts.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Checks how layout documents are fetched, versioned, remembered and named on disk. A download
// goes through get_if_changed, which gives a body and a bare tag or nothing; that tag is kept in a
// State under a key such as "layout/gta6" and is offered again on the next request. The same tag
// stands in as the version when the document has no usable one. The state and the layout files
// share one folder, so the tests that touch the disk each make their own temporary folder.
http::Client plain_client() {
  auto c = http::Client::make({.user_agent = "quorvel/1.5.1"});
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

TEST(GetIfChanged, AnswersAndTags) {
  struct Case {
    const char* why;
    Reply reply;
    // An empty string here is still a value: that case expects a document whose tag is empty,
    // while nullopt expects no result at all.
    std::optional<std::string> tag;  // none: nothing taken
  };
  const std::vector<Case> cases = {
      {"a weak tag loses W/ and its quotes", {.headers = {{"ETag", "W/\"abc\""}}, .body = "{}"}, "abc"},
      {"an empty tag still takes the document", {.headers = {{"ETag", ""}}, .body = "{}"}, ""},
      {"a bare tag is kept as it is", {.headers = {{"ETag", "v12"}}, .body = "{}"}, "v12"},
      {"304 is not a document", {.status = 304, .headers = {{"ETag", "\"abc\""}}}, std::nullopt},
      {"an error status is not a document",
       {.status = 404, .headers = {{"ETag", "\"abc\""}}, .body = "{}"},
       std::nullopt},
      {"a document without a tag is never taken", {.body = "{}"}, std::nullopt},
      {"a tag that is not visible ASCII is refused", {.headers = {{"ETag", "\"ab\x01\""}}, .body = "{}"}, std::nullopt},
      {"a body cut short is not taken",
       {.headers = {{"ETag", "\"t\""}}, .body = "{\"a\":1}", .close_after = 2},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets its own server, so a scripted reply or a cut connection cannot carry over
    // into the next case.
    ScriptedServer server;
    ASSERT_TRUE(server.ok());
    server.reply(c.reply);
    auto client = plain_client();
    const auto got = content_sync::get_if_changed(client, server.origin() + "/v1/layout/games", std::nullopt);
    // This has to be an ASSERT: if got held a document where the case expects none, the lines
    // below would dereference an empty c.tag.
    ASSERT_EQ(got.has_value(), c.tag.has_value());
    if (got) {
      EXPECT_EQ(got->tag, *c.tag);
      EXPECT_EQ(got->body, c.reply.body);
    }
  }
}

// Tags are held bare and quoted again when sent, so a tag received as W/"abc" is kept as abc and
// goes out as "abc".
TEST(GetIfChanged, OffersTheTagInItsStrongForm) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  server.reply({.status = 304});
  auto client = plain_client();
  EXPECT_FALSE(content_sync::get_if_changed(client, server.origin() + "/v1/layout/gta6", "abc"));
  EXPECT_FALSE(content_sync::get_if_changed(client, server.origin() + "/v1/layout/gta6", std::nullopt));
  const auto seen = server.requests();
  // Both requests must have arrived before seen[0] and seen[1] are indexed. The second one offered
  // no tag, so its header must be absent, not empty.
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_NE(seen[0].header("If-None-Match"), nullptr);
  EXPECT_EQ(*seen[0].header("If-None-Match"), "\"abc\"");
  EXPECT_EQ(seen[1].header("If-None-Match"), nullptr);
  EXPECT_EQ(seen[0].path, "/v1/layout/gta6");
}

TEST(GetIfChanged, NoServerGivesNothing) {
  auto client = plain_client();
  EXPECT_FALSE(content_sync::get_if_changed(client, "http://127.0.0.1:1/v1/layout/games", std::nullopt));
  EXPECT_FALSE(content_sync::get_if_changed(client, "/v1/layout/games", std::nullopt));  // an empty base
}

// The document's "version" counts only when it is a whole number from 0 to 4294967295; otherwise
// the tag is read as decimal digits with at most one leading plus, and anything else gives 0. A
// value of 4294967296 is rejected and does not wrap round.
TEST(LayoutVersion, DocumentThenTag) {
  struct Case {
    const char* doc;
    const char* tag;
    std::uint32_t want;
  };
  const Case cases[] = {
      {R"({"version":12})", "99", 12},        // the document decides whatever the tag is
      {R"({"a":1})", "+7", 7},                // no version: the tag with its plus
      {R"({"version":-1})", "abc", 0},        // a negative version counts as missing; the tag is no number
      {R"({"version":1.5})", "3", 3},         // fractional
      {R"({"version":"12"})", "4", 4},        // a text
      {R"({"version":4294967296})", "5", 5},  // out of range
      {R"({"version":4294967295})", "", 4294967295u},
      {R"([])", "4294967295", 4294967295u},  // not an object: the tag
      {R"({})", "4294967296", 0},
      {R"({})", "", 0},
      {R"({})", "+", 0},
      {R"({})", "-3", 0},
      {R"({})", "++3", 0},
      {R"({})", "3a", 0},
      {R"({})", " 3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " / " + c.tag);
    auto doc = json::parse(c.doc);
    // Every document in the table is valid JSON, "[]" included, so the fallback to the tag is
    // decided by layout_version and not by a failed parse.
    ASSERT_TRUE(doc);
    EXPECT_EQ(content_sync::layout_version(*doc, c.tag), c.want);
  }
}

TEST(StateFile, OddContentsReadEmptyAndAnEmptyMapIsWritten) {
  test_support::TempDir dir("qv-sync-state");
  // These range from broken JSON and bytes that are not UTF-8 to well-formed JSON of the wrong
  // shape. In {"versions":{"a":1}} the map is fine but its value is a number where a text tag
  // belongs, so no entry may come out.
  const char* odd[] = {"\"text\"", "12", "{broken", R"({"versions":{"a":1}})", R"({"versions":[]})", "\xff\xfe"};
  for (const char* text : odd) {
    SCOPED_TRACE(text);
    test_support::write_file(content_sync::state_file(dir.path), text);
    EXPECT_TRUE(content_sync::load_folder_state(dir.path).versions.empty());
  }
  test_support::write_file(content_sync::state_file(dir.path), R"({"other":1})");
  EXPECT_TRUE(content_sync::load_folder_state(dir.path).versions.empty());

  content_sync::save_folder_state(dir.path, {});
  auto written = json::parse(test_support::read_file(content_sync::state_file(dir.path)));
  ASSERT_TRUE(written);
  // find gives a pointer, so a missing member must stop the test before the dereferences below.
  ASSERT_NE(written->find("versions"), nullptr);
  EXPECT_TRUE(written->find("versions")->is_object());
  EXPECT_TRUE(written->find("versions")->obj().empty());

  content_sync::State s;
  // Layout and pack tags share one map and are told apart by the prefix of the key, so both kinds
  // must survive the round trip.
  s.versions["layout/games"] = "t1";
  s.versions["tesmir-pack/gta6"] = "p";
  content_sync::save_folder_state(dir.path, s);
  EXPECT_EQ(content_sync::load_folder_state(dir.path), s);
}

// A tag is usable only with both its state entry and its file. Offering one without the file could
// bring a 304, which has no body, and the layout would stay missing.
TEST(LayoutFiles, TagsOnlyWhileTheFileExists) {
  test_support::TempDir dir("qv-layout-files");
  content_sync::State s;
  s.versions["layout/gta6"] = "t1";
  EXPECT_FALSE(content_sync::offered_tag(s, dir.path, "gta6"));  // the file is missing
  EXPECT_FALSE(content_sync::stored_layout(s, dir.path, "gta6"));
  test_support::write_file(dir.path / "layout-gta6.json", R"({"a":1})");
  EXPECT_EQ(content_sync::offered_tag(s, dir.path, "gta6"), "t1");
  const auto stored = content_sync::stored_layout(s, dir.path, "gta6");
  ASSERT_TRUE(stored);
  // The document is still returned: "t1" is not a number, so the version is 0, which does not mean
  // failure.
  EXPECT_EQ(stored->version, 0u);  // neither "version" nor a numeric tag
  s.versions.clear();              // the file without its entry is not known
  EXPECT_FALSE(content_sync::offered_tag(s, dir.path, "gta6"));
  EXPECT_FALSE(content_sync::stored_layout(s, dir.path, "gta6"));
  // The entry is back and its tag is numeric, so only the unparsable file can make stored_layout
  // give nothing.
  s.versions["layout/gta6"] = "3";
  test_support::write_file(dir.path / "layout-gta6.json", "{not json");
  EXPECT_FALSE(content_sync::stored_layout(s, dir.path, "gta6"));
}

TEST(LayoutFiles, OnlySafeIdsFormNamesAndAddresses) {
  const fs::path folder = "/data";
  EXPECT_EQ(content_sync::layout_file(folder, "games"), fs::path("/data/layout-games.json"));
  EXPECT_EQ(content_sync::layout_url("https://x.test", "my_game-2"), "https://x.test/v1/layout/my_game-2");
  EXPECT_EQ(content_sync::layout_key("gta6"), "layout/gta6");
  // The id becomes part of both a file name and a URL path: "../x" would climb out of the folder
  // and "a?b" would start a query. Both functions refuse such ids and do not escape them.
  for (const char* bad : {"", "../x", "a/b", "a b", "é", "a.json", "a?b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(content_sync::layout_file(folder, bad));
    EXPECT_FALSE(content_sync::layout_url("https://x.test", bad));
  }
}

TEST(ParentDir, Table) {
  EXPECT_EQ(content_sync::parent_dir("/a/b/c.bin"), fs::path("/a/b"));
  EXPECT_EQ(content_sync::parent_dir("/c.bin"), fs::path("/"));
  // An empty path is a result here, distinct from the nullopt given for "/" and "", which name no
  // file.
  EXPECT_EQ(content_sync::parent_dir("c.bin"), fs::path());  // a bare name: an empty path
  EXPECT_FALSE(content_sync::parent_dir("/"));
  EXPECT_FALSE(content_sync::parent_dir(""));
}

}  // namespace
