// The account's console list from cloud navigation, the client device id, the session's settings and the getters the
// library session takes its material through.
#include "peer_fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <set>

using namespace remote_test;

namespace {

std::string client(const std::string &duid, const std::string &features, const std::string &name) {
  return R"({"duid":")" + duid + R"(","device":{"enabledFeatures":)" + features + R"(,"name":")" + name + R"("}})";
}

const std::string kDuid64 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

class Devices : public PeerTest {};

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST_F(Devices, ListTable) {
  struct Case {
    const char *name;
    RovendHolepunchConsoleType type;
    test_support::Reply reply;
    RovendErrorCode expected;
    size_t count;
    const char *line;
    std::function<void(const rovend_holepunch_device_info_t *)> check;
  } cases[] = {
      {"PS4", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4, {}, ROVEND_ERR_INVALID_DATA, 0,
       "W Only PS5 is supported by the list devices function!", {}},
      {"no consoles", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, {.body = R"({"clients":[]})"}, ROVEND_ERR_SUCCESS, 0,
       "V PS5 devices: ", {}},
      {"two consoles", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5,
       {.body = "{\"clients\":[" + client(kDuid64, R"(["remotePlay","x"])", "Living room") + "," +
                client(kDuid64, R"(["shareScreen",3])", "Den") + "]}"},
       ROVEND_ERR_SUCCESS, 2, nullptr,
       [](const rovend_holepunch_device_info_t *d) {
         EXPECT_EQ(d[0].type, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5);
         EXPECT_STREQ(d[0].device_name, "Living room");
         EXPECT_TRUE(d[0].remoteplay_enabled);
         EXPECT_EQ(d[0].device_uid[0], 0x00);
         EXPECT_EQ(d[0].device_uid[10], 0xaa);
         EXPECT_EQ(d[0].device_uid[31], 0xff);
         EXPECT_STREQ(d[1].device_name, "Den");
         EXPECT_FALSE(d[1].remoteplay_enabled);
       }},
      {"62 hex digits", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5,
       {.body = "{\"clients\":[" + client(std::string(62, 'a'), "[]", "n") + "]}"}, ROVEND_ERR_SUCCESS, 1, nullptr,
       [](const rovend_holepunch_device_info_t *d) {
         EXPECT_EQ(d[0].device_uid[30], 0xaa);
         EXPECT_EQ(d[0].device_uid[31], 0x00);
       }},
      {"40-character name", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5,
       {.body = "{\"clients\":[" + client(kDuid64, "[]", std::string(40, 'N')) + "]}"}, ROVEND_ERR_SUCCESS, 1, nullptr,
       [](const rovend_holepunch_device_info_t *d) { EXPECT_EQ(std::string(d[0].device_name), std::string(31, 'N')); }},
      {"non-hex pair", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5,
       {.body = "{\"clients\":[" + client(kDuid64, "[]", "a") + "," + client("zz" + kDuid64.substr(2), "[]", "b") + "]}"},
       ROVEND_ERR_UNKNOWN, 0, "E rovend_holepunch_list_devices: Could not convert duid to bytes", {}},
      {"no clients", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, {.body = R"({"devices":[]})"}, ROVEND_ERR_UNKNOWN, 0,
       "E rovend_holepunch_list_devices: JSON does not contain \"clients\" field", {}},
      {"clients not a list", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, {.body = R"({"clients":{}})"}, ROVEND_ERR_UNKNOWN, 0,
       "E rovend_holepunch_list_devices: JSON \"clients\" field is not an array", {}},
      {"no name", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5,
       {.body = R"({"clients":[{"duid":"00","device":{"enabledFeatures":[]}}]})"}, ROVEND_ERR_UNKNOWN, 0,
       "E rovend_holepunch_list_devices: JSON does not contain \"name\" field", {}},
      {"HTTP 401", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, {.status = 401}, ROVEND_ERR_HTTP_NONOK, 0,
       "failed with HTTP code 401", {}},
      {"status 203", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, {.status = 203, .body = R"({"clients":[]})"},
       ROVEND_ERR_HTTP_NONOK, 0, "failed with HTTP code 203", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer_->override_reply([&](const test_support::Recorded &) -> std::optional<test_support::Reply> { return c.reply; });
    size_t before = peer_->web().request_count();
    rovend_holepunch_device_info_t *list = reinterpret_cast<rovend_holepunch_device_info_t *>(0x1);
    size_t count = 99;
    EXPECT_EQ(rovend_holepunch_list_devices(kToken, c.type, &list, &count, &log_.log), c.expected) << log_.text();
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(list == nullptr, c.expected != ROVEND_ERR_SUCCESS);
    if (c.check) c.check(list);
    if (c.line) EXPECT_TRUE(log_.has(c.line)) << log_.text();
    EXPECT_EQ(peer_->web().request_count() - before, c.type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4 ? 0u : 1u);
    rovend_holepunch_free_device_list(&list);
    EXPECT_EQ(list, nullptr);
  }
  auto seen = peer_->requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target,
            "/api/cloudAssistedNavigation/v2/users/me/clients?platform=PS5&includeFields=device&limit=10&offset=0");
  EXPECT_EQ(*seen[0].header("Accept-Language"), "jp");
  EXPECT_EQ(*seen[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(log_.has("E rovend_holepunch_list_devices: Fetching device list from https://" +
                       psn_fake::host_of(peer_->web()) +
                       "/api/cloudAssistedNavigation/v2/users/me/clients?platform=PS5&includeFields=device&limit=10"
                       "&offset=0 failed with HTTP code 401"));
}

TEST_F(Devices, ListFromThePeer) {
  peer_->configure([](psn_fake::ConsolePeerOptions &o) {
    o.devices_body = "{\"clients\":[" + client(kDuid64, R"(["remotePlay"])", "Studio") + "]}";
  });
  rovend_holepunch_device_info_t *list = nullptr;
  size_t count = 0;
  ASSERT_EQ(rovend_holepunch_list_devices(kToken, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, &list, &count, &log_.log),
            ROVEND_ERR_SUCCESS)
      << log_.text();
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(list[0].device_name, "Studio");
  rovend_holepunch_free_device_list(&list);
}

TEST(ClientDeviceUid, SizesAndDraws) {
  rovend_lib_init();
  char buf[64];
  memset(buf, '#', sizeof(buf));
  size_t size = 48;
  EXPECT_EQ(rovend_holepunch_generate_client_device_uid(buf, &size), ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(size, 48u);
  EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), '#'));

  std::set<std::string> seen;
  for (int i = 0; i < 2; i++) {
    size = 49;
    ASSERT_EQ(rovend_holepunch_generate_client_device_uid(buf, &size), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(size, 48u);
    std::string id = buf;
    ASSERT_EQ(id.size(), 48u);
    EXPECT_EQ(id.substr(0, 16), "0000000700410080");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Devices, SessionSettings) {
  rovend_holepunch_session_t *s = session();
  struct Case {
    int32_t value;
    int32_t ports, socks;
  } cases[] = {{0, 75, 250}, {-3, 75, 250}, {120, 120, 120}, {-1, 120, 120}, {1, 1, 1}};
  for (const Case &c : cases) {
    rovend_holepunch_session_set_port_guessing_ports(s, c.value);
    rovend_holepunch_session_set_port_guessing_socks(s, c.value);
    EXPECT_EQ(s->guessed_ports, c.ports) << c.value;
    EXPECT_EQ(s->probing_sockets, c.socks) << c.value;
  }
  rovend_holepunch_session_force_port_guessing(s, true);
  EXPECT_TRUE(s->force_port_guessing);

  rovend_holepunch_session_set_ws_fqdn_override(s, "push.example:443");
  EXPECT_STREQ(s->ws_fqdn_override, "push.example:443");
  rovend_holepunch_session_set_ws_fqdn_override(s, "");
  EXPECT_EQ(s->ws_fqdn_override, nullptr);

  int32_t increment = 0;
  bool random = true;
  EXPECT_FALSE(rovend_holepunch_session_get_stun_allocation(nullptr, &increment, &random));
  s->allocation_increment = 2;
  s->random_allocation = false;
  EXPECT_TRUE(rovend_holepunch_session_get_stun_allocation(s, &increment, &random));
  EXPECT_EQ(increment, 2);
  EXPECT_FALSE(random);
  EXPECT_TRUE(rovend_holepunch_session_get_stun_allocation(s, nullptr, nullptr));
}

TEST_F(Devices, PunchResultGetters) {
  rovend_holepunch_session_t *s = session();
  // as a finished punch leaves them
  strcpy(s->selected_addr, "203.0.113.9");
  s->ctrl_port = 9296;
  char addr[65];
  memset(addr, 'x', sizeof(addr));
  rovend_get_ps_selected_addr(s, addr);
  EXPECT_STREQ(addr, "203.0.113.9");
  EXPECT_EQ(rovend_get_ps_ctrl_port(s), 9296);

  EXPECT_EQ(rovend_get_holepunch_sock(s, static_cast<RovendHolepunchPortType>(2)), nullptr);
  EXPECT_TRUE(log_.has("E chose an invalid holepunch port type!"));
}

TEST_F(Devices, TakenSocketsLeaveTheSessionAndTheRestCloseAtTheEnd) {
  rovend_holepunch_session_t *s = session();
  int ctrl = socket(AF_INET, SOCK_DGRAM, 0), data = socket(AF_INET, SOCK_DGRAM, 0);
  s->ctrl_sock = ctrl;
  s->data_sock = data;
  rovend_socket_t *taken = rovend_get_holepunch_sock(s, ROVEND_HOLEPUNCH_PORT_TYPE_CTRL);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, ctrl);
  EXPECT_EQ(s->ctrl_sock, -1);
  EXPECT_EQ(rovend_get_holepunch_sock(s, ROVEND_HOLEPUNCH_PORT_TYPE_CTRL), taken);  // asking again gives the same
  EXPECT_EQ(*taken, ctrl);
  end_session();
  EXPECT_TRUE(fd_open(ctrl));  // its taker's to close
  EXPECT_FALSE(fd_open(data));  // nobody took it: closed once, by the end
  close(ctrl);
}
