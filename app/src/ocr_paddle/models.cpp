#include "ocr_paddle/models.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>

#include "ort_env/ort_env.h"

namespace ocr_paddle {

const std::vector<ModelFile> MODEL_FILES = {
    {"pp-ocrv6_medium_det.onnx", 62032837, ""},
    {"pp-ocrv6_medium_rec.onnx", 76554979, ""},
    {"ppocrv6_dict.txt", 74947, ""},
};

std::atomic<bool> LOAD_FAILED{false};

ModelSource default_model_source() {
  ModelSource s;
  s.release_base = "https://downloads.tesmir.invalid/ocr-models/releases/download/v0.7.0/";
  s.files = MODEL_FILES;
  return s;
}

StatusCallback tools_status() {
  return [](const std::string& text) { std::cerr << text << '\n' << std::flush; };
}

std::optional<LoadError> download_error(const DownloadResult& result, std::string_view file_name) {
  if (result.error.empty()) return std::nullopt;
  return LoadError{"downloading " + std::string(file_name), result.error};
}

namespace {

std::string hex(const unsigned char* d, unsigned n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (unsigned i = 0; i < n; ++i) {
    s.push_back(kDigits[d[i] >> 4]);
    s.push_back(kDigits[d[i] & 15]);
  }
  return s;
}

struct Sha256 {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Sha256() {
    if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  ~Sha256() { EVP_MD_CTX_free(ctx); }
  bool update(const void* p, std::size_t n) { return ctx != nullptr && EVP_DigestUpdate(ctx, p, n) == 1; }
  std::string finish() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (ctx == nullptr || EVP_DigestFinal_ex(ctx, d, &n) != 1) return {};
    return hex(d, n);
  }
};

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body of a download, kept to at most `limit` bytes.
struct Sink {
  std::vector<std::uint8_t>* body;
  std::uint64_t limit;
  bool too_large = false;
};

std::size_t on_data(char* p, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * n;
  if (sink->body->size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;  // stops the transfer
  }
  const std::size_t at = sink->body->size();
  if (at + bytes > sink->body->capacity()) sink->body->reserve(std::max<std::size_t>(2 * sink->body->capacity(), at + bytes));
  sink->body->resize(at + bytes);
  std::memcpy(sink->body->data() + at, p, bytes);
  return bytes;
}

// One blocking HTTPS client: certificate checks on, redirects followed over HTTPS only, a time limit per request.
class HttpClient {
 public:
  HttpClient(const ModelSource& source) : source_(source) {
    curl_init_once();
    curl_ = curl_easy_init();
  }
  ~HttpClient() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
  }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  bool ok() const { return curl_ != nullptr; }

  DownloadResult get(const std::string& url, std::uint64_t expected, std::uint64_t limit) {
    DownloadResult r;
    r.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, limit)));
    curl_easy_reset(curl_);
    Sink sink{&r.body, limit};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!source_.ca_file.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, source_.ca_file.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(source_.request_timeout.count()));
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "quorvel");
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl_);
    if (sink.too_large) {
      r.error = "the answer from " + url + " is larger than " + std::to_string(limit) + " bytes";
    } else if (rc != CURLE_OK) {
      r.error = errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    } else {
      long status = 0;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) r.error = "HTTP status " + std::to_string(status) + " from " + url;
    }
    if (!r.error.empty()) r.body.clear();
    return r;
  }

 private:
  const ModelSource& source_;
  CURL* curl_ = nullptr;
};

// Writes the bytes to "{name}.part", flushes them to the disk and moves the file over `target`. The ".part" file is
// removed when a step fails.
std::optional<LoadError> write_file(const std::filesystem::path& target, const std::vector<std::uint8_t>& body) {
  std::filesystem::path part = target;
  part += ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return LoadError{"cannot write " + part.string(), std::error_code(errno, std::generic_category()).message()};
  bool ok = body.empty() || std::fwrite(body.data(), 1, body.size(), f) == body.size();
  ok = std::fflush(f) == 0 && ok;
  const int err_after_write = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return LoadError{"cannot write " + part.string(), std::error_code(err_after_write, std::generic_category()).message()};
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return LoadError{"cannot move " + part.string() + " to " + target.filename().string(), ec.message()};
  }
  return std::nullopt;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  if (!h.update(bytes.data(), bytes.size())) return {};
  return h.finish();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 h;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize got = in.gcount();
    if (got > 0 && !h.update(buf.data(), static_cast<std::size_t>(got))) return {};
  }
  if (in.bad()) return {};
  return h.finish();
}

EnsureResult ensure_models(const std::filesystem::path& folder, const StatusCallback& status,
                           const ModelSource& source) {
  EnsureResult out;
  if (source.files.size() != 3) {
    out.error = LoadError{"the model table must list the detection model, the recognition model and the character list", {}};
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    out.error = LoadError{"cannot create " + folder.string(), ec.message()};
    return out;
  }
  HttpClient client(source);
  if (!client.ok()) {
    out.error = LoadError{"cannot make the HTTP client", {}};
    return out;
  }
  for (const ModelFile& file : source.files) {
    const std::filesystem::path path = folder / file.name;
    std::error_code size_ec;
    const std::uintmax_t have = std::filesystem::file_size(path, size_ec);
    // A file of the listed size counts as present once its digest matches; one of the right size with other
    // content is fetched again instead of failing the load at every start.
    if (!size_ec && have == file.size && sha256_file_hex(path) == file.sha256) continue;
    if (status) status("Downloading the game pages' reader: " + file.name + " ...");
    const std::uint64_t limit = file.size * 2 + (1u << 20);
    DownloadResult got = client.get(source.release_base + file.name, file.size, limit);
    if (auto err = download_error(got, file.name)) {
      out.error = *err;
      return out;
    }
    const std::string digest = sha256_hex(got.body);
    if (digest != file.sha256) {
      out.error = LoadError{file.name + " isn't the expected file (SHA-256 " + digest + ")", {}};
      return out;
    }
    if (auto err = write_file(path, got.body)) {
      out.error = *err;
      return out;
    }
  }
  translate::OrtEnvironmentResult env = translate::ort_environment();
  if (!env) {
    out.error = LoadError{env.error, {}};
    return out;
  }
  BuildResult built = build_onnx_pipeline(env.env, folder / source.files[0].name, folder / source.files[1].name,
                                          folder / source.files[2].name, source.pipeline);
  if (built.pipeline == nullptr) {
    out.error = LoadError{built.error, {}};
    return out;
  }
  out.pipeline = std::move(built.pipeline);
  return out;
}

void reader_status_thread(const std::filesystem::path& folder, const StatusCallback& status,
                          const LoaderTarget& target) {
  PipelineSlot& slot = target.slot != nullptr ? *target.slot : PIPELINE;
  std::atomic<bool>& failed = target.failed != nullptr ? *target.failed : LOAD_FAILED;
  EnsureResult r = ensure_models(folder, status, target.source);
  if (!r) {
    failed.store(true);
    if (status) status("Game pages' reader unavailable: " + r.error.chain());
    return;
  }
  slot.set(std::move(r.pipeline));
  if (status) status("Game pages' reader ready.");
}

}  // namespace ocr_paddle
