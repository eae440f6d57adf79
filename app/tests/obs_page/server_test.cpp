// The stream-recording page server on a free loopback port, driven by a raw client and by curl.
#include "obs_page/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "json/reader.h"
#include "support/deadline.h"
#include "support/raw_client/client.h"
#include "support/raw_client/crowd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// How long a wait for what the server does may last: a loaded machine with a sanitizer runs seconds late.
constexpr auto kComes = 30s;
using test_client::RawClient;

// Bodies are a few bytes long so that tests can compare whole answers. A name not listed here
// gives nullopt, which the server turns into a 404.
class FixtureHost : public obs_page::PageHost {
 public:
  std::optional<obs_page::Asset> asset(std::string_view name) const override {
    if (name == "obs.html") return obs_page::Asset{"<html>obs</html>", "text/html; charset=utf-8"};
    if (name == "app.js") return obs_page::Asset{"let a = 1;", "text/javascript"};
    // The server answers /favicon.ico with this asset, so icon answers in the tests carry the
    // three bytes "PNG".
    if (name == "logo.png") return obs_page::Asset{"PNG", "image/png"};
    return std::nullopt;
  }
  std::vector<std::string> origins() const override {
    return {"http://quorvel.localhost", "https://quorvel.localhost", "quorvel://app"};
  }
};

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Runs the real server on a thread of its own for each test. Tests speak to it over the port and
// set up or inspect its state directly through settings, capture and ctx, which it was built from.
class ObsServer : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and on_listening hands the chosen one back through
  // the promise. Waiting on the future keeps a test from connecting before the server listens. The
  // callback refers to a local of this method and a promise takes one value, so it has to run
  // exactly once.
  void SetUp() override {
    settings.update([](config::Config& c) { c.obs_page_port = 0; });
    // The window is taken over here, so a derived fixture has to change poll_window before it
    // calls this method.
    ctx.poll_window = poll_window;
    std::promise<std::uint16_t> bound;
    ctx.on_listening = [&](std::uint16_t p) { bound.set_value(p); };
    thread = std::jthread([this](std::stop_token st) { obs_page::run_server(server, st); });
    port = bound.get_future().get();
    // Holds the complete header line with its line end, ready to be spliced into a request. The
    // port is part of it because the server refuses a Host without the right one.
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  // Joining the thread ends run_server but not the connections it started, which are counted in
  // ctx.server.open. They are given up to 10 s to finish, because the state they work on goes away
  // with the fixture.
  void TearDown() override {
    thread.request_stop();
    thread.join();
    for (auto end = Clock::now() + 10s; ctx.server.open.load() != 0 && Clock::now() < end;) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(ctx.server.open.load(), 0u);
  }
  // Each header line in extra must bring its own line end; the blank line that ends the request
  // head is added here.
  std::string get(std::string_view target, std::string_view extra = "") {
    return test_client::exchange(port, "GET " + std::string(target) + " HTTP/1.1\r\n" + host + std::string(extra) +
                                           "\r\n");
  }
  // Places a picture under a number the test picks and leaves capture.page_seq alone, so tests
  // decide which picture is newer.
  void put_jpeg(std::uint64_t seq, std::string_view data) {
    capture.preview_jpeg.set({seq, std::make_shared<const std::vector<std::uint8_t>>(bytes(data))});
  }
  // YUY2 takes two bytes a pixel, so data should hold w * h * 2 bytes: a 4 x 1 picture is the 8
  // bytes "YUYVYUYV". Nothing here checks that.
  void put_raw(std::uint64_t seq, std::string_view data, std::uint32_t w, std::uint32_t h, bool bt709, bool full) {
    capture.raw.set({seq, std::make_shared<const capture::RawFrame>(capture::RawFrame{bytes(data), w, h, bt709, full})});
  }

  FixtureHost fixture_host;
  capture::SharedSettings settings;
  capture::CaptureState capture{capture::new_shared_state()};
  obs_page::Context ctx;
  // Built from the four members above, so it must stay below them.
  obs_page::Server server{fixture_host, settings, capture, ctx};
  std::chrono::milliseconds poll_window = 400ms;  // the frame poll's wait, short but for the poll's own test
  // Declared after everything the server uses, so it is destroyed first: if TearDown did not join
  // it, its destructor still stops and joins the server while that state exists.
  std::jthread thread;
  std::uint16_t port = 0;
  std::string host;
};

// The full answer for anything but a picture. Comparing against the whole string also pins the
// order of the headers and the absence of others, such as an Allow or a CORS line.
std::string plain(std::string_view status, std::string_view type, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

TEST_F(ObsServer, NothingStoredIs204AfterTheWindow) {
  auto start = Clock::now();
  EXPECT_EQ(get("/preview?after=0"), "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n");
  // Only the lower bound is checked, since a busy machine can make the wait longer but not
  // shorter.
  EXPECT_GE(Clock::now() - start, 400ms);
  // The poll itself records that someone wants full pictures, even when it ends with none to give.
  EXPECT_NE(capture.full_picture_demand_ms.load(), 0u);
}

TEST_F(ObsServer, NewestPictureChosenByNumber) {
  put_jpeg(10, "JPEG10");
  EXPECT_EQ(get("/preview.jpg"), "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 6\r\nX-Seq: 10\r\n"
                                 "Cache-Control: no-store\r\nConnection: close\r\n\r\nJPEG10");
  // The raw slot now holds 11 and the JPEG slot still 10, so the raw picture has to win. The two
  // flags are bt709 and full: false, true must come out as X-Matrix 601 and X-Range full.
  put_raw(11, "YUYVYUYV", 4, 1, false, true);
  EXPECT_EQ(get("/preview?after=10"),
            "HTTP/1.1 200 OK\r\nContent-Type: application/x-yuy2\r\nContent-Length: 8\r\nX-Seq: 11\r\nX-Width: 4\r\n"
            "X-Height: 1\r\nX-Matrix: 601\r\nX-Range: full\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
            "YUYVYUYV");
  // The same number with both flags turned round covers the other value of each header. The
  // request below has no query, which counts as after=0, so picture 11 is answered at once.
  put_raw(11, "YUYVYUYV", 4, 1, true, false);
  std::string raw = get("/preview");
  EXPECT_NE(raw.find("X-Matrix: 709\r\nX-Range: limited\r\n"), std::string::npos) << raw;
  // With 12 in the JPEG slot against 11 in the raw slot, the answer has to change back to a JPEG.
  put_jpeg(12, "JPEG12");
  std::string jpeg = get("/preview?after=11");
  EXPECT_NE(jpeg.find("X-Seq: 12\r\n"), std::string::npos);
  EXPECT_TRUE(jpeg.ends_with("\r\n\r\nJPEG12"));
}

// The poll's window is long here, so that a picture answered at once has a sanitizer build's room on a busy machine and
// is still told from one that waited the window out.
class ObsServerLongPoll : public ObsServer {
 protected:
  // The window is set first because the base SetUp copies it into ctx before the server starts.
  void SetUp() override {
    poll_window = 3s;
    ObsServer::SetUp();
  }
};

TEST_F(ObsServerLongPoll, PollWaitsForAPictureOtherThanTheClients) {
  // The stored picture carries the number the client names in after=5, so the first poll must
  // treat it as already seen and wait out all 3 s.
  put_jpeg(5, "old");
  auto start = Clock::now();
  EXPECT_TRUE(get("/preview?after=5").starts_with("HTTP/1.1 204 No Content\r\n"));
  EXPECT_GE(Clock::now() - start, 3s);
  // Stores picture 6 while the main thread is inside the second poll. The jthread joins at the end
  // of the test, before the fixture is taken down.
  std::jthread later([&] {
    std::this_thread::sleep_for(100ms);
    put_jpeg(6, "new");
  });
  start = Clock::now();
  std::string got = get("/preview?after=5");
  EXPECT_TRUE(got.ends_with("X-Seq: 6\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nnew")) << got;
  // A poll that looked again only when its window ended would take 3 s, so the shorter limit shows
  // that the new picture woke it.
  EXPECT_LT(Clock::now() - start, test_support::deadline_limit(2s));
}

TEST_F(ObsServer, AfterValues) {
  struct Case {
    const char* query;
    std::uint64_t after;
  };
  // A leading plus is accepted. A minus, trailing text, an empty value and 2^64, one more than the
  // type can hold, all count as 0. The first "after" wins, so after=9&after=3 gives 9, and the key
  // has to match whole, so xafter is ignored.
  const Case cases[] = {{"after=+7", 7}, {"after=-7", 0}, {"after=7x", 0},         {"after=", 0},
                        {"x=1&after=9&after=3", 9}, {"after=3&after=9", 3}, {"xafter=4", 0}, {"after=18446744073709551616", 0},
                        {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(obs_page::after_value(c.query), c.after);
  }
  put_jpeg(7, "seven");  // "+7" is the client's picture: nothing new within the window
  EXPECT_TRUE(get("/preview?after=+7").starts_with("HTTP/1.1 204"));
  // "-7" counts as 0, so picture 7 is new to this client and is sent.
  EXPECT_TRUE(get("/preview?after=-7").ends_with("seven"));
}

TEST_F(ObsServer, WrongHostIs403OnEveryPath) {
  const std::string p = std::to_string(port);
  // A valid port that is not the server's. At 65535 adding one would leave the port range, so 1 is
  // used.
  const std::string other = std::to_string(port == 65535 ? 1 : port + 1);
  // The right address without a port is refused like a foreign name. The empty entry stands for a
  // request with no Host line at all.
  for (std::string h : std::vector<std::string>{"127.0.0.1", "127.0.0.1:" + other, "localhost", "example.com:" + p,
                                                "[::1]", ""}) {
    // "/nope" has to give 403 and not 404, which shows that the Host check runs before the path is
    // looked at.
    for (const char* path : {"/", "/obs", "/state", "/preview", "/preview.mjpg", "/app.js", "/nope"}) {
      SCOPED_TRACE(h + " " + path);
      std::string req = std::string("GET ") + path + " HTTP/1.1\r\n" + (h.empty() ? "" : "Host: " + h + "\r\n") + "\r\n";
      EXPECT_EQ(test_client::exchange(port, req), plain("403 Forbidden", "text/plain", "not allowed"));
    }
  }
  // Both other names of the loopback address are accepted, but only together with the port.
  for (std::string h : std::vector<std::string>{"localhost:" + p, "[::1]:" + p}) {
    EXPECT_TRUE(test_client::exchange(port, "GET /obs HTTP/1.1\r\nHost: " + h + "\r\n\r\n").starts_with("HTTP/1.1 200"));
  }
}

TEST_F(ObsServer, PageAndAssets) {
  const std::string page = plain("200 OK", "text/html; charset=utf-8", "<html>obs</html>");
  const std::string missing = plain("404 Not Found", "text/plain", "not found");
  struct Case {
    const char* path;
    const std::string* answer;
  };
  const std::string app = plain("200 OK", "text/javascript", "let a = 1;");
  // Extra leading slashes are dropped and a query is ignored. Dot segments are not resolved:
  // "/x/../obs.html" is looked up as it stands and missed, although obs.html exists. Names are
  // case-sensitive, so "/OBS" is missing too.
  const Case cases[] = {{"/", &page},          {"/obs", &page},           {"/obs.html", &page},
                        {"//app.js", &app},    {"/x/../obs.html", &missing}, {"/..", &missing},
                        {"/missing.css", &missing}, {"/obs.html?x=1", &page}, {"/OBS", &missing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(get(c.path), *c.answer);
  }
}

TEST_F(ObsServer, MethodsThatOnlyReadAndTheIcon) {
  // Written out because plain() has no Allow line; 18 is the length of "method not allowed".
  const std::string refused =
      "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nAllow: GET, HEAD\r\n"
      "Content-Length: 18\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n\r\nmethod not allowed";
  // BREW is no registered method, and it must get the same 405 as the known ones.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
    for (const char* path : {"/", "/state", "/preview", "/preview.mjpg", "/app.js"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      EXPECT_EQ(test_client::exchange(port, std::string(method) + " " + path + " HTTP/1.1\r\n" + host + "\r\n"),
                refused);
    }
  }
  EXPECT_TRUE(test_client::exchange(port, "HEAD /obs HTTP/1.1\r\n" + host + "\r\n").starts_with("HTTP/1.1 200 OK"));
  // The Host check still comes first.
  EXPECT_TRUE(test_client::exchange(port, "PUT / HTTP/1.1\r\nHost: example.com\r\n\r\n").starts_with("HTTP/1.1 403"));
  EXPECT_EQ(get("/favicon.ico"), plain("200 OK", "image/png", "PNG"));
}

// HEAD: the GET answer's head, its length included, without the body, also for a picture; the next answer on a kept
// connection starts right after it.
TEST_F(ObsServer, HeadAnswersTheHeadAlone) {
  // Both requests use this one connection. If the HEAD answer carried its body, the bytes "PNG"
  // would stand before the status line of the second answer and the comparison with plain() would
  // fail.
  RawClient c(port);
  ASSERT_TRUE(c.send("HEAD /favicon.ico HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n"));
  EXPECT_EQ(c.read_until("\r\n\r\n", kComes),
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\nKeep-Alive: timeout=2\r\n\r\n");
  // This request does not ask for keep-alive, so the server closes after answering and read_all
  // can finish.
  ASSERT_TRUE(c.send("GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"));
  EXPECT_EQ(c.read_all(kComes), plain("200 OK", "image/png", "PNG"));

  put_jpeg(7, "jpegbytes");
  const std::string head = test_client::exchange(port, "HEAD /preview HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 9\r\n")) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  // The stream has no end of its own, so this exchange only returns promptly if HEAD stops after
  // the head and closes.
  const std::string stream = test_client::exchange(port, "HEAD /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_TRUE(stream.starts_with("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace")) << stream;
  EXPECT_TRUE(stream.ends_with("\r\n\r\n")) << stream;
}

// Each way a client holds its slots leaves another client that sends its requests at once nearly all of its answers:
// 100 trickling local connections (one header line a second each), and 80 connections from five other addresses held
// idle, opened and closed fast or silent, each opened again when let go. Viewers of the preview stream fill their
// share of the slots, and the state document is still answered beside them.
TEST_F(ObsServer, AnotherClientIsAnsweredBesideEachAttack) {
  put_jpeg(1, "p");
  using test_client::Hold;
  struct Row {
    const char* what;
    Hold hold;
    std::vector<std::string> from;
    std::string request;
    std::uint64_t opened;  // the attack is in place once this many connections were opened
    const char* asking;    // the other client's address
    std::string ask;
    int asked;
    int at_least;
  };
  std::vector<std::string> five;
  for (int i = 0; i < 80; ++i) five.push_back("127.0.0." + std::to_string(2 + i % 5));
  const std::string icon = "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n";
  // The trickle request stops after its Host line, without the blank line, so its head stays
  // unfinished. Where opened exceeds the number of addresses, connections must have been replaced
  // before counting starts: 150 for 100 in the trickle row, 400 for 80 in the churn row.
  const Row rows[] = {
      {"trickle", Hold::Trickle, std::vector<std::string>(100, "127.0.0.1"), "GET /state HTTP/1.1\r\n" + host, 150,
       "127.0.0.1", icon, 120, 110},
      {"kept idle", Hold::KeptIdle, five, "GET /favicon.ico HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n", 80,
       "127.0.0.7", icon, 120, 110},
      {"churn", Hold::Churn, five, "", 400, "127.0.0.7", icon, 30, 28},
      {"silent, refilled every second", Hold::Silent, five, "", 80, "127.0.0.7", icon, 120, 110},
      {"preview streams", Hold::Watching, std::vector<std::string>(64, "127.0.0.1"),
       "GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n", 64, "127.0.0.1", "GET /state HTTP/1.1\r\n" + host + "\r\n", 5,
       5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The counter runs on over all rows, so its value at the start is kept to print this row's
    // part alone.
    const std::uint64_t gave_way = ctx.server.given_way.load();
    int answered = 0;
    {
      // The inner scope ends the crowd before the wait for zero open connections below; while it
      // lived it would keep opening new ones.
      test_client::Crowd crowd(port, row.hold, row.from, row.request);
      // Of the 64 stream viewers only kStreamShare can stay connected, so waiting for 64 open
      // connections could run into the time limit in that row.
      const std::uint64_t held = row.hold == Hold::Watching ? obs_page::kStreamShare : 64;
      for (auto end = Clock::now() + 20s;
           (ctx.server.open.load() < held || crowd.opened() < row.opened) && Clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
      }
      ASSERT_GE(ctx.server.open.load(), held);
      ASSERT_GE(crowd.opened(), row.opened);
      // An answer counts only when it arrived to its end: the closing brace of the state document,
      // or the icon's bytes right after the head.
      const std::string ending = row.hold == Hold::Watching ? "}" : "\r\n\r\nPNG";
      answered = test_client::count_answers(port, row.asking, row.ask, ending, row.asked);
    }
    std::printf("%s: answered %d of %d (%llu gave way)\n", row.what, answered, row.asked,
                static_cast<unsigned long long>(ctx.server.given_way.load() - gave_way));
    EXPECT_GE(answered, row.at_least);
    for (auto end = Clock::now() + 15s; ctx.server.open.load() != 0 && Clock::now() < end;) {
      // page_seq rises with each turn and the added 100 keeps clear of the number stored by hand,
      // so each picture is new to a stream and makes it write.
      put_jpeg(capture.page_seq.fetch_add(1) + 100, "x");  // a stream's write finds its viewer gone
      std::this_thread::sleep_for(20ms);
    }
    // The next row must start with all slots free, or its own counts would include leftovers of
    // this one.
    ASSERT_EQ(ctx.server.open.load(), 0u);
  }
}

TEST_F(ObsServer, StateDocument) {
  capture::set_status(capture, "Capturing window");
  // The frame number is 2^32 + 9 and the document must show 9, so only the low 32 bits are
  // reported.
  capture.latest.set(std::make_shared<const capture::CapturedFrame>(
      capture::CapturedFrame{{}, (std::uint64_t{1} << 32) + 9, 1920, 1080}));
  // The size of this picture appears as "raw":[960,540] in the document; its number 3 does not.
  capture.full.set(std::make_shared<const capture::CapturedFrame>(capture::CapturedFrame{{}, 3, 960, 540}));
  capture.page_seq = 42;
  capture.full_picture_hold = true;
  // The two settings differ so that the test can tell them apart: "overlays" must be false here,
  // and turning on obs_overlays alone makes it true further down.
  settings.update([](config::Config& c) {
    c.overlays_enabled = true;
    c.obs_overlays = false;
  });
  std::string got = get("/state");
  std::size_t body_at = got.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"));
  std::string body = got.substr(body_at + 4);
  // Parsing proves the body is valid JSON, while the searches in the text below also pin key order
  // and spacing.
  auto doc = json::parse(body);
  ASSERT_TRUE(doc) << body;
  EXPECT_EQ((*doc)["overlays"], json::Value(false));
  EXPECT_EQ((*doc)["status"], json::Value("Capturing window"));
  EXPECT_EQ(body.find(R"("frame":[1920,1080,9])") != std::string::npos, true) << body;
  EXPECT_NE(body.find(R"("preview":{"clients":0,"jpeg_seq":42,"paused":true,"raw":[960,540]})"), std::string::npos)
      << body;
  EXPECT_EQ((*doc)["legacy_page"], json::Value(true));

  settings.update([](config::Config& c) { c.obs_overlays = true; });
  // Empty slots must be written as null, not left out of the document.
  capture.latest.set(nullptr);
  capture.full.set(nullptr);
  body = get("/state");
  body = body.substr(body.find("\r\n\r\n") + 4);
  EXPECT_NE(body.find(R"("frame":null)"), std::string::npos);
  EXPECT_NE(body.find(R"("overlays":true)"), std::string::npos);
  EXPECT_NE(body.find(R"("raw":null)"), std::string::npos);
}

TEST_F(ObsServer, CorsOnlyForTheShellsOrigins) {
  put_jpeg(3, "pic");
  // The answer has to name the one origin that asked, not a wildcard or the whole list, and Vary
  // tells caches that it depends on the request.
  for (const std::string& origin : fixture_host.origins()) {
    SCOPED_TRACE(origin);
    std::string got = get("/preview", "Origin: " + origin + "\r\n");
    EXPECT_NE(got.find("Cache-Control: no-store\r\nAccess-Control-Allow-Origin: " + origin +
                       "\r\nVary: Origin\r\nAccess-Control-Expose-Headers: X-Seq, X-Width, X-Height, X-Matrix, "
                       "X-Range\r\nConnection: close\r\n"),
              std::string::npos)
        << got;
  }
  // The second origin begins with an allowed one, so a comparison by prefix would let it in.
  // Browsers send "null" for pages without a usable origin, and it must not match either.
  for (const char* origin : {"http://evil.example", "http://quorvel.localhost.evil", "null"}) {
    SCOPED_TRACE(origin);
    std::string got = get("/preview", std::string("Origin: ") + origin + "\r\n");
    EXPECT_EQ(got.find("Access-Control"), std::string::npos) << got;
    // The picture is still sent; without the CORS headers the browser keeps the page's script from
    // reading it.
    EXPECT_TRUE(got.ends_with("pic"));
  }
}

TEST_F(ObsServer, CurlReadsTheRawFrameHeaders) {
  put_raw(11, "YUYV", 2, 1, true, false);
  // "-D -" writes the response head to standard output ahead of the body, so one string holds
  // both. Error output is joined in and shows up when a check fails.
  std::string cmd = "curl -s -D - -H 'Origin: https://quorvel.localhost' 'http://127.0.0.1:" + std::to_string(port) +
                    "/preview?after=0' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  for (const char* line : {"X-Seq: 11\r\n", "X-Width: 2\r\n", "X-Height: 1\r\n", "X-Matrix: 709\r\n",
                           "X-Range: limited\r\n", "Access-Control-Allow-Origin: https://quorvel.localhost\r\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_TRUE(out.ends_with("\r\n\r\nYUYV")) << out;
}

TEST_F(ObsServer, MjpegFollowsNewPicturesAndCountsClients) {
  // Shortened before the client connects, so that the repeat of an unchanged picture comes soon.
  ctx.stream_repeat = 200ms;
  put_jpeg(1, "one");
  {
    RawClient c(port);
    c.send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
    std::string got = c.read_until("one\r\n", kComes);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                "Cache-Control: no-store\r\nConnection: close\r\n\r\n--frame\r\nContent-Type: "
                                "image/jpeg\r\nContent-Length: 3\r\n\r\none\r\n"))
        << got;
    // The first picture has been read, and the stream counts its client before sending one, so no
    // wait is needed here.
    EXPECT_EQ(capture.full_picture_clients.load(), 1u);
    put_jpeg(2, "two!");
    got = c.read_until("two!\r\n", kComes);
    EXPECT_NE(got.find("Content-Length: 4\r\n\r\ntwo!\r\n"), std::string::npos) << got;
    got = c.read_until("two!\r\n", kComes);  // the same picture again, to keep the stream alive
    EXPECT_NE(got.find("two!\r\n"), std::string::npos);
  }
  for (auto end = Clock::now() + kComes; capture.full_picture_clients.load() != 0 && Clock::now() < end;) {
    put_jpeg(capture.page_seq.fetch_add(1) + 100, "x");  // a write finds the client gone
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(capture.full_picture_clients.load(), 0u);
}

// Viewers of the preview stream hold their share of the slots and no more: the next stream is answered 503, and the
// state document is answered beside them.
TEST_F(ObsServer, StreamsHoldTheirShareOfTheSlots) {
  put_jpeg(1, "p");
  std::vector<std::unique_ptr<RawClient>> streams;
  for (std::uint64_t i = 0; i < obs_page::kStreamShare; ++i) {
    streams.push_back(std::make_unique<RawClient>(port));
    streams.back()->send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
    // Reading a picture from each stream before opening the next proves that it was admitted and
    // did not get the busy answer.
    ASSERT_NE(streams.back()->read_until("p\r\n", kComes).find("p\r\n"), std::string::npos) << i;
  }
  EXPECT_EQ(capture.full_picture_clients.load(), obs_page::kStreamShare);
  RawClient extra(port);
  extra.send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
  bool closed = false;
  // The refusal is compared whole, and the connection must be closed after it, so that a refused
  // viewer does not keep a slot.
  EXPECT_EQ(extra.read_all(kComes, &closed), lan_page::busy_reply(1s));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(get("/state").starts_with("HTTP/1.1 200 OK\r\n"));
  // The refused viewer must not have been counted as a client.
  EXPECT_EQ(capture.full_picture_clients.load(), obs_page::kStreamShare);
  streams.clear();
  for (auto end = Clock::now() + kComes; ctx.server.open.load() != 0 && Clock::now() < end;) {
    put_jpeg(capture.page_seq.fetch_add(1) + 100, "x");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ctx.server.open.load(), 0u);
  // The count of streams is kept apart from the count of connections and has to return to zero
  // too, or later viewers would find the share smaller.
  EXPECT_EQ(ctx.streams.load(), 0u);
}

// Linux lists each thread of the process as one entry in this directory.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// No picture yet (no source picked, or the game window gone): a stream writes nothing, and must still see its client
// leave. Any web page could otherwise fill every slot with image tags that it drops at once.
TEST_F(ObsServer, StreamWithoutAPictureLetsGoOfAClientThatLeft) {
  // Taken while the server thread runs but before any connection, so it is the level the count
  // must fall back to.
  const std::size_t rest = thread_count();
  // Each turn reads the head and then drops the client. 200 is well above the 64 viewers that fill
  // the share elsewhere in these tests, so slots that were not given back would soon turn the 200
  // answers into refusals.
  for (int i = 0; i < 200; ++i) {
    RawClient c(port);
    ASSERT_TRUE(c.connected()) << i;
    c.send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(c.read_until("\r\n\r\n", kComes).starts_with("HTTP/1.1 200 OK\r\n")) << i;
  }
  // No picture is stored during this wait, unlike in the other tests: the server has to notice the
  // departures without a write that fails.
  auto end = Clock::now() + kComes;
  while ((ctx.server.open.load() != 0 || thread_count() > rest) && Clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ctx.server.open.load(), 0u);
  EXPECT_LE(thread_count(), rest);
  EXPECT_EQ(capture.full_picture_clients.load(), 0u);
  EXPECT_TRUE(get("/state").starts_with("HTTP/1.1 200 OK\r\n"));

  // A client that leaves an open stream is let go within a second.
  RawClient c(port);
  c.send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
  ASSERT_FALSE(c.read_until("\r\n\r\n", kComes).empty());
  // The stream counts its client just after writing its head; the /state connection gives its slot back just after
  // its close.
  end = Clock::now() + kComes;
  // Waits for both counts, as either may lag: one open connection and one counted client mean that
  // only the new stream is left.
  while ((capture.full_picture_clients.load() != 1 || ctx.server.open.load() != 1) && Clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ctx.server.open.load(), 1u);
  EXPECT_EQ(capture.full_picture_clients.load(), 1u);
  // Only the sending side ends, so the client can still watch for the server closing the
  // connection.
  c.end_sending();
  EXPECT_TRUE(c.wait_closed(test_support::deadline_limit(1s)));
  end = Clock::now() + kComes;
  while (ctx.server.open.load() != 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ctx.server.open.load(), 0u);
}

TEST_F(ObsServer, AChildProgramHoldsNoneOfTheServersSockets) {
  RawClient c(port);
  c.send("GET /preview.mjpg HTTP/1.1\r\n" + host + "\r\n");
  ASSERT_FALSE(c.read_until("\r\n\r\n", kComes).empty());
  // An inherited descriptor shows the same socket inode in the child as in this process, so
  // comparing inodes reveals a shared socket whatever its descriptor number.
  std::vector<unsigned long> server = test_client::socket_inodes(port);
  ASSERT_GE(server.size(), 2u);  // the listener and the stream's connection
  std::vector<unsigned long> child = test_client::child_socket_inodes();
  ASSERT_FALSE(child.empty());  // the test's own client, which the child does inherit
  for (unsigned long inode : server) EXPECT_EQ(std::count(child.begin(), child.end(), inode), 0) << inode;
}

TEST(ObsServerPort, TakenPortPrintsTheLineAndReturns) {
  boost::asio::io_context io;
  // Binds a free loopback port and keeps it for the whole test, so the server's own bind to the
  // same port has to fail.
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t taken = holder.local_endpoint().port();
  FixtureHost host;
  capture::SharedSettings settings;
  settings.update([&](config::Config& c) { c.obs_page_port = taken; });
  capture::CaptureState state{capture::new_shared_state()};
  obs_page::Context ctx;
  testing::internal::CaptureStderr();
  // Runs on the test's own thread with no stop token passed, so the test goes on only because
  // run_server returns when it cannot bind.
  obs_page::run_server({host, settings, state, ctx});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "OBS page: port " + std::to_string(taken) + " unavailable: Address already in use\n");
}

}  // namespace
