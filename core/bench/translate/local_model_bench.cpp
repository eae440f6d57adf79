// The free local translator's two costs beside their floors, in one run:
// - the tokenizer (encode with the special tokens, then decode) of 200-character game lines over a generated
//   vocabulary of the real models' size (about 60,000 pieces), beside a plain hash lookup of the same words both
//   ways; the goal is a line under 50 µs both ways;
// - one decoding step of ours (the input tensor, the decoder run, the shape check and the choice over the last row)
//   beside the bare session run with ready tensors, on a decoder of hidden size 512 and vocabulary 8,000 that the
//   fixture script makes at build time; the goal is our overhead under 5 % a step. The choice over one row is also
//   timed alone, since on a busy machine the two runs' spread can hide a difference of that size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/client.h"
#include "json/value.h"
#include "memory/langs.h"
#include "ort_env/ort_env.h"
#include "translate/local_model.h"
#include "translate/tokenizer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPieces = 60'000;

struct Vocab {
  translate::Tokenizer tok;
  std::unordered_map<std::string, std::uint32_t> ids;  // the floor's table
  std::vector<std::string> pieces;
  std::vector<std::string> lines;

  Vocab() {
    std::mt19937 rng(35);
    const char* syll[] = {"ka", "ro", "mi", "ten", "sa", "lo", "ver", "an", "th", "ing", "ed", "qu", "ar", "el",
                          "is", "on", "re", "st", "or", "ul", "pe", "di", "ne", "ba", "go", "wa", "fi", "ch"};
    json::Array vocab;
    auto add = [&](const std::string& p, double score) {
      if (ids.count(p) != 0) return;
      ids.emplace(p, static_cast<std::uint32_t>(pieces.size()));
      pieces.push_back(p);
      vocab.push_back(json::Array{json::Value(p), json::Value(score)});
    };
    add("</s>", 0.0);
    add("<unk>", 0.0);
    add(">>ara<<", 0.0);
    add("▁", -3.0);
    for (char c = 33; c < 127; ++c) {
      add(std::string(1, c), -12.0);
      add("▁" + std::string(1, c), -12.5);
    }
    std::vector<std::string> words;
    while (static_cast<int>(pieces.size()) < kPieces - 1) {
      std::string w;
      const int n = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) w += syll[rng() % 28];
      const double score = -4.0 - static_cast<double>(rng() % 8000) / 1000.0;
      if (rng() % 3 != 0) {
        add("▁" + w, score);
        words.push_back(w);
      } else {
        add(w, score - 1.0);
      }
    }
    add("<pad>", 0.0);
    json::Value special = json::Object{{"content", "</s>"}, {"id", 0}, {"special", true}};
    json::Value ms = json::Object{{"type", "Metaspace"}, {"replacement", "▁"}, {"prepend_scheme", "always"}};
    json::Value doc = json::Object{
        {"added_tokens", json::Array{special}},
        {"normalizer", nullptr},
        {"pre_tokenizer",
         json::Object{{"type", "Sequence"},
                      {"pretokenizers", json::Array{json::Object{{"type", "WhitespaceSplit"}}, ms}}}},
        {"post_processor",
         json::Object{{"type", "TemplateProcessing"},
                      {"single", json::Array{json::Object{{"Sequence", json::Object{{"id", "A"}, {"type_id", 0}}}},
                                             json::Object{{"SpecialToken",
                                                           json::Object{{"id", "</s>"}, {"type_id", 0}}}}}},
                      {"special_tokens",
                       json::Object{{"</s>", json::Object{{"id", "</s>"}, {"ids", json::Array{0}}}}}}}},
        {"decoder", ms},
        {"model", json::Object{{"type", "Unigram"}, {"unk_id", 1}, {"vocab", std::move(vocab)}}}};
    tok = std::move(translate::Tokenizer::from_json(doc)).value();
    // game lines of about 200 characters: vocabulary words, and now and then a word made of other syllables
    for (int l = 0; l < 64; ++l) {
      std::string line;
      while (line.size() < 200) {
        if (!line.empty()) line += ' ';
        if (rng() % 6 == 0) {
          line += std::string(syll[rng() % 28]) + syll[rng() % 28] + "!";
        } else {
          line += words[rng() % words.size()];
        }
      }
      lines.push_back(line);
    }
  }
};

Vocab& vocab() {
  static Vocab v;
  return v;
}

void BM_TokenizerEncodeDecode(benchmark::State& state) {
  Vocab& v = vocab();
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& line = v.lines[k++ % v.lines.size()];
    auto ids = v.tok.encode(line, true);
    auto back = v.tok.decode(*ids, true);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_TokenizerEncodeDecode);

// The floor: each word looked up whole in a hash table (its letters one by one when it is missing), and the ids
// turned back into text.
void BM_HashLookupFloor(benchmark::State& state) {
  Vocab& v = vocab();
  std::size_t k = 0;
  std::string key;
  for (auto _ : state) {
    const std::string& line = v.lines[k++ % v.lines.size()];
    std::vector<std::uint32_t> ids;
    std::size_t pos = 0;
    while (pos < line.size()) {
      std::size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      key.assign("▁");
      key.append(line, pos, end - pos);
      if (auto it = v.ids.find(key); it != v.ids.end()) {
        ids.push_back(it->second);
      } else {
        for (std::size_t c = pos; c < end; ++c) {
          auto ch = v.ids.find(std::string(1, line[c]));
          ids.push_back(ch != v.ids.end() ? ch->second : 1);
        }
      }
      pos = end + 1;
    }
    ids.push_back(0);
    std::string back;
    for (std::uint32_t id : ids) back += v.pieces[id];
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_HashLookupFloor);

struct Decoder {
  std::unique_ptr<translate::LocalModel> model;
  translate::LocalEncoding enc;
  std::vector<std::int64_t> decoded;
  // the bare run
  const OrtApi* api = nullptr;
  translate::OrtOwned<OrtSession, &OrtApi::ReleaseSession> session;
  translate::OrtOwned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> memory;
  std::vector<float> hidden;
  std::vector<std::int64_t> mask;
  translate::OrtOwned<OrtValue, &OrtApi::ReleaseValue> ids_v, hidden_v, mask_v;
  std::string error;

  Decoder() {
    const fs::path folder = fs::temp_directory_path() / "qv-bench-local-model";
    fs::create_directories(folder / "onnx");
    fs::copy_file(fs::path(QV_BENCH_MODEL_DIR) / "bench_encoder.onnx", folder / translate::kEncoderFile,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(QV_BENCH_MODEL_DIR) / "bench_decoder.onnx", folder / translate::kDecoderFile,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(QV_LOCAL_FIXTURES) / "tokenizer.json", folder / "tokenizer.json",
                  fs::copy_options::overwrite_existing);
    std::ofstream(folder / "config.json") << R"({"decoder_start_token_id":7999,"eos_token_id":0})";
    auto client = http::Client::make({});
    // every file is present: nothing is fetched
    auto m = translate::load_local_model(folder, translate::language("ar"), *client, {},
                                         translate::default_local_model_source("https://127.0.0.1:9"));
    if (!m) {
      error = m.error().text();
      return;
    }
    model = std::move(m).value();
    auto e = translate::encode_local(*model, "Open the door and take the sword from the old king's chest.");
    if (!e) {
      error = e.error().text();
      return;
    }
    enc = *e;
    decoded = {7999, 10, 11, 12, 13, 14, 15, 16, 17, 18};

    auto env = translate::ort_environment();
    api = &env.env->api();
    translate::OrtOwned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions> opts;
    (void)translate::ort_status_text(*api, api->CreateSessionOptions(opts.put(api)));
    (void)translate::ort_status_text(*api, api->SetIntraOpNumThreads(opts.get(), 4));
    error = translate::ort_status_text(*api, api->CreateSession(env.env->get(), (folder / translate::kDecoderFile).c_str(),
                                                                opts.get(), session.put(api)));
    (void)translate::ort_status_text(*api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.put(api)));
    const std::int64_t n = static_cast<std::int64_t>(enc.n);
    hidden.assign(static_cast<std::size_t>(n) * 512, 0.01f);
    mask.assign(static_cast<std::size_t>(n), 1);
    const std::int64_t ids_shape[] = {1, static_cast<std::int64_t>(decoded.size())};
    const std::int64_t hidden_shape[] = {1, n, 512};
    const std::int64_t mask_shape[] = {1, n};
    (void)translate::ort_status_text(*api, api->CreateTensorWithDataAsOrtValue(
        memory.get(), decoded.data(), decoded.size() * 8, ids_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, ids_v.put(api)));
    (void)translate::ort_status_text(*api, api->CreateTensorWithDataAsOrtValue(
        memory.get(), hidden.data(), hidden.size() * 4, hidden_shape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, hidden_v.put(api)));
    (void)translate::ort_status_text(*api, api->CreateTensorWithDataAsOrtValue(
        memory.get(), mask.data(), mask.size() * 8, mask_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, mask_v.put(api)));
  }
};

Decoder& decoder() {
  static Decoder d;
  return d;
}

void BM_OurDecodingStep(benchmark::State& state) {
  Decoder& d = decoder();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  for (auto _ : state) {
    auto choice = translate::decode_step(*d.model, d.enc, d.decoded);
    benchmark::DoNotOptimize(choice);
  }
}
BENCHMARK(BM_OurDecodingStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareSessionRun(benchmark::State& state) {
  Decoder& d = decoder();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  const char* in_names[] = {"input_ids", "encoder_hidden_states", "encoder_attention_mask"};
  const OrtValue* ins[] = {d.ids_v.get(), d.hidden_v.get(), d.mask_v.get()};
  const char* out_names[] = {"logits"};
  for (auto _ : state) {
    OrtValue* out = nullptr;
    OrtStatus* s = d.api->Run(d.session.get(), nullptr, in_names, ins, 3, out_names, 1, &out);
    if (s != nullptr) d.api->ReleaseStatus(s);
    if (out != nullptr) d.api->ReleaseValue(out);
  }
}
BENCHMARK(BM_BareSessionRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The choice over one row of 8,000 logits, the largest part of our step besides the run.
void BM_GreedyChoiceOverARow(benchmark::State& state) {
  std::mt19937 rng(5);
  std::vector<float> row(8000);
  for (float& f : row) f = static_cast<float>(rng() % 10000) / 100.0f;
  for (auto _ : state) benchmark::DoNotOptimize(translate::greedy_choice(row.data(), row.size(), 7999));
}
BENCHMARK(BM_GreedyChoiceOverARow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
