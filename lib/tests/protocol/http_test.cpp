#include "rovend/http.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Http, ResponseWithOneHeader) {
  char buf[] = "HTTP/1.1 200 OK\r\nRP-Nonce: abc\r\n\r\n";
  rovend_http_response_t r;
  ASSERT_EQ(rovend_http_response_parse(&r, buf, strlen(buf)), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(r.code, 200);
  ASSERT_NE(r.headers, nullptr);
  EXPECT_STREQ(r.headers->key, "RP-Nonce");
  EXPECT_STREQ(r.headers->value, "abc");
  EXPECT_EQ(r.headers->next, nullptr);
  rovend_http_response_fini(&r);
  rovend_http_response_fini(nullptr);
}

TEST(Http, StatusLineRules) {
  struct Case {
    std::string text;
    RovendErrorCode err;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", ROVEND_ERR_INVALID_DATA, 0},  // status line alone
      {"HTTP/1.1 620 x\nk:v\n", ROVEND_ERR_SUCCESS, 620},
      {"HTTP/1.0 200 OK\r\nk: v\r\n", ROVEND_ERR_INVALID_DATA, 0},
      {"HTTP/1.1 OK\r\nk: v\r\n", ROVEND_ERR_INVALID_DATA, 0},   // no number
      {"HTTP/1.1 000\r\nk: v\r\n", ROVEND_ERR_INVALID_DATA, 0},  // code 0
      {"HTTP/1.1", ROVEND_ERR_INVALID_DATA, 0},
      {"HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b10\r\n\r\n", ROVEND_ERR_SUCCESS, 403},
  };
  for (auto &c : cases) {
    std::vector<char> buf(c.text.begin(), c.text.end());
    rovend_http_response_t r;
    EXPECT_EQ(rovend_http_response_parse(&r, buf.data(), buf.size()), c.err) << c.text;
    if (c.err == ROVEND_ERR_SUCCESS) {
      EXPECT_EQ(r.code, c.code);
      rovend_http_response_fini(&r);
    }
  }
}

TEST(Http, HeaderLineRules) {
  struct Case {
    std::string text;
    RovendErrorCode err;
    size_t count;
  } cases[] = {
      {"a:b\r\n", ROVEND_ERR_SUCCESS, 1},          // no space after the colon
      {"a:\r\n", ROVEND_ERR_INVALID_DATA, 0},      // empty value
      {"a: \r\n", ROVEND_ERR_INVALID_DATA, 0},     // empty value after the space
      {":b\r\n", ROVEND_ERR_INVALID_DATA, 0},      // empty key
      {"ab\r\nc: d\r\n", ROVEND_ERR_INVALID_DATA, 0},  // line break before ':'
      {"a:", ROVEND_ERR_INVALID_DATA, 0},          // ':' ends the buffer
      {"a: ", ROVEND_ERR_INVALID_DATA, 0},         // space ends the buffer
      {"a: b\r\nc: unterminated", ROVEND_ERR_SUCCESS, 1},
      {"\r\n\r\na: b\n", ROVEND_ERR_SUCCESS, 1},
      {"", ROVEND_ERR_SUCCESS, 0},
  };
  for (auto &c : cases) {
    std::vector<char> buf(c.text.begin(), c.text.end());
    rovend_http_header_t *h = nullptr;
    EXPECT_EQ(rovend_http_header_parse(&h, buf.data(), buf.size()), c.err) << c.text;
    size_t n = 0;
    for (auto *p = h; p; p = p->next) n++;
    EXPECT_EQ(n, c.count) << c.text;
    if (c.err != ROVEND_ERR_SUCCESS) {
      EXPECT_EQ(h, nullptr);
    }
    rovend_http_header_free(h);
  }
  char nul_buf[] = "a: b\r\n\0c: d\r\n";
  rovend_http_header_t *h = nullptr;
  ASSERT_EQ(rovend_http_header_parse(&h, nul_buf, sizeof(nul_buf) - 1), ROVEND_ERR_SUCCESS);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->next, nullptr);
  rovend_http_header_free(h);
}

TEST(Http, ListIsInReverseOrderAndSearchable) {
  char buf[] = "One: 1\r\nTwo: 2\r\nthree: 0x10\r\n\r\n";
  rovend_http_header_t *h = nullptr;
  ASSERT_EQ(rovend_http_header_parse(&h, buf, strlen(buf)), ROVEND_ERR_SUCCESS);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->key, "three");
  EXPECT_STREQ(h->next->key, "Two");
  EXPECT_STREQ(h->next->next->key, "One");
  EXPECT_STREQ(rovend_http_header_find(h, "Two"), "2");
  EXPECT_EQ(rovend_http_header_find(h, "THREE"), nullptr);
  EXPECT_STREQ(rovend_http_header_find_nocase(h, "THREE"), "0x10");
  EXPECT_EQ(rovend_http_parse_number(rovend_http_header_find(h, "three")), 16u);
  rovend_http_header_free(h);
}

struct SocketPair {
  int a, b;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
    rovend_socket_set_nonblock(a, true);
  }
  ~SocketPair() {
    close(a);
    if (b >= 0) close(b);
  }
};

TEST(Http, RecvHeaderInPiecesCountsHeaderAndBody) {
  SocketPair sp;
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
  std::thread writer([&] {
    // Split between the two CR LF pairs, then body bytes.
    std::string p1 = head.substr(0, head.size() - 2), p2 = "\r\nbody";
    ASSERT_EQ(write(sp.b, p1.data(), p1.size()), static_cast<ssize_t>(p1.size()));
    usleep(20000);
    ASSERT_EQ(write(sp.b, p2.data(), p2.size()), static_cast<ssize_t>(p2.size()));
  });
  char buf[512];
  size_t header_size = 0, received = 0;
  EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, &pipe, 2000), ROVEND_ERR_SUCCESS);
  writer.join();
  EXPECT_EQ(header_size, head.size());
  EXPECT_EQ(received, head.size() + 4);
  rovend_stop_pipe_fini(&pipe);
}

TEST(Http, RecvHeaderByteByByteAndLfLfDoesNotEnd) {
  SocketPair sp;
  const std::string text = "HTTP/1.1 200 OK\n\nX: y\r\n\r\n";
  std::thread writer([&] {
    for (char c : text) {
      ASSERT_EQ(write(sp.b, &c, 1), 1);
      usleep(500);
    }
  });
  char buf[512];
  size_t header_size = 0, received = 0;
  EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, nullptr, 2000),
            ROVEND_ERR_SUCCESS);
  writer.join();
  EXPECT_EQ(header_size, text.size());
}

TEST(Http, RecvHeaderFailures) {
  rovend_stop_pipe_t pipe;
  rovend_stop_pipe_init(&pipe);
  char buf[512];
  size_t header_size = 0, received = 0;
  {
    SocketPair sp;  // 512 bytes without the end of a header
    std::string junk(600, 'a');
    ASSERT_EQ(write(sp.b, junk.data(), junk.size()), 600);
    EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, &pipe, 2000),
              ROVEND_ERR_BUF_TOO_SMALL);
  }
  {
    SocketPair sp;  // nothing arrives
    EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, &pipe, 20), ROVEND_ERR_TIMEOUT);
    EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, nullptr, 20),
              ROVEND_ERR_TIMEOUT);
  }
  {
    SocketPair sp;  // the peer closes
    ASSERT_EQ(write(sp.b, "HTTP/1.1 200", 12), 12);
    close(sp.b);
    sp.b = -1;
    EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, &pipe, 2000),
              ROVEND_ERR_DISCONNECTED);
  }
  {
    SocketPair sp;  // stopped
    rovend_stop_pipe_stop(&pipe);
    EXPECT_EQ(rovend_recv_http_header(sp.a, buf, sizeof(buf), &header_size, &received, &pipe, 2000),
              ROVEND_ERR_CANCELED);
  }
  rovend_stop_pipe_fini(&pipe);
}

}  // namespace
