// The updater beside its floors, on one 100 MB file made at run time and signed with a key pair of this run:
// - a stored installer checked again (read whole, hashed, its kept signature verified) beside the same file read whole
//   and hashed with OpenSSL's bare SHA-256; and the signed text's hash and signature check of bytes in memory beside a
//   bare SHA-256 of the same bytes (goal: within 5 %);
// - a download from a loopback server beside libcurl's own transfer of the same file, into nothing and into memory
//   kept as the updater keeps it (goal: at least 80 % of its rate), each with the peak memory it added ("peak_MiB";
//   goal: about one file).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "content_sync/signature.h"
#include "support/ed25519.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 100u << 20;
constexpr const char* kVersion = "9.0.0";

// Resident memory of this process in bytes: "VmRSS" or "VmHWM" (the peak since the last reset).
std::uint64_t memory_line(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') {
      return std::stoull(line.substr(n + 1)) * 1024;
    }
  }
  return 0;
}

// Starts a new peak: the kernel sets VmHWM back to the resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
  std::vector<std::uint8_t> bytes;
  test_support::KeyPair keys;
  std::string sig;
  fs::path data = fs::temp_directory_path() / ("qv_bench_updater_" + std::to_string(::getpid()));
  fs::path installer;

  Fixture() : bytes(kFileBytes) {
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    sig = keys.sign(updater::signed_message("tesmir-pc-linux-x64", kVersion, bytes));
    fs::remove_all(data);
    installer = updater::installer_path(data, kVersion);
    fs::create_directories(installer.parent_path());
    std::ofstream(installer, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(updater::signature_path(installer), std::ios::binary) << sig;
  }
  ~Fixture() { fs::remove_all(data); }

  updater::Settings settings() const {
    updater::Settings s;
    s.key = keys.public_key();
    return s;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string bare_sha256(const std::uint8_t* data, std::size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data, size, md, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md), n);
}

void BM_StoredInstallerCheck(benchmark::State& state) {
  Fixture& f = fixture();
  updater::Updater u(f.settings());
  updater::UpdateInfo info;
  info.version = kVersion;
  info.sig = f.sig;
  for (auto _ : state) {
    // The stored installer proves itself: nothing is asked of the network.
    auto path = u.download_update(info, f.data);
    if (!path) state.SkipWithError(path.error().text().c_str());
    benchmark::DoNotOptimize(path);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_StoredInstallerCheck)->Unit(benchmark::kMillisecond);

void BM_BareSha256OfFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::ifstream in(f.installer, std::ios::binary);
    std::vector<std::uint8_t> read(fs::file_size(f.installer));
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    benchmark::DoNotOptimize(bare_sha256(read.data(), read.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BareSha256OfFile)->Unit(benchmark::kMillisecond);

void BM_SignedMessageAndVerify(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string key = f.keys.public_key();
  for (auto _ : state) {
    const std::string m = updater::signed_message("tesmir-pc-linux-x64", kVersion, f.bytes);
    const auto ok = content_sync::verify_signature(
        std::span(reinterpret_cast<const unsigned char*>(m.data()), m.size()), f.sig, key);
    if (!ok) state.SkipWithError("the signature did not verify");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_SignedMessageAndVerify)->Unit(benchmark::kMillisecond);

void BM_BareSha256(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(bare_sha256(f.bytes.data(), f.bytes.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BareSha256)->Unit(benchmark::kMillisecond);

// A loopback HTTP server that answers every request with the fixture's bytes, sent straight from them.
class FileServer {
 public:
  FileServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::perror("loopback server");
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tesmir-pc-linux-x64"; }

 private:
  void serve() {
    const std::vector<std::uint8_t>& body = fixture().bytes;
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
      bool ok = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
      for (std::size_t at = 0; ok && at < body.size();) {
        const ssize_t n = ::send(c, body.data() + at, body.size() - at, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

FileServer& server() {
  static FileServer s;
  return s;
}

// The peak resident memory above the start of the run, in MiB.
struct PeakMemory {
  std::uint64_t start;
  PeakMemory() {
    reset_peak();
    start = memory_line("VmRSS");
  }
  double mib() const { return static_cast<double>(memory_line("VmHWM") - start) / (1 << 20); }
};

void BM_UpdaterDownload(benchmark::State& state) {
  const std::string url = server().url();
  updater::Updater u(fixture().settings());
  PeakMemory peak;
  for (auto _ : state) {
    auto body = u.download_bytes(url);
    if (!body || body->size() != kFileBytes) state.SkipWithError("the download did not arrive whole");
    benchmark::DoNotOptimize(body);
  }
  state.counters["peak_MiB"] = peak.mib();
  state.counters["file_MiB"] = static_cast<double>(kFileBytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* got) {
  *static_cast<std::size_t*>(got) += size * n;
  return size * n;
}

void BM_CurlDownload(benchmark::State& state) {
  const std::string url = server().url();
  PeakMemory peak;
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    std::size_t got = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &count_bytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK || got != kFileBytes) state.SkipWithError("curl's transfer did not arrive whole");
  }
  state.counters["peak_MiB"] = peak.mib();
  state.counters["file_MiB"] = static_cast<double>(kFileBytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl's transfer kept in memory as the updater keeps it: reserved from the announced length, then appended.
struct Kept {
  CURL* curl;
  std::vector<std::uint8_t> body;
};

std::size_t keep_bytes(char* p, std::size_t size, std::size_t n, void* user) {
  auto* k = static_cast<Kept*>(user);
  if (k->body.capacity() == 0) {
    curl_off_t length = 0;
    if (curl_easy_getinfo(k->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      k->body.reserve(static_cast<std::size_t>(length));
    }
  }
  k->body.insert(k->body.end(), p, p + size * n);
  return size * n;
}

void BM_CurlDownloadIntoMemory(benchmark::State& state) {
  const std::string url = server().url();
  PeakMemory peak;
  for (auto _ : state) {
    Kept k{curl_easy_init(), {}};
    curl_easy_setopt(k.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(k.curl, CURLOPT_WRITEFUNCTION, &keep_bytes);
    curl_easy_setopt(k.curl, CURLOPT_WRITEDATA, &k);
    const CURLcode rc = curl_easy_perform(k.curl);
    curl_easy_cleanup(k.curl);
    if (rc != CURLE_OK || k.body.size() != kFileBytes) state.SkipWithError("curl's transfer did not arrive whole");
    benchmark::DoNotOptimize(k.body);
  }
  state.counters["peak_MiB"] = peak.mib();
  state.counters["file_MiB"] = static_cast<double>(kFileBytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CurlDownloadIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
