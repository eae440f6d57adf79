// The free local translator: the model's four files made sure of in its folder (downloaded once at a fixed
// revision, resumed, digest-checked), loaded into ONNX Runtime, and greedy decoding of one text at a time.
//
//   base::Result<std::unique_ptr<LocalModel>> m = load_local_model(folder, language("ar"), http, status, source);
//   base::Result<std::string> ar = run_local_model(**m, "Open the door.");
//
// The files of one folder are made sure of under an advisory lock on "download.lock" in the folder, so two
// Translators (or a tool beside the program) never write one part file at once; whoever waits finds the files there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/client.h"
#include "memory/langs.h"
#include "translate/local_source.h"
#include "translate/tokenizer.h"

namespace translate {

class OrtEnvironment;

struct LocalModel {
  Tokenizer tokenizer;
  struct Sessions;
  std::shared_ptr<Sessions> sessions;  // the encoder's and decoder's ONNX Runtime sessions
  bool has_target_token = false;
  std::uint32_t target_token = 0;      // ">>ara<<", else ">>vie<<", when the vocabulary holds one
  std::int64_t start_token = 0;
  std::int64_t end_token = 0;
};

// Paths of the model files, relative to the folder and to the repository, in the order they are handled.
inline constexpr const char* kEncoderFile = "onnx/encoder_model_quantized.onnx";
inline constexpr const char* kDecoderFile = "onnx/decoder_model_quantized.onnx";

// Makes sure of the model's files in `folder` and loads them. Status texts go to `status` (may be empty).
base::Result<std::unique_ptr<LocalModel>> load_local_model(const std::filesystem::path& folder, const LangInfo& lang,
                                                           http::Client& client,
                                                           const std::function<void(const std::string&)>& status,
                                                           const LocalModelSource& source);

// Translates one English text: the trimmed translation, or the tokenizer's or ONNX Runtime's error.
base::Result<std::string> run_local_model(const LocalModel& model, std::string_view text);

// The two halves of a translation. The encoder's answer for one text, with its source ids and their mask:
struct LocalEncoding {
  struct Tensors;
  std::shared_ptr<Tensors> tensors;
  std::size_t n = 0;  // source ids
};
// Tokenizes the text (the target token first when the model has one) and runs the encoder.
base::Result<LocalEncoding> encode_local(const LocalModel& model, std::string_view text);
// One decoding step: the decoder over the whole sequence so far (the start token first), and the greedy choice over
// the last row of its logits.
base::Result<std::uint32_t> decode_step(const LocalModel& model, const LocalEncoding& encoding,
                                        std::vector<std::int64_t>& decoded);

// The most tokens decoded for a source of n ids: 3 n, at least 32 and at most 200.
std::size_t local_step_limit(std::size_t n);

// The greedy choice over one row of logits: the largest value, ids from 0 up, the start token skipped, a value must
// beat the best so far strictly (so NaN never wins), starting from the lowest finite float with id 0.
std::uint32_t greedy_choice(const float* logits, std::size_t v, std::int64_t start_token);

}  // namespace translate
