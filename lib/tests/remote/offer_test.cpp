// The offer before each punch: STUN answers, the port allocation test, the candidate rows and their ports, the STUN
// lists, and offers made over loopback STUN responders and an HTTPS list server.
#include "peer_fixture.h"
#include "support/psn/stun_responder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace remote_test;
using psn_fake::StunRequest;
using psn_fake::StunResponder;

namespace {

std::string ipv6_value(bool xored_family2, uint8_t family = 2) {
  std::string v = std::string("\0", 1) + static_cast<char>(family) + psn_fake::be16_text(0x1234 ^ 0x2112);
  for (int i = 0; i < 16; i++) v += static_cast<char>(i == 15 ? 1 : 0);
  (void)xored_family2;
  return v;
}

struct StunCase {
  const char* name;
  std::function<std::string(const StunRequest&)> answer;
  bool accepted;
  std::string address;  // when accepted
  uint16_t port;
  const char* line;  // when refused: a line the refusal logs
};

TEST(StunAnswer, EachFormAndEachFault) {
  using namespace psn_fake;
  const std::vector<StunCase> cases = {
      {"MAPPED-ADDRESS alone is taken like the XOR form",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x0001, stun_ipv4_value("198.51.100.1", 40001, false)}});
       },
       true, "198.51.100.1", 40001, nullptr},
      {"XOR-MAPPED-ADDRESS", [](const StunRequest& r) { return stun_xor_answer(r, "203.0.113.9", 1026); }, true,
       "203.0.113.9", 1026, nullptr},
      {"an unknown attribute before the address is skipped with its padding",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x8022, "abcde"}, {0x0020, stun_ipv4_value("203.0.113.9", 7, true)}});
       },
       true, "203.0.113.9", 7, nullptr},
      {"IPv6 value of 20 bytes (XOR with cookie and transaction id)",
       [](const StunRequest& r) {
         std::string v = ipv6_value(true);
         const std::string mask = std::string("\x21\x12\xA4\x42", 4) + r.txid();
         for (int i = 0; i < 16; i++) v[4 + i] ^= mask[i];
         return stun_answer(r, {{0x0020, v}});
       },
       true, "::1", 0x1234, nullptr},
      {"length field one byte more than received",
       [](const StunRequest& r) {
         std::string a = stun_xor_answer(r, "203.0.113.9", 1026);
         a[3] = static_cast<char>(a[3] + 1);
         return a;
       },
       false, "", 0, "invalid length: 32 received, 33 expected"},
      {"length field one byte less than received",
       [](const StunRequest& r) {
         std::string a = stun_xor_answer(r, "203.0.113.9", 1026);
         a[3] = static_cast<char>(a[3] - 1);
         return a;
       },
       false, "", 0, "invalid length: 32 received, 31 expected"},
      {"wrong message type",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x0020, stun_ipv4_value("203.0.113.9", 1026, true)}}, 0x0111);
       },
       false, "", 0, "invalid message type"},
      {"wrong cookie",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x0020, stun_ipv4_value("203.0.113.9", 1026, true)}}, 0x0101, 0x2112A443);
       },
       false, "", 0, "invalid magic cookie"},
      {"another transaction id",
       [](const StunRequest& r) {
         std::string a = stun_xor_answer(r, "203.0.113.9", 1026);
         a[19] = static_cast<char>(a[19] ^ 1);
         return a;
       },
       false, "", 0, "invalid transaction ID"},
      {"address family 3",
       [](const StunRequest& r) {
         std::string v = stun_ipv4_value("203.0.113.9", 1026, true);
         v[1] = 3;
         return stun_answer(r, {{0x0020, v}});
       },
       false, "", 0, "invalid address family: 3"},
      {"IPv4 family with a 20-byte value",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x0020, ipv6_value(true, 1)}});
       },
       false, "", 0, "Expected atribute length: 8. Received attribute length 20"},
      {"IPv6 family with an 8-byte value",
       [](const StunRequest& r) {
         std::string v = stun_ipv4_value("203.0.113.9", 1026, true);
         v[1] = 2;
         return stun_answer(r, {{0x0020, v}});
       },
       false, "", 0, "Expected atribute length: 20. Received attribute length 8"},
      {"attribute running past the message",
       [](const StunRequest& r) {
         std::string a = stun_xor_answer(r, "203.0.113.9", 1026);
         a[23] = 12;  // the attribute claims 12 bytes where 8 follow
         return a;
       },
       false, "", 0, "invalid data"},
      {"no address attribute",
       [](const StunRequest& r) {
         return stun_answer(r, {{0x8022, "soft"}});
       },
       false, "", 0, nullptr},
      {"fewer than 20 bytes", [](const StunRequest&) { return std::string("\x01\x01\x00\x00", 4); }, false, "", 0,
       "too small"},
  };
  for (const StunCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    StunResponder stun(c.answer);
    ASSERT_TRUE(stun.ok());
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    rovend_holepunch_stun_server_t server{const_cast<char*>("127.0.0.1"), stun.port()};
    char address[65] = {};
    uint16_t port = 0;
    bool ok = stun_get_external_address_from_server(&log.log, &server, address, &port, &sock, true, 10000);
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::string(address), c.address);
      EXPECT_EQ(port, c.port);
    } else if (c.line) {
      EXPECT_TRUE(log.has(c.line)) << log.text();
    }
    EXPECT_GE(sock, 0) << "a refused answer leaves the socket open";
    if (sock >= 0) close(sock);
  }
}

TEST(StunAnswer, NoAnswerWithinTheWaitKeepsTheSocketAndAnUnresolvableHostFails) {
  test_support::LogCapture log;
  StunResponder silent([](const StunRequest&) { return std::string(); });
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  rovend_holepunch_stun_server_t server{const_cast<char*>("127.0.0.1"), silent.port()};
  char address[65];
  uint16_t port;
  EXPECT_FALSE(stun_get_external_address_from_server(&log.log, &server, address, &port, &sock, true, 50));
  EXPECT_TRUE(log.has("Failed to receive STUN response"));
  EXPECT_GE(sock, 0);
  rovend_holepunch_stun_server_t bad{const_cast<char*>("not an address"), 3478};
  EXPECT_FALSE(stun_get_external_address_from_server(&log.log, &bad, address, &port, &sock, true, 50));
  EXPECT_TRUE(log.has("Failed to resolve STUN server 'not an address'"));
  close(sock);
}

struct AllocationRow {
  const char* name;
  std::vector<std::pair<const char*, uint16_t>> answers;
  int32_t increment;
  uint16_t port;
  bool random;
};

// A = 203.0.113.1, B = 203.0.113.2, C = 203.0.113.3, D = 203.0.113.4
TEST(PortAllocation, EveryRow) {
  const char *A = "203.0.113.1", *B = "203.0.113.2", *C = "203.0.113.3", *D = "203.0.113.4";
  const std::vector<AllocationRow> rows = {
      {"one answer", {{A, 5000}}, 0, 5000, false},
      {"two, same address: 3*P1 - 2*P0", {{A, 5000}, {A, 5004}}, 4, 5012, false},
      {"two, other addresses", {{A, 5000}, {B, 5004}}, 0, 5004, false},
      {"three same, equal steps", {{A, 5000}, {A, 5002}, {A, 5004}}, 2, 5006, false},
      {"three same, other steps", {{A, 5000}, {A, 5002}, {A, 5010}}, 2, 5012, true},
      {"three same, first step 0 takes the second", {{A, 5000}, {A, 5000}, {A, 5010}}, 10, 5020, true},
      {"three: A0 = A1", {{A, 5000}, {A, 5003}, {B, 7000}}, 3, 7003, false},
      {"three: A0 = A2", {{A, 5000}, {B, 9000}, {A, 5006}}, 3, 5009, false},
      {"three: A1 = A2", {{B, 9000}, {A, 5000}, {A, 5005}}, 5, 5010, false},
      {"three differ", {{A, 5000}, {B, 6000}, {C, 7000}}, 0, 7000, false},
      {"four same, equal steps", {{A, 100}, {A, 103}, {A, 106}, {A, 109}}, 3, 109, false},
      {"four same, d0 = d2", {{A, 100}, {A, 103}, {A, 110}, {A, 113}}, 3, 113, false},
      {"four same, d1 = d2", {{A, 100}, {A, 101}, {A, 106}, {A, 111}}, 5, 111, false},
      {"four same, all steps differ", {{A, 100}, {A, 101}, {A, 103}, {A, 107}}, 1, 107, true},
      {"four same, all differ and d0 = 0", {{A, 100}, {A, 100}, {A, 103}, {A, 107}}, 3, 107, true},
      {"four same, a step across 65535 counts in 16 bits", {{A, 65534}, {A, 0}, {A, 2}, {A, 4}}, 2, 4, false},
      {"A0 = A1 = A2", {{A, 100}, {A, 102}, {A, 104}, {B, 900}}, 2, 900, false},
      {"A0 = A1 = A2, other steps", {{A, 100}, {A, 102}, {A, 110}, {B, 900}}, 2, 900, true},
      {"A0 = A1 = A3", {{A, 100}, {A, 102}, {B, 900}, {A, 106}}, 2, 106, false},
      {"A0 = A1 = A3, (P3 - P1) / 2 differs", {{A, 100}, {A, 102}, {B, 900}, {A, 112}}, 2, 112, true},
      {"A0 = A2 = A3", {{A, 100}, {B, 900}, {A, 104}, {A, 106}}, 2, 106, false},
      {"A0 = A2 = A3, P3 - P2 = 0 takes (P2 - P0) / 2", {{A, 100}, {B, 900}, {A, 110}, {A, 110}}, 5, 110, true},
      {"A1 = A2 = A3", {{B, 900}, {A, 100}, {A, 104}, {A, 108}}, 4, 108, false},
      {"A1 = A2 = A3, other steps", {{B, 900}, {A, 100}, {A, 104}, {A, 105}}, 1, 105, true},
      {"A0 = A1 alone", {{A, 100}, {A, 104}, {B, 900}, {C, 800}}, 4, 800, false},
      {"A0 = A2 alone", {{A, 100}, {B, 900}, {A, 106}, {C, 800}}, 3, 800, false},
      // the four rows below divide by the distance of the two equal answers' positions
      {"A0 = A3 alone: (P3 - P0) / 3", {{A, 100}, {B, 900}, {C, 800}, {A, 109}}, 3, 109, false},
      {"A1 = A2 alone: P2 - P1", {{B, 900}, {A, 100}, {A, 104}, {C, 800}}, 4, 800, false},
      {"A1 = A3 alone: (P3 - P1) / 2", {{B, 900}, {A, 100}, {C, 800}, {A, 108}}, 4, 108, false},
      {"A2 = A3 alone: P3 - P2", {{B, 900}, {C, 800}, {A, 100}, {A, 102}}, 2, 102, false},
      {"A0 = A1 and A2 = A3 take A0 = A1", {{A, 100}, {A, 101}, {B, 900}, {B, 950}}, 1, 950, false},
      {"four differ", {{A, 100}, {B, 200}, {C, 300}, {D, 400}}, 0, 400, false},
  };
  for (const AllocationRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<holepunch_stun_answer_t> answers;
    for (auto& [addr, port] : row.answers) {
      holepunch_stun_answer_t a{};
      snprintf(a.addr, sizeof(a.addr), "%s", addr);
      a.port = port;
      answers.push_back(a);
    }
    int32_t increment = -1;
    uint16_t port = 0;
    bool random = false;
    stun_allocation_from_answers(remote_test::quiet_log(), answers.data(), answers.size(), &increment, &port, &random);
    EXPECT_EQ(increment, row.increment);
    EXPECT_EQ(port, row.port);
    EXPECT_EQ(random, row.random);
  }
}

TEST(PortAllocation, CollectsFourAnswersSkipsPortZeroAndTakesTheLastAddress) {
  test_support::LogCapture log;
  int next = 0;
  std::mutex mu;
  // each request sees the next port of a NAT that steps by 4; the second server answers port 0 (no answer)
  auto stepping = [&](const StunRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    return psn_fake::stun_xor_answer(r, "198.51.100.1", static_cast<uint16_t>(20000 + 4 * next++));
  };
  StunResponder s1(stepping), s3(stepping), s4(stepping), s5(stepping);
  StunResponder zero([](const StunRequest& r) { return psn_fake::stun_xor_answer(r, "198.51.100.1", 0); });
  char host[] = "127.0.0.1";
  rovend_holepunch_stun_server_t list[] = {
      {host, s1.port()}, {host, zero.port()}, {host, s3.port()}, {host, s4.port()}, {host, s5.port()}};
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  char address[65] = {};
  uint16_t port = 0;
  int32_t increment = -1;
  bool random = false;
  EXPECT_TRUE(stun_port_allocation_test(&log.log, address, &port, &increment, &random, list, 5, &sock, 10000));
  EXPECT_STREQ(address, "198.51.100.1");
  EXPECT_EQ(increment, 4);
  EXPECT_EQ(port, 20012);
  EXPECT_FALSE(random);
  EXPECT_EQ(zero.requests(), 1);
  EXPECT_EQ(s5.requests(), 1);
  EXPECT_TRUE(log.has("Calculating packet allocation based on 4 responses with the same address"));
  close(sock);
}

TEST(CandidatePorts, SteppedRowsWrapPastTheTopAndGuessesAlternate) {
  uint16_t stepped[8];
  holepunch_stepped_ports(65533, 2, stepped);
  EXPECT_EQ(std::vector<uint16_t>(stepped, stepped + 8),
            (std::vector<uint16_t>{65535, 1026, 1028, 1030, 1032, 1034, 1036, 1038}));
  holepunch_stepped_ports(1030, -4, stepped);  // downward below 1024 wraps to the top
  EXPECT_EQ(stepped[0], 1026);
  EXPECT_EQ(stepped[1], 1022 + 64511);

  uint16_t guesses[5];
  holepunch_guessed_ports(40000, 5, guesses);
  EXPECT_EQ(std::vector<uint16_t>(guesses, guesses + 5), (std::vector<uint16_t>{40000, 40001, 39999, 40002, 39998}));
  holepunch_guessed_ports(65535, 3, guesses);  // 65536 loses 16384
  EXPECT_EQ(std::vector<uint16_t>(guesses, guesses + 3), (std::vector<uint16_t>{65535, 49152, 65534}));
  holepunch_guessed_ports(1000, 1, guesses);  // below 1024 gains 64511
  EXPECT_EQ(guesses[0], 65511);
}

TEST(StunList, LineLengthsAndIpv6Rules) {
  test_support::LogCapture log;
  auto line_of = [](size_t length) {
    std::string tail = ":3478";
    return std::string(length - tail.size(), 'a') + tail;
  };
  std::string text = line_of(258) + "\n" + line_of(259) + "\r\nstun.example.net:19302\n\n";
  rovend_holepunch_stun_server_t* servers = nullptr;
  size_t count = 0;
  ASSERT_EQ(stun_list_parse(&log.log, text.data(), text.size(), false, &servers, &count), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(strlen(servers[0].host), 253u);
  EXPECT_EQ(servers[0].port, 3478);
  EXPECT_STREQ(servers[1].host, "stun.example.net");
  EXPECT_EQ(servers[1].port, 19302);
  EXPECT_TRUE(log.has("get_stun_servers: STUN host line too long (259 bytes), skipping"));
  stun_servers_free(servers, count);

  log.clear();
  servers = nullptr;
  count = 0;
  // 46 characters after "[" are kept, 47 are not; a line without "[" is skipped; one without a port ends the read
  const std::string full = "2001:0db8:0000:0000:0000:0000:0000:0001";
  std::string v6 = "[2001:db8::1]:3478\n2001:db8::2:3478\n[" + full + "]:34780\n[" + full + "]:347801\n[" +
                   std::string(47, 'f') + "\n[2001:db8::3]\n[2001:db8::4]:1\n";
  ASSERT_EQ(stun_list_parse(&log.log, v6.data(), v6.size(), true, &servers, &count), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(log.has("Problem reading stun server list port"));
  EXPECT_EQ(log.count("IPv6 STUN line malformed or too long, skipping"), 3u);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(servers[0].host, "2001:db8::1");
  EXPECT_EQ(servers[1].host, full);
  EXPECT_EQ(servers[1].port, 34780);
  stun_servers_free(servers, count);

  servers = nullptr;
  count = 0;
  std::string many;
  for (int i = 0; i < 12; i++) many += "10.0.0." + std::to_string(i) + ":3478\n";
  ASSERT_EQ(stun_list_parse(&log.log, many.data(), many.size(), false, &servers, &count), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(count, 10u) << "at most ten entries are used";
  stun_servers_free(servers, count);

  servers = nullptr;
  count = 0;
  EXPECT_EQ(stun_list_parse(&log.log, ":3478\n", 6, false, &servers, &count), ROVEND_ERR_INVALID_DATA);
  EXPECT_TRUE(log.has("Problem reading stun server list host"));
  stun_servers_free(servers, count);
}

TEST(BuiltinStunList, ShuffleKeepsEntryZeroAndEveryEntry) {
  holepunch_stun_settings_t saved = holepunch_stun_settings_current();
  holepunch_stun_settings_t s;
  s.primary_host = "p";
  for (int i = 0; i < 5; i++) s.hosts[i] = std::string(1, static_cast<char>('a' + i));
  holepunch_stun_settings_set(s);
  std::multiset<std::string> first;
  bool moved = false;
  for (int round = 0; round < 20; round++) {
    rovend_holepunch_stun_server_t list[11];
    std::string hosts[11];
    holepunch_builtin_stun_shuffled(list, hosts);
    EXPECT_STREQ(list[0].host, "p");
    EXPECT_EQ(list[0].port, 3478);
    std::multiset<std::string> seen;
    for (int i = 1; i < 11; i++) seen.insert(std::string(list[i].host) + ":" + std::to_string(list[i].port));
    if (round == 0) first = seen;
    EXPECT_EQ(seen, first);
    moved = moved || std::string(list[1].host) + std::to_string(list[1].port) != "a19302";
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(first.count("c:19305"), 1u);
  holepunch_stun_settings_set(saved);
}

// Offers over loopback: the STUN lists from an HTTPS server, the STUN servers scripted.
class Offer : public CaSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_->ok);
    rovend_lib_init();
    saved_ = holepunch_stun_settings_current();
    lists_.emplace(*ca_);
    lists_->handle([this](const test_support::Recorded& r) {
      if (r.path == "/v4") return test_support::Reply{.body = v4_list_};
      if (r.path == "/v6") return test_support::Reply{.body = "[::1]:1\n"};
      return test_support::Reply{.status = 404};
    });
    holepunch_stun_settings_t s;
    s.ipv4_list_url = lists_->origin() + "/v4";
    s.ipv6_list_url = lists_->origin() + "/v6";
    holepunch_stun_settings_set(s);
    rovend_psn_services_t services{"", "", "", ca_->ca_pem.c_str(), nullptr};
    rovend_psn_services_set(&services);
    session_ = make_session(&log_.log);
    session_->upnp_state = 4;
    session_->timings.stun_wait_ms = 10000;
  }
  void TearDown() override {
    session_.reset();
    holepunch_stun_settings_set(saved_);
    rovend_psn_services_set(nullptr);
  }
  void serve(std::initializer_list<const StunResponder*> servers) {
    v4_list_.clear();
    for (auto* s : servers) v4_list_ += "127.0.0.1:" + std::to_string(s->port()) + "\n";
  }
  uint16_t local_port() {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(session_->ipv4_sock, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  std::vector<rovend_holepunch_candidate_t> candidates() {
    auto* req = session_->our_offer_msg->conn_request;
    return {req->candidates, req->candidates + req->num_candidates};
  }

  holepunch_stun_settings_t saved_;
  std::optional<test_support::ScriptedServer> lists_;
  std::string v4_list_;
  test_support::LogCapture log_;
  Session session_;
};

// A NAT that keeps the local port: STUN sees the socket's own port.
std::string keeping(const StunRequest& r) {
  return psn_fake::stun_xor_answer(r, "198.51.100.1", psn_fake::port_of(r.from));
}

TEST_F(Offer, ARouterKeepingThePortGivesTwoCandidatesAndASecondOfferMeasuresNothing) {
  StunResponder a(keeping), b(keeping), c(keeping), d(keeping);
  serve({&a, &b, &c, &d});
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  uint16_t port = local_port();
  auto list = candidates();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
  EXPECT_STREQ(list[0].addr, "198.51.100.1");
  EXPECT_EQ(list[0].port, port);
  EXPECT_STREQ(list[0].addr_mapped, "0.0.0.0");
  EXPECT_EQ(list[1].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL);
  EXPECT_EQ(list[1].port, port);
  char local[65];
  holepunch_local_address(quiet_log(), local);
  EXPECT_STREQ(list[1].addr, local);
  EXPECT_STREQ(session_->local_addr, local);
  EXPECT_EQ(session_->ctrl_offer_port, port);
  EXPECT_EQ(session_->our_offer_msg->conn_request->nat_type, 2);
  EXPECT_EQ(session_->local_candidates[0].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL);
  EXPECT_EQ(session_->local_candidates[1].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
  EXPECT_EQ(session_->allocation_increment, 0);
  EXPECT_EQ(session_->ipv6_sock, -1);
  EXPECT_EQ(lists_->requests().size(), 2u);
  int asked = a.requests() + b.requests() + c.requests() + d.requests();
  EXPECT_EQ(asked, 4);

  // the data offer: no download, one STUN question, the old offer replaced with its warnings
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(lists_->requests().size(), 2u);
  EXPECT_EQ(a.requests() + b.requests() + c.requests() + d.requests(), asked + 1);
  EXPECT_EQ(a.requests(), 2) << "the stored list is asked first";
  EXPECT_EQ(session_->data_offer_port, local_port());
  EXPECT_TRUE(log_.has("Overwriting previously unsent offer message."));
  EXPECT_TRUE(log_.has("Overwriting previously unused message."));
}

TEST_F(Offer, PortRewritingWithIncrementZeroOffersTheStunPortOrForcedGuesses) {
  // every answer the same port, 7 above the socket's: increment 0, ports differ
  auto rewriting = [](const StunRequest& r) {
    return psn_fake::stun_xor_answer(r, "198.51.100.1", static_cast<uint16_t>(psn_fake::port_of(r.from) + 7));
  };
  StunResponder a(rewriting), b(rewriting), c(rewriting), d(rewriting);
  serve({&a, &b, &c, &d});
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  auto list = candidates();
  uint16_t port = local_port();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN);
  EXPECT_EQ(list[0].port, static_cast<uint16_t>(port + 7));
  EXPECT_EQ(list[1].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
  EXPECT_EQ(list[1].port, port);

  // forced: n guesses around the STUN port, and the later offers stay on the random row
  rovend_holepunch_session_force_port_guessing(session_.get(), true);
  rovend_holepunch_session_set_port_guessing_ports(session_.get(), 5);
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  list = candidates();
  port = local_port();
  uint16_t p = static_cast<uint16_t>(port + 7);
  ASSERT_EQ(list.size(), 7u);
  std::vector<uint16_t> got;
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(list[i].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN);
    got.push_back(list[i].port);
  }
  EXPECT_EQ(got, (std::vector<uint16_t>{p, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(p - 1),
                                        static_cast<uint16_t>(p + 2), static_cast<uint16_t>(p - 2)}));
  EXPECT_TRUE(log_.has("forcing random allocation with 5 guesses"));
  EXPECT_TRUE(session_->random_allocation);
  EXPECT_EQ(session_->allocation_increment, 1);
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(candidates().size(), 7u);
  EXPECT_TRUE(log_.has("Initiating random allocation guesses with 5 guesses"));
}

TEST_F(Offer, ASteppingNatGetsEightSteppedCandidates) {
  std::mutex mu;
  int next = 0;
  auto stepping = [&](const StunRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    return psn_fake::stun_xor_answer(r, "198.51.100.1", static_cast<uint16_t>(30000 + 2 * next++));
  };
  StunResponder a(stepping), b(stepping), c(stepping), d(stepping);
  serve({&a, &b, &c, &d});
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  auto list = candidates();
  ASSERT_EQ(list.size(), 10u);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(list[i].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN);
    EXPECT_EQ(list[i].port, 30006 + 2 * (i + 1));
  }
  EXPECT_EQ(list[8].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
  EXPECT_EQ(list[9].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL);
}

TEST_F(Offer, NoStunAnswerFailsTheOfferAndClosesItsSockets) {
  StunResponder silent([](const StunRequest&) { return std::string(); });
  serve({&silent});
  session_->timings.stun_wait_ms = 20;
  EXPECT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log_.has("Failed to get external address from any STUN server."));
  EXPECT_TRUE(log_.has("holepunch_session_create_offer: Could not get remote address"));
  EXPECT_EQ(session_->ipv4_sock, -1);
  EXPECT_EQ(session_->ipv6_sock, -1);
  EXPECT_EQ(session_->our_offer_msg, nullptr);
}

TEST_F(Offer, AFailedListDownloadKeepsTheEntriesReadAndTheTestRuns) {
  StunResponder a(keeping);
  serve({&a});
  lists_->handle([this](const test_support::Recorded& r) {
    if (r.path == "/v4") return test_support::Reply{.body = v4_list_};
    return test_support::Reply{.status = 500};
  });
  ASSERT_EQ(holepunch_session_create_offer(session_.get()), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_TRUE(log_.has("Getting IPV6 stun servers from "));
  EXPECT_TRUE(log_.has("failed with HTTP code 500"));
  EXPECT_TRUE(log_.has("Getting stun servers returned error"));
  EXPECT_EQ(a.requests(), 1);
  EXPECT_EQ(candidates().size(), 2u);
}

}  // namespace
