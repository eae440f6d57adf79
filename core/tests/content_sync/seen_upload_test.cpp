// The lines met offline kept in their file and uploaded in batches to a scripted stand-in of the maker's service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "content_sync/seen.h"
#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Runs save and upload against a real file in a temporary folder and a scripted local server.
// Tests fill a list with note_line, call save or upload, then compare three things: the list in
// memory, the text of the file and the requests the server recorded. The helpers build numbered
// lines and the exact JSON text expected for them, so files and request bodies are compared as
// whole strings.
std::vector<std::string> numbered(std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

// Writes the lines as a compact JSON array without escaping them, so it only fits lines free of
// quotes, backslashes and control characters. An empty list gives "[]".
std::string array_text(const std::vector<std::string>& lines) {
  std::string s = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) s += (i ? ",\"" : "\"") + lines[i] + "\"";
  return s + "]";
}

// Holds one folder, list and server for each test. Members are built in the order they are
// declared, so dir_ has to stay above file_, whose path is made from it.
class SeenFile : public ::testing::Test {
 protected:
  std::string file_text() const { return test_support::read_file(file_); }
  bool upload(std::string_view key) { return tesmir_seen::upload(seen_, dir_.path, key, link_); }

  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // The origin is asked for on each call through the running server, which is why the link holds
    // a function and not a fixed text.
    link_.service_base = [this] { return server_.origin(); };
  }

  test_support::TempDir dir_{"qv-seen"};
  fs::path file_ = dir_.path / "tesmir-offline-seen.json";
  tesmir_seen::SeenLines seen_;
  ScriptedServer server_{"127.0.0.7"};
  content_sync::ServiceLink link_;
};

TEST_F(SeenFile, TheFirstSavePutsTheFilesLinesFirstAndWritesOnlyAfterChanges) {
  test_support::write_file(file_, "[\"from file\",\"both\"]");
  tesmir_seen::note_line(seen_, "since start");
  // "both" is also in the file. The merge keeps the file's order and adds only what is new, so
  // "both" stays second and "since start" comes last.
  tesmir_seen::note_line(seen_, "both");
  tesmir_seen::save(seen_, dir_.path);
  {
    base::MutexLock lock(seen_.m);
    EXPECT_EQ(seen_.lines, (std::vector<std::string>{"from file", "both", "since start"}));
  }
  EXPECT_EQ(file_text(), "[\"from file\",\"both\",\"since start\"]");

  // Unchanged: no write (the file stays as a test left it); the file is merged only once.
  test_support::write_file(file_, "[\"edited\"]");
  tesmir_seen::save(seen_, dir_.path);
  EXPECT_EQ(file_text(), "[\"edited\"]");
  // The edited file is replaced by the list from memory, and "edited" does not enter it. The
  // quote, backslash and tab must come out as JSON escapes.
  tesmir_seen::note_line(seen_, "Quote \" and \\ and\ttab");
  tesmir_seen::save(seen_, dir_.path);
  EXPECT_EQ(file_text(), "[\"from file\",\"both\",\"since start\",\"Quote \\\" and \\\\ and\\ttab\"]");
}

TEST_F(SeenFile, UnreadableFilesCountAsEmptyAndAFailedWriteWaitsForTheNextChange) {
  // Broken JSON, an array with one element that is no string, and an object. In the second case
  // the valid "a" is dropped too: the file counts as a whole or not at all.
  for (const char* bad : {"not json", "[\"a\",1]", "{\"a\":\"b\"}"}) {
    SCOPED_TRACE(bad);
    // A new list for each case, because a list merges the file only on its first save.
    tesmir_seen::SeenLines seen;
    test_support::write_file(file_, bad);
    tesmir_seen::note_line(seen, "fresh");
    tesmir_seen::save(seen, dir_.path);
    {
      base::MutexLock lock(seen.m);
      EXPECT_EQ(seen.lines, std::vector<std::string>{"fresh"});
    }
    EXPECT_EQ(file_text(), "[\"fresh\"]");
  }
  // A folder that cannot hold the file: the write fails and is not retried until the list changes.
  const fs::path blocked = dir_.path / "blocked";
  test_support::write_file(blocked, "a file where the folder should be");
  tesmir_seen::SeenLines seen;
  tesmir_seen::note_line(seen, "kept in memory");
  tesmir_seen::save(seen, blocked);
  {
    base::MutexLock lock(seen.m);
    // The flag is cleared although nothing was written, so another save without a new line has
    // nothing to do.
    EXPECT_FALSE(seen.changed);
  }
  {
    base::MutexLock lock(seen.m);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"kept in memory"});
  }
}

TEST_F(SeenFile, TheMergeKeepsTheNewest5000) {
  test_support::write_file(file_, array_text(numbered(0, 4000)));
  for (const std::string& line : numbered(4000, 6000)) tesmir_seen::note_line(seen_, line);
  tesmir_seen::save(seen_, dir_.path);
  base::MutexLock lock(seen_.m);
  ASSERT_EQ(seen_.lines.size(), 5000u);
  EXPECT_EQ(seen_.lines.front(), "line 1000");
  EXPECT_EQ(seen_.lines.back(), "line 5999");
}

TEST_F(SeenFile, UploadsInBatchesOf500AndKeepsWhatWasNotAccepted) {
  for (const std::string& line : numbered(0, 1200)) tesmir_seen::note_line(seen_, line);
  int calls = 0;
  server_.handle([&](const Recorded&) { return Reply{.status = ++calls == 2 ? 500 : 200}; });
  EXPECT_FALSE(upload("  the-key \n"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/offline-seen");
    ASSERT_NE(requests[i].header("Content-Type"), nullptr);
    EXPECT_EQ(*requests[i].header("Content-Type"), "application/json");
    // The whole body is compared, so the order of the members counts as well. The key arrives
    // without the blanks and line feed it was passed with.
    EXPECT_EQ(requests[i].body,
              "{\"key\":\"the-key\",\"lines\":" + array_text(numbered(i * 500, i * 500 + 500)) + ",\"p\":\"pc\"}");
  }
  {
    base::MutexLock lock(seen_.m);
    EXPECT_EQ(seen_.lines, numbered(500, 1200));
  }
  EXPECT_EQ(file_text(), array_text(numbered(500, 1200)));

  // The next upload sends the rest: 500, then 200.
  server_.reply(Reply{});
  EXPECT_TRUE(upload("the-key"));
  const auto all = server_.requests();
  // The server's record still holds the two requests of the first upload, so the second upload's
  // batches are at 2 and 3.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[2].body.find(",\"line 999\"]"), std::string::npos);
  EXPECT_NE(all[3].body.find("[\"line 1000\","), std::string::npos);
  EXPECT_NE(all[3].body.find(",\"line 1199\"]"), std::string::npos);
  {
    base::MutexLock lock(seen_.m);
    EXPECT_TRUE(seen_.lines.empty());
  }
  EXPECT_EQ(file_text(), "[]");
}

TEST_F(SeenFile, RefusalsBlankKeysAndEmptyLists) {
  // Only 200 is an acceptance.
  for (const int status : {201, 204, 403}) {
    SCOPED_TRACE(status);
    // From the second round on the line is already listed, and the list still holds it once.
    tesmir_seen::note_line(seen_, "waiting line");
    server_.reply(Reply{.status = status});
    const std::size_t before = server_.request_count();
    EXPECT_FALSE(upload("k"));
    EXPECT_EQ(server_.request_count(), before + 1);
    {
      base::MutexLock lock(seen_.m);
      EXPECT_EQ(seen_.lines, std::vector<std::string>{"waiting line"});
    }
  }
  // A blank key saves the list and sends nothing.
  std::error_code ec;
  // With the file gone, the text read below can only come from the uploads with a blank key.
  fs::remove(file_, ec);
  tesmir_seen::note_line(seen_, "another line");
  const std::size_t before = server_.request_count();
  for (const char* key : {"", "  \t"}) EXPECT_FALSE(upload(key));
  EXPECT_EQ(server_.request_count(), before);
  EXPECT_EQ(file_text(), "[\"waiting line\",\"another line\"]");
  // Nothing listed: true without a request. No answer at all: false, the lines kept.
  server_.reply(Reply{.no_answer = true});
  EXPECT_FALSE(upload("k"));
  {
    base::MutexLock lock(seen_.m);
    EXPECT_EQ(seen_.lines.size(), 2u);
  }
  tesmir_seen::SeenLines empty;
  // The file still holds the two waiting lines, which a new list could take in on its first use.
  // Emptying it leaves nothing to send.
  test_support::write_file(file_, "[]");
  EXPECT_TRUE(tesmir_seen::upload(empty, dir_.path, "k", link_));
  // The one request more is the unanswered one above; the empty list added none.
  EXPECT_EQ(server_.request_count(), before + 1);
}

}  // namespace
