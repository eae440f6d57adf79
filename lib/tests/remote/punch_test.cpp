// Punching a UDP path to the console inside the test network: through both routers (ports kept, or allocated at
// random with probing sockets), UPnP through miniupnpd, and the candidate checks' edge cases in the flat namespace.
#include "punch_fixture.h"

#include <gtest/gtest.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

using namespace remote_test;

namespace {

TEST_F(RigTest, CtrlThenDataThroughBothRouters) {
  make_rig({});
  if (!rig_) return;
  connect();
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  auto list = offered();
  ASSERT_EQ(list.size(), 2u) << "router A keeps the local port";
  EXPECT_STREQ(list[0].addr, Rig::kRouterAWan);
  EXPECT_STREQ(list[1].addr, Rig::kHome);
  EXPECT_EQ(session_->allocation_increment, 0);

  start_console({.ports = {9303, 9304}, .offer = {{"STATIC", Rig::kRouterBWan, 0}, {"LOCAL", Rig::kConsole, 0}}});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(peer_of(session_->ctrl_sock), std::string(Rig::kRouterBWan) + ":9303");
  EXPECT_STREQ(session_->selected_addr, Rig::kRouterBWan);
  EXPECT_EQ(session_->ctrl_port, 9303);
  EXPECT_TRUE(state_of(session_.get()) & ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED);
  EXPECT_EQ(session_->our_offer_msg, nullptr) << "the punch consumes the offer";
  Accepted a = accepted_candidate(console_->client_accept(0));
  EXPECT_EQ(a.type, "STATIC");
  EXPECT_EQ(a.addr, Rig::kRouterBWan);
  EXPECT_EQ(a.mapped, Rig::kRouterAWan) << "a public candidate is accepted with the outside address";

  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_DATA), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(peer_of(session_->data_sock), std::string(Rig::kRouterBWan) + ":9304");
  EXPECT_TRUE(state_of(session_.get()) & ROVEND_HOLEPUNCH_STATE_DATA_ESTABLISHED);
  EXPECT_NE(session_->ctrl_sock, session_->data_sock);
}

TEST_F(RigTest, RandomPortsArePunchedWithProbingSockets) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 400) GTEST_SKIP() << "the open-file limit " << limit.rlim_cur << " is below 400";
  make_rig({.random_ports = true, .console_forward = true});
  if (!rig_) return;
  connect();
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_TRUE(session_->random_allocation) << log_.text();
  EXPECT_EQ(offered().size(), 77u) << "75 guesses, STATIC and LOCAL";
  start_console({.ports = {9303, 9304}, .offer = {{"STATIC", Rig::kRouterBWan, 0}}});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_TRUE(log_.has("check_candidates: Opened 250 NAT probing sockets"));
  EXPECT_EQ(peer_of(session_->ctrl_sock), std::string(Rig::kRouterBWan) + ":9303");
}

TEST_F(RigTest, UpnpGivesTheGatewayRowAndTheMappingLastsUntilTheEnd) {
  make_rig({.upnp = true, .stun = false});
  if (!rig_) return;
  home([&] {
    new_session()->timings.upnp_wait_ms = 20000;
    ASSERT_EQ(rovend_holepunch_upnp_discover(session_.get()), ROVEND_ERR_SUCCESS);
  });
  ASSERT_EQ(session_->upnp_state, 2u) << log_.text();
  EXPECT_STREQ(session_->upnp_lan_addr, Rig::kHome);
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  auto list = offered();
  ASSERT_EQ(list.size(), 2u);
  uint16_t port = list[0].port;
  EXPECT_EQ(list[0].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
  EXPECT_STREQ(list[0].addr, Rig::kRouterAWanUpnp);
  EXPECT_EQ(list[1].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL);
  EXPECT_STREQ(list[1].addr, Rig::kHome);
  EXPECT_EQ(list[1].port, port);
  EXPECT_TRUE(log_.has("Added local UPNP port mapping to port " + std::to_string(port)));
  EXPECT_FALSE(log_.has("STUN"));
  const std::string mapping =
      "dport " + std::to_string(port) + " dnat ip to " + Rig::kHome + ":" + std::to_string(port);
  std::string rules = rig_->output(rig_->router_a(), "nft list table inet filter");
  EXPECT_NE(rules.find(mapping), std::string::npos) << rules;
  // the mapping's lease is finite (one day)
  const std::string service = session_->upnp_data->first.servicetype;
  const std::filesystem::path body = std::filesystem::temp_directory_path() / ("hp-soap-" + std::to_string(getpid()));
  std::ofstream(body) << "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                         "<u:GetSpecificPortMappingEntry xmlns:u=\""
                      << service << "\"><NewRemoteHost></NewRemoteHost><NewExternalPort>" << port
                      << "</NewExternalPort><NewProtocol>UDP</NewProtocol></u:GetSpecificPortMappingEntry>"
                         "</s:Body></s:Envelope>";
  std::string entry = rig_->output(rig_->home(), "curl -s -H 'Content-Type: text/xml' -H 'SOAPAction: \"" + service +
                                                     "#GetSpecificPortMappingEntry\"' --data-binary @" + body.string() +
                                                     " " + session_->upnp_urls->controlURL);
  std::filesystem::remove(body);
  size_t at = entry.find("<NewLeaseDuration>");
  ASSERT_NE(at, std::string::npos) << entry;
  long lease = std::stol(entry.substr(at + strlen("<NewLeaseDuration>")));
  EXPECT_GT(lease, 86000) << entry;
  EXPECT_LE(lease, 86400) << entry;

  // a second offer, the data port's: the end deletes the ctrl port's mapping, then the data port's
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  const uint16_t data_port = session_->data_offer_port;
  ASSERT_NE(data_port, 0);
  ASSERT_NE(data_port, port);
  EXPECT_EQ(session_->ctrl_offer_port, port);
  const std::string data_mapping =
      "dport " + std::to_string(data_port) + " dnat ip to " + Rig::kHome + ":" + std::to_string(data_port);

  home([&] { session_.reset(); });
  rules = rig_->output(rig_->router_a(), "nft list table inet filter");
  EXPECT_EQ(rules.find(mapping), std::string::npos) << "the end removes the mapping\n" << rules;
  EXPECT_EQ(rules.find(data_mapping), std::string::npos) << rules;
  const int ctrl = log_.index_of("I Deleted UPNP local port ctrl mapping");
  EXPECT_GE(ctrl, 0) << log_.text();
  EXPECT_GT(log_.index_of("I Deleted UPNP local port data mapping"), ctrl) << log_.text();
}

TEST_F(RigTest, AGatewayThatRefusesTheDeletionsIsNamedForEachPort) {
  make_rig({.upnp = true, .stun = false});
  if (!rig_) return;
  home([&] {
    new_session()->timings.upnp_wait_ms = 20000;
    ASSERT_EQ(rovend_holepunch_upnp_discover(session_.get()), ROVEND_ERR_SUCCESS);
  });
  ASSERT_EQ(session_->upnp_state, 2u) << log_.text();
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
  // the gateway's control address now names a port where nothing listens: every deletion fails
  char* control = session_->upnp_urls->controlURL;
  char* colon = strchr(control + strlen("http://"), ':');
  ASSERT_NE(colon, nullptr) << control;
  const std::string before = control;
  for (char* p = colon + 1; isdigit(static_cast<unsigned char>(*p)); p++) *p = '1';
  ASSERT_NE(before, control);
  home([&] { session_.reset(); });
  const int ctrl = log_.index_of("E Couldn't delete UPNP local port ctrl mapping");
  EXPECT_GE(ctrl, 1) << log_.text();
  EXPECT_NE(log_.lines()[ctrl - 1].find("E UPNP error deleting port mapping: "), std::string::npos) << log_.text();
  EXPECT_GT(log_.index_of("E Couldn't delete UPNP local port data mapping"), ctrl);
  EXPECT_FALSE(log_.has("Deleted UPNP local port"));
}

TEST_F(RigTest, UpnpDiscoveryGivesUpAfterItsWaitWithoutJoiningTheSearch) {
  EXPECT_EQ(holepunch_timings_t{}.upnp_wait_ms, 7000u);
  make_rig({.stun = false});  // no gateway answers: the search runs its whole 2000 ms
  if (!rig_) return;
  home([&] {
    new_session()->timings.upnp_wait_ms = 50;
    EXPECT_EQ(rovend_holepunch_upnp_discover(session_.get()), ROVEND_ERR_SUCCESS);
  });
  EXPECT_TRUE(log_.has("UPnP discovery timed out after 50 ms, skipping")) << log_.text();
  rovend_mutex_lock(&session_->state_mutex);
  EXPECT_EQ(session_->upnp_state, 4u);
  EXPECT_TRUE(session_->upnp_running) << "the search still runs";
  rovend_mutex_unlock(&session_->state_mutex);
  home([&] { session_.reset(); });  // the end joins it
  EXPECT_TRUE(log_.has("I Waiting for UPnP discovery thread to finish..."));
  EXPECT_TRUE(log_.has("Failed to find UPnP-capable devices on network"));
  EXPECT_FALSE(log_.has("UPNP local port")) << "no gateway, nothing to delete";
}

class FlatPunch : public RigTest {
 protected:
  void SetUp() override {
    make_rig({.nat = false, .stun = false});
    if (!rig_) return;
    connect();
    if (HasFatalFailure()) return;
    ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS) << log_.text();
    local_port_ = offered()[0].port;
    session_->timings.punch_round_ms = 20;
  }
  uint16_t local_port_ = 0;
};

TEST_F(FlatPunch, AConsoleThatNeverAnswersEndsAfterTwentyResendsAndOneMoreRound) {
  if (!rig_) return;
  start_console({.bind_host = "127.0.0.1", .send_requests = false, .answer_requests = false});
  EXPECT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_HOST_UNREACH);
  EXPECT_EQ(log_.count("Resending requests to all candidates TRY"), 20u);
  EXPECT_TRUE(log_.has("TRY 20... waiting for 1st response"));
  EXPECT_TRUE(log_.has("check_candidates: Waiting for candidate responses timed out"));
  EXPECT_TRUE(log_.has("Failed to find reachable candidate for control connection."));
  EXPECT_GE(console_->requests_received(), 21) << "the first round and every resend reached the console";
  EXPECT_EQ(session_->ipv4_sock, -1);
  EXPECT_FALSE(state_of(session_.get()) & ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED);
}

TEST_F(FlatPunch, ACancelDuringTheChecksEndsThemWith14) {
  if (!rig_) return;
  session_->timings.punch_round_ms = 200;
  start_console({.bind_host = "127.0.0.1", .send_requests = false, .answer_requests = false});
  std::thread cancel([&] {
    eventually([&] { return log_.has("Resending requests to all candidates TRY 1."); });
    rovend_holepunch_main_thread_cancel(session_.get(), false);
  });
  EXPECT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_CANCELED);
  cancel.join();
  EXPECT_FALSE(log_.has("TRY 20"));
  EXPECT_TRUE(log_.has("check_candidates: canceled"));
  EXPECT_EQ(holepunch_check_canceled(session_.get(), "next"), ROVEND_ERR_SUCCESS) << "the cancel was taken";
}

TEST_F(FlatPunch, AResponseWithAnotherRequestIdIsLoggedAndNotSelected) {
  if (!rig_) return;
  start_console({.bind_host = "127.0.0.1", .wrong_id_first = true});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  int wrong = log_.index_of("check_candidates: Received response with unexpected request ID from 127.0.0.1:");
  ASSERT_GE(wrong, 0) << log_.text();
  auto lines = log_.lines();
  EXPECT_NE(lines[wrong + 1].find("check_candidates: Request ID expected:"), std::string::npos);
  EXPECT_NE(lines[wrong + 3].find("check_candidates: Request ID received:"), std::string::npos);
  EXPECT_NE(lines[wrong + 5].find("check_candidates: Full response received:"), std::string::npos);
  EXPECT_EQ(log_.count("Selected Candidate"), 1u);
  EXPECT_GT(log_.index_of("Selected Candidate"), wrong) << "the wrong answer selected nothing";
  EXPECT_EQ(session_->ctrl_port, console_->port(0));
}

TEST_F(FlatPunch, UnofferedAnswersAreAcceptedWithTheMappedAddressOfTheirKind) {
  if (!rig_) return;
  struct Case {
    const char* source;
    const char* mapped;  // the address the ACCEPT names beside it
  };
  // this side's offer: STATIC 203.0.113.1 (from STUN), LOCAL 192.168.1.10 (the dummy adapter)
  for (const Case& c : {Case{"192.168.1.20", Rig::kHome}, Case{"203.0.113.7", "203.0.113.1"}}) {
    SCOPED_TRACE(c.source);
    if (c.source != std::string("192.168.1.20")) {
      // a fresh session for the second case
      home([&] { session_.reset(); });
      console_.reset();
      connect();
      ASSERT_EQ(offer(), ROVEND_ERR_SUCCESS);
      local_port_ = offered()[0].port;
      session_->timings.punch_round_ms = 20;
    }
    // the offered socket stays silent; an address the console did not offer asks and answers
    start_console({.bind_host = "127.0.0.1", .extra_sources = {c.source}, .offered_delay_ms = 600000});
    ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
    EXPECT_TRUE(log_.has(std::string("check_candidates: Received new candidate at ") + c.source));
    EXPECT_STREQ(session_->selected_addr, c.source);
    Accepted a = accepted_candidate(console_->client_accept(0));
    EXPECT_EQ(a.type, "DERIVED");
    EXPECT_EQ(a.addr, c.source);
    EXPECT_EQ(a.mapped, c.mapped);
    EXPECT_EQ(a.mapped_port, local_port_);
    log_.clear();
  }
}

// An unoffered address that asks is asked back on each of its requests until it answers: our first request to it is
// lost, its next request brings another, and the path is found long before its requests stop (when only the resend
// rounds would reach it again).
TEST_F(FlatPunch, ARequestBackThatIsLostIsSentAgainOnTheNextRequest) {
  if (!rig_) return;
  session_->timings.punch_round_ms = 1500;  // (its requests, every 50 ms, keep the rounds from timing out)
  start_console({.bind_host = "127.0.0.1", .extra_sources = {"192.168.1.20"}, .extras_lose = 1,
                 .offered_delay_ms = 600000});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_STREQ(session_->selected_addr, "192.168.1.20");
  EXPECT_EQ(log_.count("Resending requests to all candidates TRY"), 0u) << log_.text();
  EXPECT_GE(log_.count("Responding to request"), 2u);
}

TEST_F(FlatPunch, AFourthUnofferedAddressIsSkipped) {
  if (!rig_) return;
  start_console({.bind_host = "127.0.0.1",
                 .extra_sources = {"192.168.1.20", "192.168.1.21", "192.168.1.22", "192.168.1.23"},
                 .extras_answer = false,
                 .offered_delay_ms = 400});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(log_.count("check_candidates: Received new candidate at"), 3u);
  EXPECT_TRUE(log_.has("check_candidates: Received more than 3 extra candidates skipping this one"));
  EXPECT_EQ(session_->ctrl_port, console_->port(0)) << "the offered candidate answered and was selected";
}

TEST_F(FlatPunch, AWrongSizeDatagramFromAnOfferedCandidateIsIgnoredAndNamesAreNotLookedUp) {
  if (!rig_) return;
  // (with a candidate named by host name: candidate addresses are numeric only, never looked up)
  start_console({.bind_host = "127.0.0.1",
                 .offer = {{"STATIC", "localhost", 0}, {"LOCAL", "127.0.0.1", 0}},
                 .short_datagram = 87,
                 .offered_delay_ms = 200});
  ASSERT_EQ(punch(ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_TRUE(log_.has("check_candidates: Received response of unexpected size 87 from 127.0.0.1:"));
  EXPECT_TRUE(log_.has("check_candidates: getaddrinfo failed for localhost:"));
  EXPECT_EQ(session_->ctrl_port, console_->port(0));
}

TEST(PunchPreconditions, DataBeforeCtrlAndCtrlBeforeCustomData) {
  test_support::LogCapture log;
  Session s = make_session(&log.log);
  EXPECT_EQ(rovend_holepunch_session_punch_hole(s.get(), ROVEND_HOLEPUNCH_PORT_TYPE_DATA), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log.has("rovend_holepunch_session_punch_holes: Control port not open yet."));
  EXPECT_EQ(rovend_holepunch_session_punch_hole(s.get(), ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log.has("rovend_holepunch_session_punch_holes: customData1 not received yet."));
}

TEST(ProbeDatagrams, ResponseMasksTheRequesterWithTheSidBytes) {
  uint8_t own[20], peer[20], id[5] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 20; i++) own[i] = static_cast<uint8_t>(i), peer[i] = static_cast<uint8_t>(100 + i);
  uint8_t req[88], resp[88];
  holepunch_probe_request(req, own, peer, 0x1234, 0xABCD, id);
  EXPECT_EQ(req[0], 0x06);
  EXPECT_EQ(req[68], 0x12);
  EXPECT_EQ(req[71], 0xCD);
  EXPECT_EQ(memcmp(req + 75, id, 5), 0);
  EXPECT_EQ(memcmp(req + 36, peer, 20), 0);
  ASSERT_EQ(holepunch_probe_response(quiet_log(), resp, req, own, peer, 0x1234, 0xABCD, "203.0.113.7", 0x0102),
            ROVEND_ERR_SUCCESS);
  EXPECT_EQ(resp[0], 0x07);
  const uint8_t sid_bytes[4] = {0x12, 0x34, 0xAB, 0xCD};
  const uint8_t addr[4] = {203, 0, 113, 7};
  for (int i = 0; i < 4; i++) EXPECT_EQ(resp[80 + i], addr[i] ^ sid_bytes[i]);
  EXPECT_EQ(resp[84], 0x01 ^ 0x12);
  EXPECT_EQ(resp[85], 0x02 ^ 0x34);
  EXPECT_EQ(resp[86] | resp[87], 0);
  EXPECT_EQ(holepunch_probe_response(quiet_log(), resp, req, own, peer, 1, 2, "console.example", 1),
            ROVEND_ERR_INVALID_DATA);
}

TEST(ProbeDatagrams, PrivateAddresses) {
  for (const char* a : {"10.1.2.3", "192.168.0.1", "172.16.0.1", "172.31.255.1", "fd00::1", "FC00::1"})
    EXPECT_TRUE(holepunch_private_address(a)) << a;
  for (const char* a : {"172.15.0.1", "172.32.0.1", "203.0.113.7", "11.0.0.1", "2001:db8::1", "192.169.0.1"})
    EXPECT_FALSE(holepunch_private_address(a)) << a;
}

}  // namespace
