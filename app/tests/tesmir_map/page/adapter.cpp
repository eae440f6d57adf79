// The map answers over loopback HTTP for the page test: every GET is answered by tesmir_map::serve_scheme with its
// status, content type and body (status 0 as an empty 200, as the shell sends it).
//   qv_map_adapter <data folder> <service base> <account key>   prints "port N", serves until standard input ends
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "tesmir_map/tesmir_map.h"

namespace {

void answer(tesmir_map::MapServer& maps, const std::string& dir, const std::string& key, int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
  std::string reply;
  if (sp1 == std::string::npos || sp2 == std::string::npos) {
    reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    tesmir_map::Answer a = tesmir_map::serve_scheme(maps, dir, key, head.substr(sp1 + 1, sp2 - sp1 - 1));
    const unsigned status = a.status == 0 ? 200 : a.status;
    reply = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    if (a.status != 0) reply += "Content-Type: " + a.type + "\r\n";
    reply += "Cache-Control: no-store\r\nContent-Length: " + std::to_string(a.status == 0 ? 0 : a.body.size()) +
             "\r\nConnection: close\r\n\r\n";
    if (a.status != 0) reply += a.body;
  }
  for (std::size_t off = 0; off < reply.size();) {
    const ssize_t n = ::send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string dir = argv[1], base = argv[2], key = argv[3];
  tesmir_map::Options options;
  options.service_base = [base] { return base; };
  options.version = "0.2.16";
  tesmir_map::MapServer maps(std::move(options));
  const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 64) != 0 ||
      ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 1;
  std::printf("port %u\n", ntohs(a.sin_port));
  std::fflush(stdout);
  std::thread([ls, &maps, dir, key] {
    for (;;) {
      const int fd = ::accept(ls, nullptr, nullptr);
      if (fd < 0) return;
      std::thread(answer, std::ref(maps), dir, key, fd).detach();
    }
  }).detach();
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  ::shutdown(ls, SHUT_RDWR);
  std::_Exit(0);  // request threads may still run; the download thread ends with the process
}
