#include "ort_env/ort_env.h"

#include <cstdlib>
#include <mutex>

#include "base/thread_annotations.h"

namespace translate {

namespace {

// Unless this variable is set, the runtime's first environment starts a usage reporter: a thread that sends usage
// records over the network and writes its own files in the temporary folder. That thread outlives some of the
// runtime's own objects at exit and can wake to read them after they are freed, which ends the program with a crash
// after its work is done. The program keeps the reporter off. It is set before main, while the process still has one
// thread (setenv is unsafe beside other threads reading the environment); a value the user set stays.
[[maybe_unused]] const bool kUsageReporterOff = ::setenv("ORT_DISABLE_TELEMETRY", "1", 0) == 0;

}  // namespace

const OrtApi* ort_api() {
  static const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return api;
}

OrtEnvironment::~OrtEnvironment() {
  if (env_ != nullptr) api_->ReleaseEnv(env_);
}

std::string ort_status_text(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return {};
  std::string text = api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  if (text.empty()) text = "ONNX Runtime error";
  return text;
}

OrtEnvironmentResult ort_environment() {
  static base::Mutex mu;
  // Kept for the life of the process on purpose: sessions held by other process-wide objects may be released
  // during exit in any order, and the environment must outlive them.
  static std::shared_ptr<OrtEnvironment>* kept QV_GUARDED_BY(mu) = nullptr;
  base::MutexLock lock(mu);
  if (kept != nullptr) return {*kept, {}};
  const OrtApi* api = ort_api();
  if (api == nullptr) {
    return {nullptr, "ONNX Runtime " + std::string(OrtGetApiBase()->GetVersionString()) +
                         " does not offer API version " + std::to_string(ORT_API_VERSION)};
  }
  OrtEnv* env = nullptr;
  std::string err = ort_status_text(*api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "quorvel", &env));
  if (!err.empty()) return {nullptr, err};
  kept = new std::shared_ptr<OrtEnvironment>(std::make_shared<OrtEnvironment>(api, env));
  return {*kept, {}};
}

}  // namespace translate
