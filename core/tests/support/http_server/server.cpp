/*
 * Answers HTTP/1.1 requests over plain TCP or TLS with scripted replies and records what was
 * asked. One thread accepts connections and serves them in turn, or gives each its own thread in
 * side-by-side mode; a connection carries one request and is then closed. The handler, the
 * recorded requests and the list of open descriptors are shared under one mutex. The certificates
 * for TLS come from the openssl command line and must be made before the TLS server is
 * constructed.
 */
#include "support/http_server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace test_support {

namespace {

// The size check must come first, because std::equal reads as many characters from b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads and writes one connection, plain or TLS. Every wait is bounded by the socket's time limits.
struct Conn {
  // Neither the descriptor nor the TLS session is owned here; serve_one and its caller release
  // them.
  int fd;
  SSL* ssl = nullptr;
  int read(char* p, int n) { return ssl != nullptr ? SSL_read(ssl, p, n) : static_cast<int>(::recv(fd, p, n, 0)); }
  bool write_all(std::string_view s) {
    std::size_t off = 0;
    // A write may take less than it was offered, so the loop goes on from the offset. Chunks of at
    // most 65536 bytes keep the length within int: 150000 bytes are offered as 65536, 65536 and
    // 18928 when each is taken whole.
    while (off < s.size()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(s.size() - off, 1 << 16));
      const int n = ssl != nullptr ? SSL_write(ssl, s.data() + off, chunk)
                                   : static_cast<int>(::send(fd, s.data() + off, chunk, MSG_NOSIGNAL));
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
};

}  // namespace

// Returns the first header with that name in any letter case, or null. The pointer refers into
// headers, so it is valid just while that list is unchanged.
const std::string* Recorded::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return &v;
  }
  return nullptr;
}

TestCa::TestCa(const std::filesystem::path& dir) {
  ca_pem = dir / "ca.pem";
  server_pem = dir / "server.pem";
  server_key = dir / "server.key";
  const std::string d = dir.string();
  {
    // The inner scope closes the file, and so flushes it, before openssl reads it.
    std::ofstream ext(dir / "server.ext");
    // Clients check the address they connect to against these names, so a TLS server on an address
    // outside this list would fail verification.
    ext << "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:127.0.0.6,"
           "IP:127.0.0.7,IP:127.0.0.8,IP:127.0.0.9\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // Makes a self-signed authority, then a server key and request, then the certificate signed by
  // that authority. The && chain stops at the first failure. The folder must already exist.
  const std::string cmd =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj '/CN=Quorvel Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1 && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=127.0.0.1' >/dev/null 2>&1 && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile server.ext >/dev/null 2>&1";
  ok = std::system(cmd.c_str()) == 0 && std::filesystem::exists(server_pem);
}

ScriptedServer::ScriptedServer(std::string host, int port) { start(std::move(host), port); }

// When the certificate or key does not load, start is not called and no thread runs; the context
// is already stored, so the destructor still frees it.
ScriptedServer::ScriptedServer(const TestCa& ca, std::string host) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return;
  ctx_ = ctx;
  tls_ = true;
  if (SSL_CTX_use_certificate_file(ctx, ca.server_pem.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, ca.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  start(std::move(host));
}

void ScriptedServer::start(std::string host, int port) {
  host_ = std::move(host);
  // Set before the thread exists, so a request that arrives before a test chooses its reply gets a
  // default one.
  handler_ = [](const Recorded&) { return Reply{}; };
  // Plain sends pass MSG_NOSIGNAL, but SSL_write has no such flag, so the signal is ignored for
  // the whole process.
  std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test program
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // With port 0 the system picks a free port, and getsockname below reads back which one.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return;
  }
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Started last: serve uses the listening descriptor at once.
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  // The order matters: the flag ends the loops, and the join waits for serve, which itself joins
  // the connection threads. Only then are the listening socket and the TLS context unused and free
  // to go.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string ScriptedServer::origin() const {
  return std::string(tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

void ScriptedServer::reply(Reply r) {
  handle([r = std::move(r)](const Recorded&) { return r; });
}

// Applies to requests read from now on; one that has already copied the old handler finishes with
// it.
void ScriptedServer::handle(std::function<Reply(const Recorded&)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<Recorded> ScriptedServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t ScriptedServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool ScriptedServer::wait_requests(std::size_t n, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Polls every 2 ms, taking the lock briefly each time through request_count.
  while (request_count() < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ScriptedServer::serve() {
  // Bounded: the loop ends when the server is destroyed; each wait is 20 ms.
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // A timeout or an error leads back to the stop check, so an idle server notices destruction
    // within about 20 ms.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!side_by_side_) {
      serve_one(fd);
      ::close(fd);
      continue;
    }
    {
      std::lock_guard lock(mu_);
      // Registered before its thread starts, so the shutdown pass below cannot miss it.
      open_fds_.push_back(fd);
    }
    connections_.emplace_back([this, fd] {
      serve_one(fd);
      {
        std::lock_guard lock(mu_);
        // Removed before the close: once closed, the number can be reused, and a later shutdown
        // would hit the wrong socket.
        std::erase(open_fds_, fd);
      }
      ::close(fd);
    });
  }
  // Connections still waiting for a request (or a client still reading) are cut, so their threads end now.
  {
    std::lock_guard lock(mu_);
    // Shutdown wakes a blocked read or write but leaves the descriptor open; its own thread closes
    // it.
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, because each finishing thread needs it to remove its descriptor.
  for (std::thread& t : connections_) t.join();
}

// Call it before clients connect, as serve checks the flag once for each accepted connection.
void ScriptedServer::serve_side_by_side() { side_by_side_ = true; }

// Reads one request, records it and answers it. The caller closes fd, whichever way this returns.
void ScriptedServer::serve_one(int fd) {
  // Generous: on a busy machine a sanitized client can take seconds over its TLS handshake.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  Conn c{fd};
  if (tls_) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    if (c.ssl == nullptr) return;
    SSL_set_fd(c.ssl, fd);
    if (SSL_accept(c.ssl) != 1) {
      SSL_free(c.ssl);
      return;
    }
  }
  // Ends the TLS session on every return from here on, while the descriptor is still open.
  struct Cleanup {
    Conn& c;
    ~Cleanup() {
      if (c.ssl != nullptr) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
      }
    }
  } cleanup{c};

  // The head, then the body by Content-Length.
  std::string data;
  char buf[8192];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    // Gives up on a head that has not ended after 1 MiB.
    if (data.size() > (1u << 20)) return;
    const int n = c.read(buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  Recorded rec;
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?x=1", the path "/a"
  // and the query "x=1".
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  rec.method = request_line.substr(0, sp1);
  rec.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::size_t q = rec.target.find('?');
  rec.path = rec.target.substr(0, q);
  if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t e = head.find("\r\n", at);
    if (e == std::string::npos) e = head.size();
    const std::string line = head.substr(at, e - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      rec.headers.emplace_back(line.substr(0, colon), line.substr(v));
    }
    at = e + 2;
  }
  // Without a Content-Length the length stays 0 and the recorded body is empty.
  std::size_t length = 0;
  if (const std::string* cl = rec.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
  // The last read may have brought part of the body along with the head; the loop fetches the
  // rest.
  rec.body = data.substr(head_end + 4);
  while (rec.body.size() < length) {
    const int n = c.read(buf, sizeof buf);
    if (n <= 0) return;
    rec.body.append(buf, static_cast<std::size_t>(n));
  }
  rec.body.resize(std::min(rec.body.size(), length));

  std::function<Reply(const Recorded&)> handler;
  {
    std::lock_guard lock(mu_);
    // Recorded before the handler runs, so a test can see a request whose answer is still stalled.
    // The handler is copied and called without the lock, so it may itself ask for the recorded
    // requests.
    requests_.push_back(rec);
    handler = handler_;
  }
  Reply r = handler(rec);
  // Sleeps in 5 ms steps so that destruction cuts a long stall short.
  const auto until = std::chrono::steady_clock::now() + r.stall;
  while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (stop_ || r.no_answer) return;

  std::string body = std::move(r.body);
  int status = r.status;
  std::string reason = r.reason;
  std::vector<std::pair<std::string, std::string>> headers = r.headers;
  if (r.honour_range) {
    const std::string* range = rec.header("Range");
    // Serves just the open-ended form. With a body of 10 bytes, "bytes=4-" gives status 206,
    // "bytes 4-9/10" and the last 6 bytes.
    if (range != nullptr && range->rfind("bytes=", 0) == 0 && range->back() == '-') {
      const std::size_t from = std::strtoull(range->c_str() + 6, nullptr, 10);
      if (from <= body.size()) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(body.empty() ? 0 : body.size() - 1) + "/" +
                                                  std::to_string(body.size()));
        // Trimmed after the Content-Range is built, which needs the full size; Content-Length
        // below then counts the remainder.
        body = body.substr(from);
        status = 206;
        reason = "Partial Content";
      }
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  if (!r.no_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  // Content-Length, when sent, still names the whole body, so the client sees an answer that
  // breaks off early. A value of 0 sends the head alone.
  if (r.close_after) {
    out += body.substr(0, std::min(*r.close_after, body.size()));
    c.write_all(out);
    return;
  }
  out += body;
  c.write_all(out);
}

}  // namespace test_support
