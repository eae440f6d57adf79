// The TV search and direct pairing end to end in two network namespaces made by the test and joined by a veth pair:
// the PC side holds 10.0.5.7/16 and a second adapter on the same network; the TV side answers with stub TVs on chosen
// addresses, and every other address of 10.0.0.0/16 is local there, so absent hosts refuse at once. Skipped where
// network namespaces cannot be made (not root, no ip tool).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/http_server/server.h"
#include "json/reader.h"
#include "tv/search/search.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

}  // namespace

namespace tv {
void PrintTo(const FoundTv& t, std::ostream* os) {
  *os << "{" << t.address << ", " << t.id << ", " << t.name << ", " << t.connected << "}";
}
void PrintTo(const PairOutcome& o, std::ostream* os) { *os << "{" << static_cast<int>(o.result) << ", " << o.name << "}"; }
}  // namespace tv

namespace {

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A named network namespace, removed with its interfaces at the end.
class Netns {
 public:
  explicit Netns(std::string name) : name_(std::move(name)) { ok_ = sh("ip netns add " + name_); }
  ~Netns() {
    if (ok_) sh("ip netns del " + name_);
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // Runs `f` on a thread inside the namespace and waits for it; sockets it makes stay in the namespace, and threads
  // it starts run there too.
  void run(const std::function<void()>& f) const {
    std::thread t([&] {
      const int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) ::close(fd);
      if (!entered) {
        ADD_FAILURE() << "cannot enter " << name_;
        return;
      }
      f();
    });
    t.join();
  }

 private:
  std::string name_;
  bool ok_ = false;
};

// The search's limits here: longer than its own, so that 128 probe threads on a busy machine still reach the live stubs
// in time.
constexpr tv::ProbeLimits kLimits{.connect = 5s, .exchange = 8s};

std::string hello(std::string_view app, std::string_view id, std::string_view name) {
  return R"({"app":")" + std::string(app) + R"(","id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"("})";
}

class TvNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || !sh("ip -V")) GTEST_SKIP() << "network namespaces need root and the ip tool";
    const std::string id = std::to_string(::getpid() % 1000000);
    pc = std::make_unique<Netns>("qvpc" + id);
    tvs = std::make_unique<Netns>("qvtv" + id);
    if (!pc->ok() || !tvs->ok()) GTEST_SKIP() << "network namespaces cannot be made here";
    const std::string p = pc->name(), t = tvs->name();
    const std::string veth = "qvp" + id, peer = "qvt" + id, second = "qvq" + id, second_peer = "qvr" + id;
    const std::vector<std::string> commands = {
        "ip link add " + veth + " type veth peer name " + peer,
        "ip link set " + veth + " netns " + p,
        "ip link set " + peer + " netns " + t,
        "ip link add " + second + " type veth peer name " + second_peer,
        "ip link set " + second + " netns " + p,
        "ip link set " + second_peer + " netns " + t,
        "ip -n " + p + " link set lo up",
        "ip -n " + p + " addr add 10.0.5.7/16 dev " + veth,
        "ip -n " + p + " link set " + veth + " up",
        // The second adapter on the same network, without a route of its own.
        "ip -n " + p + " addr add 10.0.5.8/16 dev " + second + " noprefixroute",
        "ip -n " + p + " link set " + second + " up",
        "ip -n " + p + " route add 1.2.3.4/32 dev " + veth,
        "ip -n " + p + " route add 192.168.1.9/32 dev " + veth,
        "ip -n " + t + " link set lo up",
        "ip -n " + t + " addr add 10.0.5.20/16 dev " + peer,
        "ip -n " + t + " link set " + peer + " up",
        "ip -n " + t + " link set " + second_peer + " up",
        // Every other address of the network is the TV side's own (absent hosts refuse at once), except the PC's.
        "ip -n " + t + " route add local 10.0.0.0/16 dev lo table local",
        "ip -n " + t + " route add 10.0.5.7/32 dev " + peer + " table local",
        "ip -n " + t + " route add 10.0.5.8/32 dev " + peer + " table local",
        "ip -n " + t + " addr add 1.2.3.4/32 dev lo",
        "ip -n " + t + " addr add 192.168.1.9/32 dev lo",
    };
    for (const auto& c : commands) ASSERT_TRUE(sh(c)) << c;
    dir = test_support::fresh_dir(fs::temp_directory_path() / ("tv_net_" + id));
    tv::load_list(store, dir / "tvs.json");
  }
  void TearDown() override {
    tvs_run([&] { servers.clear(); });
    if (pc) pc->run([&] { pc_servers.clear(); });
    if (!dir.empty()) fs::remove_all(dir);
  }
  void tvs_run(const std::function<void()>& f) {
    if (tvs && tvs->ok()) tvs->run(f);
  }
  // A stub TV on the TV side.
  ScriptedServer& stub(const std::string& address, std::function<Reply(const Recorded&)> handler, int port = 8792) {
    tvs_run([&] { servers.push_back(std::make_unique<ScriptedServer>(address, port)); });
    EXPECT_TRUE(servers.back()->ok()) << address;
    servers.back()->handle(std::move(handler));
    return *servers.back();
  }
  static std::function<Reply(const Recorded&)> answering(std::string body, std::chrono::milliseconds stall = 0ms) {
    return [body = std::move(body), stall](const Recorded& r) {
      if (r.method != "GET" || r.path != "/qrv-tv" || r.header("X-QRV") == nullptr) return Reply{.status = 404};
      return Reply{.status = 200, .body = body, .stall = stall};
    };
  }
  // A stub that answers the pair request (and 404 to a probe).
  static std::function<Reply(const Recorded&)> pairing(Reply answer) {
    return [answer = std::move(answer)](const Recorded& r) {
      return r.method == "POST" && r.path == "/qrv-tv/pair" ? answer : Reply{.status = 404};
    };
  }

  tv::PairOutcome pair_from_pc(std::string_view address, std::string_view code) {
    tv::PairOutcome out;
    pc->run([&] { out = tv::pair(store, address, code, "10.0.5.7:8080", "My PC"); });
    return out;
  }

  std::unique_ptr<Netns> pc, tvs;
  std::vector<std::unique_ptr<ScriptedServer>> servers, pc_servers;
  fs::path dir;
  tv::TvStore store;
};

TEST_F(TvNetworkTest, TheSearchListsEachTvOnceByNameThenAddress) {
  stub("10.0.5.20", answering(hello("quorvel-tv", "tv-a", "Living room")));
  stub("10.0.4.250", answering(hello("quorvel-tv", "tv-a", "Living room")));  // the same TV on a later candidate
  stub("10.0.5.30", answering(hello("other-app", "tv-b", "Other")));
  stub("10.0.5.40", answering(hello("quorvel-tv", "tv-p", "Bedroom")));
  stub("10.0.5.60", answering(hello("quorvel-tv", "tv-o", "Kitchen")));
  // Slower than the search waits: left out.
  stub("10.0.6.1", answering(hello("quorvel-tv", "tv-slow", "Slow"), kLimits.exchange + 2s));
  // A greeting behind 10 MB of white space: a valid document, but too long to be read.
  stub("10.0.5.50", answering(std::string(10 << 20, ' ') + hello("quorvel-tv", "tv-big", "Big")));
  tv::add_paired(store, {"tv-p", "Bedroom", "k", false});
  tv::handle_offer(store, R"({"id":"tv-o","name":"Kitchen offer","code":"111111"})");
  tv::handle_offer(store, R"({"id":"tv-x","name":"Attic","code":"111111"})");

  std::vector<tv::FoundTv> found;
  pc->run([&] { found = tv::find_tvs(store, {}, kLimits); });
  EXPECT_EQ(found, (std::vector<tv::FoundTv>{{"offered:tv-x", "tv-x", "Attic", false},
                                             {"10.0.5.40:8792", "tv-p", "Bedroom", true},
                                             {"10.0.5.60:8792", "tv-o", "Kitchen", false},
                                             {"10.0.5.20:8792", "tv-a", "Living room", false}}));
  // Each address was probed once, with the header.
  for (const auto& s : servers) {
    ASSERT_LE(s->request_count(), 1u);
    if (s->request_count() == 1) EXPECT_NE(s->requests()[0].header("X-QRV"), nullptr);
  }
  EXPECT_EQ(servers[0]->request_count(), 1u);
}

TEST_F(TvNetworkTest, DirectPairing) {
  ScriptedServer& blank = stub("10.0.7.10", pairing({.status = 200, .body = R"({"id":"tv-z","name":"   "})"}));
  stub("10.0.7.11", pairing({.status = 403, .body = "{}"}));
  stub("10.0.7.12", pairing({.status = 429, .body = "{}"}));
  stub("10.0.7.13", pairing({.status = 200, .body = R"({"id":"tv-z"})"}));
  stub("10.0.7.14", pairing({.status = 200, .body = R"({"id":"tv-z","name":"n"})", .stall = 6s}));
  // A valid answer behind 100 KB of white space: longer than an answer is read.
  stub("10.0.7.16", pairing({.status = 200, .body = std::string(100'000, ' ') + R"({"id":"tv-z","name":"n"})"}));

  EXPECT_EQ(pair_from_pc("10.0.7.10:8792", "12-34 56"), (tv::PairOutcome{tv::PairResult::Paired, "TV"}));
  ASSERT_EQ(blank.request_count(), 1u);
  const Recorded sent = blank.requests()[0];
  EXPECT_NE(sent.header("X-QRV"), nullptr);
  auto body = json::parse(sent.body);
  ASSERT_TRUE(body.ok()) << sent.body;
  const std::string key = *body->find("token")->as_string();
  EXPECT_EQ(sent.body, R"({"code":"123456","pc":"10.0.5.7:8080","pc_name":"My PC","token":")" + key + R"("})");
  EXPECT_EQ(tv::load_list(dir / "tvs.json"), (std::vector<tv::PairedTv>{{"tv-z", "TV", key, false}}));

  EXPECT_EQ(pair_from_pc("10.0.7.11:8792", "123456").result, tv::PairResult::WrongCode);
  EXPECT_EQ(pair_from_pc("10.0.7.12:8792", "123456").result, tv::PairResult::TooManyAttempts);
  EXPECT_EQ(pair_from_pc("10.0.7.13:8792", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(pair_from_pc("10.0.7.14:8792", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(pair_from_pc("10.0.7.15:8792", "123456").result, tv::PairResult::NoAnswer);  // nobody listens
  EXPECT_EQ(pair_from_pc("10.0.7.16:8792", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(tv::list_view(store).size(), 1u);
}

TEST_F(TvNetworkTest, RefusedPairingsSendNothing) {
  ScriptedServer& tv_stub = stub("10.0.7.10", pairing({.status = 200, .body = R"({"id":"tv-z","name":"Z"})"}));
  ScriptedServer& public_stub = stub("1.2.3.4", pairing({.status = 200, .body = R"({"id":"p","name":"P"})"}));
  ScriptedServer& port80 = stub("192.168.1.9", pairing({.status = 200, .body = R"({"id":"q","name":"Q"})"}), 80);
  pc->run([&] { pc_servers.push_back(std::make_unique<ScriptedServer>("127.0.0.1", 8792)); });
  ASSERT_TRUE(pc_servers.back()->ok());

  EXPECT_EQ(pair_from_pc("10.0.7.10:8792", "12345").result, tv::PairResult::WrongCode);
  EXPECT_EQ(pair_from_pc("127.0.0.1:8792", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(pair_from_pc("1.2.3.4:8792", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(pair_from_pc("192.168.1.9:80", "123456").result, tv::PairResult::NoAnswer);
  EXPECT_EQ(pair_from_pc("10.0.7.10", "123456").result, tv::PairResult::NoAnswer);
  for (ScriptedServer* s : {&tv_stub, &public_stub, &port80, pc_servers.back().get()}) EXPECT_EQ(s->request_count(), 0u);
  // The same TV with a right code is reached: the refusals were not for want of a route. (Asked again when a loaded
  // machine let the stub's answer miss the pairing's five seconds.)
  tv::PairResult reached = tv::PairResult::NoAnswer;
  for (int attempt = 0; attempt < 3 && reached == tv::PairResult::NoAnswer; ++attempt) {
    reached = pair_from_pc("10.0.7.10:8792", "123456").result;
  }
  EXPECT_EQ(reached, tv::PairResult::Paired);
  EXPECT_TRUE(tv::list_view(store).size() == 1u);
}

}  // namespace
