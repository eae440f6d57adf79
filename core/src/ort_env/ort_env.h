#pragma once
// The process-wide ONNX Runtime environment shared by every model the program runs (the OCR models and the local
// translation model), and the runtime's C API table.

#include <onnxruntime_c_api.h>

#include <memory>
#include <string>

// In namespace translate: the environment was the local translation model's first; the OCR models share it since.
namespace translate {

// The runtime's C API table for the headers' API version, taken once through OrtGetApiBase. Null when the loaded
// runtime is older than the headers.
const OrtApi* ort_api();

// One ONNX Runtime environment. Sessions made in it keep a shared reference so it outlives them.
class OrtEnvironment {
 public:
  OrtEnvironment(const OrtApi* api, OrtEnv* env) : api_(api), env_(env) {}
  ~OrtEnvironment();
  OrtEnvironment(const OrtEnvironment&) = delete;
  OrtEnvironment& operator=(const OrtEnvironment&) = delete;

  const OrtApi& api() const { return *api_; }
  OrtEnv* get() const { return env_; }

 private:
  const OrtApi* api_;
  OrtEnv* env_;
};

// The environment or the runtime's error text.
struct OrtEnvironmentResult {
  std::shared_ptr<OrtEnvironment> env;
  std::string error;
  explicit operator bool() const { return env != nullptr; }
};

// The process-wide environment, named "quorvel", made with default options on the first successful call and kept
// for the life of the process; later calls answer the same one. A failed creation keeps nothing, so the next call
// tries again. Safe to call from any thread.
OrtEnvironmentResult ort_environment();

// Takes the message of a runtime status and releases it; empty for success (a null status).
std::string ort_status_text(const OrtApi& api, OrtStatus* status);

// Owns one runtime object and releases it with the matching API call.
//   OrtOwned<OrtValue, &OrtApi::ReleaseValue> v;  api.CreateTensor...(..., v.put(&api));
template <class T, void (*OrtApi::*Release)(T*)>
class OrtOwned {
 public:
  OrtOwned() = default;
  OrtOwned(const OrtApi* api, T* p) : api_(api), p_(p) {}
  OrtOwned(OrtOwned&& o) noexcept : api_(o.api_), p_(o.p_) { o.p_ = nullptr; }
  OrtOwned& operator=(OrtOwned&& o) noexcept {
    if (this != &o) {
      reset();
      api_ = o.api_;
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~OrtOwned() { reset(); }
  void reset() {
    if (p_ != nullptr) (api_->*Release)(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T** put(const OrtApi* api) {
    reset();
    api_ = api;
    return &p_;
  }

 private:
  const OrtApi* api_ = nullptr;
  T* p_ = nullptr;
};

}  // namespace translate
