// The support desk's requests against a scripted service on loopback: the addresses with the key and the vote, the
// bodies, the texts of each status and of no answer (a refused connection, an untrusted certificate), and answers that
// are not JSON. The key stands in for a secret: it never shows in an error text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "support/support.h"

namespace {

using test_support::Reply;
using test_support::ScriptedServer;

// MARKER is the piece the no-answer test searches for in error texts, so it has to stay part of
// the key.
constexpr const char* kKey = "tsk_MARKER0123456789abcdef";

// Builds a service that differs from test to test only in its origin. The origin is copied into
// the function, so it stays valid after the caller's string is gone. The version shows up as
// "pc-0.2.16" in the poll's query and as "0.2.16" in the report's body.
tesmir::SupportService service_at(std::string origin) {
  tesmir::SupportService s;
  s.base = [origin] { return origin; };
  s.version = "0.2.16";
  s.device = "Linux x86_64";
  s.timeout = std::chrono::seconds(20);
  return s;
}

// The ways of getting no answer: a port nobody listens on, and a TLS server whose CA the client doesn't trust.
struct Unanswered {
  std::string what;
  std::string origin;
};
// The TLS server is handed to the caller because it has to keep running while the returned origins
// are used, and because the caller later checks what reached it.
std::vector<Unanswered> unanswered_origins(const test_support::TestCa& ca, std::unique_ptr<ScriptedServer>& tls) {
  std::string closed;
  {
    // The server lives only for this block: it gets a port, its origin is copied out, and its end
    // leaves that port without a listener.
    ScriptedServer gone;
    closed = gone.origin();
  }
  tls = std::make_unique<ScriptedServer>(ca);
  // An answer is set although the first requests never get this far; the last request of the test,
  // with the CA trusted, needs valid JSON.
  tls->reply({.body = "{}"});
  return {{"refused connection", closed}, {"untrusted certificate", tls->origin()}};
}

// A vote that doesn't qualify is no error: the poll is still fetched, just without the vote
// parameter. "a1B2" adds "&vote=a1B2", while "a!" or an empty vote leaves the query ending at the
// version.
TEST(SupportRequests, TheVoteGoesIntoThePollOnlyWhenItIsAsciiLettersAndDigits) {
  ScriptedServer server;
  server.reply({.body = R"({"q":"?"})"});
  const auto service = service_at(server.origin());
  struct Case {
    std::string vote;
    bool sent;
  } cases[] = {{"a1B2", true}, {"a!", false}, {"a b", false}, {"\xD8\xB1\xD8\xA3", false},
               {"a_b", false}, {"a-b", false}, {"", false}};
  for (const Case& c : cases) {
    const auto got = tesmir::fetch_poll(service, kKey, c.vote);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(json::to_string(*got), R"({"q":"?"})");
    const std::string query = server.requests().back().query;
    const std::string base = std::string("key=") + kKey + "&v=pc-0.2.16";
    EXPECT_EQ(query, c.sent ? base + "&vote=" + c.vote : base) << c.vote;
  }
}

// The stored key ends in a line feed. Queries drop it, since it is only white space around the
// key, but JSON bodies carry it as \n, exactly as stored.
TEST(SupportRequests, TheKeyIsTrimmedAndEncodedInQueriesAndKeptAsStoredInBodies) {
  ScriptedServer server;
  server.reply({.body = R"({"replies":[]})"});
  const auto service = service_at(server.origin());
  const std::string stored = std::string(kKey) + "\n";

  ASSERT_TRUE(tesmir::support_replies(service, stored));
  ASSERT_TRUE(tesmir::support_history(service, stored));
  ASSERT_TRUE(tesmir::fetch_poll(service, stored, ""));
  // The outer spaces are trimmed and the rest is encoded, which gives a%20b%26c%3Dd. Left as it
  // is, the & would end the key parameter and start another one.
  ASSERT_TRUE(tesmir::support_replies(service, " a b&c=d "));  // not a well-formed key: encoded, not spliced
  ASSERT_TRUE(tesmir::send_support(service, stored, "hello", "log", json::Value::object()).ok());
  tesmir::mark_reply_seen(service, stored, -7);

  // The indexes below follow the order of the calls above. The count of six also requires that
  // mark_reply_seen has sent its request by the time it returns.
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].target, std::string("/replies?key=") + kKey);
  EXPECT_EQ(seen[1].target, std::string("/replies?key=") + kKey + "&all=1");
  EXPECT_EQ(seen[2].target, std::string("/poll?key=") + kKey + "&v=pc-0.2.16");
  EXPECT_EQ(seen[3].target, "/replies?key=a%20b%26c%3Dd");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i].method, "GET");

  EXPECT_EQ(seen[4].method, "POST");
  EXPECT_EQ(seen[4].target, "/report");
  // The lookup gives a pointer that is null for an absent header, so it is checked before it is
  // read.
  ASSERT_NE(seen[4].header("Content-Type"), nullptr);
  EXPECT_EQ(*seen[4].header("Content-Type"), "application/json");
  // The body is compared as exact text, so the keys must come out in alphabetical order. The empty
  // object passed as the last argument becomes "diag", and the log becomes "text".
  EXPECT_EQ(seen[4].body, R"({"device":"Linux x86_64","diag":{},"key":")" + std::string(kKey) +
                              R"(\n","kind":"support","message":"hello","platform":"pc","text":"log","v":"0.2.16"})");
  EXPECT_EQ(seen[5].method, "POST");
  EXPECT_EQ(seen[5].target, "/reply-seen");
  EXPECT_EQ(*seen[5].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[5].body, R"({"id":-7,"key":")" + std::string(kKey) + R"(\n"})");
}

// The same 404 answer is used for two calls: the history turns it into an error that names the
// code, and the replies return its JSON as if the status were 200.
TEST(SupportRequests, EachStatusOutsideTwoHundredsHasItsTextExceptRepliesWhichReadTheBody) {
  ScriptedServer server;
  const auto service = service_at(server.origin());
  server.reply({.status = 404, .body = R"({"replies":[{"id":1}]})"});
  const auto history = tesmir::support_history(service, kKey);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().text(), "تاریخچه نیامد (کد 404)؛ دوباره امتحان کنید.");
  const auto replies = tesmir::support_replies(service, kKey);
  ASSERT_TRUE(replies) << replies.error().text();
  EXPECT_EQ(json::to_string(*replies), R"({"replies":[{"id":1}]})");

  // 300 is the first status above the accepted range; 299 further down is the last one inside it.
  server.reply({.status = 300, .body = "{}"});
  const auto poll = tesmir::fetch_poll(service, kKey, "x");
  ASSERT_FALSE(poll);
  EXPECT_EQ(poll.error().text(), "نظرسنجی نیامد (کد 300)؛ دوباره امتحان کنید.");

  server.reply({.status = 500});
  const base::Status sent = tesmir::send_support(service, kKey, "hello", "", json::Value::object());
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(), "پیام فرستاده نشد (کد 500)؛ دوباره امتحان کنید.");

  server.reply({.status = 299, .body = "not json at all"});
  EXPECT_TRUE(tesmir::send_support(service, kKey, "hello", "", json::Value::object()).ok());  // the body isn't read
}

// The bodies are a page instead of JSON, nothing at all, and an object that is cut off. An empty
// body is thus an error too, not an empty result.
TEST(SupportRequests, AnswersThatAreNotJsonGiveTheDecodingError) {
  ScriptedServer server;
  const auto service = service_at(server.origin());
  for (const Reply& r : {Reply{.body = "<html>"}, Reply{.body = ""}, Reply{.body = R"({"a":1)"}}) {
    server.reply(r);
    // All three requests are made while this list is built, before the first check runs; the
    // results live until the loop ends.
    for (const auto& got : {tesmir::support_history(service, kKey), tesmir::support_replies(service, kKey),
                            tesmir::fetch_poll(service, kKey, "")}) {
      ASSERT_FALSE(got) << r.body;
      EXPECT_TRUE(got.error().text().starts_with("error decoding response body: ")) << got.error().text();
    }
  }
}

TEST(SupportRequests, WithoutAnAnswerEachOperationSaysSoWithoutTheAddressOrTheKey) {
  // The folder is declared before the CA whose files it holds, so it is removed last.
  const test_support::TempDir dir("support-ca");
  const test_support::TestCa ca(dir.path);
  ASSERT_TRUE(ca.ok);
  // Declared outside the loop, since the server is used again after it.
  std::unique_ptr<ScriptedServer> tls;
  for (const Unanswered& u : unanswered_origins(ca, tls)) {
    SCOPED_TRACE(u.what);
    const auto service = service_at(u.origin);
    const base::Status sent = tesmir::send_support(service, kKey, "hello", "", json::Value::object());
    ASSERT_FALSE(sent.ok());
    // The box shows the Persian text; the transport's own words stay in the cause, for the log.
    EXPECT_EQ(sent.error().message(), tesmir::kServiceUnreachable);
    for (const auto& got : {tesmir::support_history(service, kKey), tesmir::support_replies(service, kKey),
                            tesmir::fetch_poll(service, kKey, "a1")}) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), tesmir::kServiceUnreachable);
      // The message holds only the Persian sentence, while this text also includes the cause, so
      // the search for the key and the paths has to run on this one.
      const std::string text = got.error().text();
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find("MARKER"), std::string::npos) << text;
      EXPECT_EQ(text.find("/replies"), std::string::npos) << text;
      EXPECT_EQ(text.find("/poll"), std::string::npos) << text;
    }
    tesmir::mark_reply_seen(service, kKey, 1);  // nothing to report, nothing thrown
  }
  // The certificate was refused before any request was read.
  EXPECT_EQ(tls->request_count(), 0u);

  // With the CA trusted, the same server answers.
  auto trusted = service_at(tls->origin());
  // The counter-check: only the trusted CA changes, so the earlier refusal came from the
  // certificate and not from a server that can't answer.
  trusted.ca_file = ca.ca_pem.string();
  EXPECT_TRUE(tesmir::support_replies(trusted, kKey));
}

// A host under the reserved name "invalid", that bare name and an empty base all count as no
// service. The tests compare the full text, so an attempt that failed on the network would show up
// through its added cause.
TEST(SupportRequests, ABuildWithoutTheServiceSaysSoAndSendsNothing) {
  for (const std::string base : {"https://api.tesmir.invalid", "https://invalid", ""}) {
    SCOPED_TRACE(base);
    const auto service = service_at(base);
    const base::Status sent = tesmir::send_support(service, kKey, "hello", "", json::Value::object());
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().text(), tesmir::kNoSupportService);
    for (const auto& got : {tesmir::support_history(service, kKey), tesmir::support_replies(service, kKey)}) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), tesmir::kNoSupportService);  // no cause: nothing was tried
    }
    const auto poll = tesmir::fetch_poll(service, kKey, "a1");
    ASSERT_FALSE(poll);
    EXPECT_EQ(poll.error().text(), tesmir::kNoPollService);  // the poll names its own service
  }
}

}  // namespace
