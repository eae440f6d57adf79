/*
 * Makes sure of the offline translator's four files, loads them and translates one English text by
 * greedy decoding. load_local_model finds the pinned repository, downloads missing files through
 * part files and checks the ONNX digests under a folder lock, then load_files builds the
 * tokenizer, the special token ids and two ONNX Runtime sessions. run_local_model encodes the text
 * once and calls decode_step in a loop, feeding back the growing id sequence until the end token
 * or the step limit. The two halves share a LocalEncoding, whose tensors point into vectors it
 * owns. Failures travel back as error results.
 */
#include "translate/local_model.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "http/sha256.h"
#include "json/reader.h"
#include "ort_env/ort_env.h"
#include "text/text.h"

namespace translate {

// Builds ids such as "Xenova/opus-mt-en-nl". load_local_model compares them whole with owner, "/"
// and the language's model name, so a language whose repository has no row here ends in the "no
// fixed version" error.
LocalModelSource default_local_model_source(std::string hub) {
  LocalModelSource s;
  s.hub = std::move(hub);
  s.owner = "Xenova";
  const std::array<std::pair<const char*, const char*>, 8> table{{
      {"opus-mt-en-ar", "034a684356c19021a187cda4d7f823298b913921"},
      {"opus-mt-en-hi", "7aad72006a1588a9c3485ed6203aed99eebbc872"},
      {"opus-mt-en-id", "b3b41f654c2fb3286d007dee1da7b0f47fd27d82"},
      {"opus-mt-en-vi", "30bcd461c0d7338ad106b36314d3eedc2d4e998c"},
      {"opus-mt-en-uk", "e6ca587292984b343fd829b6430ed55858496525"},
      {"opus-mt-en-nl", "c3a0541231a7329b4492809fc2bd7ab7d2ceb0bc"},
      {"opus-mt-en-ro", "3d816891778276930df2a45cbfb70689b3fe8981"},
      {"opus-mt-en-cs", "ed163ca109a93297e2f055eb3397bd33230141ad"},
  }};
  // The digests of the published files are not filled in: each file's digest is recorded at its first download.
  for (const auto& [repo, revision] : table) s.models.push_back({s.owner + "/" + repo, revision, {}, {}});
  return s;
}

// Members are destroyed from the last to the first, so the sessions and the memory info are
// released while `env` still holds the runtime environment. Keep `env` declared above them.
struct LocalModel::Sessions {
  const OrtApi* api = nullptr;
  std::shared_ptr<OrtEnvironment> env;
  OrtOwned<OrtSession, &OrtApi::ReleaseSession> encoder;
  OrtOwned<OrtSession, &OrtApi::ReleaseSession> decoder;
  OrtOwned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> memory;
};

namespace {

using ValuePtr = OrtOwned<OrtValue, &OrtApi::ReleaseValue>;
using ShapePtr = OrtOwned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;
using OptionsPtr = OrtOwned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;

// `path` serves both as the place under the model folder and as the tail of the download address.
// `onnx` marks the large files: they resume from their part file, have the larger size cap and
// take part in the digest checks, while the JSON files do none of this.
struct ModelFileSpec {
  const char* path;
  const char* part;
  bool onnx;
};
constexpr std::array<ModelFileSpec, 4> kFiles{{
    {kEncoderFile, "onnx/encoder_model_quantized.part", true},
    {kDecoderFile, "onnx/decoder_model_quantized.part", true},
    {"tokenizer.json", "tokenizer.part", false},
    {"config.json", "config.part", false},
}};

// The recorded digest of a file whose expected digest is not filled in: beside the file, one line of 64 hex digits.
std::filesystem::path digest_record(const std::filesystem::path& file) {
  std::filesystem::path p = file;
  // += appends to the name itself, giving "encoder_model_quantized.onnx.sha256"; /= would make a
  // path below the model file instead.
  p += ".sha256";
  return p;
}

// Reads at most `cap` bytes. A file that is missing or can't be read leaves gcount at 0 and so
// gives an empty string, which expected_digest treats like a record that isn't there.
std::string read_small(const std::filesystem::path& p, std::size_t cap) {
  std::ifstream in(p, std::ios::binary);
  std::string s(cap, '\0');
  in.read(s.data(), static_cast<std::streamsize>(cap));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

// Upper-case digits are refused because digests are compared as plain strings. A record cut short,
// say at 40 digits, fails the length test and counts as no record.
bool valid_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The digest a model file must have: the filled-in one, else the one recorded at its download; empty for none.
std::string expected_digest(const FixedModel& m, const ModelFileSpec& f, const std::filesystem::path& path) {
  // Meant for the two ONNX files: whatever isn't the encoder gets the decoder's digest, so callers
  // skip the JSON files first.
  const std::string& filled = f.path == std::string_view(kEncoderFile) ? m.encoder_sha256 : m.decoder_sha256;
  if (!filled.empty()) return filled;
  // 128 bytes leave room for the 64 digits, the newline and stray blanks, which trim removes; a
  // longer file is cut there and then fails valid_digest.
  std::string rec(text::trim(read_small(digest_record(path), 128)));
  return valid_digest(rec) ? rec : std::string();
}

// Writes a temporary file beside the record and renames it over the old one, so a reader finds the
// old record or the new one but no half-written line. The temporary name is fixed, which relies on
// the folder lock held by the caller.
base::Status write_digest_record(const std::filesystem::path& path, const std::string& digest) {
  const std::filesystem::path rec = digest_record(path);
  std::filesystem::path tmp = rec;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << digest << '\n';
    // Flushed before the stream is tested, so that a write error such as a full disk shows here
    // and not unnoticed in the destructor.
    out.flush();
    if (!out) return base::Error("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, rec, ec);
  if (ec) return base::Error("cannot write " + rec.string(), ec.message());
  return {};
}

// An advisory lock on a file of the model folder, held while the files are made sure of.
class FolderLock {
 public:
  // Waits as long as another holder keeps the lock. A failure doesn't throw but leaves its text in
  // error(), which is empty when the lock is held.
  explicit FolderLock(const std::filesystem::path& folder) {
    // flock belongs to the open file description, and each FolderLock opens the file anew, so two
    // objects exclude each other within one process as well as across processes. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor and holding the lock on.
    fd_ = ::open((folder / "download.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = std::error_code(errno, std::generic_category()).message();
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      // A signal can interrupt the wait without anything being wrong, so the call is simply
      // repeated.
      if (errno == EINTR) continue;
      error_ = std::error_code(errno, std::generic_category()).message();
      break;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor a second time, by then perhaps one that belongs to
  // another file.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Looks at the directory entry alone, without following a link or reading the content; whether the
// content is right is for the digest check and the JSON parser to find out.
bool present(const std::filesystem::path& p) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(p, ec);
  return !ec;
}

base::Error download_error(const ModelFileSpec& f) { return base::Error(std::string("download ") + f.path); }

// Both users delete the rejected file before returning this, which is what makes the promised new
// download happen on the next load.
base::Error mismatch_error(const ModelFileSpec& f) {
  return base::Error(std::string("download ") + f.path + ": the file isn't the one expected (it will be downloaded again)");
}

// One file fetched into its part file, checked and moved into place.
base::Status fetch(const std::filesystem::path& folder, const FixedModel& m, const ModelFileSpec& f,
                   http::Client& client, const LocalModelSource& source,
                   const std::function<void(const std::string&)>& status) {
  const std::filesystem::path path = folder / f.path;
  if (status) status(std::string("Downloading the free translation model: ") + f.path + " ...");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return download_error(f).caused_by(ec.message());
  const std::filesystem::path part = folder / f.part;
  std::uint64_t have = 0;
  // The part file's size is the offset to resume from: with 1,000 bytes there, the request starts
  // at byte 1,000. If there is no part file, file_size sets `ec` and `have` stays 0, a download
  // from the start.
  if (f.onnx) {
    const std::uintmax_t size = std::filesystem::file_size(part, ec);
    if (!ec) have = size;
  }
  // For the Dutch model's config the address becomes hub + "/Xenova/opus-mt-en-nl/resolve/" +
  // revision + "/config.json". Naming the commit keeps a part file and its later remainder from
  // the same version of the file.
  http::Request req{.method = "GET",
                    .url = source.hub + "/" + m.id + "/resolve/" + m.revision + "/" + f.path,
                    .headers = {},
                    .body = {},
                    .timeout = source.download_timeout,
                    .max_body = std::nullopt};
  // The client adds "Range: bytes={have}-" for an offset above 0; the JSON files always come whole.
  base::Result<http::Download> got =
      client.download(req, part, have, f.onnx ? source.max_onnx_bytes : source.max_json_bytes);
  if (!got) return download_error(f).caused_by(got.error());
  // 416 is let through because a server answers it when the range starts at or past the end of the
  // file, as happens when an earlier run fetched every byte but stopped before the rename. The
  // part file is then taken as complete and goes through the steps below.
  if (got->status != 416 && (got->status < 200 || got->status > 299)) {
    const std::string_view reason = http::reason_phrase(got->status);
    return download_error(f).caused_by("HTTP " + std::to_string(got->status) +
                                       (reason.empty() ? std::string() : " " + std::string(reason)));
  }
  if (got->status == 416 && !present(part)) return download_error(f).caused_by("HTTP 416 with no part file");
  if (f.onnx) {
    const std::string digest = http::sha256_file_hex(part);
    if (digest.empty()) return download_error(f).caused_by("cannot read " + part.string());
    const std::string& filled = f.path == std::string_view(kEncoderFile) ? m.encoder_sha256 : m.decoder_sha256;
    if (!filled.empty() && digest != filled) {
      // Without this the next attempt would resume from the same wrong bytes and fail again.
      std::filesystem::remove(part, ec);
      return mismatch_error(f);
    }
    if (filled.empty()) {
      // Recorded before the rename, so an ONNX file that this function puts in place already has
      // its record. If the rename then fails, the record is merely left over and the next fetch
      // writes it anew.
      if (base::Status s = write_digest_record(path, digest); !s) return download_error(f).caused_by(s.error());
    }
  }
  // Part file and target lie in the same directory, so the rename swaps the name in one step and
  // an interrupted download never stands under the final name, where present() would accept it.
  std::filesystem::rename(part, path, ec);
  if (ec) return download_error(f).caused_by(ec.message());
  return {};
}

// The error's head is "read " and the name, with the reason as its cause; load_files picks out
// that cause for the tokenizer.
base::Result<json::Value> read_json(const std::filesystem::path& path, const char* name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error(std::string("read ") + name, "cannot open " + path.string());
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json::Result<json::Value> v = json::parse(s);
  if (!v) return base::Error(std::string("read ") + name, v.error().text());
  return std::move(v).value();
}

std::optional<std::int64_t> config_int(const json::Value& config, std::string_view key) {
  const json::Value* v = config.find(key);
  if (v == nullptr) return std::nullopt;
  return v->as_i64();
}

std::string ort_text(const OrtApi& api, OrtStatus* s) { return ort_status_text(api, s); }

// `err` stays empty as long as the calls succeed, so the first failure skips the remaining calls
// and its text is the one returned. The options are needed just while the session is created and
// are released on return.
base::Status make_session(const OrtApi& api, const OrtEnvironment& env, const std::filesystem::path& path,
                          OrtOwned<OrtSession, &OrtApi::ReleaseSession>& out) {
  std::error_code ec;
  // Tested here to give a plain message with the path before the runtime is asked to open the
  // file.
  if (!std::filesystem::exists(path, ec)) return base::Error("File at `" + path.string() + "` does not exist");
  OptionsPtr opts;
  std::string err = ort_text(api, api.CreateSessionOptions(opts.put(&api)));
  if (err.empty()) err = ort_text(api, api.SetIntraOpNumThreads(opts.get(), 4));
  if (err.empty()) err = ort_text(api, api.CreateSession(env.get(), path.c_str(), opts.get(), out.put(&api)));
  if (!err.empty()) return base::Error(err);
  return {};
}

// Expects the files to be in place and takes no lock. The model is handed out only when all steps
// have succeeded; on an early return the half-filled object is freed.
base::Result<std::unique_ptr<LocalModel>> load_files(const std::filesystem::path& folder,
                                                     const std::function<void(const std::string&)>& status) {
  if (status) status("Loading the translation model ...");
  auto model = std::make_unique<LocalModel>();
  base::Result<json::Value> tok_doc = read_json(folder / "tokenizer.json", "tokenizer.json");
  if (!tok_doc) return base::Error("tokenizer", tok_doc.error().causes().empty() ? "" : tok_doc.error().cause());
  // A "Precompiled" normalizer without its character map has nothing to apply, so it is replaced
  // by an empty value in the parsed document. This must come before Tokenizer::from_json reads
  // that document.
  if (json::Value* n = tok_doc->find("normalizer"); n != nullptr) {
    const json::Value* type = n->find("type");
    const json::Value* map = n->find("precompiled_charsmap");
    if (type != nullptr && type->as_string() != nullptr && *type->as_string() == "Precompiled" &&
        (map == nullptr || map->is_null())) {
      *n = json::Value();
    }
  }
  base::Result<Tokenizer> tok = Tokenizer::from_json(*tok_doc);
  if (!tok) return base::Error("tokenizer", tok.error());
  model->tokenizer = std::move(tok).value();
  // A model with several target languages is told which one to produce by a token at the front of
  // the source. The first of the two found in the vocabulary wins; with neither, encode_local adds
  // nothing.
  for (std::string_view t : {">>ara<<", ">>vie<<"}) {
    if (std::optional<std::uint32_t> id = model->tokenizer.token_to_id(t)) {
      model->has_target_token = true;
      model->target_token = *id;
      break;
    }
  }
  base::Result<json::Value> config = read_json(folder / "config.json", "config.json");
  if (!config) return config.error();
  // The decoder needs a first token to start from. Models of this family commonly start with the
  // padding token, hence the second key; with neither key the load fails, whereas a missing end
  // token falls back to id 0.
  std::optional<std::int64_t> start = config_int(*config, "decoder_start_token_id");
  if (!start) start = config_int(*config, "pad_token_id");
  if (!start) return base::Error("model config: no start token");
  model->start_token = *start;
  model->end_token = config_int(*config, "eos_token_id").value_or(0);

  OrtEnvironmentResult env = ort_environment();
  if (!env) return base::Error(env.error);
  auto sessions = std::make_shared<LocalModel::Sessions>();
  sessions->api = &env.env->api();
  sessions->env = env.env;
  const OrtApi& api = *sessions->api;
  if (base::Status s = make_session(api, *env.env, folder / kEncoderFile, sessions->encoder); !s) return s.error();
  if (base::Status s = make_session(api, *env.env, folder / kDecoderFile, sessions->decoder); !s) return s.error();
  std::string err =
      ort_text(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, sessions->memory.put(&api)));
  if (!err.empty()) return base::Error(err);
  // Set last, once both sessions and the memory info exist. encode_local and decode_step take a
  // null `sessions` to mean that the model isn't loaded.
  model->sessions = std::move(sessions);
  return model;
}

}  // namespace

base::Result<std::unique_ptr<LocalModel>> load_local_model(const std::filesystem::path& folder, const LangInfo& lang,
                                                           http::Client& client,
                                                           const std::function<void(const std::string&)>& status,
                                                           const LocalModelSource& source) {
  if (!lang.model) {
    return base::Error("There is no free offline model for " + std::string(lang.english_name) +
                       ": choose another translation service in the Translator tab.");
  }
  const std::string id = source.owner + "/" + std::string(*lang.model);
  const FixedModel* fixed = nullptr;
  for (const FixedModel& m : source.models) {
    if (m.id == id) fixed = &m;
  }
  if (fixed == nullptr) return base::Error("no fixed version of " + id);

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::Error("cannot create " + folder.string(), ec.message());
  {
    // Ends with this block, before load_files. The second FolderLock below opens the file
    // separately, so it would wait for ever if this one were still held.
    FolderLock lock(folder);
    if (!lock.error().empty()) return base::Error("cannot lock " + folder.string(), lock.error());
    // Presence is looked at once the lock is held: a download that ran meanwhile has left its files.
    for (const ModelFileSpec& f : kFiles) {
      if (present(folder / f.path)) continue;
      if (base::Status s = fetch(folder, *fixed, f, client, source, status); !s) return s.error();
    }
    // Files whose digest is known are checked on every load; a changed one goes, to be fetched again.
    for (const ModelFileSpec& f : kFiles) {
      if (!f.onnx) continue;
      const std::filesystem::path path = folder / f.path;
      const std::string expected = expected_digest(*fixed, f, path);
      if (expected.empty() || http::sha256_file_hex(path) == expected) continue;
      // File and record go together: a record left behind would describe bytes that are gone. The
      // call still fails, and the next one finds the file missing and fetches it.
      std::filesystem::remove(path, ec);
      std::filesystem::remove(digest_record(path), ec);
      return mismatch_error(f);
    }
  }

  base::Result<std::unique_ptr<LocalModel>> loaded = load_files(folder, status);
  if (!loaded) {
    // A damaged JSON file is not trusted for ever: it goes, so the next attempt fetches it again.
    FolderLock lock(folder);
    for (const char* name : {"tokenizer.json", "config.json"}) {
      const std::filesystem::path p = folder / name;
      // Parses each file again to learn which one is damaged. A file that parses stays, even if
      // the tokenizer or the config step refused it, and the caller still gets the first load's
      // error.
      if (present(p) && !read_json(p, name)) std::filesystem::remove(p, ec);
    }
  }
  return loaded;
}

// Caps the loop for a model that never chooses the end token. 5 source ids give 15, raised to 32;
// 20 give 60; 100 give 300, lowered to 200.
std::size_t local_step_limit(std::size_t n) { return std::min<std::size_t>(std::max<std::size_t>(3 * n, 32), 200); }

// With logits {0.1, 0.9, 0.4} and start token 1, id 1 is skipped and the answer is 2. Equal values
// keep the lower id, and a row with nothing above the lowest float gives 0.
std::uint32_t greedy_choice(const float* logits, std::size_t v, std::int64_t start_token) {
  float best = std::numeric_limits<float>::lowest();
  std::uint32_t id = 0;
  for (std::size_t k = 0; k < v; ++k) {
    if (static_cast<std::int64_t>(k) == start_token) continue;
    if (logits[k] > best) {
      best = logits[k];
      id = static_cast<std::uint32_t>(k);
    }
  }
  return id;
}

namespace {

// The shape of a float tensor output, checked to be [1, rows, width] with width above 0 and its element count.
base::Result<std::int64_t> checked_width(const OrtApi& api, OrtValue* value, std::int64_t rows, const char* what) {
  ShapePtr info;
  std::string err = ort_text(api, api.GetTensorTypeAndShape(value, info.put(&api)));
  if (!err.empty()) return base::Error(err);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  size_t dims = 0;
  size_t count = 0;
  err = ort_text(api, api.GetTensorElementType(info.get(), &type));
  if (err.empty()) err = ort_text(api, api.GetDimensionsCount(info.get(), &dims));
  if (err.empty()) err = ort_text(api, api.GetTensorShapeElementCount(info.get(), &count));
  if (!err.empty()) return base::Error(err);
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return base::Error(std::string(what) + " is not a float tensor");
  std::array<std::int64_t, 3> shape{};
  // Dimensions are read only when there are exactly three, the size of the array; another count
  // leaves zeros and is refused below.
  if (dims == 3) err = ort_text(api, api.GetDimensions(info.get(), shape.data(), 3));
  if (!err.empty()) return base::Error(err);
  if (dims != 3 || shape[0] != 1 || shape[1] != rows || shape[2] <= 0 ||
      count != static_cast<std::size_t>(rows) * static_cast<std::size_t>(shape[2])) {
    return base::Error(std::string(what) + " has an unexpected shape");
  }
  return shape[2];
}

}  // namespace

// ONNX Runtime doesn't copy the data behind input_ids and attention: they point into `source` and
// `mask`. The vectors are declared first so that they outlive the tensors, and must not grow or be
// reassigned once the tensors exist.
struct LocalEncoding::Tensors {
  std::vector<std::int64_t> source;
  std::vector<std::int64_t> mask;
  ValuePtr input_ids, attention, hidden;
};

base::Result<LocalEncoding> encode_local(const LocalModel& model, std::string_view text_in) {
  if (model.sessions == nullptr) return base::Error("the translation model is not loaded");
  const LocalModel::Sessions& s = *model.sessions;
  const OrtApi& api = *s.api;
  base::Result<std::vector<std::uint32_t>> ids = model.tokenizer.encode(text_in, true);
  if (!ids) return ids.error();
  auto t = std::make_shared<LocalEncoding::Tensors>();
  t->source.reserve(ids->size() + 1);
  if (model.has_target_token) t->source.push_back(model.target_token);
  for (std::uint32_t id : *ids) t->source.push_back(id);
  const std::int64_t n = static_cast<std::int64_t>(t->source.size());
  // All ones, since one text is translated at a time and there is no padding to hide. decode_step
  // passes the same mask to the decoder.
  t->mask.assign(t->source.size(), 1);
  const std::array<std::int64_t, 2> shape{1, n};
  std::string err = ort_text(api, api.CreateTensorWithDataAsOrtValue(
                                      s.memory.get(), t->source.data(), t->source.size() * sizeof(std::int64_t),
                                      shape.data(), 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, t->input_ids.put(&api)));
  if (err.empty()) {
    err = ort_text(api, api.CreateTensorWithDataAsOrtValue(
                            s.memory.get(), t->mask.data(), t->mask.size() * sizeof(std::int64_t), shape.data(), 2,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, t->attention.put(&api)));
  }
  if (!err.empty()) return base::Error(err);
  const char* in_names[] = {"input_ids", "attention_mask"};
  const OrtValue* ins[] = {t->input_ids.get(), t->attention.get()};
  const char* out_names[] = {"last_hidden_state"};
  OrtValue* out = nullptr;
  err = ort_text(api, api.Run(s.encoder.get(), nullptr, in_names, ins, 2, out_names, 1, &out));
  if (!err.empty()) return base::Error(err);
  // Takes ownership of the output at once, so that it is released even if the shape check below
  // fails.
  t->hidden = ValuePtr(&api, out);
  base::Result<std::int64_t> h = checked_width(api, t->hidden.get(), n, "the encoder's output");
  if (!h) return h.error();
  return LocalEncoding{.tensors = std::move(t), .n = static_cast<std::size_t>(n)};
}

// Reads `decoded` without changing it; it isn't const because the runtime wants a writable
// pointer. The tensor made over it is gone on return, so the caller may append afterwards. Each
// call runs the whole sequence again, so steps get dearer as the text grows.
base::Result<std::uint32_t> decode_step(const LocalModel& model, const LocalEncoding& encoding,
                                        std::vector<std::int64_t>& decoded) {
  if (model.sessions == nullptr || encoding.tensors == nullptr || decoded.empty()) {
    return base::Error("the translation model is not loaded");
  }
  const LocalModel::Sessions& s = *model.sessions;
  const OrtApi& api = *s.api;
  const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(decoded.size())};
  ValuePtr ids;
  std::string err = ort_text(api, api.CreateTensorWithDataAsOrtValue(
                                      s.memory.get(), decoded.data(), decoded.size() * sizeof(std::int64_t),
                                      shape.data(), 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, ids.put(&api)));
  if (!err.empty()) return base::Error(err);
  const char* in_names[] = {"input_ids", "encoder_hidden_states", "encoder_attention_mask"};
  const OrtValue* ins[] = {ids.get(), encoding.tensors->hidden.get(), encoding.tensors->attention.get()};
  const char* out_names[] = {"logits"};
  OrtValue* out = nullptr;
  err = ort_text(api, api.Run(s.decoder.get(), nullptr, in_names, ins, 3, out_names, 1, &out));
  if (!err.empty()) return base::Error(err);
  ValuePtr logits(&api, out);
  base::Result<std::int64_t> v = checked_width(api, logits.get(), shape[1], "the decoder's output");
  if (!v) return v.error();
  float* data = nullptr;
  err = ort_text(api, api.GetTensorMutableData(logits.get(), reinterpret_cast<void**>(&data)));
  if (!err.empty()) return base::Error(err);
  // Row k predicts the token after position k, so the last row alone matters here. With 3 ids
  // decoded and a vocabulary of 100, it begins at element 200.
  const float* last = data + static_cast<std::size_t>(shape[1] - 1) * static_cast<std::size_t>(*v);
  return greedy_choice(last, static_cast<std::size_t>(*v), model.start_token);
}

// Reaching the step limit is no error: the tokens decoded so far are returned as the translation.
// An error in any step discards them.
base::Result<std::string> run_local_model(const LocalModel& model, std::string_view text_in) {
  base::Result<LocalEncoding> enc = encode_local(model, text_in);
  if (!enc) return enc.error();
  std::vector<std::int64_t> decoded{model.start_token};
  const std::size_t limit = local_step_limit(enc->n);
  // Room for the start token and one token per step, so the buffer never moves during the loop.
  decoded.reserve(limit + 1);
  for (std::size_t step = 0; step < limit; ++step) {
    base::Result<std::uint32_t> choice = decode_step(model, *enc, decoded);
    if (!choice) return choice.error();
    // Leaves before the push, so the end token never gets into the text.
    if (static_cast<std::int64_t>(*choice) == model.end_token) break;
    decoded.push_back(*choice);
  }
  std::vector<std::uint32_t> out_ids;
  out_ids.reserve(decoded.size() - 1);
  // Begins at 1 to leave out the start token. That token is always there, so the size less one
  // above can't wrap around; if the model ends at once, the tokenizer gets an empty list.
  for (std::size_t k = 1; k < decoded.size(); ++k) out_ids.push_back(static_cast<std::uint32_t>(decoded[k]));
  base::Result<std::string> back = model.tokenizer.decode(out_ids, true);
  if (!back) return back.error();
  return std::string(text::trim(*back));
}

}  // namespace translate
