/*
 * Checks how a game script is picked, verified and stored, from its header lines and channel to
 * its signature and its files on disk. Fixture tests work in a temporary directory with the public
 * key of keys_ registered, so a script signed by keys_ can pass and one signed by other_ is
 * refused. Some write a pair straight to disk and read it with load_script; others hand an update
 * to install_downloaded and then look at the files and at script_generation, which rises by one
 * when a pair is written or removed. Within a test, later steps build on the files left by earlier
 * ones, so their order matters.
 */
#include "pagescript/sources.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/base64.h"
#include "content_sync/signature.h"
#include "json/reader.h"
#include "support.h"
#include "support/ed25519.h"

namespace pagescript {
namespace {

namespace fs = std::filesystem;

using test_support::KeyPair;

// Binary mode keeps the bytes as they are, which matters for signatures and for exact comparison.
// A file that can't be opened gives an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart. Clearing the
    // directory first removes what an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("qv-pages-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    set_public_key_for_tests(keys_.public_key());
  }
  void TearDown() override {
    set_public_key_for_tests("");
    fs::remove_all(dir_);
  }
  // Writes the files directly, past the checks of install_downloaded, so a test can also place a
  // pair that must be refused at load. The suffix is added after signing and is not covered by the
  // signature.
  void install_pair(std::string_view game, const std::string& script, std::string_view sig_suffix = "") {
    auto [js, sig] = script_paths(dir_, game);
    write_text(js, script);
    write_text(sig, keys_.sign(script) + std::string(sig_suffix));
  }
  json::Value entry(const std::string& script, std::string_view channel = "", bool good_sig = true) {
    json::Value e = json::Value::object();
    e["script"] = script;
    // A bad signature here is a well-formed one made with the wrong key, so it is the verification
    // that fails and not the decoding.
    e["sig"] = good_sig ? keys_.sign(script) : other_.sign(script);
    if (!channel.empty()) e["channel"] = std::string(channel);
    return e;
  }
  // Takes pages as it comes, since the tests pass a list, a single entry and even plain text.
  json::Value update(json::Value pages) {
    json::Value u = json::Value::object();
    u["pages"] = std::move(pages);
    return u;
  }

  fs::path dir_;
  KeyPair keys_;
  KeyPair other_;
};

// Version 43 is one above the built-in 42, and it declares one page where the built-in script has
// eight, so the two can't be mistaken for each other.
const char* kGood43 = "// pages-version: 43\npages.add({ id: 'mine' });\n";

TEST(ScriptHeaders, Versions) {
  struct Case {
    const char* text;
    std::uint32_t version;
  };
  // One plus sign, surrounding blanks and a carriage return are accepted. 4294967295 is the
  // largest 32-bit value; one more gives 0 and does not wrap. The header counts on the first line
  // alone, so even a leading line feed gives 0, the same answer as for no header.
  const Case cases[] = {
      {"// pages-version: 42\ncode", 42},     {"  // pages-version:   +7  \r\ncode", 7},
      {"// pages-version:9", 9},              {"// pages-version: 4294967295", 4294967295u},
      {"// pages-version: 4294967296", 0},    {"// pages-version: ", 0},
      {"// pages-version: 4x", 0},            {"// pages-version: -1", 0},
      {"// pages-version: ++1", 0},           {"\n// pages-version: 42", 0},
      {"code\n// pages-version: 42", 0},      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(script_version(c.text), c.version) << c.text;
}

TEST(ScriptHeaders, Requirements) {
  const std::string ten = "// 1\n// 2\n// 3\n// 4\n// 5\n// 6\n// 7\n// 8\n// 9\n// 10\n";
  struct Case {
    std::string text;
    bool met;
  };
  // The results place the app at 1.5.1: that version is met and 1.5.2 is not. A requirement that
  // can't be read counts as unmet and not as absent, and four parts are refused even where the
  // fourth is 0.
  const Case cases[] = {
      {"// pages-version: 1\n// requires-app: 1.5\n", true},
      {"// pages-version: 1\n// requires-app: 1.5.1\n", true},
      {"// requires-app: 1.5.2\n", false},
      {"// pages-version: 1\n// requires-app: 1.6\n", false},
      {"// requires-app: 1\n", true},
      {"// requires-app: 2\n", false},
      {"// requires-app: 1.x\n", false},
      {"// requires-app: 1.5.1.0\n", false},
      {"// requires-app:\n", false},
      {"// requires-app: 1..5\n", false},
      {"// requires-app: 1.5.\n", false},
      {"  // requires-app:  1.4.9  \r\n", true},
      {ten + "// requires-app: 9.9\n", true},  // line eleven is not read
      {"// no requirement\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(meets_required_app(c.text), c.met) << c.text;
  // An unreadable requirement becomes the largest possible first part, so an ordinary comparison
  // with the app's version refuses it.
  EXPECT_EQ(required_app_version("// requires-app: 1.x"), std::vector<std::uint64_t>{UINT64_MAX});
  EXPECT_EQ(required_app_version("// requires-app: 1.2.3"), (std::vector<std::uint64_t>{1, 2, 3}));
  // Past the tenth line no requirement is found, which is an empty result and differs from an
  // unreadable one.
  EXPECT_FALSE(required_app_version(ten + "// requires-app: 1.0"));
}

TEST(ScriptHeaders, InstallationsAndChannels) {
  // SHA-256 of "abc": the id is trimmed and lower-cased first
  EXPECT_EQ(install_hash("  ABC \n"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string mine = install_hash("abc");
  std::string upper = mine;
  // The cast to unsigned char is needed because toupper is undefined for negative values. The
  // upper-case hash then shows that the list is compared without regard to case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string entry;
    bool applies;
  };
  // A channel that is missing, empty or not text is treated like "stable". A "test" entry needs
  // this installation's hash in installs, where members that are not text, like the 3, are passed
  // over.
  const Case cases[] = {
      {R"({})", true},
      {R"({"channel":""})", true},
      {R"({"channel":5})", true},
      {R"({"channel":"stable"})", true},
      {R"({"channel":"beta"})", false},
      {R"({"channel":"test"})", false},
      {R"({"channel":"test","installs":["x"]})", false},
      {R"({"channel":"test","installs":[3,")" + mine + R"("]})", true},
      {R"({"channel":"test","installs":[")" + upper + R"("]})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_applies("abc", *json::parse(c.entry)), c.applies) << c.entry;
}

TEST_F(Sources, ABuiltInScriptOnlyForGta6) {
  auto s = load_script("gta6", dir_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, "built in, version 42");
  EXPECT_EQ(s->pages.size(), 8u);
  EXPECT_FALSE(load_script("other", dir_));
  // Ties the constant to the header inside the script: changing one without the other fails here.
  EXPECT_EQ(script_version(builtin_script()), kBuiltinVersion);
}

TEST_F(Sources, ChoiceBetweenDownloadedAndBuiltIn) {
  install_pair("gta6", "// pages-version: 42\npages.add({ id: 'mine' });\n");
  // Equal versions go to the built-in script; a download has to be newer, as 43 is below.
  EXPECT_EQ(load_script("gta6", dir_)->source, "built in, version 42");
  install_pair("gta6", kGood43, "\n");  // a trailing line feed in the signature file
  auto s = load_script("gta6", dir_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, "downloaded, version 43");
  ASSERT_EQ(s->pages.size(), 1u);

  install_pair("other", kGood43);
  // No script is built in for this game, so a refused download leaves nothing to load in the steps
  // that follow.
  EXPECT_EQ(load_script("other", dir_)->source, "downloaded, version 43");
  // a signature by another key, a missing signature, an unmet requirement: dropped without a line
  testing::internal::CaptureStderr();
  auto [js, sig] = script_paths(dir_, "other");
  write_text(sig, other_.sign(kGood43));
  EXPECT_FALSE(load_script("other", dir_));
  fs::remove(sig);
  EXPECT_FALSE(load_script("other", dir_));
  install_pair("other", "// pages-version: 44\n// requires-app: 1.6\n");
  EXPECT_FALSE(load_script("other", dir_));
  // The signature is good, but version 0 is also what a script without a usable header gives, and
  // it is not loaded.
  install_pair("other", "// pages-version: 0\n");
  EXPECT_FALSE(load_script("other", dir_));
  // The signature and version are fine; the two last bytes are not valid UTF-8, and that is enough
  // to drop the script.
  install_pair("other", "// pages-version: 5\n\xff\xfe");
  EXPECT_FALSE(load_script("other", dir_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Sources, AScriptThatFailsToLoadFallsBackWithOneLine) {
  // Signature and version pass, so this script is chosen first and fails when it is run. That is
  // why a line is written here, while the refusals in the test above are silent.
  install_pair("gta6", "// pages-version: 43\nthrow new Error('broken');\n");
  testing::internal::CaptureStderr();
  auto s = load_script("gta6", dir_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->source, "");  // the fallback leaves it empty
  EXPECT_EQ(s->pages.size(), 8u);
  install_pair("other", "// pages-version: 3\nthrow new Error('broken');\n");
  EXPECT_FALSE(load_script("other", dir_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pages] gta6 script (downloaded) failed to load: script error: broken\n"
            "[pages] other script (downloaded) failed to load: script error: broken\n");
}

TEST_F(Sources, AnEndlessDownloadedScriptFallsBackToTheBuiltInOne) {
  // The endless script runs to the load limit; the built-in one then loads under the same limit (about 30 ms here,
  // but several hundred on a busy two-core machine under the sanitizers, past the short limits' 400 ms).
  testing_support::ShortLimits limits(std::chrono::milliseconds(3000));
  install_pair("gta6", "// pages-version: 50\nfor (;;) {}\n");
  testing::internal::CaptureStderr();
  auto s = load_script("gta6", dir_);
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s);
  // All eight pages are there, so the built-in script was not held to whatever the endless one had
  // left of its time.
  EXPECT_EQ(s->pages.size(), 8u);
  EXPECT_EQ(lines, "[pages] gta6 script (downloaded) failed to load: interrupted: the script ran out of its script time\n");
}

TEST_F(Sources, GameIdsThatCouldFormPathsGetNoFiles) {
  fs::create_directories(dir_ / "sub");
  // This pair is correctly signed and lies one level above the directory in use, so a refusal
  // below comes from the id and not from the signature.
  write_text(dir_ / "pages-x.js", kGood43);
  write_text(dir_ / "pages-x.js.sig", keys_.sign(kGood43));
  for (const char* id : {"../x", "sub/../x", "", "a b", "x\\y"}) {
    EXPECT_FALSE(load_script(id, dir_ / "sub")) << id;
    const auto before = script_generation();
    EXPECT_FALSE(install_downloaded(dir_ / "sub", id, update(entry(kGood43)), "abc")) << id;
    // A refused install must not look like a change to whoever watches the generation.
    EXPECT_EQ(script_generation(), before);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
  EXPECT_TRUE(valid_game_id("gta6_x-Y"));
  // 64 characters is the longest id accepted.
  EXPECT_TRUE(valid_game_id(std::string(64, 'a')));
  EXPECT_FALSE(valid_game_id(std::string(65, 'a')));
}

TEST_F(Sources, InstallWritesReplacesAndRemoves) {
  auto [js, sig] = script_paths(dir_, "game");
  // The tests compare with this starting value, since other tests in the same program may already
  // have raised the counter.
  const auto g0 = script_generation();
  // nothing installed yet: an empty list has nothing to remove
  EXPECT_FALSE(install_downloaded(dir_, "game", update(json::Value::array()), "abc"));
  EXPECT_EQ(script_generation(), g0);

  json::Value one = entry(kGood43);
  // Blanks around the signature are ignored when it is verified but kept when it is stored.
  one["sig"] = "  " + one["sig"].str() + "\n";
  // A single entry is accepted in place of a list.
  EXPECT_TRUE(install_downloaded(dir_, "game", update(one), "abc"));
  EXPECT_EQ(script_generation(), g0 + 1);
  EXPECT_EQ(read_text(js), kGood43);
  EXPECT_EQ(read_text(sig), one["sig"].str());  // as the update carries it
  EXPECT_EQ(load_script("game", dir_)->source, "downloaded, version 43");

  // the same pair again: nothing written
  const auto written = fs::last_write_time(js);
  json::Value same = update(json::Value::array());
  // Ed25519 gives the same signature for the same key and data, so this entry differs from the
  // stored pair just by the blanks around the signature, and that does not count as a change.
  same["pages"].arr().push_back(entry(kGood43));
  EXPECT_FALSE(install_downloaded(dir_, "game", same, "abc"));
  // The unchanged write time shows that the file was not rewritten with equal content.
  EXPECT_EQ(fs::last_write_time(js), written);
  EXPECT_EQ(script_generation(), g0 + 1);

  // an applying entry with a bad signature: the pair stays, one line
  testing::internal::CaptureStderr();
  const std::string v44 = "// pages-version: 44\n";
  // A bad signature keeps the installed pair, whereas an update with no entry for this
  // installation removes it, as shown further down.
  EXPECT_FALSE(install_downloaded(dir_, "game", update(entry(v44, "", false)), "abc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pages] a game script in the layout update is not signed by Quorvel: ignored\n");
  EXPECT_EQ(read_text(js), kGood43);

  // unmet requirement: skipped silently; the next entry is taken
  json::Value list = json::Value::array();
  // The signature is good and the version is higher than that of the next entry, so the unmet
  // requirement alone is what passes it over.
  list.arr().push_back(entry("// pages-version: 45\n// requires-app: 2.0\n"));
  list.arr().push_back(entry(v44));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(install_downloaded(dir_, "game", update(list), "abc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_text(js), v44);
  EXPECT_EQ(script_generation(), g0 + 2);

  // only a test entry for other installations: removes the pair
  json::Value test = entry(kGood43, "test");
  test["installs"] = json::Value::array();
  test["installs"].arr().push_back(install_hash("someone else"));
  // Removal counts as a change: the result is true and the generation rises.
  EXPECT_TRUE(install_downloaded(dir_, "game", update(test), "abc"));
  EXPECT_FALSE(fs::exists(js));
  EXPECT_FALSE(fs::exists(sig));
  EXPECT_EQ(script_generation(), g0 + 3);

  // no "pages", or not a list or object: nothing happens
  EXPECT_FALSE(install_downloaded(dir_, "game", json::Value::object(), "abc"));
  EXPECT_FALSE(install_downloaded(dir_, "game", update("text"), "abc"));
  EXPECT_EQ(script_generation(), g0 + 3);

  // an empty list removes an installed pair
  install_pair("game", kGood43);
  EXPECT_TRUE(install_downloaded(dir_, "game", update(json::Value::array()), "abc"));
  EXPECT_FALSE(fs::exists(js));
}

// Takes key and signature from the openssl command, so the verifier is checked against an
// independent signer and not just against the test helper. The command must be on the path.
TEST(Signatures, MadeByTheOpensslToolVerify) {
  const fs::path dir = fs::temp_directory_path() / ("qv-sig-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string data = "// pages-version: 7\npages.add({ id: 'x' });\n";
  write_text(dir / "data.js", data);
  const std::string key = (dir / "key.pem").string();
  // The parts are joined with &&, so the first failure ends the chain and gives a non-zero status.
  // -rawin signs the data itself and not a digest made beforehand.
  const std::string cmd = "openssl genpkey -algorithm ed25519 -out '" + key + "' 2>/dev/null && openssl pkeyutl -sign -rawin -inkey '" +
                          key + "' -in '" + (dir / "data.js").string() + "' -out '" + (dir / "sig").string() +
                          "' && openssl pkey -in '" + key + "' -pubout -outform DER -out '" + (dir / "pub.der").string() +
                          "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string sig = read_text(dir / "sig");
  const std::string der = read_text(dir / "pub.der");
  // Both results are in memory by now, so the directory, private key included, can go before the
  // checks that may end the test.
  fs::remove_all(dir);
  ASSERT_EQ(sig.size(), 64u);
  ASSERT_GE(der.size(), 32u);
  // In the DER form of an Ed25519 public key the last 32 bytes are the raw key, and the verifier
  // takes those in base64.
  const std::string pub = base::base64_encode(std::string_view(der).substr(der.size() - 32));
  const std::string sig64 = base::base64_encode(sig);
  // The span points into the caller's string without copying. The temporary data + " " below lives
  // until the end of its full expression, so it lasts through the call.
  auto bytes = [](std::string_view s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_TRUE(content_sync::verify_signature(bytes(data), "\n " + sig64 + " \n", pub));
  EXPECT_FALSE(content_sync::verify_signature(bytes(data + " "), sig64, pub));
  // Dropping four base64 characters removes three bytes and leaves a signature of 61 instead of
  // 64. Likewise 40 characters of the key decode to 30 bytes instead of 32. Wrong lengths have to
  // give false, as must text that is not base64.
  EXPECT_FALSE(content_sync::verify_signature(bytes(data), sig64.substr(4), pub));
  EXPECT_FALSE(content_sync::verify_signature(bytes(data), sig64, pub.substr(0, 40)));
  EXPECT_FALSE(content_sync::verify_signature(bytes(data), "not base64!", pub));
}

}  // namespace
}  // namespace pagescript
