// One conditional pack download against a scripted HTTPS server: the stored version offered, the answers' statuses,
// entity tags, X-Pack-Lines and bodies (plain, gzipped by zlib and by gzip, broken off), and for every failure the
// pack file and its versions entry left byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content_sync/packs.h"
#include "pack_fixtures.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;
using content_sync::Pack;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Runs pack downloads against a scripted HTTPS server and checks what each answer leaves behind:
// the pack file, the versions map, the status fields, the re-check count and the rejected flag.
// The fixture wires the server's address, a test clock and a counter into a SyncContext, and
// fetch() sends one request through it. A test scripts the reply first, then fetches, then reads
// the recorded request and the state. The file and its versions entry have to move together, since
// the entry decides what the next request offers.
const std::string kOldFile = pack_fixtures::pack_doc({{"Old", "کهنه"}});
const std::string kNewDoc = pack_fixtures::pack_doc({{"Hello", "سلام"}, {"Bye", "خداحافظ"}}, "qv-all-v7");
// Goes into the pack URLs, and the test of missing answers searches the error detail for it, so it
// has to be a text that would not turn up there by chance.
constexpr const char* kKey = "SECRET-account-token";

// GoogleTest builds a new fixture object for each test, so the server, folder, versions map and
// flags start afresh, while the certificate authority is made once for the whole suite.
class FetchPack : public ::testing::Test {
 protected:
  // Has to run before any fixture object exists, because the server_ member dereferences ca_ in
  // its initializer.
  static void SetUpTestSuite() {
    ca_dir_ = new test_support::TempDir("qv-fetch-ca");
    ca_ = new test_support::TestCa(ca_dir_->path);
  }
  static void TearDownTestSuite() {
    // The authority's files lie in the folder, so the authority is deleted before the folder.
    delete ca_;
    delete ca_dir_;
  }

  // A failed ASSERT here keeps the test body from running, so the tests can use sync_ and client_
  // without checking them. link_ is filled before the SyncContext is built from it.
  void SetUp() override {
    ASSERT_TRUE(ca_->ok);
    ASSERT_TRUE(server_.ok());
    link_.service_base = [this] { return server_.origin(); };
    link_.recheck_service_soon = [this] { ++rechecks_; };
    link_.clock = clock_.clock();
    sync_ = std::make_unique<content_sync::SyncContext>(rejected_, link_);
    client_ = make_client(ca_->ca_pem.string());
  }

  static http::Client make_client(std::string ca_file) {
    http::Options o;
    o.user_agent = "tesmir-pc/0.1";
    o.ca_file = std::move(ca_file);
    auto c = http::Client::make(std::move(o));
    // ASSERT cannot be used in a function that returns a value, so a failure is only recorded here
    // and the next line still runs.
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  std::string url(Pack pack = Pack::qv) const { return content_sync::pack_url(pack, server_.origin(), kKey, "gta6"); }
  bool fetch(Pack pack = Pack::qv) {
    return content_sync::fetch_pack(*sync_, *client_, url(pack), file_, content_sync::pack_version_key(pack, "gta6"),
                                    versions_);
  }

  static inline test_support::TempDir* ca_dir_ = nullptr;
  static inline test_support::TestCa* ca_ = nullptr;
  ScriptedServer server_{*ca_};
  test_support::TempDir dir_{"qv-fetch"};
  // Built from dir_.path, so dir_ has to stay declared above it; members are initialized in order
  // of declaration.
  fs::path file_ = dir_.path / "tesmir-pack-qv-gta6.bin";
  std::map<std::string, std::string> versions_;
  std::atomic<int> rechecks_{0};
  // Shared with the SyncContext, which raises it when the service refuses the key; the tests read
  // and clear it from this side.
  std::shared_ptr<std::atomic<bool>> rejected_ = std::make_shared<std::atomic<bool>>(false);
  test_support::TestClock clock_;
  content_sync::ServiceLink link_;
  // Declared after the server, the counter and link_, and so destroyed before them.
  std::unique_ptr<content_sync::SyncContext> sync_;
  std::optional<http::Client> client_;
};

TEST_F(FetchPack, AnswersTable) {
  // Two independent gzip writers produce the same document, so the reader is not tested against
  // the output of just one.
  const std::string gz_zlib = pack_fixtures::zlib_gzip(kNewDoc);
  const std::string gz_tool = pack_fixtures::tool_gzip(kNewDoc, dir_.path);
  ASSERT_FALSE(gz_tool.empty()) << "the gzip program did not run";
  using H = std::vector<std::pair<std::string, std::string>>;
  enum class Err { empty, no_pack, refused, cut_short, damaged };
  // The trailing defaults describe the common failure, with no re-check, no rejection and an
  // unchanged line count, so a row spells out only what differs.
  struct Case {
    const char* what;
    Reply reply;
    bool stored;  // true: the new document is stored, else the old file is kept byte for byte
    Err err;
    std::string version;  // the versions entry afterwards
    int rechecks = 0;
    bool rejected = false;
    std::uint64_t lines = 5;  // `lines` was 5 before
    std::uint64_t total = 0;  // `total` afterwards, when stored
  };
  // In the gzip rows the expected total is the compressed size, since progress counts bytes on the
  // wire, and without a Content-Length it stays 0. Among the server errors, 502, 504 and 520 ask
  // for a re-check of the service, but 500 does not.
  const std::vector<Case> cases = {
      {"200 with a strong tag", Reply{.headers = H{{"ETag", "\"v2\""}}, .body = kNewDoc}, true, Err::empty, "v2", 0,
       false, 5, kNewDoc.size()},
      {"a weak tag is stored bare", Reply{.headers = H{{"ETag", "W/\"v3\""}}, .body = kNewDoc}, true, Err::empty, "v3",
       0, false, 5, kNewDoc.size()},
      {"no tag keeps the earlier entry", Reply{.body = kNewDoc}, true, Err::empty, "v1", 0, false, 5, kNewDoc.size()},
      {"a tag with a byte above 0x7E counts as absent", Reply{.headers = H{{"ETag", "\"v\xc3\xa9\""}}, .body = kNewDoc},
       true, Err::empty, "v1", 0, false, 5, kNewDoc.size()},
      {"gzip by zlib", Reply{.headers = H{{"Content-Encoding", "gzip"}, {"ETag", "z"}}, .body = gz_zlib}, true,
       Err::empty, "z", 0, false, 5, gz_zlib.size()},
      {"gzip by the gzip program", Reply{.headers = H{{"Content-Encoding", "x-gzip"}, {"ETag", "t"}}, .body = gz_tool},
       true, Err::empty, "t", 0, false, 5, gz_tool.size()},
      {"no Content-Length: no length check", Reply{.headers = H{{"ETag", "n"}}, .body = kNewDoc, .no_length = true},
       true, Err::empty, "n", 0, false, 5, 0},
      {"X-Pack-Lines +120", Reply{.headers = H{{"X-Pack-Lines", " +120 "}}, .body = kNewDoc}, true, Err::empty, "v1", 0,
       false, 120, kNewDoc.size()},
      {"X-Pack-Lines with a letter", Reply{.headers = H{{"X-Pack-Lines", "12a"}}, .body = kNewDoc}, true, Err::empty,
       "v1", 0, false, 5, kNewDoc.size()},
      {"304", Reply{.status = 304}, false, Err::empty, "v1"},
      {"403", Reply{.status = 403, .body = "no"}, false, Err::refused, "v1", 0, true},
      {"404", Reply{.status = 404}, false, Err::no_pack, "v1"},
      {"500 asks no re-check", Reply{.status = 500}, false, Err::no_pack, "v1"},
      {"502", Reply{.status = 502}, false, Err::no_pack, "v1", 1},
      {"504", Reply{.status = 504}, false, Err::no_pack, "v1", 1},
      {"520", Reply{.status = 520}, false, Err::no_pack, "v1", 1},
      {"closed after 600 of 1000 bytes",
       Reply{.headers = H{{"ETag", "c"}}, .body = std::string(1000, ' '), .close_after = 600}, false, Err::cut_short,
       "v1"},
      {"gzip that does not decompress",
       Reply{.headers = H{{"Content-Encoding", "gzip"}, {"ETag", "g"}}, .body = gz_zlib.substr(0, gz_zlib.size() / 2)},
       false, Err::damaged, "v1"},
      {"plain bytes announced as gzip", Reply{.headers = H{{"Content-Encoding", "gzip"}}, .body = kNewDoc}, false,
       Err::damaged, "v1"},
      {"JSON without an array lines", Reply{.headers = H{{"ETag", "j"}}, .body = "{\"lines\":{}}"}, false, Err::damaged,
       "v1"},
      {"an empty body", Reply{.headers = H{{"ETag", "e"}}}, false, Err::damaged, "v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::write_file(file_, kOldFile);
    // The rows share one SyncContext, so all state is put back before each. The "other" entry
    // shows that a download touches only its own key.
    versions_ = {{"tesmir-pack-qv/gta6", "v1"}, {"other", "x"}};
    rechecks_ = 0;
    rejected_->store(false);
    sync_->pack.lines = 5;
    sync_->pack.checked = 0;
    // An error left from earlier has to disappear when the row expects an empty one, which
    // includes the 304 answer that stores nothing.
    content_sync::set_pack_status(sync_->pack, "earlier");
    server_.reply(c.reply);

    EXPECT_EQ(fetch(), c.stored);
    // A gzipped body is stored decompressed, so the file equals the plain document in those rows
    // too.
    EXPECT_EQ(test_support::read_file(file_), c.stored ? kNewDoc : kOldFile);
    EXPECT_EQ(versions_, (std::map<std::string, std::string>{{"tesmir-pack-qv/gta6", c.version}, {"other", "x"}}));
    const std::string err = sync_->pack.err();
    switch (c.err) {
      case Err::empty:
        EXPECT_EQ(err, "");
        break;
      case Err::no_pack:
        EXPECT_EQ(err, content_sync::kNoPackText);
        break;
      case Err::refused:
        EXPECT_EQ(err, content_sync::kRefusedKeyText);
        break;
      case Err::cut_short:
        EXPECT_EQ(err, content_sync::kCutShortText);
        break;
      case Err::damaged:
        EXPECT_EQ(err, content_sync::kDamagedText);
        break;
    }
    EXPECT_EQ(rechecks_.load(), c.rechecks);
    EXPECT_EQ(rejected_->load(), c.rejected);
    EXPECT_EQ(sync_->pack.lines.load(), c.lines);
    // The check time comes from the test clock and is set for every row, failures included,
    // because each time the server did answer.
    EXPECT_EQ(sync_->pack.checked.load(), 1'700'000'000u);
    EXPECT_FALSE(sync_->pack.busy.load());
    if (c.stored) {
      EXPECT_EQ(sync_->pack.total.load(), c.total);
      // Counts the body as sent, which for a gzipped reply is the compressed length.
      EXPECT_EQ(sync_->pack.got.load(), c.reply.body.size());
    }
    // the request: always gzip accepted, the stored version offered (file and entry present, `again` unset)
    const Recorded seen = server_.requests().back();
    ASSERT_NE(seen.header("Accept-Encoding"), nullptr);
    EXPECT_EQ(*seen.header("Accept-Encoding"), "gzip");
    EXPECT_TRUE(seen.target.ends_with("&part=qv&all=1&have=v1"));
  }
}

// An offered version lets the server answer 304 and send no body. That is only useful while the
// file is still on disk, and `again` asks for a full download regardless.
TEST_F(FetchPack, TheStoredVersionIsOfferedOnlyWithItsFileAndWithoutAgain) {
  server_.reply(Reply{.status = 304});
  struct Case {
    const char* what;
    bool entry, file, again;
    bool offered;
  };
  for (const Case& c :
       {Case{"entry and file", true, true, false, true}, Case{"no versions entry", false, true, false, false},
        Case{"the file was deleted", true, false, false, false}, Case{"again is set", true, true, true, false}}) {
    SCOPED_TRACE(c.what);
    versions_.clear();
    if (c.entry) versions_["tesmir-pack/gta6"] = "17";
    std::error_code ec;
    // The error_code overload does not throw, so a first pass without the file is fine.
    fs::remove(file_, ec);
    if (c.file) test_support::write_file(file_, kOldFile);
    sync_->pack.again = c.again;
    EXPECT_FALSE(fetch(Pack::main));
    const Recorded seen = server_.requests().back();
    EXPECT_EQ(seen.target.ends_with("&fmt=en&have=17"), c.offered) << seen.target;
    // Looks anywhere in the address, so an offer in another position or with another value would
    // also be noticed in the rows that expect none.
    EXPECT_EQ(seen.target.find("have=") != std::string::npos, c.offered);
    if (c.offered) {
      ASSERT_NE(seen.header("If-None-Match"), nullptr);
      // The versions map holds the bare tag, and the quotes are put back for the header.
      EXPECT_EQ(*seen.header("If-None-Match"), "\"17\"");
    } else {
      EXPECT_EQ(seen.header("If-None-Match"), nullptr);
    }
  }
}

TEST_F(FetchPack, NoAnswerAsksForARecheckAndNamesTheClientsTextButNotTheAddress) {
  test_support::write_file(file_, kOldFile);
  versions_ = {{"tesmir-pack-qv/gta6", "v1"}};
  struct Case {
    const char* what;
    std::function<bool()> run;
  };
  std::string refused_url;
  {
    // The server lives only inside this block. Its URL outlives it, which leaves a port where a
    // connection is refused.
    ScriptedServer gone("127.0.0.5");
    refused_url = content_sync::pack_url(Pack::qv, gone.origin(), kKey, "gta6");
  }  // nothing listens there any more
  // Made without the test authority's file, so the server's certificate does not verify.
  http::Client untrusting = make_client("");
  // The untrusted row has a good document waiting, so a client that skipped verification would
  // store it and fail the checks below.
  server_.reply(Reply{.body = kNewDoc});
  const std::vector<Case> cases = {
      {"refused connection",
       [&] {
         return content_sync::fetch_pack(*sync_, *client_, refused_url, file_, "tesmir-pack-qv/gta6", versions_);
       }},
      {"untrusted certificate",
       [&] { return content_sync::fetch_pack(*sync_, untrusting, url(), file_, "tesmir-pack-qv/gta6", versions_); }},
      {"the server closes without answering",
       [&] {
         // Scripted inside the row, because setting it earlier would replace the reply the
         // previous row relies on.
         server_.reply(Reply{.no_answer = true});
         return fetch();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rechecks_ = 0;
    sync_->pack.checked = 0;
    EXPECT_FALSE(c.run());
    EXPECT_EQ(rechecks_.load(), 1);
    // The line is the Persian text alone; the client's words are its detail, for the tooltip.
    EXPECT_EQ(sync_->pack.err(), content_sync::kNoAnswerLine);
    const std::string err = sync_->pack.err_detail();
    EXPECT_FALSE(err.empty()) << "the client's text is missing";
    // The key and the path are both part of the request URL, so finding either would mean the
    // address had slipped into the text shown to the user.
    EXPECT_EQ(err.find(kKey), std::string::npos) << err;
    EXPECT_EQ(err.find("/pack"), std::string::npos) << err;
    EXPECT_EQ(sync_->pack.checked.load(), 0u);  // no answer, no check time
    EXPECT_EQ(test_support::read_file(file_), kOldFile);
    EXPECT_EQ(versions_, (std::map<std::string, std::string>{{"tesmir-pack-qv/gta6", "v1"}}));
  }
}

TEST_F(FetchPack, AFileThatCannotBeSavedIsReportedAndKeepsTheEntry) {
  versions_ = {{"tesmir-pack-qv/gta6", "v1"}};
  server_.reply(Reply{.headers = {{"ETag", "v2"}}, .body = kNewDoc});
  // A regular file stands where the target's folder should be, so nothing can be created below it.
  const fs::path blocked = dir_.path / "file-not-folder";
  test_support::write_file(blocked, "x");
  EXPECT_FALSE(content_sync::fetch_pack(*sync_, *client_, url(), blocked / "tesmir-pack-qv-gta6.bin",
                                        "tesmir-pack-qv/gta6", versions_));
  const std::string err = sync_->pack.err();
  EXPECT_TRUE(err.starts_with(content_sync::kNotSavedText)) << err;
  // The text has to be longer than its fixed opening, so a reason follows it.
  EXPECT_GT(err.size(), content_sync::kNotSavedText.size());
  // The reply carried the tag v2, but the entry may change only once the file is saved. Otherwise
  // the next request would offer a version that is not on disk.
  EXPECT_EQ(versions_.at("tesmir-pack-qv/gta6"), "v1");
}

TEST_F(FetchPack, A403RaisesTheAccountCheckOnce) {
  server_.reply(Reply{.status = 403});
  EXPECT_FALSE(fetch());
  // exchange reads and clears the flag in one step, so the last check shows that a later good
  // answer does not raise it again.
  EXPECT_TRUE(rejected_->exchange(false));
  server_.reply(Reply{.body = kNewDoc});
  EXPECT_TRUE(fetch());
  EXPECT_FALSE(rejected_->load());
}

}  // namespace
