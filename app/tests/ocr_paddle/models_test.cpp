// Model files: download over HTTPS from a loopback server with a test CA, digest checks, what stays in the folder,
// and the loader thread's status lines and pipeline slot.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ocr_paddle/models.h"
#include "ocr_paddle/pipeline.h"
#include "ort_env/ort_env.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;
using namespace ocr_paddle;

namespace {

// The release downloads: files at /models/{name} over https; after `drop_after` answered files every further
// request is closed without an answer.
class FileServer {
 public:
  explicit FileServer(const test_support::TestCa& ca) : server_(ca) {
    // Runs on the server's thread while the test may call put() or drop_after(), hence the lock.
    // It captures `this`, so the object has to stay where it was built.
    server_.handle([this](const test_support::Recorded& r) {
      std::lock_guard lock(mu_);
      auto it = files_.find(r.path);
      // Checked before the lookup, so once the limit is reached an unknown path is dropped too and
      // gets no 404. With a limit of 1, the first file is served (0 >= 1 is false) and the second
      // request is dropped (1 >= 1). A negative limit switches this off.
      if (drop_after_ >= 0 && answered_ >= drop_after_) return test_support::Reply{.no_answer = true};
      if (it == files_.end()) return test_support::Reply{.status = 404};
      ++answered_;
      return test_support::Reply{.body = std::string(it->second.begin(), it->second.end())};
    });
  }
  bool ok() const { return server_.ok(); }
  int port() const { return server_.port(); }
  std::string base_url() const { return server_.origin() + "/models/"; }
  void put(const std::string& name, const std::vector<unsigned char>& body) {
    std::lock_guard lock(mu_);
    files_["/models/" + name] = body;
  }
  void drop_after(int files) {
    std::lock_guard lock(mu_);
    // The limit is compared with all files answered since the server started, not since this call:
    // after three answers, a limit of 1 drops the very next request.
    drop_after_ = files;
  }
  int requests(const std::string& name) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/models/" + name ? 1 : 0;
    return n;
  }
  int total_requests() const { return static_cast<int>(server_.request_count()); }

 private:
  // Guards the table, the limit and the count, which the test's thread and the server's thread
  // share.
  std::mutex mu_;
  std::map<std::string, std::vector<unsigned char>> files_;
  int drop_after_ = -1;
  int answered_ = 0;
  test_support::ScriptedServer server_;  // last: its thread ends before the table goes
};

std::vector<unsigned char> read_bytes(const fs::path& p) {
  // A missing file reads as empty, the same as a file without content; where that matters, the
  // tests check for it.
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::vector<unsigned char>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every file of a folder with its content.
std::map<std::string, std::vector<unsigned char>> snapshot(const fs::path& dir) {
  std::map<std::string, std::vector<unsigned char>> m;
  // A folder that was never created counts as empty, so "nothing was written" can be checked
  // whether or not the code under test made the folder.
  if (!fs::exists(dir)) return m;
  // Every entry is listed under its name, so a leftover temporary file also shows up as a
  // difference.
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = read_bytes(e.path());
  return m;
}

const fs::path kAssets = QV_OCR_MODELS_DIR;
// The table under the names the program uses, with the content of the test models.
const char* kNames[3] = {"pp-ocrv6_medium_det.onnx", "pp-ocrv6_medium_rec.onnx", "ppocrv6_dict.txt"};
// Goes by position: index i means the same file here, in kNames and in contents_, with detection
// first, then recognition, then the character list.
const char* kAssetNames[3] = {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"};

// Gives each test its own folder, test CA and HTTPS server, while the large model contents are
// read once for the whole suite. A test changes what the server offers or what lies in folder_,
// calls ensure(), and looks at the folder, the status lines and the request counts.
class ModelFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 3; ++i) contents_[i] = read_bytes(kAssets / kAssetNames[i]);
  }

  void SetUp() override {
    // The process id and the test's name keep tests running at the same time apart; remove_all
    // clears what an earlier run under the same id may have left.
    tmp_ = fs::temp_directory_path() / ("paddle-models-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_ / "ca");
    ca_ = std::make_unique<test_support::TestCa>(tmp_ / "ca");
    ASSERT_TRUE(ca_->ok) << "openssl could not make the test CA";
    server_ = std::make_unique<FileServer>(*ca_);
    ASSERT_TRUE(server_->ok());
    // Only named here, not created: a test that doesn't make it itself also checks that the
    // download does.
    folder_ = tmp_ / "ocr-models" / "pp-ocrv6-medium";
    for (int i = 0; i < 3; ++i) {
      // Reading the models in SetUpTestSuite doesn't report a missing file, so it comes to light
      // here, with its name.
      ASSERT_FALSE(contents_[i].empty()) << kAssetNames[i];
      server_->put(kNames[i], contents_[i]);
    }
  }
  void TearDown() override {
    // The server goes before the folder that holds the files of its CA.
    server_.reset();
    fs::remove_all(tmp_);
  }

  ModelSource source() const {
    ModelSource s;
    s.release_base = server_->base_url();
    s.ca_file = ca_->ca_pem.string();
    s.request_timeout = std::chrono::milliseconds(20000);
    // Size and digest come from the original contents, not from what the server holds. A test that
    // puts altered bytes on the server therefore gets a mismatch.
    for (int i = 0; i < 3; ++i) s.files.push_back(ModelFile{kNames[i], contents_[i].size(), sha256_hex(contents_[i])});
    s.pipeline.intra_op_threads = 2;
    return s;
  }

  EnsureResult ensure(std::vector<std::string>* statuses) {
    // Lines are appended, so a test that calls this twice clears the vector in between.
    return ensure_models(folder_, [statuses](const std::string& s) { statuses->push_back(s); }, source());
  }

  static inline std::vector<unsigned char> contents_[3];
  fs::path tmp_;
  fs::path folder_;
  std::unique_ptr<test_support::TestCa> ca_;
  std::unique_ptr<FileServer> server_;
};

TEST(ModelTable, BuiltInFilesAreTheInstalledModelsWithTheirSizesAndDigests) {
  // Stops the test on another count, because the loop indexes the table by position.
  ASSERT_EQ(MODEL_FILES.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kAssetNames[i]);
    EXPECT_EQ(MODEL_FILES[i].name, kAssetNames[i]);
    EXPECT_EQ(MODEL_FILES[i].size, fs::file_size(kAssets / kAssetNames[i]));
    EXPECT_EQ(MODEL_FILES[i].sha256, sha256_file_hex(kAssets / kAssetNames[i]));
    EXPECT_EQ(MODEL_FILES[i].sha256.size(), 64u);
  }
  EXPECT_EQ(source_tree_model_dir(), kAssets);
  const std::string base = default_model_source().release_base;
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // same check is used for status lines and errors further down.
  EXPECT_EQ(base.rfind("https://", 0), 0u);
  EXPECT_TRUE(base.ends_with("/releases/download/v0.7.0/")) << base;
}

TEST(ModelTable, DigestsAndDownloadErrors) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  // Well-known SHA-256 values, written out so that the function isn't checked against itself.
  EXPECT_EQ(sha256_hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // An empty error string marks a finished download and gives no error. With a reason, message()
  // names the step alone and text() adds the reason after a colon.
  EXPECT_FALSE(download_error(DownloadResult{abc, ""}, "x.onnx").has_value());
  const auto err = download_error(DownloadResult{{}, "Connection refused"}, "x.onnx");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "downloading x.onnx");
  EXPECT_EQ(err->text(), "downloading x.onnx: Connection refused");
}

TEST_F(ModelFiles, FreshFolderDownloadsCheckedFilesAndBuildsThePipeline) {
  std::vector<std::string> statuses;
  EnsureResult r = ensure(&statuses);
  ASSERT_TRUE(r) << r.error.text();
  // One line for each file, in the order of the table.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading the game pages' reader: pp-ocrv6_medium_det.onnx ...",
                                                "Downloading the game pages' reader: pp-ocrv6_medium_rec.onnx ...",
                                                "Downloading the game pages' reader: ppocrv6_dict.txt ..."}));
  auto files = snapshot(folder_);
  ASSERT_EQ(files.size(), 3u);  // no ".part" file is left
  for (int i = 0; i < 3; ++i) EXPECT_EQ(files[kNames[i]], contents_[i]) << kNames[i];

  // Next start: files of the listed size whose digest matches are kept without a request.
  statuses.clear();
  // Counted before the second call and compared after it: the total must not move, which shows
  // that the files on disk were enough.
  const int before = server_->total_requests();
  EnsureResult again = ensure(&statuses);
  ASSERT_TRUE(again) << again.error.text();
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(server_->total_requests(), before);
}

TEST_F(ModelFiles, RightSizeWrongContentIsFetchedAgain) {
  fs::create_directories(folder_);
  for (int i = 0; i < 3; ++i) write_bytes(folder_ / kNames[i], contents_[i]);
  std::vector<unsigned char> spoiled = contents_[2];
  // An XOR with a non-zero value always changes the byte, so the digest differs while the length
  // stays. A check of the size alone would keep this file.
  spoiled[10] ^= 0x55;  // same size, other digest
  write_bytes(folder_ / kNames[2], spoiled);
  std::vector<std::string> statuses;
  EnsureResult r = ensure(&statuses);
  ASSERT_TRUE(r) << r.error.text();
  // The two intact files must not be asked for again; only the spoiled one costs a request.
  EXPECT_EQ(server_->requests(kNames[0]), 0);
  EXPECT_EQ(server_->requests(kNames[1]), 0);
  EXPECT_EQ(server_->requests(kNames[2]), 1);
  EXPECT_EQ(read_bytes(folder_ / kNames[2]), contents_[2]);
}

TEST_F(ModelFiles, DigestMismatchWritesNothing) {
  fs::create_directories(folder_);
  // An older det file of another size stays as it was.
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  // Three bytes can't pass the size check, so the loader has to try a download for this file.
  write_bytes(folder_ / kNames[0], old);
  std::vector<unsigned char> wrong = contents_[0];
  // One flipped bit at the end: the download has the listed length and only its digest gives it
  // away.
  wrong.back() ^= 1;
  server_->put(kNames[0], wrong);
  const auto before = snapshot(folder_);
  std::vector<std::string> statuses;
  EnsureResult r = ensure(&statuses);
  ASSERT_FALSE(r);
  // The digest in the message is that of the bytes received, not the one expected.
  EXPECT_EQ(r.error.text(), std::string(kNames[0]) + " isn't the expected file (SHA-256 " +
                                 sha256_hex(std::vector<std::uint8_t>(wrong.begin(), wrong.end())) + ")");
  // Covers two things: the old file wasn't replaced by the bad download, and the files after it
  // weren't stored either.
  EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(ModelFiles, CutOffAfterFirstFileKeepsItForTheNextStart) {
  // The first file is answered in full; the request for the second is closed without a reply.
  server_->drop_after(1);
  std::vector<std::string> statuses;
  EnsureResult r = ensure(&statuses);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error.message(), std::string("downloading ") + kNames[1]);
  EXPECT_FALSE(r.error.cause().empty());
  auto files = snapshot(folder_);
  // Exactly one entry: the finished file stays, and the broken download leaves no partial file
  // behind.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[kNames[0]], contents_[0]);

  server_->drop_after(-1);
  // Taken before the second attempt, so an unchanged count shows that the first file was reused
  // from disk.
  const int det_requests = server_->requests(kNames[0]);
  statuses.clear();
  EnsureResult again = ensure(&statuses);
  ASSERT_TRUE(again) << again.error.text();
  EXPECT_EQ(server_->requests(kNames[0]), det_requests);
  // Only the two files still missing are announced.
  EXPECT_EQ(statuses.size(), 2u);
  EXPECT_EQ(snapshot(folder_).size(), 3u);
}

TEST_F(ModelFiles, ServerFailuresAreDownloadErrors) {
  struct Case {
    const char* what;
    std::function<void(ModelSource&)> change;
  };
  // Each case spoils one setting of an otherwise working source, so the failure can come only from
  // that setting.
  const std::vector<Case> cases = {
      {"missing file (404)", [&](ModelSource& s) { s.files[0].name = "absent.onnx"; }},
      {"untrusted certificate", [&](ModelSource& s) { s.ca_file.clear(); }},
      {"plain http refused", [&](ModelSource& s) {
         s.release_base = "http://127.0.0.1:" + std::to_string(server_->port()) + "/models/";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelSource s = source();
    c.change(s);
    // No status callback is given here; the call has to work without one.
    EnsureResult r = ensure_models(folder_, nullptr, s);
    ASSERT_FALSE(r);
    // Uses the name in the changed source, since the first case renames the file that is asked
    // for.
    EXPECT_EQ(r.error.message(), "downloading " + s.files[0].name);
    EXPECT_FALSE(r.error.cause().empty());
    EXPECT_TRUE(snapshot(folder_).empty());
  }
}

TEST_F(ModelFiles, NoServerReportsUnavailableWithTheClientsMessage) {
  ModelSource s = source();
  // Read while the server still exists; the next line destroys it.
  const int port = server_->port();
  server_.reset();  // nothing listens there any more
  s.release_base = "https://127.0.0.1:" + std::to_string(port) + "/models/";
  PipelineSlot slot;
  std::atomic<bool> failed{false};
  std::vector<std::string> statuses;
  // Called directly rather than on a thread of its own, so all status lines are there when it
  // returns.
  reader_status_thread(folder_, [&](const std::string& t) { statuses.push_back(t); }, LoaderTarget{&slot, &failed, s});
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], "Downloading the game pages' reader: pp-ocrv6_medium_det.onnx ...");
  // Only the beginning is compared, because the rest is the network client's own wording; the size
  // check below makes sure that some reason follows.
  const std::string prefix = "Game pages' reader unavailable: downloading pp-ocrv6_medium_det.onnx: ";
  EXPECT_EQ(statuses[1].rfind(prefix, 0), 0u) << statuses[1];
  EXPECT_GT(statuses[1].size(), prefix.size());
  EXPECT_TRUE(failed);
  EXPECT_FALSE(slot.filled());
}

TEST_F(ModelFiles, RacingLoadersKeepTheFirstPipeline) {
  PipelineSlot slot;
  std::atomic<bool> failed{false};
  std::vector<std::string> statuses;
  std::mutex mu;
  // Two loaders report at once further down, so the vector needs a lock.
  const StatusCallback report = [&](const std::string& t) {
    std::lock_guard lock(mu);
    statuses.push_back(t);
  };
  // Run alone first: it downloads the files and fills the slot, so both racing loaders meet a slot
  // that is already taken.
  reader_status_thread(folder_, report, LoaderTarget{&slot, &failed, source()});
  ASSERT_TRUE(slot.filled());
  // Holding this pointer keeps the first pipeline alive, so a later one can't be built at the same
  // address and pass the comparison below by chance.
  const std::shared_ptr<Pipeline> first = slot.get();
  std::thread a([&] { reader_status_thread(folder_, report, LoaderTarget{&slot, &failed, source()}); });
  std::thread b([&] { reader_status_thread(folder_, report, LoaderTarget{&slot, &failed, source()}); });
  a.join();
  b.join();
  EXPECT_EQ(slot.get(), first);
  EXPECT_FALSE(failed);
  // One line from each of the three runs: a loader whose pipeline isn't kept still reports
  // success.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Game pages' reader ready."), 3);
}

// An installed copy of the models in a folder of its own, with the built-in table.
class InstalledModels : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("paddle-installed-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    folder_ = tmp_ / "installed";
    fs::create_directories(folder_);
    // Copies, because tests alter and delete these files and the originals serve the other tests.
    for (const char* name : kAssetNames) fs::copy_file(kAssets / name, folder_ / name);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  static ModelSource source() {
    ModelSource s = default_model_source();
    s.release_base = "https://127.0.0.1:9/";  // nothing is ever fetched for an installed folder
    s.pipeline.intra_op_threads = 2;
    return s;
  }

  // Runs the loader on the folder; its status lines, and whether it stored a pipeline.
  std::pair<std::vector<std::string>, bool> load(const ModelFolder& where) {
    PipelineSlot slot;
    std::atomic<bool> failed{false};
    std::vector<std::string> statuses;
    reader_status_thread(where, [&](const std::string& t) { statuses.push_back(t); },
                         LoaderTarget{&slot, &failed, source()});
    // Each load must end in exactly one of two states: a filled slot, or the failure flag set.
    EXPECT_EQ(failed.load(), !slot.filled());
    return {statuses, slot.filled()};
  }

  fs::path tmp_;
  fs::path folder_;
};

TEST_F(InstalledModels, CheckedFilesAreLoadedAndReportReady) {
  const auto [statuses, ready] = load(ModelFolder{folder_, true});
  EXPECT_TRUE(ready);
  // The ready line stands alone: no download is announced when the files are already in place.
  EXPECT_EQ(statuses, std::vector<std::string>{"Game pages' reader ready."});
}

TEST_F(InstalledModels, AnAlteredOrMissingFileIsRefusedAndNothingIsLoadedOrWritten) {
  struct Case {
    int file;
    bool remove;
  };
  // Damages each of the three files in turn, then removes the recognition model.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{1, true}}) {
    const fs::path path = folder_ / kAssetNames[c.file];
    // Kept to restore the file at the end of the round, so that the next case starts with a single
    // fault.
    const std::vector<unsigned char> original = read_bytes(path);
    std::string want;
    if (c.remove) {
      fs::remove(path);
      want = std::string(kAssetNames[c.file]) + " is missing from " + folder_.string();
    } else {
      std::vector<unsigned char> altered = original;
      altered[altered.size() / 2] ^= 0x01;  // one byte, same size
      write_bytes(path, altered);
      want = std::string(kAssetNames[c.file]) + " isn't the expected file (SHA-256 " +
             sha256_hex(std::vector<std::uint8_t>(altered.begin(), altered.end())) + ")";
    }
    SCOPED_TRACE(want);
    // Taken after the damage, so the comparison below also shows that the loader didn't repair or
    // remove the bad file.
    const auto before = snapshot(folder_);
    const auto [statuses, ready] = load(ModelFolder{folder_, true});
    EXPECT_FALSE(ready);
    EXPECT_EQ(statuses, std::vector<std::string>{"Game pages' reader unavailable: " + want});
    EXPECT_EQ(snapshot(folder_), before);  // nothing fetched or written into an installed folder
    write_bytes(path, original);
  }
}

TEST_F(InstalledModels, NoInstalledCopyFallsBackToTheDataFolderAndItsDownload) {
  const fs::path data = tmp_ / "data" / "ocr-models" / "pp-ocrv6-medium";
  const fs::path empty = tmp_ / "empty";
  fs::create_directories(empty);
  struct Case {
    std::vector<fs::path> installed;
    ModelFolder want;
  };
  // The first listed folder that holds the model is chosen and marked as installed. A folder that
  // exists but is empty is passed over like an absent one, wherever it stands in the list; with
  // none left, the data folder is returned with the mark off.
  const Case cases[] = {
      {{tmp_ / "absent", folder_}, {folder_, true}},  // the first that holds the recognition model
      {{empty, folder_}, {folder_, true}},
      {{folder_, empty}, {folder_, true}},
      {{}, {data, false}},
      {{tmp_ / "absent", empty}, {data, false}},
  };
  for (const Case& c : cases) {
    const ModelFolder got = choose_model_folder(c.installed, data);
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.installed, c.want.installed);
  }

  // A missing model folder: the data folder's download is tried and fails at once; the start goes on.
  const auto [statuses, ready] = load(choose_model_folder({tmp_ / "absent"}, data));
  EXPECT_FALSE(ready);
  ASSERT_EQ(statuses.size(), 2u);
  const std::string prefix = "Game pages' reader unavailable: downloading ch_PP-OCRv4_det_infer.onnx: ";
  EXPECT_EQ(statuses[1].rfind(prefix, 0), 0u) << statuses[1];
}

TEST(ModelFolder, UncreatableFolderIsAFileSystemError) {
  const fs::path file = fs::temp_directory_path() / ("paddle-not-a-dir-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next step. No folder can be made below a regular file, whatever the user's rights are.
  std::ofstream(file) << "x";
  ModelSource s;
  s.files = MODEL_FILES;
  s.release_base = "https://127.0.0.1:9/";
  EnsureResult r = ensure_models(file / "sub", nullptr, s);
  EXPECT_FALSE(r);
  // The cause carries the reason for the failure; its wording depends on the system and isn't
  // compared.
  EXPECT_FALSE(r.error.cause().empty());
  fs::remove(file);
}

// The pipeline is made from bytes in memory (the ones the loader checked); bytes that are not the models name the
// model at fault.
TEST(ModelBytes, PipelineIsBuiltFromBytesAndBadBytesNameTheFile) {
  auto env = translate::ort_environment();
  ASSERT_TRUE(env) << env.error;
  std::vector<unsigned char> files[3];
  for (int i = 0; i < 3; ++i) files[i] = read_bytes(kAssets / kAssetNames[i]);
  const std::vector<unsigned char> junk(4096, 0x5a);
  const std::string chars(files[2].begin(), files[2].end());
  struct Case {
    const std::vector<unsigned char>* det;
    const std::vector<unsigned char>* rec;
    std::string chars;
    std::string error_start;  // empty: the pipeline is built
  };
  // Each failing case has one bad part among good ones, so the error must name that part. The last
  // one has two valid models, but its list "a\nb\n" counts as 2 characters (the final line break
  // starts no third), which doesn't fit the recognition model's classes.
  const Case cases[] = {
      {&files[0], &files[1], chars, ""},
      {&junk, &files[1], chars, "the detection model: "},
      {&files[0], &junk, chars, "the recognition model: "},
      {&files[0], &files[1], "", "the character list holds no characters"},
      {&files[0], &files[1], "a\nb\n", "the recognition model reads 6625 classes but the character list has 2"},
  };
  PipelineSettings settings;
  settings.intra_op_threads = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_start);
    const BuildResult b = build_onnx_pipeline(env.env, ModelBytes{*c.det, *c.rec, c.chars}, settings);
    if (c.error_start.empty()) {
      // On success the message is printed only if the check fails; on failure there must be no
      // pipeline and the error must begin as listed, the rest being left open.
      EXPECT_NE(b.pipeline, nullptr) << b.error;
    } else {
      EXPECT_EQ(b.pipeline, nullptr);
      EXPECT_EQ(b.error.rfind(c.error_start, 0), 0u) << b.error;
    }
  }
}

}  // namespace
