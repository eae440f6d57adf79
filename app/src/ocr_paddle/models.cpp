#include "ocr_paddle/models.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>

#include "http/client.h"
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

std::optional<base::Error> download_error(const DownloadResult& result, std::string_view file_name) {
  if (result.error.empty()) return std::nullopt;
  return base::Error("downloading " + std::string(file_name), result.error);
}

namespace {

// Fetches one file into memory over https, with the source's time limit and trust anchors.
DownloadResult fetch(http::Client& client, const std::string& url, std::uint64_t limit) {
  DownloadResult r;
  http::Request req;
  req.url = url;
  req.max_body = limit;
  base::Result<http::Response> got = client.send(req);
  if (!got) {
    r.error = got.error().text();
    return r;
  }
  if (got->status < 200 || got->status > 299) {
    r.error = "HTTP status " + std::to_string(got->status) + " from " + url;
  } else if (!got->body_read) {
    r.error = "the answer from " + url + " broke off or is larger than " + std::to_string(limit) + " bytes";
  } else {
    r.body.assign(got->body.begin(), got->body.end());
  }
  return r;
}

// Writes the bytes to "{name}.part", flushes them to the disk and moves the file over `target`. The ".part" file is
// removed when a step fails.
std::optional<base::Error> write_file(const std::filesystem::path& target, const std::vector<std::uint8_t>& body) {
  std::filesystem::path part = target;
  part += ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return base::Error("cannot write " + part.string(), std::error_code(errno, std::generic_category()).message());
  bool ok = body.empty() || std::fwrite(body.data(), 1, body.size(), f) == body.size();
  ok = std::fflush(f) == 0 && ok;
  const int err_after_write = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return base::Error("cannot write " + part.string(), std::error_code(err_after_write, std::generic_category()).message());
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return base::Error("cannot move " + part.string() + " to " + target.filename().string(), ec.message());
  }
  return std::nullopt;
}

}  // namespace

EnsureResult ensure_models(const std::filesystem::path& folder, const StatusCallback& status,
                           const ModelSource& source) {
  EnsureResult out;
  if (source.files.size() != 3) {
    out.error = base::Error("the model table must list the detection model, the recognition model and the character list");
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    out.error = base::Error("cannot create " + folder.string(), ec.message());
    return out;
  }
  http::Options options;
  options.user_agent = "quorvel";
  options.timeout = source.request_timeout;
  options.ca_file = source.ca_file;
  options.https_only = true;
  base::Result<http::Client> client = http::Client::make(std::move(options));
  if (!client) {
    out.error = client.error();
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
    DownloadResult got = fetch(*client, source.release_base + file.name, limit);
    if (auto err = download_error(got, file.name)) {
      out.error = *err;
      return out;
    }
    const std::string digest = sha256_hex(got.body);
    if (digest != file.sha256) {
      out.error = base::Error(file.name + " isn't the expected file (SHA-256 " + digest + ")");
      return out;
    }
    if (auto err = write_file(path, got.body)) {
      out.error = *err;
      return out;
    }
  }
  translate::OrtEnvironmentResult env = translate::ort_environment();
  if (!env) {
    out.error = base::Error(env.error);
    return out;
  }
  BuildResult built = build_onnx_pipeline(env.env, folder / source.files[0].name, folder / source.files[1].name,
                                          folder / source.files[2].name, source.pipeline);
  if (built.pipeline == nullptr) {
    out.error = base::Error(built.error);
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
    if (status) status("Game pages' reader unavailable: " + r.error.text());
    return;
  }
  slot.set(std::move(r.pipeline));
  if (status) status("Game pages' reader ready.");
}

}  // namespace ocr_paddle
