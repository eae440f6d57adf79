/*
 * Makes a throwaway CA and server certificate, then answers HTTPS GETs from memory on a loopback
 * port. One background thread accepts and answers connections one at a time, so a slow client
 * delays the next. Test threads add bodies and read counts through maps guarded by the mutex,
 * while the stop flag and drop limit are atomics. The certificate files must exist before the
 * server is constructed.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fixture {

TestCa::TestCa(const std::filesystem::path& dir) {
  ca_pem = dir / "ca.pem";
  server_pem = dir / "server.pem";
  server_key = dir / "server.key";
  const std::string d = dir.string();
  {
    // The inner scope closes the stream, so the extensions are on disk before openssl reads them.
    std::ofstream ext(dir / "server.ext");
    ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // The steps are chained because each needs the one before: the CA signs the server's request.
  // File names are relative to the directory entered first.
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

TlsFileServer::TlsFileServer(const TestCa& ca) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return;
  // Stored before the certificate loads, so the destructor frees the context even when a later
  // step returns early.
  ctx_ = ctx;
  if (SSL_CTX_use_certificate_file(ctx, ca.server_pem.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, ca.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  // Set only once listening works, since ok() tests this descriptor. The thread starts last
  // because it reads these members.
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsFileServer::~TlsFileServer() {
  stop_ = true;
  // Join before closing the socket and freeing the context, as the thread uses both. An idle
  // thread notices the flag within about 50 ms.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsFileServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/models/"; }

void TlsFileServer::put(const std::string& name, std::vector<unsigned char> body) {
  std::lock_guard lock(mu_);
  files_["/models/" + name] = std::move(body);
}

int TlsFileServer::requests(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = requests_.find("/models/" + name);
  return it == requests_.end() ? 0 : it->second;
}

int TlsFileServer::total_requests() {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [k, v] : requests_) n += v;
  return n;
}

void TlsFileServer::serve() {
  // Bounded: the loop ends when the server is destroyed; each wait is 50 ms.
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Checked before the handshake, so a dropped connection is not counted as a request. With a
    // limit of 2, the third connection after two complete files is closed; 0 drops from the first.
    if (drop_after_ >= 0 && answered_ >= drop_after_) {
      ::close(fd);
      continue;
    }
    handle(fd);
    ::close(fd);
  }
}

void TlsFileServer::handle(int fd) {
  // Each blocking read or write gives up after 5 seconds, so a silent client cannot hang the
  // thread and the destructor's join.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  // "GET /models/a.bin HTTP/1.1" has its second space at 17, giving 13 characters from 4. Other
  // methods leave the path empty, which is counted and answered 404.
  if (head.rfind("GET ", 0) == 0) {
    const std::size_t end = head.find(' ', 4);
    if (end != std::string::npos) path = head.substr(4, end - 4);
  }
  std::vector<unsigned char> body;
  bool found = false;
  {
    std::lock_guard lock(mu_);
    ++requests_[path];
    auto it = files_.find(path);
    if (it != files_.end()) {
      // Copied under the lock, so the slow sending below doesn't block put() or the counters.
      body = it->second;
      found = true;
    }
  }
  const std::string status = found ? "200 OK" : "404 Not Found";
  const std::string reply_head = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
  bool ok = SSL_write(ssl, reply_head.data(), static_cast<int>(reply_head.size())) > 0;
  std::size_t off = 0;
  while (ok && off < body.size()) {
    // Pieces of at most 65536 bytes keep the length within int: 150000 bytes go as 65536, 65536
    // and 18928.
    const int n = SSL_write(ssl, body.data() + off, static_cast<int>(std::min<std::size_t>(body.size() - off, 1 << 16)));
    if (n <= 0) ok = false;
    else off += static_cast<std::size_t>(n);
  }
  // Only files sent in full count towards the drop limit; 404s and broken transfers do not.
  if (ok && found) ++answered_;
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace fixture
