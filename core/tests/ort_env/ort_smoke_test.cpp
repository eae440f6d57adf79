// The ONNX Runtime shared library loads, hands out its C API table and runs a small model on the CPU.
#include <onnxruntime_c_api.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Calls the runtime through its C function table, fetched here for the API version the headers
// were built with; GetApi gives null when the library does not support that version, so both tests
// check for it first. The model test creates environment, options and session in that order, wraps
// a local array as the input tensor, runs the model and reads the result in place. Each call that
// returns a status goes through check.
const OrtApi* api() { return OrtGetApiBase()->GetApi(ORT_API_VERSION); }

// Turns an OrtStatus into a test failure with the runtime's own message.
void check(OrtStatus* status) {
  // A null status means success. The message belongs to the status, so it is copied before the
  // release. FAIL only leaves this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  if (status != nullptr) {
    std::string msg = api()->GetErrorMessage(status);
    api()->ReleaseStatus(status);
    FAIL() << msg;
  }
}

TEST(OnnxRuntime, ApiTableMatchesHeaders) {
  ASSERT_NE(api(), nullptr) << "runtime older than the headers' API " << ORT_API_VERSION;
  EXPECT_FALSE(std::string(OrtGetApiBase()->GetVersionString()).empty());
}

TEST(OnnxRuntime, RunsTinyModelOnCpu) {
  const OrtApi* ort = api();
  ASSERT_NE(ort, nullptr);
  OrtEnv* env = nullptr;
  ASSERT_NO_FATAL_FAILURE(check(ort->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "smoke", &env)));
  OrtSessionOptions* opts = nullptr;
  ASSERT_NO_FATAL_FAILURE(check(ort->CreateSessionOptions(&opts)));
  ASSERT_NO_FATAL_FAILURE(check(ort->SetIntraOpNumThreads(opts, 1)));
  OrtSession* session = nullptr;
  const std::string model = std::string(QV_TEST_DATA_DIR) + "/tiny_affine.onnx";
  ASSERT_NO_FATAL_FAILURE(check(ort->CreateSession(env, model.c_str(), opts, &session)));

  OrtMemoryInfo* mem = nullptr;
  ASSERT_NO_FATAL_FAILURE(check(ort->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem)));
  std::array<float, 4> in{0.0f, 1.5f, -2.0f, 10.0f};
  const int64_t shape[] = {static_cast<int64_t>(in.size())};
  OrtValue* input = nullptr;
  // The tensor uses the memory of in without copying it, so in must outlive input. The length is
  // in bytes, 4 * 4 = 16, while the shape counts elements.
  ASSERT_NO_FATAL_FAILURE(check(ort->CreateTensorWithDataAsOrtValue(mem, in.data(), in.size() * sizeof(float), shape, 1,
                                                                    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input)));
  const char* in_names[] = {"x"};
  const char* out_names[] = {"y"};
  // Left null so that Run allocates the output itself.
  OrtValue* output = nullptr;
  ASSERT_NO_FATAL_FAILURE(check(ort->Run(session, nullptr, in_names, &input, 1, out_names, 1, &output)));
  float* out = nullptr;
  ASSERT_NO_FATAL_FAILURE(check(ort->GetTensorMutableData(output, reinterpret_cast<void**>(&out))));
  // The model computes 2x + 1, so 1.5 gives 4 and -2 gives -3. out points into output and must be
  // read before the release below.
  for (size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(out[i], in[i] * 2.0f + 1.0f);

  ort->ReleaseValue(output);
  ort->ReleaseValue(input);
  ort->ReleaseMemoryInfo(mem);
  ort->ReleaseSession(session);
  ort->ReleaseSessionOptions(opts);
  ort->ReleaseEnv(env);
}

}  // namespace
