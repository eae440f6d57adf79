// The HTTP client against scripted loopback servers: what is sent, what comes back, time limits, the schemes it
// speaks, certificates, body caps and streamed downloads with ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "http/client.h"
#include "http/sha256.h"
#include "support/deadline.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Sets a user agent only when the caller gave none; the first test expects this very text on the
// wire.
http::Client make_client(http::Options o = {}) {
  if (o.user_agent.empty()) o.user_agent = "test-agent/1";
  auto c = http::Client::make(std::move(o));
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

// The process id keeps test runs at the same time apart, the name keeps the tests of one run
// apart. The tests remove their directory themselves at the end.
fs::path temp_dir(const std::string& name) {
  return test_support::fresh_dir(fs::temp_directory_path() /
                                 ("http-" + std::to_string(::getpid()) + "-" + name));
}

TEST(HttpClient, SendsTheRequestAsGivenAndReadsTheAnswer) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  // The length is given because the body holds a zero byte; built from the bare literal the string
  // would end after "a". The 403 makes sure that an error status still counts as an answer.
  server.reply(Reply{.status = 403, .headers = {{"X-Answer", "yes"}}, .body = std::string("a\0b", 3)});
  http::Client client = make_client();
  const http::Request req{.method = "POST",
                          .url = server.origin() + "/v2/translate?api-version=3.0&to=fil",
                          .headers = {{"Content-Type", "application/json"}, {"Authorization", "Key  k "}},
                          .body = R"({"q":["x"]})"};
  auto r = client.send(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 403);
  // Sent as X-Answer and asked for in lower case: the lookup ignores case. The assertion stops the
  // test before a null pointer is followed.
  ASSERT_NE(r->header("x-answer"), nullptr);
  EXPECT_EQ(*r->header("x-answer"), "yes");
  EXPECT_EQ(r->body, std::string("a\0b", 3));
  EXPECT_TRUE(r->body_read);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v2/translate");
  EXPECT_EQ(seen[0].query, "api-version=3.0&to=fil");
  EXPECT_EQ(seen[0].body, R"({"q":["x"]})");
  EXPECT_EQ(*seen[0].header("User-Agent"), "test-agent/1");
  EXPECT_EQ(*seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(*seen[0].header("Authorization"), "Key  k ");  // as given, trailing space included
  // libcurl can add "Expect: 100-continue" to larger uploads by itself and then waits for the
  // server's go-ahead, so the header must stay away.
  EXPECT_EQ(seen[0].header("Expect"), nullptr);

  // A POST without a content type sends none (libcurl would add a form type); a GET sends no body.
  ASSERT_TRUE(client.send({.method = "POST", .url = server.origin() + "/p", .body = "{}"}).ok());
  ASSERT_TRUE(client.send({.method = "GET", .url = server.origin() + "/dl/min.json"}).ok());
  // The server's record keeps growing, so the first request is still at index 0 and the two new
  // ones follow at 1 and 2.
  const auto more = server.requests();
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[1].header("Content-Type"), nullptr);
  EXPECT_EQ(more[2].method, "GET");
  EXPECT_EQ(more[2].body, "");
}

TEST(HttpClient, FinalAddressAfterRedirectsAndItsHost) {
  // The two servers listen on different loopback addresses, so the host of the final address shows
  // which one answered; with one address only the port would differ.
  ScriptedServer end("127.0.0.2");
  ScriptedServer start;
  ASSERT_TRUE(end.ok() && start.ok());
  end.reply(Reply{.status = 200, .body = "here"});
  start.reply(Reply{.status = 302, .headers = {{"Location", end.origin() + "/final?x=1"}}});
  http::Client client = make_client();
  auto r = client.send({.method = "GET", .url = start.origin() + "/first"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The address is the one reached after the redirect, query included, not the one asked for.
  EXPECT_EQ(r->final_url, end.origin() + "/final?x=1");
  EXPECT_EQ(http::url_host(r->final_url), "127.0.0.2");

  // The port is dropped, an IPv6 address keeps its brackets, and text that is no address gives an
  // empty host.
  const std::pair<const char*, const char*> hosts[] = {{"https://example.com:8443/a?b", "example.com"},
                                                       {"http://[::1]:80/", "[::1]"},
                                                       {"not an address", ""},
                                                       {"", ""}};
  for (const auto& [url, host] : hosts) EXPECT_EQ(http::url_host(url), host) << url;
}

TEST(HttpClient, HeadersWithControlCharactersAreNeverSent) {
  ScriptedServer server;
  ASSERT_TRUE(server.ok());
  server.reply(Reply{.status = 200});
  http::Client client = make_client();
  // A line break inside a header would end it early and turn the rest into a header of its own.
  // The cases cover the value and the name, a lone line feed, a zero byte, and a colon in the
  // name, which would move the border between name and value.
  for (const http::Header& h : {http::Header{"X-A", "v\r\nX-Injected: 1"}, http::Header{"X-A", "v\n"},
                                http::Header{"X-A", std::string("v\0", 2)}, http::Header{"X-A\r", "v"},
                                http::Header{"X:A", "v"}}) {
    auto r = client.send({.method = "GET", .url = server.origin() + "/", .headers = {h}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "a request header holds a control character");
  }
  // The refusal comes before anything goes out: the server has not seen a single request.
  EXPECT_EQ(server.request_count(), 0u);
  // A tab is a control character too, but HTTP allows it inside a value, so it must pass.
  EXPECT_TRUE(client.send({.method = "GET", .url = server.origin() + "/", .headers = {{"X-A", "a\tb"}}}).ok());
}

TEST(HttpClient, ReasonPhrases) {
  EXPECT_EQ(http::reason_phrase(403), "Forbidden");
  EXPECT_EQ(http::reason_phrase(200), "OK");
  EXPECT_EQ(http::reason_phrase(504), "Gateway Timeout");
  // A code without a known phrase gives an empty string, and so does 0, the status a head has when
  // no answer came.
  EXPECT_EQ(http::reason_phrase(599), "");
  EXPECT_EQ(http::reason_phrase(0), "");
}

TEST(HttpClient, StalledServerFailsAtTheTimeLimit) {
  ScriptedServer server;
  server.reply(Reply{.stall = 15s});
  struct Case {
    std::chrono::milliseconds client_limit;
    std::optional<std::chrono::milliseconds> request_limit;
    std::chrono::milliseconds expect;
  };
  // The first case uses the client's own limit. In the second the request's 300 ms must win over
  // the client's 20 s; if it were ignored, the server's 15 s stall would run out first and the
  // upper bound below would fail.
  for (const Case& c : {Case{300ms, std::nullopt, 300ms}, Case{20s, 300ms, 300ms}}) {
    http::Client client = make_client({.timeout = c.client_limit});
    const auto start = std::chrono::steady_clock::now();
    auto r = client.send({.url = server.origin() + "/", .timeout = c.request_limit});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("timed out"), std::string::npos) << r.error().text();
    // The lower bound catches a request that fails at once for some other reason instead of
    // waiting for its limit.
    EXPECT_GE(took, c.expect - 50ms);  // libcurl's clock rounds to milliseconds
    EXPECT_LT(took, test_support::deadline_limit(7s, 14s));  // the limit, long before the server's 15 s stall
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  ScriptedServer target;
  ScriptedServer redirector;
  target.reply(Reply{.body = "here"});
  struct Case {
    const char* what;
    std::string url;
    std::string location;  // the redirector's Location, when it redirects
    bool https_only;
    bool ok;
  };
  // The scheme is checked on the first address and again on a redirect's target. The redirect to
  // plain http must succeed, which shows that redirects are followed at all and that the one to a
  // file fails for its scheme.
  const std::vector<Case> cases = {
      {"file scheme", "file:///etc/hostname", "", false, false},
      {"ftp scheme", "ftp://127.0.0.1/x", "", false, false},
      {"redirect to file", redirector.origin() + "/r", "file:///etc/hostname", false, false},
      {"redirect to http", redirector.origin() + "/r", target.origin() + "/t", false, true},
      {"plain http when https only", target.origin() + "/t", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Scripted anew for every case, though only the two redirect cases ask this server; the others
    // leave the location empty.
    redirector.reply(Reply{.status = 302, .headers = {{"Location", c.location}}});
    http::Client client = make_client({.https_only = c.https_only});
    auto r = client.send({.url = c.url});
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().text());
    if (c.ok) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, "here");
    }
  }
}

TEST(HttpClient, CertificatesAreCheckedWithTheExtraTrustAnchors) {
  const fs::path dir = temp_dir("tls");
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  ScriptedServer server(ca);
  ASSERT_TRUE(server.ok());
  server.reply(Reply{.body = "secure"});
  {
    // The server's certificate comes from the authority made for this test, so the client has to
    // be given that authority's file to accept it.
    http::Client trusting = make_client({.ca_file = ca.ca_pem.string()});
    auto r = trusting.send({.url = server.origin() + "/x"});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->body, "secure");
  }
  {
    // Same server and address, but without the extra file: the client knows nothing of the test
    // authority and must fail rather than go on unverified.
    http::Client plain = make_client();
    auto r = plain.send({.url = server.origin() + "/x"});
    ASSERT_FALSE(r.ok());
  }
  // Removed last, since the authority's file lies in this directory and the first client is
  // pointed at it.
  fs::remove_all(dir);
}

TEST(HttpClient, BodyThatCannotBeReadWholeIsAnAnswerWithoutBody) {
  ScriptedServer server;
  struct Case {
    const char* what;
    Reply reply;
    std::uint64_t cap;
  };
  // Both bodies break after the status has arrived. The first stops after 10 of 1000 bytes, far
  // under its cap of 1 MiB; the second is sent whole, but its 5000 bytes exceed the cap of 100.
  const std::vector<Case> cases = {
      {"closed mid-body", Reply{.status = 500, .body = std::string(1000, 'x'), .close_after = 10}, 1 << 20},
      {"over the cap", Reply{.status = 200, .body = std::string(5000, 'x')}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.reply(c.reply);
    http::Client client = make_client({.max_body = c.cap});
    auto r = client.send({.url = server.origin() + "/"});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, c.reply.status);
    EXPECT_FALSE(r->body_read);
    // The part that did arrive is thrown away, so a caller cannot take a cut body for a complete
    // one; body_read tells this apart from an answer whose body is really empty.
    EXPECT_EQ(r->body, "");
  }
  // No answer at all is a transport failure.
  server.reply(Reply{.no_answer = true});
  http::Client client = make_client();
  EXPECT_FALSE(client.send({.url = server.origin() + "/"}).ok());
}

TEST(HttpClient, CancelFlagStopsARunningRequest) {
  ScriptedServer server;
  server.reply(Reply{.stall = 15s});
  // The client gets a pointer to this flag, so the flag is declared first and outlives it.
  std::atomic<bool> cancel{false};
  http::Client client = make_client({.cancel = &cancel});
  // Waits until the server has seen the request, so the flag is raised while the request is
  // running and not before it starts.
  std::thread t([&] {
    server.wait_requests(1);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = client.send({.url = server.origin() + "/"});
  // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
  // thread that was not joined ends the whole program.
  t.join();
  ASSERT_FALSE(r.ok());
  // The cancel, long before the server's 15 s stall.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::deadline_limit(7s, 14s));
}

TEST(HttpDownload, StreamsResumesAndLeavesFilesAsTheAnswerSays) {
  const fs::path dir = temp_dir("download");
  const fs::path file = dir / "model.part";
  ScriptedServer server;
  const std::string content = "0123456789abcdefghij";
  http::Client client = make_client();
  const http::Request req{.url = server.origin() + "/model.onnx"};

  // Whole file.
  server.reply(Reply{.body = content, .honour_range = true});
  auto r = client.download(req, file);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->written, content.size());
  EXPECT_EQ(test_support::read_file(file), content);
  // Without an offset no range is asked for, even from a server that would honour one.
  EXPECT_EQ(server.requests().back().header("Range"), nullptr);

  // Broken off after 7 bytes: an error, and the 7 bytes stay.
  server.reply(Reply{.body = content, .close_after = 7});
  r = client.download(req, file);
  ASSERT_FALSE(r.ok());
  // The bytes received before the break are kept on disk, so a later call can go on from offset 7.
  EXPECT_EQ(test_support::read_file(file), content.substr(0, 7));

  // Resumed from there with a range (a longer file is cut at the offset first).
  test_support::write_file(file, content.substr(0, 7) + "garbage");
  server.reply(Reply{.body = content, .honour_range = true});
  // The third argument is the offset to go on from. The file holds 14 bytes at this point; the
  // last 7 must be gone before new ones are added.
  r = client.download(req, file, 7);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*server.requests().back().header("Range"), "bytes=7-");
  EXPECT_EQ(r->status, 206);
  EXPECT_TRUE(r->resumed);
  // Counts the bytes of this transfer alone: 20 - 7 = 13, while the file ends up with all 20.
  EXPECT_EQ(r->written, content.size() - 7);
  EXPECT_EQ(test_support::read_file(file), content);
  EXPECT_EQ(http::sha256_file_hex(file),
            http::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));

  // A server that ignores the range sends the whole file, which replaces the old one.
  test_support::write_file(file, "0123");
  server.reply(Reply{.body = content});
  // The file holds 4 bytes and the answer brings all 20. Adding them at the offset would give 24
  // bytes with the beginning doubled, so a plain 200 has to start the file over.
  r = client.download(req, file, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->resumed);
  EXPECT_EQ(test_support::read_file(file), content);

  // Another status leaves the file as it was; a body over the limit is an error.
  server.reply(Reply{.status = 404, .body = "not here"});
  r = client.download(req, file);
  // A 404 is an answer and not a failure, so callers must look at the status before they use the
  // file.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(test_support::read_file(file), content);
  server.reply(Reply{.body = content});
  // The fourth argument limits the body: 20 bytes against 5.
  EXPECT_FALSE(client.download(req, file, 0, 5).ok());

  // An empty 200 body makes an empty file.
  server.reply(Reply{.body = ""});
  // No byte of body ever arrives here, so the file has to be created without waiting for a first
  // piece.
  ASSERT_TRUE(client.download(req, dir / "empty").ok());
  EXPECT_TRUE(fs::exists(dir / "empty"));
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
  fs::remove_all(dir);
}

TEST(HttpDigest, Sha256OfBytesAndFiles) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(http::sha256_hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Empty input has a digest of its own, 64 digits long like any other. The empty string in the
  // next check therefore cannot be mistaken for the digest of an empty file; it means the file
  // could not be read.
  EXPECT_EQ(http::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(http::sha256_file_hex("/nonexistent/file"), "");
}

}  // namespace

namespace {

TEST(HttpClient, PiecesOfABodyReachTheSinkAsTheyArrive) {
  ScriptedServer server;
  std::string body(300'000, '\0');
  // Steps of 7 run through all 256 byte values before repeating, so zero bytes and values above
  // 127 are in the body and would show any handling of it as text.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.reply({.body = body});
  http::Client c = make_client();
  std::string got;
  std::size_t largest = 0;
  std::vector<std::uint64_t> announced;
  // The sink gets each piece with the length announced for the whole body, and answers with a
  // status; an empty one means go on.
  auto r = c.send_pieces({.url = server.origin() + "/f"}, [&](std::span<const char> piece, std::uint64_t total) {
    got.append(piece.data(), piece.size());
    largest = std::max(largest, piece.size());
    announced.push_back(total);
    return base::Status();
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  // The body went to the sink and is not kept in the response as well.
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(got, body);
  EXPECT_LE(largest, http::kPieceBytes);
  // More than one call shows that the body was not gathered first and handed over in one go.
  EXPECT_GT(announced.size(), 1u);
  EXPECT_TRUE(std::all_of(announced.begin(), announced.end(), [&](std::uint64_t n) { return n == body.size(); }));

  // Another status: the body never reaches the sink. The sink's error stops the transfer and is the error.
  server.reply({.status = 404, .body = "missing"});
  std::size_t calls = 0;
  auto missing = c.send_pieces({.url = server.origin() + "/f"}, [&](std::span<const char>, std::uint64_t) {
    ++calls;
    return base::Status();
  });
  // As with the other calls, a 404 is a successful result here, and the sink stays untouched so
  // that an error page is never taken for content.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(calls, 0u);
  server.reply({.body = body});
  auto stopped = c.send_pieces({.url = server.origin() + "/f"}, [](std::span<const char>, std::uint64_t) {
    return base::Status(base::Error("too large"));
  });
  ASSERT_FALSE(stopped);
  // The caller gets the sink's own words, not the message of a broken transfer.
  EXPECT_EQ(stopped.error().text(), "too large");
  // A body broken off is an error; the head that came before it is still handed out. Without an answer the head
  // has status 0.
  server.reply({.headers = {{"ETag", "\"e\""}}, .body = body, .close_after = 1000});
  http::Response head;
  // The connection closes after 1000 of 300,000 bytes, so the result is an error and carries no
  // response. The last argument is the way to get at the status and headers, for instance the
  // ETag.
  EXPECT_FALSE(c.send_pieces({.url = server.origin() + "/f"}, [](std::span<const char>, std::uint64_t) {
    return base::Status();
  }, &head));
  EXPECT_EQ(head.status, 200);
  ASSERT_NE(head.header("ETag"), nullptr);
  EXPECT_EQ(*head.header("ETag"), "\"e\"");
  server.reply({.no_answer = true});
  // A value no answer would give, planted so that the 0 below can only come from the call. The
  // headers left from the previous transfer must be cleared as well.
  head.status = 7;
  EXPECT_FALSE(c.send_pieces({.url = server.origin() + "/f"}, [](std::span<const char>, std::uint64_t) {
    return base::Status();
  }, &head));
  EXPECT_EQ(head.status, 0);
  EXPECT_TRUE(head.headers.empty());
}

}  // namespace
