// Where the local translation models come from: the model hub, the publisher of the ONNX conversions, and each
// language's repository at its fixed revision with the digests of its two ONNX files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace translate {

struct FixedModel {
  std::string id;        // owner, "/", repository
  std::string revision;  // the commit the files are fetched at
  // SHA-256 of the encoder and decoder files at that revision (64 lower-case hex digits). Empty until they are known:
  // then the digest of each complete download is recorded beside the file and checked from then on.
  std::string encoder_sha256;
  std::string decoder_sha256;
};

struct LocalModelSource {
  std::string hub;    // https origin of the model hub, without a trailing "/"
  std::string owner;  // the publisher of the ONNX conversions
  std::vector<FixedModel> models;
  std::chrono::milliseconds download_timeout{600'000};  // of one file's request
  std::uint64_t max_onnx_bytes = 2ull << 30;           // a larger answer fails the download
  std::uint64_t max_json_bytes = 64ull << 20;
};

// The public models at their fixed revisions, fetched from `hub`.
LocalModelSource default_local_model_source(std::string hub);

}  // namespace translate
