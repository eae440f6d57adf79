// The TV page's routes over loopback, through the LAN server's connection handler with a stand-in for the LAN page's
// own routes behind them, asked by the program's HTTP client (and a raw client where the exact bytes matter).
#include "tv_server/route.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "config/defaults.h"
#include "http/client.h"
#include "json/reader.h"
#include "lan_page/lan_server.h"
#include "lan_page/server.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/raw_client/client.h"
#include "tv/store.h"
#include "tv_server/state_key.h"
#include "support/test_clock.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOnKey = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view kOffKey = "2222222222222222222222222222222222222222222222222222222222222222";

class TvRoutesTest : public ::testing::Test {
 protected:
  TvRoutesTest()
      : dir(test_support::fresh_dir(fs::temp_directory_path() /
                                    ("tv_routes_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))),
        stamp([] {
          // The wall clock stands still at 5000 ms after the epoch, so nothing taken from it can
          // differ between two requests of a test.
          live::RunStamp::Clock c;
          c.wall = [] { return std::chrono::system_clock::time_point(5000ms); };
          return c;
        }()) {
    config::Config c = config::default_config();
    c.lan_page = true;
    settings.set(c);
    // The list is loaded before the TVs are added, so both are saved to tvs.json; ATvForgetsItself
    // reads that file back.
    tv::load_list(store, dir / "tvs.json");
    tv::add_paired(store, {"tv-on", "Living room", std::string(kOnKey), false});
    tv::add_paired(store, {"tv-off", "Bedroom", std::string(kOffKey), true});
    // The context holds plain pointers to the fixture's members, so they must outlive every
    // connection thread that uses it. No cache is named here.
    ctx = {&settings, &shared, &store, &stamp};

    acceptor.open(asio::ip::tcp::v4());
    // Port 0 lets the system choose a free port, so test processes can run at once. The number is
    // read back once the socket is bound.
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    routes.push_back([this](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      return tv_server::route(req, std::move(conn), ctx, [](lan_page::Connection& c, std::string_view name) {
        lan_page::reply(c, "200 OK", "text/plain", "asset " + std::string(name));
      });
    });
    routes.push_back([](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      lan_page::reply(*conn, "200 OK", "text/plain", "lan " + req.method + " " + req.path);
      return std::unique_ptr<lan_page::Connection>();
    });
    // The thread starts once the acceptor listens and the routes are filled, since it uses both
    // without a lock. A client that connects before the first accept waits in the listen queue.
    server = std::jthread([this](std::stop_token st) {
      lan_page::accept_loop(acceptor, server_ctx,
                            [this](std::unique_ptr<lan_page::Connection> conn) {
                              lan_page::handle_connection(std::move(conn), routes);
                            },
                            st);
    });
    // The limit is far above the one second for which a state request may be held, so a held
    // request does not end as a timeout.
    auto made = http::Client::make({.timeout = 10s});
    client.emplace(std::move(*made));
  }
  ~TvRoutesTest() override {
    // The accept loop is stopped and joined first, so no new connection can raise the count. The
    // loop below then waits up to 500 times 10 ms, five seconds, because connection threads still
    // use the store, the settings and the context.
    server.request_stop();
    server.join();
    // Connection threads are detached: wait until each has given its count back.
    for (int i = 0; i < 500 && server_ctx.open.load() > 0; ++i) std::this_thread::sleep_for(10ms);
    fs::remove_all(dir);
  }

  // Sends one request to the fixture's port. A transport error is recorded as a test failure and
  // gives a default response, so the result can be read without checking for an error first.
  http::Response get(std::string target, std::vector<http::Header> headers = {}, std::string method = "GET",
                     std::string body = {}) {
    http::Request r{.method = std::move(method),
                    .url = "http://127.0.0.1:" + std::to_string(port) + target,
                    .headers = std::move(headers),
                    .body = std::move(body)};
    auto res = client->send(r);
    EXPECT_TRUE(res.ok()) << target;
    return res.ok() ? *res : http::Response{};
  }
  // An empty h means the caller has no document yet and wants one at once. With the key of the
  // last document in h, the request is held until the state differs or the second is over.
  std::string state_url(std::string_view key, std::string_view h = "") {
    return "/tv.json?t=" + std::string(key) + "&h=" + std::string(h);
  }
  // A missing or non-boolean "overlays" counts as false; a body that does not parse is also
  // recorded as a failure.
  bool overlays_of(const http::Response& r) {
    auto doc = json::parse(r.body);
    EXPECT_TRUE(doc.ok()) << r.body;
    const json::Value* v = doc.ok() ? doc->find("overlays") : nullptr;
    return v != nullptr && v->as_bool() && *v->as_bool();
  }

  fs::path dir;
  capture::Guarded<config::Config> settings;
  capture::EngineShared shared;
  tv::TvStore store;
  live::RunStamp stamp;
  tv_server::TvPageContext ctx;

  asio::io_context io;
  // The acceptor is built on io, so io must stand above it. The server thread comes after
  // everything it uses.
  asio::ip::tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::vector<lan_page::Route> routes;
  lan_page::ServerContext server_ctx;
  std::jthread server;
  std::optional<http::Client> client;
};

TEST(TvLegacyPage, ByUserAgent) {
  // A readable Chrome number decides alone: 83 gets the old page, 84 does not. Without one the
  // Tizen version decides, with 5.5 old and 6.0 not. With neither, the answer is the current page.
  const std::pair<const char*, bool> cases[] = {
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/83.0.4103.106 Safari/537.36", true},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/84.0 Safari/537.36", false},
      {"Mozilla/5.0 (SMART-TV; Linux; Tizen 5.0) AppleWebKit/537.36 (KHTML, like Gecko) 69.0 TV Safari/537.36", true},
      {"Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0) AppleWebKit/537.36 (KHTML, like Gecko) 85.0 TV Safari/537.36", false},
      {"Mozilla/5.0 (SMART-TV; Linux; Tizen 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Version/5.0 TV", true},
      {"Mozilla/5.0 (SMART-TV; Tizen 4.0) AppleWebKit/538.1 (KHTML, like Gecko)", true},
      {"Mozilla/5.0 (SMART-TV; Linux; Tizen 6.5) Chrome/85.0.4183.93 TV Safari/537.36", false},
      {"Mozilla/5.0 (SMART-TV; Linux; Tizen 5.5) Chrome/ TV Safari/537.36", true},  // unreadable: Tizen decides
      {"Mozilla/5.0 (Web0S; Linux/SmartTV) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36", false},
      {"Mozilla/5.0 Chrome/ Safari/537.36", false},
      {"Mozilla/5.0 Chrome/+79.0 Safari", true},
      {"Mozilla/5.0 Chrome/4294967296.0", false},  // over 32 bits: not a number
      {"Chrome/83Chrome/99.1", true},               // only up to the second occurrence
      {"", false},
  };
  for (const auto& [ua, legacy] : cases) EXPECT_EQ(tv_server::needs_legacy_page(ua), legacy) << ua;
}

TEST_F(TvRoutesTest, ThePageForAConnectedKey) {
  auto page = get("/tv?t=" + std::string(kOnKey),
                  {{"User-Agent", "Mozilla/5.0 (KHTML, like Gecko) Chrome/83.0.4103.106 Safari/537.36"}});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "asset legacy/tv.html");
  // A switched-off TV still gets its page; Chrome 84 selects the current one. The switch shows in
  // the state's "overlays" instead.
  EXPECT_EQ(get("/tv?t=" + std::string(kOffKey), {{"User-Agent", "Chrome/84.0"}}).body, "asset tv.html");
  // Opening the page is enough to mark a TV as seen: both are online although neither has asked
  // for its state.
  EXPECT_EQ(tv::list_view(store), (std::vector<tv::TvView>{{"tv-on", "Living room", true, true},
                                                            {"tv-off", "Bedroom", true, false}}));
  EXPECT_EQ(get("/legacy/polyfills.js").body, "asset legacy/polyfills.js");
  EXPECT_EQ(get("/legacy/common.js").body, "asset legacy/common.js");
  // The old TV browsers' interface-language scripts; any other path under them is not the TV routes'.
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"/legacy/i18n.js", "asset legacy/i18n.js"},
      {"/legacy/i18n/fa.js", "asset legacy/i18n/fa.js"},
      {"/legacy/i18n/zh-Hant.js", "asset legacy/i18n/zh-Hant.js"},
      {"/legacy/i18n/abcdefghijk.js", "asset legacy/i18n/abcdefghijk.js"},  // 11 bytes: the LAN page's longest name
      {"/legacy/i18n/abcdefghijkl.js", "lan GET /legacy/i18n/abcdefghijkl.js"},
      {"/legacy/i18n/.js", "lan GET /legacy/i18n/.js"},
      {"/legacy/i18n/zh_CN.js", "lan GET /legacy/i18n/zh_CN.js"},
      {"/legacy/i18n/fa.json", "lan GET /legacy/i18n/fa.json"},
      {"/legacy/i18n/a/b.js", "lan GET /legacy/i18n/a/b.js"},
      {"/legacy/i18n/..js", "lan GET /legacy/i18n/..js"},
      {"/legacy/i18n.jsx", "lan GET /legacy/i18n.jsx"},
  };
  // The TV routes take names of up to 11 bytes, hyphen included. Twelve bytes, an empty name, an
  // underscore, a dot, a slash or another file ending pass on to the routes behind.
  for (const auto& [target, body] : scripts) EXPECT_EQ(get(target).body, body) << target;

  // A missing key, a query without t and an unknown key are treated alike. These addresses are
  // read by scripts, so the refusal is short plain text rather than a page.
  for (const std::string target : {"/tv.json", "/tv.json?h=", "/tv/forget", "/tv.json?t=nobody"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_EQ(r.body, "not connected") << target;
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), "text/plain");
  }
  // The page itself, opened without a pairing: a page that says how to pair, in the interface language.
  for (const std::string target : {"/tv", "/tv?t=", "/tv?t=nobody"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 403) << target;
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, tv_server::unpaired_page("en")) << target;
  }
  EXPECT_NE(tv_server::unpaired_page("en").find("<h1 data-i18n>This TV is not connected</h1>"), std::string::npos);
  // Scripts run in the order they stand in the page, so the polyfills come first and the inline
  // setLang call comes last, after the script it depends on.
  EXPECT_NE(tv_server::unpaired_page("en").find("<script src=\"/legacy/polyfills.js\"></script>\n"
                                                 "<script src=\"/legacy/i18n.js\"></script>\n"
                                                 "<script>I18N.setLang(\"en\");</script>"),
            std::string::npos);
  // The English page asks for no language script, as its text is already English.
  EXPECT_EQ(tv_server::unpaired_page("en").find("/legacy/i18n/"), std::string::npos);
  const std::string fa = tv_server::unpaired_page("fa");
  EXPECT_NE(fa.find("<html lang=\"fa\" dir=\"rtl\">"), std::string::npos);
  // Any other language adds its own script between i18n.js and the setLang call, so its texts are
  // loaded before the language is chosen. Persian also sets the page's direction to right-to-left.
  EXPECT_NE(fa.find("<script src=\"/legacy/i18n.js\"></script>\n<script src=\"/legacy/i18n/fa.js\"></script>\n"
                    "<script>I18N.setLang(\"fa\");</script>"),
            std::string::npos);
  // A language code that is not one is never written into the page.
  config::Config odd = config::default_config();
  // Written as it is, this value would close the lang attribute's quotes. The whole page falls
  // back to the English one, byte for byte.
  odd.ui_lang = "fa\"><script>";
  settings.set(odd);
  EXPECT_EQ(get("/tv").body, tv_server::unpaired_page("en"));
}

TEST_F(TvRoutesTest, StateAtOnceThenHeldUntilItChanges) {
  // Without a known state the answer comes at once, and X-State names the document it carries. The
  // TV sends that value back as h in its next request.
  auto first = get(state_url(kOnKey));
  ASSERT_EQ(first.status, 200);
  ASSERT_NE(first.header("X-State"), nullptr);
  const std::string state = *first.header("X-State");
  EXPECT_EQ(state, tv_server::change_key(first.body));
  EXPECT_EQ(*first.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(json::parse(first.body).ok());

  // Nothing changes: after the second has passed, the fixed 204.
  const auto t1 = std::chrono::steady_clock::now();
  const std::string raw =
      test_client::exchange(port, "GET " + state_url(kOnKey, state) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The exchange returns after the full reply, so the time since t1 includes the hold. A server
  // that answered 204 immediately would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - t1, 1s);
  // The 204 carries no X-State: the TV's key is still the current one and serves for the next
  // request.
  EXPECT_EQ(raw, "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  // A slot changes while the TV waits: the new document comes before the second is over.
  std::jthread writer([&] {
    // The pause gives the request time to arrive and start waiting. If the change came first, the
    // state would already differ from h and the reply would still be a 200.
    std::this_thread::sleep_for(150ms);
    shared.phone.set(json::Value(json::Object{{"items", json::Array{}}}));
  });
  auto changed = get(state_url(kOnKey, state));
  ASSERT_EQ(changed.status, 200);  // a 204 would mean the change was missed for the whole second
  EXPECT_NE(*changed.header("X-State"), state);
  EXPECT_NE(changed.body.find(R"("phone":{"items":[]})"), std::string::npos);
}

TEST_F(TvRoutesTest, TheChangeKeyIsPythonsHashOfTheBodyAndOneByte) {
  auto r = get(state_url(kOnKey));
  ASSERT_EQ(r.status, 200);
  const fs::path body = dir / "body";
  test_support::write_file(body, r.body);
  // PYTHONHASHSEED=0 switches off Python's per-process random seed, so the hash of the same bytes
  // is the same in every run. The mask turns the signed result into an unsigned 64-bit number,
  // printed as 16 hex digits.
  auto py = test_support::run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys\nd = open(sys.argv[1], 'rb').read()\nprint('%016x' % (hash(d + b'\\xff') & 0xffffffffffffffff))",
       body.string()},
      {{"PYTHONHASHSEED", "0"}});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  // Python's print ends its line with a newline, so one is added to the header's value.
  EXPECT_EQ(py.out, *r.header("X-State") + "\n");
  // A few lengths around the block size, against the same function.
  std::string script = "for n in range(0, 20):\n  print('%016x' % (hash(bytes(range(n)) + b'\\xff') & 0xffffffffffffffff))";
  auto many = test_support::run_program("/usr/bin/python3", {"-c", script}, {{"PYTHONHASHSEED", "0"}});
  std::string mine;
  // Lengths 0 to 19 become 1 to 20 hashed bytes with the added one, so even the empty body hashes
  // something. The bytes count up from 0, as bytes(range(n)) does in the script.
  for (int n = 0; n < 20; ++n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
    mine += tv_server::change_key(bytes) + "\n";
  }
  EXPECT_EQ(many.out, mine);
}

TEST_F(TvRoutesTest, OverlaysBySwitchAndDeviceKey) {
  // For a paired TV two things must both be on: the general overlays_enabled setting and the TV's
  // own switch.
  EXPECT_TRUE(overlays_of(get(state_url(kOnKey))));
  EXPECT_FALSE(overlays_of(get(state_url(kOffKey))));  // while overlays_enabled is on

  // The device key is connected without an entry in the paired list, so it has no switch of its
  // own; device_overlays takes that place.
  tv::set_device_key(store, "device-key");
  EXPECT_TRUE(overlays_of(get(state_url("device-key"))));
  settings.update([](config::Config& c) { c.device_overlays = false; });
  EXPECT_FALSE(overlays_of(get(state_url("device-key"))));
  EXPECT_TRUE(overlays_of(get(state_url(kOnKey))));  // the device rule is the device key's alone

  settings.update([](config::Config& c) {
    c.device_overlays = true;
    c.overlays_enabled = false;
  });
  // The general setting wins over both: with it off, neither a switched-on TV nor the device gets
  // overlays, even with device_overlays on again.
  EXPECT_FALSE(overlays_of(get(state_url(kOnKey))));
  EXPECT_FALSE(overlays_of(get(state_url("device-key"))));
}

TEST(TvStateCache, WaitingTvsShareADocumentFor20Milliseconds) {
  test_support::TestClock clock;
  tv::TvStore store(clock.clock());
  tv::add_paired(store, {"on", "A", "kon", false});
  tv::add_paired(store, {"off", "B", "koff", true});
  capture::Guarded<config::Config> settings(config::default_config());
  capture::EngineShared shared;
  live::RunStamp stamp;
  tv_server::StateCache cache;
  // The store's test clock drives the cache's age here, so the 20 ms can be stepped through
  // exactly and without a server.
  tv_server::TvPageContext ctx{&settings, &shared, &store, &stamp, &cache};

  auto first = tv_server::current_state(ctx, "kon");
  EXPECT_EQ(first->key, tv_server::change_key(first->body));
  // The two TVs' documents differ in "overlays", so one shared entry would give one of them the
  // wrong text.
  auto off = tv_server::current_state(ctx, "koff");  // the other text has its own entry
  EXPECT_NE(off->key, first->key);
  EXPECT_NE(off->body.find(R"("overlays":false)"), std::string::npos);

  // The slot changes at once, but the clock has not moved. At 19 ms the old document is still
  // returned, the very same pointer; at 20 ms it has expired and the new value appears.
  shared.help.set(json::Value("new"));
  clock.advance(19ms);
  EXPECT_EQ(tv_server::current_state(ctx, "kon"), first);  // still fresh: shared, not rebuilt
  clock.advance(1ms);
  auto next = tv_server::current_state(ctx, "kon");
  EXPECT_NE(next->key, first->key);
  EXPECT_NE(next->body.find(R"("help":"new")"), std::string::npos);
  // Without a cache every check builds.
  ctx.cache = nullptr;
  shared.help.set(json::Value("newer"));
  // The clock has not moved since the last document was built, so a different key can only come
  // from building it anew.
  EXPECT_NE(tv_server::current_state(ctx, "kon")->key, next->key);
}

TEST_F(TvRoutesTest, ATvForgetsItself) {
  auto r = get("/tv/forget?t=" + std::string(kOnKey));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  // This form of load_list reads the file without a store, so it shows that the removal was saved
  // and not just made in memory.
  EXPECT_EQ(tv::load_list(dir / "tvs.json"), (std::vector<tv::PairedTv>{{"tv-off", "Bedroom", std::string(kOffKey), true}}));
  // The key stops working with the entry: the next state request is refused like that of any
  // unpaired TV.
  EXPECT_EQ(get(state_url(kOnKey)).status, 403);
}

TEST_F(TvRoutesTest, OffersNeedPostAndTheHeaderTheRestGoesToTheLanRoutes) {
  const std::string body = R"({"id":"tv-9","name":"Den","code":"123456"})";
  auto offered = get("/qrv-tv/offer", {{"X-QRV", "1"}, {"Content-Type", "application/json"}}, "POST", body);
  // An offer that meets no waiting pairing gets a 404 but is still recorded, so a search for TVs
  // can list it.
  EXPECT_EQ(offered.status, 404);  // no pairing is waiting
  EXPECT_EQ(offered.body, "{}");
  EXPECT_EQ(*offered.header("Content-Type"), "application/json");
  ASSERT_EQ(tv::list_offers(store).size(), 1u);

  // A body that is not JSON is refused and leaves no offer behind; the count at the end is still
  // one.
  auto bad = get("/qrv-tv/offer", {{"X-QRV", "1"}}, "POST", "not json");
  EXPECT_EQ(bad.status, 400);

  // The method and the X-QRV header are both required. A GET with the header, or a POST without
  // it, is not answered with an error but goes on to the LAN routes.
  EXPECT_EQ(get("/qrv-tv/offer", {{"X-QRV", "1"}}).body, "lan GET /qrv-tv/offer");
  EXPECT_EQ(get("/qrv-tv/offer", {}, "POST", body).body, "lan POST /qrv-tv/offer");
  // The path must match whole: "/tvx" merely starts like "/tv" and is passed on, even with a
  // connected key.
  EXPECT_EQ(get("/tvx?t=" + std::string(kOnKey)).body, "lan GET /tvx");
  EXPECT_EQ(tv::list_offers(store).size(), 1u);
}

}  // namespace
