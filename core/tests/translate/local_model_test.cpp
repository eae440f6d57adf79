// The free local translator: its files fetched from a loopback HTTPS model hub (paths, resume, digests, the lock of
// the folder), loading, greedy decoding with tiny models whose choices are known, and the "local" branch of the batch
// translation with its hold-back on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "http/sha256.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"
#include "translate/local_model.h"
#include "translate/translator.h"
#include "text/text.h"
#include "translate/web.h"

using namespace std::chrono_literals;
using test_support::read_file;
using test_support::Recorded;
using test_support::Reply;
using test_support::write_file;

namespace {

namespace fs = std::filesystem;

// Drives the local translator from the first download to the decoded text, against a hub that
// lives in the same process. Fixture bytes go into files_, answer() serves them, load() has them
// written below folder_, and the tests compare the folder, the recorded requests and the reported
// statuses with what was served. The scripted replies are used up by the requests they answer, so
// a test arranges them before the load that should meet them. The batch tests reuse this setup
// through a Translator, with the clock under their control.
const std::string kFixtures = std::string(QV_TEST_DATA_DIR) + "/local";
const std::string kRevision = "034a684356c19021a187cda4d7f823298b913921";
const std::string kEncoder = "onnx/encoder_model_quantized.onnx";
const std::string kDecoder = "onnx/decoder_model_quantized.onnx";

// A token's id is its index in the vocab array, so the last entry has the id size - 1. The loading
// test compares the model's start token with this same value.
std::uint32_t pad_id() {
  json::Value doc = *json::parse(read_file(kFixtures + "/tokenizer.json"));
  return static_cast<std::uint32_t>((*doc.find("model")->find("vocab")->as_array()).size() - 1);
}

// Takes bare members without braces, so a case can leave out a key or give it the wrong type.
std::string config_json(const std::string& members) { return "{" + members + "}"; }

// One model repository on a scripted hub: its files by path, with scripted answers for some requests.
class LocalModelTest : public ::testing::Test {
 public:  // the cases' arrangements reach the fixture
  // The order matters: the CA signs for the hub, the hub's origin goes into source_, and the
  // client needs the CA's PEM file to accept the hub's certificate. The process id and the test
  // name in the path keep tests that run at the same time apart.
  void SetUp() override {
    root_ = test_support::fresh_dir(fs::temp_directory_path() / ("qv-local-" + std::to_string(::getpid()) + "-" +
                                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(root_ / "ca");
    ca_ = std::make_unique<test_support::TestCa>(root_ / "ca");
    ASSERT_TRUE(ca_->ok);
    hub_ = std::make_unique<test_support::ScriptedServer>(*ca_);
    ASSERT_TRUE(hub_->ok());
    files_[kEncoder] = read_file(kFixtures + "/echo_encoder.onnx");
    files_[kDecoder] = read_file(kFixtures + "/echo_decoder.onnx");
    files_["tokenizer.json"] = read_file(kFixtures + "/tokenizer.json");
    // Start token and end token are both given here; the config cases later replace this file to
    // reach the fallbacks.
    files_["config.json"] = config_json("\"decoder_start_token_id\":" + std::to_string(pad_id()) + ",\"eos_token_id\":0");
    hub_->handle([this](const Recorded& r) { return answer(r); });
    source_.hub = hub_->origin();
    source_.owner = "tester";
    // Only Arabic and Vietnamese have an entry, which is what makes load("hi") fail for want of a
    // fixed version. The Arabic entry must stay first, because DownloadFailures edits models[0].
    source_.models = {{"tester/opus-mt-en-ar", kRevision, "", ""}, {"tester/opus-mt-en-vi", kRevision, "", ""}};
    source_.download_timeout = 120s;  // a limit only: generous, so a busy machine never fails a download
    client_ = std::make_unique<http::Client>(make_client());
    // Only the path is set. The folder isn't created here, so a test can check that a refused
    // language leaves none behind.
    folder_ = root_ / "models" / "opus-mt-en-ar";
  }
  // The hub goes first, since its handler captures this fixture and uses its members.
  void TearDown() override {
    hub_.reset();
    fs::remove_all(root_);
  }

  http::Client make_client() {
    base::Result<http::Client> c = http::Client::make({.user_agent = "t", .timeout = 120s, .ca_file = ca_->ca_pem});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  // Picks the reply in a fixed order: a scripted one, then 404 for an unknown file, 416 for a
  // range that starts at the end, and otherwise the whole file. A path outside both repositories
  // leaves the name empty, which files_ doesn't hold, so it ends as 404 too.
  Reply answer(const Recorded& r) {
    // The hub calls this while the test's thread may be in script(), and both change scripted_.
    std::lock_guard lock(mu_);
    const std::string prefix = "/tester/opus-mt-en-ar/resolve/" + kRevision + "/";
    const std::string prefix_vi = "/tester/opus-mt-en-vi/resolve/" + kRevision + "/";
    std::string file;
    // rfind with position 0 tests only for a prefix. Both repositories are served from the same
    // files_, so the Vietnamese model has the same bytes as the Arabic one.
    if (r.path.rfind(prefix, 0) == 0) file = r.path.substr(prefix.size());
    else if (r.path.rfind(prefix_vi, 0) == 0) file = r.path.substr(prefix_vi.size());
    if (auto it = scripted_.find(file); it != scripted_.end()) {
      Reply s = it->second;
      // A scripted reply serves one request. The next request for that file gets the real bytes,
      // which is how the tests fail once and then recover.
      scripted_.erase(it);
      return s;
    }
    auto it = files_.find(file);
    if (it == files_.end()) return Reply{.status = 404};
    // A part that is already complete asks from its own length on: with a file of 100 bytes that
    // is "bytes=100-", and nothing is left to send.
    if (const std::string* range = r.header("Range"); range != nullptr && *range == "bytes=" + std::to_string(it->second.size()) + "-") {
      return Reply{.status = 416};
    }
    // The body is given whole even for a range request; honour_range leaves it to the server to
    // cut out the part that was asked for.
    return Reply{.status = 200, .body = it->second, .stall = stall_, .honour_range = true};
  }

  // The code picks the model only. The files go to folder_ whatever the language, and the statuses
  // of several loads in one test pile up in statuses_.
  base::Result<std::unique_ptr<translate::LocalModel>> load(const std::string& code = "ar") {
    return translate::load_local_model(folder_, translate::language(code), *client_,
                                       [this](const std::string& s) { statuses_.push_back(s); }, source_);
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Recorded& r : hub_->requests()) out.push_back(r.path);
    return out;
  }
  // Keyed by the path inside the repository, such as "tokenizer.json". A second script for the
  // same file replaces the first if that one hasn't been used yet.
  void script(const std::string& file, Reply r) {
    std::lock_guard lock(mu_);
    scripted_[file] = std::move(r);
  }
  // The four files in place, as a finished download leaves them.
  void place_all() {
    base::Result<std::unique_ptr<translate::LocalModel>> m = load();
    ASSERT_TRUE(m.ok()) << m.error().text();
    hub_->handle([this](const Recorded& r) { return answer(r); });
  }

  fs::path root_, folder_;
  std::unique_ptr<test_support::TestCa> ca_;
  std::unique_ptr<test_support::ScriptedServer> hub_;
  std::mutex mu_;
  // Path inside the repository to bytes. This is both what the hub serves and what the tests
  // expect to find on disk, so erasing an entry turns that file into a 404.
  std::map<std::string, std::string> files_;
  std::map<std::string, Reply> scripted_;
  // Handed to the server with each ordinary 200 reply. The tests with two loaders raise it so that
  // the second one starts while the first is still downloading.
  std::chrono::milliseconds stall_{0};
  translate::LocalModelSource source_;
  std::unique_ptr<http::Client> client_;
  std::vector<std::string> statuses_;
};

TEST_F(LocalModelTest, FirstLoadFetchesTheFourFilesAtTheirRevisionAndTranslates) {
  base::Result<std::unique_ptr<translate::LocalModel>> m = load();
  ASSERT_TRUE(m.ok()) << m.error().text();
  const std::string base = "/tester/opus-mt-en-ar/resolve/" + kRevision + "/";
  // Comparing the whole list checks the order as well as the count. DownloadFailures relies on
  // this order: a fault in one file is met only after the files before it have arrived.
  EXPECT_EQ(paths(), (std::vector<std::string>{base + kEncoder, base + kDecoder, base + "tokenizer.json",
                                               base + "config.json"}));
  // With no part file on disk there is nothing to resume, so a first download must ask for whole
  // files.
  for (const Recorded& r : hub_->requests()) EXPECT_EQ(r.header("Range"), nullptr) << r.path;
  EXPECT_EQ(statuses_, (std::vector<std::string>{
                           "Downloading the free translation model: onnx/encoder_model_quantized.onnx ...",
                           "Downloading the free translation model: onnx/decoder_model_quantized.onnx ...",
                           "Downloading the free translation model: tokenizer.json ...",
                           "Downloading the free translation model: config.json ...",
                           "Loading the translation model ..."}));
  for (const auto& [name, bytes] : files_) EXPECT_EQ(read_file(folder_ / name), bytes) << name;
  // without filled-in digests, each ONNX file's digest is recorded beside it
  EXPECT_EQ(read_file(folder_ / (kEncoder + ".sha256")), http::sha256_file_hex(folder_ / kEncoder) + "\n");
  EXPECT_FALSE(fs::exists(folder_ / "onnx/encoder_model_quantized.part"));

  const translate::LocalModel& model = **m;
  EXPECT_TRUE(model.has_target_token);
  EXPECT_EQ(model.target_token, 2u);  // ">>ara<<" before ">>vie<<"
  EXPECT_EQ(model.start_token, pad_id());
  EXPECT_EQ(model.end_token, 0);
  // the echo pair answers the text's own tokens
  for (const char* text : {"Open the door.", "  You found 30 gold coins!  "}) {
    base::Result<std::string> out = translate::run_local_model(model, text);
    ASSERT_TRUE(out.ok()) << out.error().text();
    // The spaces around the text are gone from the answer, and the echo pair closes it with " #":
    // "  You found 30 gold coins!  " comes back as "You found 30 gold coins! #".
    EXPECT_EQ(*out, std::string(text::trim(text)) + " #");
  }
  // "▁" then an unknown token (skipped) open the decoded text with a space, which the result never keeps
  base::Result<std::string> trimmed = translate::run_local_model(model, "⚔ dragon");
  ASSERT_TRUE(trimmed.ok());
  EXPECT_EQ(*trimmed, "dragon #");
  // The tokenizer alone does give the leading space, so it is run_local_model that removes it.
  EXPECT_EQ(*model.tokenizer.decode(*model.tokenizer.encode("⚔ dragon", true), true), " dragon");
}

TEST_F(LocalModelTest, PartFilesResumeOnlyForOnnxFiles) {
  const std::string& enc = files_[kEncoder];
  const std::size_t n = enc.size() / 2;
  // The three answers a resume can meet. In the middle case the part holds 15 bytes of other
  // content, so the request says "bytes=15-", but the scripted 200 brings the whole file. It has
  // to replace those 15 bytes, as appending would leave them in front of the model.
  struct Case {
    const char* name;
    std::string part_bytes;
    std::optional<Reply> encoder_reply;  // none: the hub honours the range
    std::string range;                   // the expected header
  } cases[] = {
      {"206 appends", enc.substr(0, n), std::nullopt, "bytes=" + std::to_string(n) + "-"},
      {"200 rewrites", "garbage-garbage", Reply{.status = 200, .body = enc}, "bytes=15-"},
      {"416 keeps the complete part", enc, std::nullopt, "bytes=" + std::to_string(enc.size()) + "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder; files left by the previous case would count as
    // present and cause no request.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "onnx");
    write_file(folder_ / "onnx/encoder_model_quantized.part", c.part_bytes);
    write_file(folder_ / "tokenizer.part", "{\"half");  // JSON files come whole from the start
    if (c.encoder_reply) script(kEncoder, *c.encoder_reply);
    // The hub's record grows over all cases, so this case's requests start at this index: encoder
    // at before, decoder at before + 1, tokenizer at before + 2.
    const std::size_t before = hub_->request_count();
    ASSERT_TRUE(load().ok());
    const std::vector<Recorded> seen = hub_->requests();
    ASSERT_EQ(seen.size(), before + 4);
    ASSERT_NE(seen[before].header("Range"), nullptr);
    EXPECT_EQ(*seen[before].header("Range"), c.range);
    // The tokenizer is asked for without a range although its part file exists, and the half
    // object in that part must not end up in the result.
    EXPECT_EQ(seen[before + 2].header("Range"), nullptr);
    EXPECT_EQ(read_file(folder_ / kEncoder), enc);
    EXPECT_EQ(read_file(folder_ / "tokenizer.json"), files_["tokenizer.json"]);
  }
}

TEST_F(LocalModelTest, CutBodyLeavesThePartAndTheNextCallAsksForTheRest) {
  // The connection closes after 100 bytes of the body, so the reply is a 200 that never delivers
  // all it announced.
  script(kEncoder, Reply{.status = 200, .body = files_[kEncoder], .close_after = 100});
  base::Result<std::unique_ptr<translate::LocalModel>> m = load();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "download onnx/encoder_model_quantized.onnx");
  EXPECT_EQ(fs::file_size(folder_ / "onnx/encoder_model_quantized.part"), 100u);
  ASSERT_TRUE(load().ok());
  const std::vector<Recorded> seen = hub_->requests();
  // One request from the load that failed, then four from the second load. The resumed encoder
  // request is therefore at index 1.
  ASSERT_EQ(seen.size(), 5u);
  ASSERT_NE(seen[1].header("Range"), nullptr);
  EXPECT_EQ(*seen[1].header("Range"), "bytes=100-");
  EXPECT_EQ(read_file(folder_ / kEncoder), files_[kEncoder]);
}

// Each arrangement changes the fixture in one place and must fail at the file it touches. The cap
// of 10 bytes applies to JSON files only: encoder and decoder still pass, and tokenizer.json is
// the first to break it.
TEST_F(LocalModelTest, DownloadFailures) {
  struct Case {
    const char* name;
    std::function<void(LocalModelTest&)> arrange;
    std::string error;
  } cases[] = {
      {"filled-in digest differs",
       [](LocalModelTest& t) { t.source_.models[0].encoder_sha256 = std::string(64, '0'); },
       "download onnx/encoder_model_quantized.onnx: the file isn't the one expected (it will be downloaded again)"},
      {"status outside 2xx", [](LocalModelTest& t) { t.script(kDecoder, Reply{.status = 503}); },
       "download onnx/decoder_model_quantized.onnx: HTTP 503 Service Unavailable"},
      {"over the size cap", [](LocalModelTest& t) { t.source_.max_json_bytes = 10; },
       "download tokenizer.json: the answer is larger than 10 bytes"},
      {"no file on the hub", [](LocalModelTest& t) { t.files_.erase("config.json"); },
       "download config.json: HTTP 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    // Kept so that one case's digest, size cap or erased file doesn't reach the next. Scripted
    // replies need no restoring, as the load uses them up.
    const translate::LocalModelSource saved = source_;
    const auto files = files_;
    c.arrange(*this);
    base::Result<std::unique_ptr<translate::LocalModel>> m = load();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(), c.error);
    // Holds for two reasons: with the wrong digest the fetched part is thrown away, and in the
    // other cases the encoder was finished before the failure.
    EXPECT_FALSE(fs::exists(folder_ / "onnx/encoder_model_quantized.part"));
    source_ = saved;
    files_ = files;
  }
  // a matching filled-in digest is taken, and no digest is recorded then
  fs::remove_all(folder_);
  // Only the encoder's digest is filled in, so the same load shows both behaviours: no record
  // beside the encoder, one beside the decoder.
  source_.models[0].encoder_sha256 = http::sha256_hex(std::span(
      reinterpret_cast<const std::uint8_t*>(files_[kEncoder].data()), files_[kEncoder].size()));
  ASSERT_TRUE(load().ok());
  EXPECT_FALSE(fs::exists(folder_ / (kEncoder + ".sha256")));
  EXPECT_TRUE(fs::exists(folder_ / (kDecoder + ".sha256")));
}

TEST_F(LocalModelTest, PresentFilesMakeNoRequestAndDamageIsNotTrustedForEver) {
  place_all();
  const std::size_t after_download = hub_->request_count();
  // a damaged tokenizer: no request, the JSON error, and the file goes so the next attempt fetches it
  write_file(folder_ / "tokenizer.json", "{\"model\":");
  base::Result<std::unique_ptr<translate::LocalModel>> m = load();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "tokenizer");
  // The damaged file counts as present, so the fault shows only when it is parsed. Removing it
  // then is what lets the next load recover, with exactly one request.
  EXPECT_EQ(hub_->request_count(), after_download);
  EXPECT_FALSE(fs::exists(folder_ / "tokenizer.json"));
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(hub_->request_count(), after_download + 1);

  // a damaged decoder against its recorded digest: no request, the digest text, and the file goes
  std::string bytes = files_[kDecoder];
  // XOR with a value other than zero always changes the byte while the length stays the same, so a
  // check of the size alone wouldn't notice.
  bytes[bytes.size() / 2] ^= 0x55;
  write_file(folder_ / kDecoder, bytes);
  m = load();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(),
            "download onnx/decoder_model_quantized.onnx: the file isn't the one expected (it will be downloaded again)");
  // Still one above the first download: the load that found the damage only removed the file, and
  // the fetch belongs to the load after it.
  EXPECT_EQ(hub_->request_count(), after_download + 1);
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(hub_->request_count(), after_download + 2);
  EXPECT_EQ(read_file(folder_ / kDecoder), files_[kDecoder]);
}

// Two different refusals: Bengali has no model at all, while Hindi has a model name but no
// revision in source_. Both come before the hub is contacted or the folder is created.
TEST_F(LocalModelTest, LanguagesWithoutAFixedModel) {
  base::Result<std::unique_ptr<translate::LocalModel>> m = load("bn");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(),
            "There is no free offline model for Bengali: choose another translation service in the Translator tab.");
  m = load("hi");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "no fixed version of tester/opus-mt-en-hi");
  EXPECT_EQ(hub_->request_count(), 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(LocalModelTest, LoadingReadsTheTokensOfConfigAndVocabulary) {
  place_all();
  const std::string tok = files_["tokenizer.json"];
  // Replaces the first occurrence only. The text must contain it, because replace() throws
  // std::out_of_range for a position that wasn't found.
  auto without = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The cases show the order of choice. A decoder start of 7 wins over a pad of 9; the string "7"
  // isn't a number, so the pad id 1 is taken; 1.5 isn't an integer, and with no pad the load
  // fails. A missing end token becomes 0. The target token is id 2 for ">>ara<<", then id 3 for
  // ">>vie<<", then none.
  struct Case {
    const char* name;
    std::string config;
    std::string tokenizer;
    std::string error;  // empty: loads
    std::int64_t start, end;
    std::optional<std::uint32_t> target;
  } cases[] = {
      {"both", config_json("\"decoder_start_token_id\":7,\"pad_token_id\":9,\"eos_token_id\":3"), tok, "", 7, 3, 2},
      {"pad as start, end 0", config_json("\"pad_token_id\":9"), without(tok, ">>ara<<", ">>xxx<<"), "", 9, 0, 3},
      {"no target token", config_json("\"decoder_start_token_id\":\"7\",\"pad_token_id\":1"),
       without(without(tok, ">>ara<<", ">>xxx<<"), ">>vie<<", ">>yyy<<"), "", 1, 0, std::nullopt},
      {"no start token", config_json("\"decoder_start_token_id\":1.5,\"eos_token_id\":0"), tok,
       "model config: no start token", 0, 0, std::nullopt},
      {"charsmap kept", config_json("\"pad_token_id\":9"),
       without(tok, "precompiled_charsmap\": null", "precompiled_charsmap\": \"AAAA\""),
       "tokenizer: the normalizer Precompiled with a character map isn't supported", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written anew for each case, since a load that fails on its tokenizer may
    // delete it. They differ from the downloaded ones and still load, because no digest is kept
    // for the JSON files.
    write_file(folder_ / "config.json", c.config);
    write_file(folder_ / "tokenizer.json", c.tokenizer);
    base::Result<std::unique_ptr<translate::LocalModel>> m = load();
    if (!c.error.empty()) {
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ((*m)->start_token, c.start);
    EXPECT_EQ((*m)->end_token, c.end);
    EXPECT_EQ((*m)->has_target_token, c.target.has_value());
    if (c.target) {
      EXPECT_EQ((*m)->target_token, *c.target);
    }
  }
}

TEST_F(LocalModelTest, MissingOnnxFileIsNamed) {
  place_all();
  fs::remove(folder_ / kEncoder);
  // The recorded digest goes too, so there is nothing left to hold the link against.
  fs::remove(folder_ / (kEncoder + ".sha256"));
  fs::create_symlink(root_ / "nowhere.onnx", folder_ / kEncoder);  // counts as present, but holds no file
  base::Result<std::unique_ptr<translate::LocalModel>> m = load();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "File at `" + (folder_ / kEncoder).string() + "` does not exist");
}

TEST_F(LocalModelTest, TwoLoadersOfOneFolderMakeOneDownload) {
  stall_ = 150ms;
  http::Client second = make_client();
  // Starts as an error, so the check below fails unless the thread really stored its result.
  base::Result<std::unique_ptr<translate::LocalModel>> a = base::Error("not run");
  // This loader has its own client and no status callback, so only the test's thread appends to
  // statuses_.
  std::thread other([&] { a = translate::load_local_model(folder_, translate::language("ar"), second, {}, source_); });
  base::Result<std::unique_ptr<translate::LocalModel>> b = load();
  // The thread writes a, so a may be read only after the join.
  other.join();
  EXPECT_TRUE(a.ok()) << a.error().text();
  EXPECT_TRUE(b.ok()) << b.error().text();
  // Four requests for two loads: one loader downloads while the other waits, then finds the files
  // in place.
  EXPECT_EQ(hub_->request_count(), 4u);
}

// Greedy decoding over decoders whose logits come from a table.
TEST_F(LocalModelTest, GreedyDecodingLimitsAndChoices) {
  place_all();
  // Swaps the decoder in the folder and loads again. The recorded digest must go first, or the
  // load would reject the new file as damaged; removing a record that isn't there does no harm.
  auto with_decoder = [&](const char* fixture) {
    fs::remove(folder_ / (kDecoder + ".sha256"));
    fs::copy_file(kFixtures + "/" + fixture, folder_ / kDecoder, fs::copy_options::overwrite_existing);
    base::Result<std::unique_ptr<translate::LocalModel>> m = load();
    EXPECT_TRUE(m.ok()) << m.error().text();
    return std::move(m).value();
  };
  // every step: the start token largest, a NaN at "▁the", "▁a" next: never ends
  std::unique_ptr<translate::LocalModel> run = with_decoder("table_decoder_run.onnx");
  // The tokens column is the step limit for n: 5 words give n = 7 and 32 steps, 18 give 20 and 60,
  // 78 give 80 and 200. As this decoder never ends, the length of the output is the limit itself.
  struct Case {
    std::size_t words;  // n = target token + words + end token
    std::size_t tokens;
  } cases[] = {{5, 32}, {18, 60}, {78, 200}};
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t k = 0; k < c.words; ++k) text += "the ";
    base::Result<std::string> out = translate::run_local_model(*run, text);
    ASSERT_TRUE(out.ok()) << out.error().text();
    // Every "▁a" decodes with a space in front, and the first of those is trimmed: 32 tokens
    // become 32 letters with 31 spaces between them.
    std::string want = "a";
    for (std::size_t k = 1; k < c.tokens; ++k) want += " a";
    EXPECT_EQ(*out, want) << "n = " << c.words + 2;
  }
  std::unique_ptr<translate::LocalModel> end = with_decoder("table_decoder_end.onnx");
  // Ending without any text is a success with an empty result, not an error.
  EXPECT_EQ(*translate::run_local_model(*end, "Open the door."), "");

  // without a target token only the text's ids reach the encoder: the echo decoder drops the first of them
  fs::remove(folder_ / (kDecoder + ".sha256"));
  fs::copy_file(kFixtures + "/echo_decoder.onnx", folder_ / kDecoder, fs::copy_options::overwrite_existing);
  std::string tok = files_["tokenizer.json"];
  // The new name is as long as the old one and stays in its place in the vocabulary, so no other
  // token's id moves.
  tok.replace(tok.find(">>ara<<"), 7, ">>xxx<<");
  tok.replace(tok.find(">>vie<<"), 7, ">>yyy<<");
  write_file(folder_ / "tokenizer.json", tok);
  base::Result<std::unique_ptr<translate::LocalModel>> plain = load();
  ASSERT_TRUE(plain.ok());
  // "the" is lost because the echo decoder drops the first id it gets. With a target token in
  // front that id is the one dropped, which is why the earlier tests get their whole text back.
  EXPECT_EQ(*translate::run_local_model(**plain, "the door opens"), "door opens #");

  // a decoder that answers more positions than it was given fails before any value is read
  std::unique_ptr<translate::LocalModel> bad = with_decoder("bad_shape_decoder.onnx");
  base::Result<std::string> out = translate::run_local_model(*bad, "Open the door.");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "the decoder's output has an unexpected shape");
}

// A start id of 9 lies outside all these rows, so nothing is skipped there and the case tests only
// how the values compare.
TEST(LocalModel, GreedyChoiceAndStepLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float low = std::numeric_limits<float>::lowest();
  struct Case {
    std::vector<float> row;
    std::int64_t start;
    std::uint32_t want;
  } cases[] = {
      {{1, 5, 3}, 1, 2},          // the start token is skipped even when largest
      {{nan, nan, 2, nan}, 9, 2}, // NaN never wins
      {{nan, nan}, 9, 0},         // nothing beats the start: id 0
      {{low, low, low}, 9, 0},
      {{4, 7, 7}, 0, 1},          // the first of equal values
  };
  for (const Case& c : cases) EXPECT_EQ(translate::greedy_choice(c.row.data(), c.row.size(), c.start), c.want);
  // The same three lengths that GreedyDecodingLimitsAndChoices reaches through whole texts,
  // checked here without a model.
  EXPECT_EQ(translate::local_step_limit(7), 32u);
  EXPECT_EQ(translate::local_step_limit(20), 60u);
  EXPECT_EQ(translate::local_step_limit(80), 200u);
}

// The "local" branch of the batch translation.
class LocalBatch : public LocalModelTest {
 protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // code below would go on with a hub_ or ca_ that may not be set.
    if (HasFatalFailure()) return;
    translate::ContextOptions o;
    o.origins.model_hub = hub_->origin();
    o.origins.ca_file = ca_->ca_pem;
    o.local_models = source_;
    ctx_ = std::make_unique<translate::Context>(o);
    base::Result<translate::Translator> t = translate::new_translator(*ctx_, folder_);
    ASSERT_TRUE(t.ok());
    tr_ = std::make_unique<translate::Translator>(std::move(t).value());
    // The hold-back after a failed load is then measured on clock_, so three minutes pass without
    // waiting.
    tr_->clock = clock_.clock();
    settings_.engine = "local";
    settings_.target_lang = "ar";
  }
  // The reverse of SetUp: the translator was made from the context, and the context points at the
  // hub that the base class takes down last.
  void TearDown() override {
    tr_.reset();
    ctx_.reset();
    LocalModelTest::TearDown();
  }
  base::Result<std::vector<std::string>> batch(const std::vector<std::string>& texts) {
    return translate::translate_batch(*tr_, settings_, texts, [this](const std::string& s) { statuses_.push_back(s); });
  }

  std::unique_ptr<translate::Context> ctx_;
  std::unique_ptr<translate::Translator> tr_;
  config::Config settings_;
  test_support::TestClock clock_;
};

TEST_F(LocalBatch, LoadsOnceReportsReadyAndTranslatesInOrder) {
  base::Result<std::vector<std::string>> r = batch({"Open the door.", "Hello there, hero!"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (std::vector<std::string>{"Open the door. #", "Hello there, hero! #"}));
  EXPECT_EQ(statuses_.back(), "Free local translator ready.");
  EXPECT_TRUE(fs::exists(folder_ / "config.json"));
  ASSERT_TRUE(batch({"the end"}).ok());
  // Still the four requests of the first batch: the second one uses the model that the translator
  // keeps.
  EXPECT_EQ(hub_->request_count(), 4u);
  // another language: a sub-folder named by its code
  tr_->local_model.reset();
  settings_.target_lang = "vi";
  ASSERT_TRUE(batch({"go"}).ok());
  EXPECT_TRUE(fs::exists(folder_ / "vi" / "config.json"));
  // Four more files from the Vietnamese repository; the Arabic ones in the folder itself don't
  // stand in for them.
  EXPECT_EQ(hub_->request_count(), 8u);
}

TEST_F(LocalBatch, TwoTranslatorsOfOneFolderMakeOneDownloadAndBothLoad) {
  stall_ = 150ms;
  base::Result<translate::Translator> second = translate::new_translator(*ctx_, folder_);
  ASSERT_TRUE(second.ok());
  base::Result<std::vector<std::string>> a = base::Error("not run");
  // Runs without a status callback, because batch() on the test's thread is already appending to
  // statuses_.
  std::thread other([&] { a = translate::translate_batch(*second, settings_, {"Open the door."}, {}); });
  base::Result<std::vector<std::string>> b = batch({"Hello there, hero!"});
  other.join();
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(*a, std::vector<std::string>{"Open the door. #"});
  EXPECT_EQ(*b, std::vector<std::string>{"Hello there, hero! #"});
  EXPECT_EQ(hub_->request_count(), 4u);
}

TEST_F(LocalBatch, FailedLoadIsHeldBackOnTheClock) {
  // Used up by the first batch, so the attempt after the hold-back meets the real encoder and
  // succeeds.
  script(kEncoder, Reply{.status = 500});
  base::Result<std::vector<std::string>> r = batch({"x"});
  ASSERT_FALSE(r.ok());
  const std::string first = "download onnx/encoder_model_quantized.onnx: HTTP 500 Internal Server Error";
  EXPECT_EQ(r.error().text(), first);
  // The hold-back lasts 180 s, and the number shown is the whole seconds left plus one: 180 s left
  // shows 181, 179.5 s shows 180, and 0.1 s shows 1. At exactly 180 s the load is tried again.
  struct Step {
    std::chrono::milliseconds after;  // since the failure
    std::string left;                 // "" : tried again
  } steps[] = {{0ms, "181"}, {500ms, "180"}, {179'900ms, "1"}, {180'000ms, ""}};
  const auto failed_at = clock_.now();
  for (const Step& s : steps) {
    // Set from the first failure each time. The refused attempts in between don't start the wait
    // anew, or 179.9 s would not show 1.
    clock_.set_steady(failed_at + s.after);
    const std::size_t before = hub_->request_count();
    r = batch({"x"});
    if (s.left.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_GT(hub_->request_count(), before);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), first + " (trying again in " + s.left + " s)");
      // A held-back batch repeats the stored error without asking the hub anything.
      EXPECT_EQ(hub_->request_count(), before);
    }
  }
  // The successful load clears the stored failure, so later batches aren't held back by it.
  EXPECT_FALSE(tr_->local_failure.has_value());
}

// The second round matters: a hold-back would add "(trying again in ...)" to the text. Waiting
// can't help a language that has no model, so no failure is stored.
TEST_F(LocalBatch, LanguageWithoutModelFailsEveryTimeWithoutHoldBack) {
  settings_.target_lang = "bn";
  const std::string text =
      "There is no free offline model for Bengali: choose another translation service in the Translator tab.";
  for (int k = 0; k < 2; ++k) {
    base::Result<std::vector<std::string>> r = batch({"x"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), text);
  }
  EXPECT_FALSE(tr_->local_failure.has_value());
  EXPECT_EQ(hub_->request_count(), 0u);
}

}  // namespace
