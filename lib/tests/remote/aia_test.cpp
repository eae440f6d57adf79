// Issuer-chain recovery: the public-address rule, the blob, the recovery walk over a fake fetch, and real issuer
// fetches inside a network namespace where 1.2.3.4 exists only on its loopback.
#include "remote_util.h"
#include "support/fake_console.h"
#include "support/http_server/server.h"
#include "support/psn/test_pki.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>

using namespace remote_test;
using psn_fake::TestCert;

namespace {

uint32_t ipv4(const char *text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

std::filesystem::path temp_dir(const char *name) {
  auto d = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(d);
  return d;
}

// Issuers served by URL, as the fake fetch finds them.
struct FakeFetch {
  std::map<std::string, std::vector<uint8_t>> served;
  std::vector<std::string> asked;
  static bool fetch(const char *url, uint8_t **der, size_t *len, void *user) {
    auto *self = static_cast<FakeFetch *>(user);
    self->asked.push_back(url);
    auto it = self->served.find(url);
    if (it == self->served.end()) return false;
    *der = static_cast<uint8_t *>(malloc(it->second.size()));
    memcpy(*der, it->second.data(), it->second.size());
    *len = it->second.size();
    return true;
  }
};

std::string url_of(int i) { return "http://pki.example/" + std::to_string(i) + ".der"; }

}  // namespace

TEST(IssuerChain, OnlyPublicIpv4AddressesMayBeFetched) {
  struct Case {
    const char *addr;
    bool allowed;
  } cases[] = {
      {"10.0.0.5", false},        {"192.168.1.1", false},     {"127.0.0.1", false},       {"100.64.1.1", false},
      {"8.8.8.8", true},          {"172.15.255.255", true},   {"172.32.0.0", true},       {"223.255.255.255", true},
      {"172.16.0.0", false},      {"172.20.1.2", false},      {"172.31.255.255", false},  {"224.0.0.1", false},
      {"255.255.255.255", false}, {"0.1.2.3", false},         {"169.254.3.3", false},     {"192.0.0.8", false},
      {"192.0.2.1", false},       {"192.88.99.4", false},     {"198.18.0.1", false},      {"198.19.255.255", false},
      {"198.20.0.0", true},       {"198.51.100.7", false},    {"203.0.113.9", false},     {"100.63.255.255", true},
      {"100.128.0.0", true},      {"1.2.3.4", true},
  };
  for (const Case &c : cases) EXPECT_EQ(rovend_aia_public_ipv4(ipv4(c.addr)), c.allowed) << c.addr;
}

TEST(IssuerChain, BlobRules) {
  rovend_lib_init();
  rovend_aia_blob_reset();
  size_t len = 99;
  EXPECT_EQ(rovend_aia_blob_take(&len), nullptr);
  EXPECT_EQ(len, 0u);
  auto dir = temp_dir("aia-blob");
  FILE *ca = fopen((dir / "ca.pem").c_str(), "w+b");
  ASSERT_TRUE(ca);
  fputs("CA-FILE", ca);
  rewind(ca);
  EXPECT_EQ(rovend_aia_blob_with_ca(ca, &len), nullptr) << "an empty blob gives none even with a CA file";

  uint32_t gen = rovend_aia_blob_generation();
  std::string pem = TestCert::make("Some CA", nullptr, true).pem();
  std::string no_lf = pem.substr(0, pem.size() - 1);
  struct Refused {
    const char *name;
    const char *text;
    size_t len;
  } refused[] = {
      {"absent", nullptr, 40},
      {"short", "-----BEGIN CERTIFICATE----", 26},
      {"another label", "-----BEGIN PRIVATE KEY-----\nabc\n", 32},
      {"leading blank", " -----BEGIN CERTIFICATE-----\n", 29},
  };
  for (const Refused &r : refused) {
    EXPECT_FALSE(rovend_aia_blob_add_pem(r.text, r.len)) << r.name;
    EXPECT_EQ(rovend_aia_blob_generation(), gen) << r.name;
  }
  ASSERT_TRUE(rovend_aia_blob_add_pem(no_lf.data(), no_lf.size()));
  EXPECT_EQ(rovend_aia_blob_generation(), gen + 1);
  ASSERT_TRUE(rovend_aia_blob_add_pem(pem.data(), pem.size()));
  EXPECT_EQ(rovend_aia_blob_generation(), gen + 2);
  EXPECT_EQ(rovend_aia_blob_len(), 2 * pem.size());

  char *copy = rovend_aia_blob_take(&len);
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::string(copy, len), pem + pem);
  EXPECT_EQ(copy[len], '\0');
  free(copy);
  char *alone = rovend_aia_blob_with_ca(nullptr, &len);
  ASSERT_TRUE(alone);
  EXPECT_EQ(std::string(alone, len), pem + pem);
  free(alone);
  char *joined = rovend_aia_blob_with_ca(ca, &len);
  ASSERT_TRUE(joined);
  EXPECT_EQ(len, 7 + 1 + 2 * pem.size());
  EXPECT_EQ(std::string(joined, len), "CA-FILE\n" + pem + pem);
  free(joined);
  fclose(ca);

  rovend_aia_blob_reset();
  EXPECT_EQ(rovend_aia_blob_len(), 0u);
  EXPECT_EQ(rovend_aia_blob_generation(), gen + 3);
  std::filesystem::remove_all(dir);
}

TEST(IssuerChain, CertificateHelpers) {
  TestCert root = TestCert::make("Helper Root", nullptr, true);
  TestCert leaf = TestCert::make("helper.example", &root, false, "http://1.2.3.4/root.der");
  auto der = leaf.der();
  char *url = rovend_aia_issuer_url(der.data(), der.size());
  ASSERT_TRUE(url);
  EXPECT_STREQ(url, "http://1.2.3.4/root.der");
  free(url);
  auto root_der = root.der();
  EXPECT_EQ(rovend_aia_issuer_url(root_der.data(), root_der.size()), nullptr);
  char *desc = rovend_aia_cert_describe(der.data(), der.size());
  ASSERT_TRUE(desc);
  EXPECT_STREQ(desc, "/CN=helper.example (issued by /CN=Helper Root)");
  free(desc);
  uint8_t junk[] = {0x30, 0x03, 0x01, 0x01, 0xFF};
  EXPECT_EQ(rovend_aia_cert_describe(junk, sizeof(junk)), nullptr);

  // PEM and DER both ways; a PEM text of several certificates gives its first
  std::string two = leaf.pem() + root.pem();
  uint8_t *out = nullptr;
  size_t out_len = 0;
  ASSERT_TRUE(rovend_aia_pem_to_der(two.data(), two.size(), &out, &out_len));
  EXPECT_EQ(std::vector<uint8_t>(out, out + out_len), der);
  size_t pem_len = 0;
  char *pem = rovend_aia_der_to_pem(out, out_len, &pem_len);
  ASSERT_TRUE(pem);
  EXPECT_EQ(std::string(pem, pem_len), leaf.pem());
  free(pem);
  free(out);
  EXPECT_FALSE(rovend_aia_pem_to_der("not pem", 7, &out, &out_len));
}

TEST(IssuerChain, RecoveryWalk) {
  rovend_lib_init();
  TestCert root = TestCert::make("Walk Root", nullptr, true);
  std::vector<TestCert> chain;  // chain[0] under the root, each naming its issuer's address
  for (int i = 0; i < 5; i++)
    chain.push_back(TestCert::make("Walk Inter " + std::to_string(i + 1), i ? &chain[i - 1] : &root, true,
                                   i ? url_of(i - 1) : ""));
  TestCert stranger_root = TestCert::make("Stranger Root", nullptr, true);
  TestCert stranger = TestCert::make("Walk Inter 1", &stranger_root, true);
  auto root_der = root.der();
  const uint8_t *anchors[] = {root_der.data()};
  size_t anchor_lens[] = {root_der.size()};

  struct Case {
    const char *name;
    int depth;             // issuers between the leaf and the root
    std::string leaf_aia;  // the leaf's issuer address
    bool serve;            // the fake serves the issuers
    bool serve_stranger;   // ... or a certificate of the same name from another CA
    RovendErrorCode code;
    size_t fetches;
    size_t bundle_certs;
    const char *line;
  } cases[] = {
      {"complete chain", 0, "", true, false, ROVEND_ERR_SUCCESS, 0, 0,
       "I aia: chain already complete, nothing to recover"},
      {"one issuer", 1, url_of(0), true, false, ROVEND_ERR_SUCCESS, 1, 1,
       "I aia: path complete after 1 hop(s), "},
      {"four issuers", 4, url_of(3), true, false, ROVEND_ERR_SUCCESS, 4, 4, "I aia: path complete after 4 hop(s), "},
      {"five issuers", 5, url_of(4), true, false, ROVEND_ERR_INVALID_DATA, 4, 0,
       "W aia: could not complete the chain after 4 fetch(es)"},
      {"ldap address", 1, "ldap://pki.example/cn=Walk%20Inter%201", true, false, ROVEND_ERR_INVALID_DATA, 0, 0,
       "W aia: refusing non-http issuer URL"},
      {"no address", 1, "", true, false, ROVEND_ERR_INVALID_DATA, 0, 0,
       "W aia: certificate names no issuer to fetch, cannot continue"},
      {"fetch fails", 1, url_of(0), false, false, ROVEND_ERR_INVALID_DATA, 1, 0, "W aia: issuer fetch failed"},
      {"wrong issuer", 1, url_of(0), false, true, ROVEND_ERR_INVALID_DATA, 1, 0,
       "W aia: could not complete the chain after 1 fetch(es)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    TestCert leaf = TestCert::make("leaf.example", c.depth ? &chain[c.depth - 1] : &root, false, c.leaf_aia);
    FakeFetch fake;
    if (c.serve)
      for (int i = 0; i < 5; i++) fake.served[url_of(i)] = chain[i].der();
    if (c.serve_stranger) fake.served[url_of(0)] = stranger.der();
    uint32_t gen = rovend_aia_blob_generation();
    auto der = leaf.der();
    char *bundle = reinterpret_cast<char *>(1);
    size_t bundle_len = 7;
    EXPECT_EQ(rovend_aia_recover_with(der.data(), der.size(), FakeFetch::fetch, &fake, anchors, anchor_lens, 1,
                                      &bundle, &bundle_len, &log.log),
              c.code);
    EXPECT_EQ(fake.asked.size(), c.fetches);
    EXPECT_TRUE(log.has(c.line)) << log.text();
    EXPECT_TRUE(log.has("I aia: walking from /CN=leaf.example (issued by ")) << log.text();
    EXPECT_EQ(rovend_aia_blob_generation(), gen);
    if (c.bundle_certs == 0) {
      EXPECT_EQ(bundle, nullptr);
      EXPECT_EQ(bundle_len, 0u);
      continue;
    }
    ASSERT_TRUE(bundle);
    std::string expected;  // the issuers from the leaf's side, neither the leaf nor the root
    for (int i = c.depth - 1; i >= 0; i--) expected += chain[i].pem();
    EXPECT_EQ(std::string(bundle, bundle_len), expected);
    EXPECT_TRUE(log.has("aia:   hop 1 -> /CN=Walk Inter " + std::to_string(c.depth) + " (issued by"));
    free(bundle);
  }

  // no leaf at all
  char *bundle = nullptr;
  size_t len = 0;
  EXPECT_EQ(rovend_aia_recover_with(nullptr, 0, FakeFetch::fetch, nullptr, anchors, anchor_lens, 1, &bundle, &len,
                                    nullptr),
            ROVEND_ERR_INVALID_DATA);
}

TEST(IssuerChain, AnEmptyTrustSourceFailsAtOnce) {
  test_support::LogCapture log;
  TestCert root = TestCert::make("Lonely Root", nullptr, true);
  auto der = TestCert::make("lonely.example", &root, false, "http://8.8.8.8/x.der").der();
  rovend_aia_ctx_t ctx{};
  char *bundle = nullptr;
  size_t len = 0;
  EXPECT_EQ(rovend_aia_recover(der.data(), der.size(), &bundle, &len, &log.log, &ctx), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(log.has("E aia: could not load the connection trust store"));
  EXPECT_FALSE(log.has("aia: fetching"));
  ctx.ca_file = "/nonexistent/ca.pem";
  EXPECT_EQ(rovend_aia_recover(der.data(), der.size(), &bundle, &len, &log.log, &ctx), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(bundle, nullptr);
}

TEST(IssuerChain, LoopbackAndIpv6IssuersAreNeverContacted) {
  test_support::ScriptedServer server;
  ASSERT_TRUE(server.ok());
  server.reply({.status = 200, .body = std::string(1, '\x30') + "abc"});
  std::string port = std::to_string(server.port());
  for (std::string url : {"http://127.0.0.1:" + port + "/i.der", "http://localhost:" + port + "/i.der",
                          "http://[::1]:" + port + "/i.der", "https://127.0.0.1:" + port + "/i.der"}) {
    uint8_t *der = nullptr;
    size_t len = 0;
    EXPECT_FALSE(rovend_aia_fetch_issuer(url.c_str(), &der, &len, quiet_log(), nullptr)) << url;
    EXPECT_EQ(der, nullptr);
  }
  uint8_t *der = nullptr;
  size_t len = 0;
  EXPECT_FALSE(rovend_aia_peek_leaf(("127.0.0.1:" + port).c_str(), &der, &len, quiet_log(), nullptr));
  EXPECT_EQ(server.request_count(), 0u);
}

namespace {

int fetch_cases_in_netns() {
  if (system("ip addr add 1.2.3.4/32 dev lo") != 0) return 100;
  TestCert root = TestCert::make("Fetch Root", nullptr, true);
  TestCert inter = TestCert::make("Fetch Inter", &root, true);
  auto inter_der = inter.der();
  std::string inter_der_text(inter_der.begin(), inter_der.end());
  test_support::ScriptedServer server("1.2.3.4", 80);
  if (!server.ok()) return 101;
  server.handle([&](const test_support::Recorded &r) -> test_support::Reply {
    const std::string &p = r.path;
    if (p == "/der") return {.body = inter_der_text};
    if (p == "/pem") return {.body = inter.pem() + root.pem()};
    if (p == "/65536") return {.body = "\x30" + std::string(65535, 'x')};
    if (p == "/65537") return {.body = "\x30" + std::string(65536, 'x')};
    if (p.rfind("/hop", 0) == 0) {  // /hopN redirects N times before the certificate
      int n = std::stoi(p.substr(4));
      return n == 0 ? test_support::Reply{.body = inter_der_text}
                    : test_support::Reply{.status = 302, .headers = {{"Location", "/hop" + std::to_string(n - 1)}}};
    }
    if (p == "/ftp") return {.status = 302, .headers = {{"Location", "ftp://1.2.3.4/x.der"}}};
    if (p == "/private") return {.status = 302, .headers = {{"Location", "http://127.0.0.1/der"}}};
    if (p == "/empty") return {.body = ""};
    return {.status = 404, .body = "no"};
  });

  struct Case {
    const char *path;
    bool ok;
    size_t size;  // 0: the intermediate's DER
  } cases[] = {
      {"/der", true, 0},    {"/pem", true, 0},      {"/65536", true, 65536}, {"/65537", false, 0},
      {"/hop3", true, 0},   {"/hop4", false, 0},    {"/ftp", false, 0},      {"/private", false, 0},
      {"/missing", false, 0}, {"/empty", false, 0},
  };
  int index = 1;
  for (const Case &c : cases) {
    uint8_t *der = nullptr;
    size_t len = 0;
    bool ok = rovend_aia_fetch_issuer(("http://1.2.3.4" + std::string(c.path)).c_str(), &der, &len, quiet_log(),
                                      nullptr);
    bool right = ok == c.ok && (!ok || (c.size ? len == c.size
                                             : std::vector<uint8_t>(der, der + len) == inter_der));
    free(der);
    if (!right) {
      fprintf(stderr, "fetch case %s: ok %d, %zu bytes\n", c.path, ok, len);
      return index;
    }
    index++;
  }

  // the built-in walk over real fetches, against a CA file
  auto dir = std::filesystem::temp_directory_path() / ("aia-ns-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  root.write_pem(dir / "root.pem");
  std::string root_file = (dir / "root.pem").string();
  TestCert leaf = TestCert::make("ns.example", &inter, false, "http://1.2.3.4/hop2");
  auto leaf_der = leaf.der();
  rovend_aia_ctx_t ctx{};
  ctx.ca_file = root_file.c_str();
  char *bundle = nullptr;
  size_t bundle_len = 0;
  RovendErrorCode err = rovend_aia_recover(leaf_der.data(), leaf_der.size(), &bundle, &bundle_len, nullptr, &ctx);
  bool walked = err == ROVEND_ERR_SUCCESS && bundle && std::string(bundle, bundle_len) == inter.pem();
  free(bundle);
  std::filesystem::remove_all(dir);
  if (!walked) return 60;

  // a deadline and a cancel end a transfer in progress
  // (on a server of their own: a server answers one connection at a time)
  test_support::ScriptedServer slow_server("1.2.3.4", 8080);
  slow_server.reply({.body = inter_der_text, .stall = std::chrono::milliseconds(3000)});
  using clock = std::chrono::steady_clock;
  rovend_aia_ctx_t deadline{};
  deadline.deadline_ms = rovend_time_now_monotonic_ms() + 200;
  uint8_t *der = nullptr;
  size_t len = 0;
  auto t0 = clock::now();
  if (rovend_aia_fetch_issuer("http://1.2.3.4:8080/slow", &der, &len, quiet_log(), &deadline) ||
      clock::now() - t0 > std::chrono::milliseconds(1500))
    return 50;
  std::atomic<bool> stop{false};
  rovend_aia_ctx_t cancel{};
  cancel.should_stop = [](void *u) { return static_cast<std::atomic<bool> *>(u)->load(); };
  cancel.user = &stop;
  std::thread canceler([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop = true;
  });
  t0 = clock::now();
  bool fetched = rovend_aia_fetch_issuer("http://1.2.3.4:8080/slow", &der, &len, quiet_log(), &cancel);
  canceler.join();
  if (fetched || clock::now() - t0 > std::chrono::milliseconds(1500)) return 51;

  return 0;
}

}  // namespace

TEST(IssuerChain, FetchesFromAPublicAddress) {
  rovend_lib_init();
  int r = rovend_test::run_in_netns(fetch_cases_in_netns);
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0) << "the failing case's number (see stderr)";
}
