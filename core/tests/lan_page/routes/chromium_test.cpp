// The LAN page's guards as a real browser meets them: a page served by the LAN server may change a setting, the same
// request from a page of another origin is refused, and a host name that resolves to this machine (DNS rebinding) is
// refused before any route.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "config/defaults.h"
#include "lan_page/lan_server.h"
#include "lan_page/routes/route.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// LanChromium::SetUp tests this path, and the tests are skipped where it is not an executable
// file.
const char* kChromium = "/usr/bin/chromium";

// A page that posts one control change to `target` and shows the answer's status (or "failed").
std::string poster(const std::string& target) {
  // The target is pasted between single quotes in the script, so it must hold none itself. A
  // string body goes out as text/plain, which a browser posts to another origin without asking
  // first by a preflight: the refusal has to come from the server.
  return "<!doctype html><title>p</title><body><script>"
         "fetch('" + target + "', {method: 'POST', mode: 'cors', body: JSON.stringify({what: 'overlays', on: false})})"
         ".then(r => r.text().then(t => { document.body.textContent = 'status ' + r.status + ' ' + t.slice(0, 40); }))"
         ".catch(() => { document.body.textContent = 'failed'; });"
         "</script></body>";
}

// A LAN server on its own loopback port that answers with one page. The destructor stops and joins
// the thread by hand because io and acceptor are declared after it: left to the members' own
// order, they would be destroyed while accept_loop still used them.
struct Server {
  capture::Guarded<config::Config> settings;
  lan_page::LanPageContext ctx;
  lan_page::ServerContext server;
  std::vector<lan_page::Route> routes;
  std::uint16_t port = 0;
  std::jthread thread;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};

  explicit Server(std::string page) {
    settings.set(config::default_config());
    ctx.settings = &settings;
    ctx.shared = std::make_shared<capture::EngineShared>();
    // The folder does not exist, so a change made by the page stays in memory, where overlays()
    // reads it.
    ctx.paths.settings_file = "/nonexistent-dir/config.json";
    acceptor.open(asio::ip::tcp::v4());
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    routes.push_back([this, page](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      return lan_page::route(ctx, req, std::move(conn), [page](lan_page::Connection& c, std::string_view) {
        lan_page::reply(c, "200 OK", "text/html; charset=utf-8", page);
      });
    });
    thread = std::jthread([this](std::stop_token st) {
      lan_page::accept_loop(
          acceptor, server,
          [this](std::unique_ptr<lan_page::Connection> c) { lan_page::handle_connection(std::move(c), routes); }, st);
    });
  }
  ~Server() {
    thread.request_stop();
    thread.join();
    // Connections still open use routes and ctx through this object, so their end is awaited for
    // up to 400 × 5 ms = 2 s.
    for (int i = 0; i < 400 && server.open.load() != 0; ++i) std::this_thread::sleep_for(5ms);
  }
  bool overlays() { return settings.get().overlays_enabled; }
};

std::string dump_dom(const std::string& url, const std::string& extra = "") {
  // The url is quoted here, but extra goes to the shell as it is and must bring its own quotes.
  // The virtual time budget lets the page's fetch end before the DOM is printed.
  std::string cmd = std::string("timeout 60 ") + kChromium +
                    " --headless --no-sandbox --disable-gpu --no-first-run --virtual-time-budget=5000 " + extra +
                    " --dump-dom '" + url + "' 2>/dev/null";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

class LanChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system((std::string("test -x ") + kChromium).c_str()) != 0) GTEST_SKIP() << "no Chromium";
  }
};

TEST_F(LanChromium, ThePagesOwnOriginMayChangeASetting) {
  Server lan(poster("/control"));
  std::string dom = dump_dom("http://127.0.0.1:" + std::to_string(lan.port) + "/");
  EXPECT_NE(dom.find("status 200 {"), std::string::npos) << dom;
  EXPECT_FALSE(lan.overlays());
}

TEST_F(LanChromium, AnotherLoopbackOriginIsRefused) {
  Server lan(poster("/control"));
  Server other(poster("http://127.0.0.1:" + std::to_string(lan.port) + "/control"));
  std::string dom = dump_dom("http://127.0.0.1:" + std::to_string(other.port) + "/");
  // A browser that failed to start gives an empty string, which would pass the next check too; the
  // body tag shows that a page was loaded.
  EXPECT_NE(dom.find("<body>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("status 200"), std::string::npos) << dom;
  EXPECT_TRUE(lan.overlays());
}

TEST_F(LanChromium, AHostNameMappedToThisMachineIsRefused) {
  Server lan(poster("/control"));
  std::string dom = dump_dom("http://rebind.example:" + std::to_string(lan.port) + "/live.json",
                             "--host-resolver-rules='MAP rebind.example 127.0.0.1'");
  EXPECT_NE(dom.find("not allowed"), std::string::npos) << dom;
  // The same document asked for by address is answered, so the refusal above came from the host
  // name.
  dom = dump_dom("http://127.0.0.1:" + std::to_string(lan.port) + "/live.json");
  EXPECT_NE(dom.find("\"run\""), std::string::npos) << dom;
}

}  // namespace
