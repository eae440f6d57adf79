// The WebSocket client: the opening with and without the password challenge, request ids, skipped messages, the
// answers of a request and the failures, against the loopback stand-in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "fake_obs.h"
#include "json/reader.h"
#include "json/writer.h"
#include "obs/client.h"

namespace {

using obs_test::FakeObs;

std::string identify_auth(const FakeObs& fake) {
  for (const auto& m : fake.received()) {
    if (m["op"].as_u64() == 1u) {
      const json::Value* a = m["d"].find("authentication");
      return a != nullptr && a->as_string() != nullptr ? *a->as_string() : "<none>";
    }
  }
  return "<no identify>";
}

TEST(ObsClient, RequestIdsCountFromOneAndForeignAnswersAndStrayMessagesAreSkipped) {
  FakeObs::Options o;
  // Sent before the opening is complete. The last one is an answer carrying id "1", the id the
  // first request will use, so a client that kept it for later would return it in place of the
  // real answer.
  o.before_identified = {R"({"op":5,"d":{"eventType":"SceneChanged","eventIntent":1}})", R"({"op":9,"d":{}})",
                         R"({"op":7,"d":{"requestId":"1","requestStatus":{"result":true}}})"};
  FakeObs fake(o);
  fake.set_responder([](const std::string& type, const json::Value&, const std::string& id) {
    json::Value good = json::Value::object();
    good.set("id", id);
    // For id "1" the reply is an event, an answer with id "71", an answer whose id is the number
    // 1, a message with op 3, and at last the real answer. The id has to match as a string: the
    // number 1 is not "1".
    return std::vector<std::string>{
        R"({"op":5,"d":{"eventType":"InputCreated"}})",
        FakeObs::response(type, "7" + id, true, std::nullopt, json::Value("foreign")),
        R"({"op":7,"d":{"requestId":)" + id + R"(,"requestStatus":{"result":true},"responseData":"numeric"}})",
        R"({"op":3,"d":{}})",
        FakeObs::response(type, id, true, std::nullopt, good),
    };
  });
  auto client = obs::connect(fake.port(), "");
  ASSERT_TRUE(client) << client.error().text();
  for (const char* want : {"1", "2"}) {
    auto r = obs::request(*client, "GetVersion", json::Value::object());
    ASSERT_TRUE(r) << r.error().text();
    // The skipped answers carry "foreign" and "numeric", so this text can come from the last
    // message alone. The second round shows that the counter goes on to 2.
    EXPECT_EQ(json::to_string(*r), std::string(R"({"id":")") + want + "\"}");
  }
  const auto sent = fake.requests("GetVersion");
  ASSERT_EQ(sent.size(), 2u);
  // An empty parameter object is still sent as requestData, and the id travels as a string.
  EXPECT_EQ(json::to_string(sent[0]), R"({"requestData":{},"requestId":"1","requestType":"GetVersion"})");
  const auto all = fake.received();
  ASSERT_FALSE(all.empty());
  // The first message the client sends. It subscribes to no events and has no authentication
  // member at all, since the server asked for none.
  EXPECT_EQ(json::to_string(all[0]), R"({"d":{"eventSubscriptions":0,"rpcVersion":1},"op":1})");
}

TEST(ObsClient, PasswordChallenge) {
  // Each row pairs the server's demand with the client's password and the expected error. The salt
  // and challenge are optional so that a row can leave one out.
  struct Case {
    const char* what;
    bool ask;
    std::optional<std::string> salt, challenge;
    std::string server_password, client_password;
    std::string error;  // empty: opens
  } cases[] = {
      {"not asked, password set", false, "s", "c", "", "secret", ""},
      {"asked, right password", true, "salt==", "chal==", "secret", "secret", ""},
      {"asked, no salt", true, std::nullopt, "chal==", "secret", "secret", ""},
      {"asked, no challenge", true, "salt==", std::nullopt, "secret", "secret", ""},
      {"asked, wrong password", true, "salt==", "chal==", "secret", "guess",
       "OBS refused the password (check Tools → WebSocket Server Settings)"},
      {"asked, no password", true, "salt==", "chal==", "secret", "",
       "OBS asks for a password: enter the one from OBS → Tools → WebSocket Server Settings"},
  };
  for (const auto& c : cases) {
    FakeObs::Options o;
    o.ask_password = c.ask;
    o.salt = c.salt;
    o.challenge = c.challenge;
    o.password = c.server_password;
    FakeObs fake(o);
    auto client = obs::connect(fake.port(), c.client_password);
    if (c.error.empty()) {
      // gtest evaluates the streamed message on failure alone, so error() is not called on an open
      // client.
      EXPECT_TRUE(client) << c.what << ": " << client.error().text();
    } else {
      ASSERT_FALSE(client) << c.what;
      EXPECT_EQ(client.error().text(), c.error) << c.what;
      // the password never shows in an error
      if (!c.client_password.empty()) EXPECT_EQ(client.error().text().find(c.client_password), std::string::npos);
    }
    // Taken from the server's side, so it shows what really went over the connection, including
    // after a refused opening.
    const std::string auth = identify_auth(fake);
    // A configured password must not be sent, not even as a hash, to a server that did not ask for
    // it.
    if (!c.ask) EXPECT_EQ(auth, "<none>") << c.what;
    // With no password to answer with, the client gives up before it identifies, instead of
    // letting the server refuse it.
    if (c.ask && c.client_password.empty()) EXPECT_EQ(auth, "<no identify>") << c.what;
    if (c.ask && !c.client_password.empty()) {
      // A missing salt or challenge counts as an empty string in the hash, so those rows still
      // open.
      EXPECT_EQ(auth, FakeObs::expected_auth(c.client_password, c.salt.value_or(""), c.challenge.value_or("")))
          << c.what;
    }
  }
}

TEST(ObsClient, AuthStringFollowsTheProtocolExample) {
  // The worked example of the protocol's documentation.
  EXPECT_EQ(obs::auth_string("supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
                             "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="),
            "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
}

TEST(ObsClient, RequestAnswers) {
  FakeObs fake;
  // The request type selects the reply, so one server covers all the cases. An unlisted type gets
  // no reply at all.
  fake.set_responder([](const std::string& type, const json::Value&, const std::string& id) -> std::vector<std::string> {
    if (type == "WithComment") return {FakeObs::response(type, id, false, "No source was found")};
    // The comment is the number 5, not text, so the client has to fall back to its general
    // wording.
    if (type == "NoComment") return {R"({"op":7,"d":{"requestId":")" + id + R"(","requestStatus":{"result":false,"comment":5}}})"};
    if (type == "NoData") return {FakeObs::response(type, id, true)};
    if (type == "NotJson") return {"{not json"};
    if (type == "Close") return {FakeObs::kClose};
    return {};
  });
  auto client = obs::connect(fake.port(), "");
  ASSERT_TRUE(client) << client.error().text();
  auto r = obs::request(*client, "WithComment", json::Value::object());
  ASSERT_FALSE(r);
  // A refusal with a usable comment shows that comment after "OBS: ".
  EXPECT_EQ(r.error().text(), "OBS: No source was found");
  r = obs::request(*client, "NoComment", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "OBS: request failed");
  r = obs::request(*client, "NoData", json::Value::object());
  ASSERT_TRUE(r) << r.error().text();
  // Success without response data is a null value, not an error.
  EXPECT_TRUE(r->is_null());
  r = obs::request(*client, "NotJson", json::Value::object());
  ASSERT_FALSE(r);
  // Checks that some text is given without fixing the wording for a message that cannot be parsed.
  EXPECT_FALSE(r.error().text().empty());

  // A new connection, so the closing case does not depend on what the unreadable message did to
  // the first one.
  auto second = obs::connect(fake.port(), "");
  ASSERT_TRUE(second);
  r = obs::request(*second, "Close", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "OBS closed the connection");
}

TEST(ObsClient, NothingListeningNamesThePortAndTheCause) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname
  // then reports. Closing the socket leaves a port number that was valid a moment ago.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // the port is free again, nobody listens
  const std::uint16_t port = ntohs(addr.sin_port);
  auto client = obs::connect(port, "");
  ASSERT_FALSE(client);
  // The advice for the user is in message(), while the underlying reason is kept apart in cause(),
  // checked below.
  EXPECT_EQ(client.error().message(), "OBS isn't answering on port " + std::to_string(port) +
                                          " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket "
                                          "server");
  EXPECT_FALSE(client.error().cause().empty());
}

TEST(ObsClient, SilentServerEndsTheWaitAfterTheReceiveLimit) {
  obs::ClientLimits limits;
  // Shortened so that the test ends quickly; both halves below use the same limits.
  limits.receive = std::chrono::milliseconds(300);
  {
    FakeObs fake;
    fake.set_responder([](const std::string&, const json::Value&, const std::string&) {
      // An empty list means that the server takes the request and says nothing.
      return std::vector<std::string>{};
    });
    auto client = obs::connect(fake.port(), "", limits);
    ASSERT_TRUE(client) << client.error().text();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = obs::request(*client, "GetVersion", json::Value::object());
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r);
    // The lower bound sits 50 ms under the limit to leave room for timer rounding, yet an
    // immediate failure would still be caught. The upper bound is wide for slow machines and shows
    // merely that the wait ends.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(20));
  }
  FakeObs::Options o;
  o.silent = true;  // no Hello at all
  FakeObs fake(o);
  auto client = obs::connect(fake.port(), "", limits);
  // The limit covers the opening too: without a first message from the server, connect has to
  // return an error instead of blocking.
  ASSERT_FALSE(client);
}

// The stand-in speaks what an independent protocol-5 client expects: the handshake with the password challenge and one
// request, from python3-simpleobsws.
TEST(FakeObsServer, AnIndependentClientIdentifiesAndGetsAnAnswer) {
  if (std::system("/usr/bin/python3 -c 'import simpleobsws' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-simpleobsws is not installed";
  }
  FakeObs::Options o;
  o.ask_password = true;
  o.password = "hunter2";
  FakeObs fake(o);
  json::Value inputs = json::Value::array();
  json::Value one = json::Value::object();
  one.set("inputName", "Card");
  one.set("inputKind", "v4l2_input");
  inputs.push_back(one);
  fake.set_inputs(inputs);
  const std::string script = testing::TempDir() + "obs_check.py";
  // The stream is closed at the end of this statement, so Python finds the whole script. The port
  // is written into the text because the server picks it at run time.
  std::ofstream(script) << "import asyncio, json, sys, simpleobsws\n"
                           "async def main():\n"
                           "    ws = simpleobsws.WebSocketClient(url='ws://127.0.0.1:" + std::to_string(fake.port()) +
                               "', password='hunter2')\n"
                           "    await ws.connect()\n"
                           "    if not await ws.wait_until_identified(10):\n"
                           "        print('not identified'); return\n"
                           "    r = await ws.call(simpleobsws.Request('GetInputList'))\n"
                           "    print(r.ok(), json.dumps(r.responseData, sort_keys=True))\n"
                           "    await ws.disconnect()\n"
                           "asyncio.run(main())\n";
  const std::string out = testing::TempDir() + "obs_check.out";
  // An exit status of 0 is not enough, since the script also ends normally after printing "not
  // identified". The comparison of the output below catches that case. Error output goes into the
  // same file.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " > " + out + " 2>&1").c_str()), 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The keys are sorted in the script, so inputKind comes before inputName although the name was
  // set first.
  EXPECT_EQ(text, "True {\"inputs\": [{\"inputKind\": \"v4l2_input\", \"inputName\": \"Card\"}]}\n");
}

}  // namespace
