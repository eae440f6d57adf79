// The pack status polled from another thread while a 50 MB pack body arrives: `got` rises to `total` piece by piece,
// and `busy` is set only while a qv-part body arrives. The server sends half the body and waits until the poller saw
// it, so the middle of the download is observed on every run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "content_sync/packs.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;
using content_sync::Pack;

// Answers one request: the head with the whole length and the first half of the body, then the rest once released.
class HalfwayServer {
 public:
  explicit HalfwayServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000006);  // 127.0.0.6
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HalfwayServer() {
    release();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string origin() const { return "http://127.0.0.6:" + std::to_string(port_); }
  std::size_t half() const { return body_.size() / 2; }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void serve() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                               "\r\nETag: \"big\"\r\nConnection: close\r\n\r\n";
    const std::string_view body = body_;
    if (send_all(c, answer) && send_all(c, body.substr(0, half()))) {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return released_; });
      lock.unlock();
      send_all(c, body.substr(half()));
    }
    ::close(c);
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  std::thread thread_;
};

// A pack document of about `bytes` bytes: a few lines after a long member that the reader passes quickly.
std::string big_pack(std::size_t bytes) {
  std::string doc = "{\"pad\":\"";
  doc.append(bytes, 'x');
  return doc + "\",\"lines\":[[\"Hello\",\"سلام\"]]}";
}

// Waits up to 60 s for the condition.
template <class F>
bool wait_for(F f) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(FetchProgress, GotRisesToTotalAndBusyOnlyForTheQvPart) {
  const std::string body = big_pack(50u << 20);
  test_support::TempDir dir("qv-progress");
  for (const Pack pack : {Pack::qv, Pack::main}) {
    SCOPED_TRACE(pack == Pack::qv ? "qv part" : "main pack");
    HalfwayServer server(body);
    content_sync::SyncContext sync(std::make_shared<std::atomic<bool>>(false));
    auto client = http::Client::make({});
    ASSERT_TRUE(client.ok());
    std::map<std::string, std::string> versions;
    const auto file = *content_sync::pack_file(pack, dir.path, "gta6");

    // The poller: `got` never falls and never passes `total` while the body arrives.
    std::atomic<bool> stop{false};
    std::atomic<bool> poll_fault{false};
    std::atomic<bool> saw_busy{false};
    std::thread poller([&] {
      std::uint64_t last = 0;
      while (!stop.load()) {
        const std::uint64_t got = sync.pack.got.load();
        const std::uint64_t total = sync.pack.total.load();
        if (got < last || (total != 0 && got > total)) poll_fault = true;
        if (sync.pack.busy.load()) saw_busy = true;
        last = got;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    bool stored = false;
    std::thread fetcher([&] {
      stored = content_sync::fetch_pack(sync, *client, content_sync::pack_url(pack, server.origin(), "k", "gta6"), file,
                                        content_sync::pack_version_key(pack, "gta6"), versions);
    });
    // Halfway: the announced length is out, the first half counted, and the qv part shows as busy.
    ASSERT_TRUE(wait_for([&] { return sync.pack.got.load() >= server.half(); }));
    EXPECT_EQ(sync.pack.total.load(), body.size());
    EXPECT_LT(sync.pack.got.load(), body.size());
    EXPECT_EQ(sync.pack.busy.load(), pack == Pack::qv);
    server.release();
    fetcher.join();
    stop = true;
    poller.join();

    EXPECT_TRUE(stored);
    EXPECT_FALSE(poll_fault.load());
    EXPECT_EQ(saw_busy.load(), pack == Pack::qv);
    EXPECT_EQ(sync.pack.got.load(), body.size());
    EXPECT_EQ(sync.pack.total.load(), body.size());
    EXPECT_FALSE(sync.pack.busy.load());
    EXPECT_EQ(versions.at(content_sync::pack_version_key(pack, "gta6")), "big");
  }
}

}  // namespace
