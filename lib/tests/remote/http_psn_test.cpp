// One HTTP request and its answer as RUDP messages, against a scripted peer.
#include "rudp_peer.h"

#include "rovend/http.h"

#include <gtest/gtest.h>

#include <string>

using namespace rudp_test;

namespace {

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

class HttpPsn : public ::testing::Test {
 protected:
  void SetUp() override {
    rudp = make_rudp(peer, &logs.log);
    ASSERT_NE(rudp, nullptr);
  }
  // Queues the console's answer (a ctrl message with counter 0x0400), then runs the exchange.
  RovendErrorCode exchange(const Bytes &answer_data, size_t capacity) {
    peer.send(rudp_msg(ROVEND_RUDP_CTRL_MESSAGE, answer_data));
    buf.assign(capacity, 0);
    return rovend_send_recv_http_header_psn(rudp.get(), &logs.log, &counter, "GET / HTTP/1.1\r\n\r\n", 18,
                                            buf.data(), buf.size(), &header_size, &received_size);
  }
  ShortRudpTimes times;
  test_support::LogCapture logs;
  Peer peer;
  rudp_test::Rudp rudp;
  uint16_t counter = 0x0123;
  std::vector<char> buf;
  size_t header_size = 0, received_size = 0;
};

TEST_F(HttpPsn, AnswerWithBodyGivesHeaderSizeAndTheNewCounter) {
  const std::string answer = "HTTP/1.1 200 OK\r\nRP-Nonce: abc\r\n\r\nbody";
  ASSERT_EQ(exchange(counted(0x0400, text(answer)), 1500), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(header_size, answer.size() - 4);
  EXPECT_EQ(received_size, answer.size());
  EXPECT_EQ(std::string(buf.data(), received_size), answer);
  EXPECT_EQ(counter, 0x0401);
  // The request went as a session message acknowledging the counter given.
  Bytes sent = *peer.recv();
  EXPECT_EQ(get16(sent, 6), ROVEND_RUDP_SESSION_MESSAGE);
  EXPECT_EQ(get16(sent, 10), 0x0123);
  EXPECT_EQ(std::string(sent.begin() + 22, sent.end()), "GET / HTTP/1.1\r\n\r\n");
}

TEST_F(HttpPsn, RefusedAnswers) {
  struct Case {
    const char *name;
    Bytes data;
    size_t capacity;
    RovendErrorCode code;
    const char *line;
  };
  const Case cases[] = {
      {"too large", counted(0x0400, text("HTTP/1.1 200 OK\r\n\r\n")), 8, ROVEND_ERR_BUF_TOO_SMALL,
       "Http session message response of 19 bytes doesn't fit in 8"},
      {"counter only", counted(0x0400), 64, ROVEND_ERR_DISCONNECTED, nullptr},
      {"no blank line", counted(0x0400, text("HTTP/1.1 200 OK\r\nA: b\r\n")), 64, ROVEND_ERR_INVALID_RESPONSE,
       "Http session message response has no complete header"},
      {"LF LF is no end", counted(0x0400, text("HTTP/1.1 200 OK\n\n")), 64, ROVEND_ERR_INVALID_RESPONSE,
       "Http session message response has no complete header"},
  };
  for (const Case &c : cases) {
    logs.clear();
    EXPECT_EQ(exchange(c.data, c.capacity), c.code) << c.name;
    if (c.line) EXPECT_TRUE(logs.has(c.line)) << c.name << "\n" << logs.text();
    ASSERT_TRUE(peer.recv()) << c.name;
  }
}

TEST_F(HttpPsn, NoAnswerIsReported) {
  buf.assign(64, 0);
  EXPECT_EQ(rovend_send_recv_http_header_psn(rudp.get(), &logs.log, &counter, "GET", 3, buf.data(), buf.size(),
                                             &header_size, &received_size),
            ROVEND_ERR_INVALID_RESPONSE);
  EXPECT_TRUE(logs.has("Didn't receive http session message response"));
  EXPECT_EQ(counter, 0x0123);
}

}  // namespace
