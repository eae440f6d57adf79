#pragma once
// A small HTTPS file server on 127.0.0.1 for the download tests, with a test CA made by the openssl tool.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

// A CA and a server certificate for 127.0.0.1, written into `dir` by the openssl tool.
struct TestCa {
  std::filesystem::path ca_pem, server_pem, server_key;
  bool ok = false;
  explicit TestCa(const std::filesystem::path& dir);
};

class TlsFileServer {
 public:
  TlsFileServer(const TestCa& ca);
  ~TlsFileServer();
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:{port}/models/"

  // Serves `body` at /models/{name}.
  void put(const std::string& name, std::vector<unsigned char> body);
  // After this many answered files, every further connection is closed without an answer (-1: never).
  void drop_after(int files) { drop_after_ = files; }
  // Requests seen for /models/{name}.
  int requests(const std::string& name);
  int total_requests();

 private:
  void serve();
  void handle(int fd);

  void* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> drop_after_{-1};
  std::atomic<int> answered_{0};
  std::mutex mu_;
  std::map<std::string, std::vector<unsigned char>> files_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace fixture
