// Chain repair through the push channel, inside a network namespace where the push server and the issuer's web
// server sit on 1.2.3.4 (a public address that exists only on that namespace's loopback).
#include "remote_util.h"
#include "support/fake_console.h"
#include "support/http_server/server.h"
#include "support/psn/push_server.h"
#include "support/psn/test_pki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

using namespace remote_test;
using psn_fake::TestCert;

namespace {

struct Rig {
  std::filesystem::path dir;
  std::string ca_file;
};

// One session against a push server on 1.2.3.4:443 serving `served` (PEM chain) and `leaf_key`.
struct Outcome {
  bool opened = false;
  int failed_handshakes = 0;
  int upgrades = 0;
  std::string log;
};

Outcome connect(const Rig &rig, const std::string &served, const TestCert &leaf) {
  psn_fake::write_text(rig.dir / "served.pem", served);
  leaf.write_key(rig.dir / "served.key");
  Outcome out;
  psn_fake::PushServer push({.cert_chain = rig.dir / "served.pem", .key = rig.dir / "served.key", .host = "1.2.3.4",
                             .port = 443});
  if (!push.ok()) return out;
  test_support::LogCapture log;
  rovend_psn_services_t services{"", "", "", rig.ca_file.c_str(), nullptr};
  rovend_psn_services_set(&services);
  {
    Session s = make_session(&log.log);
    quick_timings(s.get());
    s->ws_fqdn = strdup("1.2.3.4");
    holepunch_websocket_start(s.get());
    eventually([&] {
      return (state_of(s.get()) & (ROVEND_HOLEPUNCH_STATE_WS_OPEN | ROVEND_HOLEPUNCH_STATE_WS_FAILED)) != 0;
    });
    out.opened = state_of(s.get()) & ROVEND_HOLEPUNCH_STATE_WS_OPEN;
  }
  rovend_psn_services_set(nullptr);
  out.failed_handshakes = push.tls_handshakes_failed();
  out.upgrades = push.upgrades();
  out.log = log.text();
  return out;
}

bool has(const Outcome &o, const std::string &line) { return o.log.find(line) != std::string::npos; }

int fail(int code, const Outcome &o, const char *what) {
  fprintf(stderr, "chain repair case %d (%s):\n%s\n", code, what, o.log.c_str());
  return code;
}

int repair_cases_in_netns() {
  if (system("ip addr add 1.2.3.4/32 dev lo") != 0) return 100;
  Rig rig;
  rig.dir = std::filesystem::temp_directory_path() / ("chain-repair-" + std::to_string(getpid()));
  std::filesystem::create_directories(rig.dir);
  TestCert root = TestCert::make("Repair Root", nullptr, true);
  TestCert inter = TestCert::make("Repair Inter", &root, true);
  TestCert stranger_root = TestCert::make("Stranger Root", nullptr, true);
  TestCert stranger = TestCert::make("Repair Inter", &stranger_root, true);
  TestCert leaf = TestCert::make("push.example", &inter, false, "http://1.2.3.4/inter.der", {"1.2.3.4"});
  TestCert wrong_host = TestCert::make("push.example", &inter, false, "http://1.2.3.4/inter.der", {"1.2.3.5"});
  root.write_pem(rig.dir / "root.pem");
  rig.ca_file = (rig.dir / "root.pem").string();

  auto inter_der = inter.der(), stranger_der = stranger.der();
  std::atomic<bool> serve_stranger{false};
  test_support::ScriptedServer issuer("1.2.3.4", 80);
  if (!issuer.ok()) return 101;
  issuer.handle([&](const test_support::Recorded &r) -> test_support::Reply {
    if (r.path != "/inter.der") return {.status = 404};
    const auto &der = serve_stranger ? stranger_der : inter_der;
    return {.body = std::string(der.begin(), der.end())};
  });
  rovend_aia_blob_reset();

  // the issuer serves a certificate that does not complete the path: the channel fails closed
  serve_stranger = true;
  uint32_t gen = rovend_aia_blob_generation();
  Outcome o = connect(rig, leaf.pem(), leaf);
  if (o.opened || o.upgrades != 0 || rovend_aia_blob_generation() != gen || issuer.request_count() != 1 ||
      !has(o, "websocket_thread_func: chain recovery failed for 1.2.3.4, failing closed"))
    return fail(1, o, "a failed recovery fails closed");
  serve_stranger = false;

  // the intermediate is missing: the first connect fails, the leaf is peeked, the issuer fetched, the retry connects
  size_t asked = issuer.request_count();
  o = connect(rig, leaf.pem(), leaf);
  char *blob = rovend_aia_blob_take(nullptr);
  bool blob_holds_inter = blob && std::string(blob) == inter.pem();
  free(blob);
  if (!o.opened || o.upgrades != 1 || o.failed_handshakes < 1 || issuer.request_count() != asked + 1 ||
      !blob_holds_inter || rovend_aia_blob_generation() != gen + 1 ||
      !has(o, "aia: fetching issuer 1 from http://1.2.3.4/inter.der") ||
      !has(o, "aia: path complete after 1 hop(s)") ||
      !has(o, "connecting to 1.2.3.4 with peer verification ENABLED (aia blob " + std::to_string(inter.pem().size()) +
                  " bytes, gen " + std::to_string(gen + 1) + ")"))
    return fail(3, o, "the missing intermediate is recovered");

  // the repaired chain serves every later connection of the process at once
  asked = issuer.request_count();
  o = connect(rig, leaf.pem(), leaf);
  if (!o.opened || o.failed_handshakes != 0 || issuer.request_count() != asked || has(o, "aia:"))
    return fail(4, o, "the blob is kept");

  // with the chain repaired, a certificate for another address still fails: host verification stays on
  o = connect(rig, wrong_host.pem() + inter.pem(), wrong_host);
  if (o.opened || o.upgrades != 0 || !has(o, "IP address mismatch"))
    return fail(5, o, "host verification stays on");
  std::filesystem::remove_all(rig.dir);
  return 0;
}

}  // namespace

TEST(ChainRepair, ThroughThePushChannel) {
  rovend_lib_init();
  int r = rovend_test::run_in_netns(repair_cases_in_netns);
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0) << "the failing case's number (see stderr)";
}
