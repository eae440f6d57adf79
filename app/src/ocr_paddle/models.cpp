#include "ocr_paddle/models.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>
#include <vector>

#include "config/load.h"
#include "http/client.h"
#include "ort_env/ort_env.h"

namespace ocr_paddle {

const std::vector<ModelFile> MODEL_FILES = {
    {"ch_PP-OCRv4_det_infer.onnx", 4745517, "30a86f5731181461d08021402766601e4302a9b9b9666be8aff402696339cdff"},
    {"ch_PP-OCRv4_rec_infer.onnx", 10822323, "06b3e6af6c59a1ba5d53790ed8c2e4b2de389870b6cf5a97f349f3412cb269c0"},
    {"ppocr_keys_v1.txt", 26249, "28b2362ad4ab2dc38769aa72feb535e3a9ddb3fd2a7585a05920e6393b1dc7f7"},
};

std::filesystem::path source_tree_model_dir() {
#ifdef QV_INSTALLED_OCR_MODELS_DIR
  return QV_INSTALLED_OCR_MODELS_DIR;
#else
  return {};
#endif
}

ModelFolder choose_model_folder(const std::vector<std::filesystem::path>& installed,
                                const std::filesystem::path& data_folder, const std::vector<ModelFile>& files) {
  if (files.size() >= 2) {
    for (const auto& dir : installed) {
      std::error_code ec;
      if (!dir.empty() && std::filesystem::is_regular_file(dir / files[1].name, ec)) return {dir, true};
    }
  }
  return {data_folder, false};
}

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
  std::FILE* f = std::fopen(part.c_str(), "wbe");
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

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads the file into `bytes` when it has the table's size and digest (true); otherwise false, and `digest` (when
// given) is the digest of what is there (empty when the file cannot be read). A file of another size is hashed from
// the disk without being held in memory.
bool read_intact(const std::filesystem::path& path, const ModelFile& file, std::string& bytes,
                 std::string* digest = nullptr) {
  bytes.clear();
  std::error_code ec;
  const std::uintmax_t have = std::filesystem::file_size(path, ec);
  if (!ec && have == file.size && !config::read_file(path, bytes)) {
    const std::string got = sha256_hex(as_bytes(bytes));
    if (got == file.sha256 && bytes.size() == file.size) return true;
    if (digest != nullptr) *digest = got;
  } else if (digest != nullptr) {
    *digest = sha256_file_hex(path);
  }
  bytes.clear();
  return false;
}

// The pipeline built from the files' checked bytes (detection model, recognition model, character list).
EnsureResult build_from(const std::array<std::string, 3>& bytes, const ModelSource& source) {
  EnsureResult out;
  translate::OrtEnvironmentResult env = translate::ort_environment();
  if (!env) {
    out.error = base::Error(env.error);
    return out;
  }
  BuildResult built =
      build_onnx_pipeline(env.env, ModelBytes{as_bytes(bytes[0]), as_bytes(bytes[1]), bytes[2]}, source.pipeline);
  if (built.pipeline == nullptr) {
    out.error = base::Error(built.error);
    return out;
  }
  out.pipeline = std::move(built.pipeline);
  return out;
}

// One run of a new pipeline on a small picture of dark strokes in a row on a light ground, before it is handed to
// the readers: the runtime's first run of a session sets up its memory and threads, which would otherwise fall on
// the game's first line. What the run reads is dropped.
void warm_up(Pipeline& pipeline) {
  constexpr std::uint32_t kW = 480, kH = 96;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3, 225);
  for (std::uint32_t x0 = 40; x0 + 8 < kW - 40; x0 += 14)
    for (std::uint32_t y = 28; y < 68; ++y)
      for (std::uint32_t x = x0; x < x0 + 7; ++x) {
        std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
        px[0] = px[1] = px[2] = 20;
      }
  (void)pipeline.run(rgb, kW, kH);
}

void finish_loader(EnsureResult r, const StatusCallback& status, const LoaderTarget& target) {
  PipelineSlot& slot = target.slot != nullptr ? *target.slot : PIPELINE;
  std::atomic<bool>& failed = target.failed != nullptr ? *target.failed : LOAD_FAILED;
  if (!r) {
    failed.store(true);
    if (status) status("Game pages' reader unavailable: " + r.error.text());
    return;
  }
  warm_up(*r.pipeline);
  slot.set(std::move(r.pipeline));
  if (status) status("Game pages' reader ready.");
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
  std::array<std::string, 3> bytes;
  for (std::size_t i = 0; i < source.files.size(); ++i) {
    const ModelFile& file = source.files[i];
    const std::filesystem::path path = folder / file.name;
    // A file of the listed size counts as present once its digest matches; one of the right size with other
    // content is fetched again instead of failing the load at every start. The checked bytes are what is loaded.
    if (read_intact(path, file, bytes[i])) continue;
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
    bytes[i].assign(got.body.begin(), got.body.end());
  }
  return build_from(bytes, source);
}

EnsureResult load_installed_models(const std::filesystem::path& folder, const ModelSource& source) {
  EnsureResult out;
  if (source.files.size() != 3) {
    out.error = base::Error("the model table must list the detection model, the recognition model and the character list");
    return out;
  }
  std::array<std::string, 3> bytes;
  for (std::size_t i = 0; i < source.files.size(); ++i) {
    const ModelFile& file = source.files[i];
    const std::filesystem::path path = folder / file.name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      out.error = base::Error(file.name + " is missing from " + folder.string());
      return out;
    }
    std::string digest;
    if (!read_intact(path, file, bytes[i], &digest)) {
      out.error = base::Error(file.name + " isn't the expected file (SHA-256 " + digest + ")");
      return out;
    }
  }
  return build_from(bytes, source);
}

void reader_status_thread(const std::filesystem::path& folder, const StatusCallback& status,
                          const LoaderTarget& target) {
  finish_loader(ensure_models(folder, status, target.source), status, target);
}

void reader_status_thread(const ModelFolder& folder, const StatusCallback& status, const LoaderTarget& target) {
  finish_loader(folder.installed ? load_installed_models(folder.path, target.source)
                                 : ensure_models(folder.path, status, target.source),
                status, target);
}

}  // namespace ocr_paddle
