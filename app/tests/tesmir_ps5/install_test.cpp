// The client's installation and update check against a scripted HTTPS download server on loopback.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "http/sha256.h"
#include "support/ed25519.h"
#include "support/http_server/server.h"
#include "tesmir_ps5/client_install.h"
#include "updater/updater.h"
#include "tesmir_ps5/unpack.h"

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;
using test_support::TestCa;

namespace {

// Runs install_client and update_client against a loopback HTTPS server, then looks at the data
// folder, the requests made and the message returned. A Rig owns one server and one data folder; a
// test changes its manifest or package fields and passes services() to the code under test. The
// package is a real zip built in memory, and the manifest is signed when it is requested, so a
// changed package or version still carries a good signature unless the test sets its own. The
// certificate authority and signing key are shared by all Rigs of the process.
fs::path temp_dir(const char* tag) {
  std::string t = (fs::temp_directory_path() / (std::string("qv-ps5-") + tag + "-XXXXXX")).string();
  // mkdtemp writes the final name over the six X inside t, so it needs t's own buffer and not a
  // constant string. On failure the caller gets an empty path.
  const char* made = ::mkdtemp(t.data());
  return made != nullptr ? fs::path(made) : fs::path();
}

// A file that cannot be opened reads as an empty string, just like an empty file; where the
// difference matters, listing() shows whether the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders and replaces any earlier content. The stream is a temporary, so the
// file is closed by the end of the statement.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

using KeyPair = test_support::KeyPair;

struct Entry {
  std::string path;
  std::string content;
  mode_t type = AE_IFREG;
  std::string link;  // for AE_IFLNK
  // Not executable by default, so execute bits found after an installation were set by the
  // installer and not by the package.
  int perm = 0644;
};

// A zip made with libarchive from the entries, in order.
std::string make_zip(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, std::size_t n) -> la_ssize_t {
        // Returning n tells libarchive that the whole block was taken; a smaller number would mean
        // a partial write.
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* en = archive_entry_new();
    // The path goes in as given, so entries such as ../escaped reach the unpacker unchanged.
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
    // Has to be set before the header is written. Links and folders have no data after their
    // header, so their size is 0.
    archive_entry_set_size(en, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, en);
    if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  // Closing writes the zip's central directory through the callback, so out is a complete archive
  // only from here on.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string noise(std::size_t n) {
  // The fixed seed gives the same bytes in every run. Such bytes hardly compress, so a package
  // made from them stays about as large as n, which the progress and size cap tests depend on.
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Success gives an empty text, so comparing with an expected message also fails when an operation
// succeeds against expectation.
std::string message_of(const base::Status& s) { return s ? std::string() : s.error().text(); }

// One test's download server, key and data folder.
struct Rig {
  // Made by the first Rig and kept for later ones. A test that starts a further server with
  // *Rig::ca must therefore have built a Rig before it.
  static inline std::unique_ptr<TestCa> ca;
  static inline std::unique_ptr<KeyPair> key;
  fs::path data;
  std::unique_ptr<ScriptedServer> server;

  // What the server answers; the handler reads these under the lock.
  std::mutex mu;
  std::string package = make_zip({{"rovend", "#!/bin/sh\n"}});
  std::string version = "1.3";
  std::optional<std::string> sig;  // default: a good signature over package and version
  // False leaves the key out of the manifest, while an empty string in sig sends the key with an
  // empty value; the tests cover both.
  bool with_sig = true;
  std::string url_path = "/pkg.zip";
  int manifest_status = 200;
  // Status, cut-off and missing length are taken from here; answer() overwrites the body with
  // package, so a body set here has no effect.
  Reply package_reply;  // its body is the package
  std::function<void(const Recorded&)> on_request;

  Rig() {
    if (!ca) ca = std::make_unique<TestCa>(temp_dir("ca"));
    if (!key) key = std::make_unique<KeyPair>();
    data = temp_dir("data");
    server = std::make_unique<ScriptedServer>(*ca);
    // The handler holds this, so a Rig must stay at its address while the server exists.
    server->handle([this](const Recorded& r) { return answer(r); });
  }
  ~Rig() {
    // The server is declared before the fields that answer() reads, so plain member destruction
    // would take those fields first. Resetting it here ends it while they still exist.
    server.reset();
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  // Signs the asset name, version and package bytes as they are at the call. answer() calls this
  // with mu held, so it must not lock mu itself: the mutex is not recursive.
  std::string good_sig(std::string_view asset = tesmir_ps5::kPackageName) {
    const auto* b = reinterpret_cast<const unsigned char*>(package.data());
    return key->sign(updater::signed_message(asset, version, std::span(b, package.size())));
  }

  Reply answer(const Recorded& r) {
    // Runs before the lock is taken, so a callback that blocks, as in the overlap test, does not
    // hold mu while it waits.
    if (on_request) on_request(r);
    std::lock_guard lock(mu);
    if (r.path == "/dl/rovend.json") {
      // An empty url_path gives an empty url, not the bare origin. Values go into the JSON without
      // escaping, so a test's version or path must hold no quotes or backslashes.
      std::string m = "{\"url\":\"" + (url_path.empty() ? std::string() : server->origin() + url_path) +
                      "\",\"version\":\"" + version + "\"";
      if (with_sig) m += ",\"sig\":\"" + (sig ? *sig : good_sig()) + "\"";
      return Reply{.status = manifest_status, .body = m + "}"};
    }
    if (r.path == "/pkg.zip") {
      Reply p = package_reply;
      p.body = package;
      return p;
    }
    return Reply{.status = 404};
  }

  tesmir_ps5::Services services() {
    tesmir_ps5::Services s;
    s.download_origin = server->origin();
    s.public_key = key->public_key();
    s.ca_file = ca->ca_pem.string();
    s.timeout = std::chrono::seconds(20);
    // A fixed time, so the manifest's query can be compared exactly: it becomes ?t=1700000000.
    s.unix_now = [] { return std::int64_t{1700000000}; };
    s.side_client = [] { return std::optional<fs::path>(); };
    s.client_window_open = [] { return false; };
    return s;
  }

  // A client installed earlier, with its version file.
  void install_old(std::string_view version_text = "1.2") {
    write_file(data / "rovend" / "rovend", "old");
    write_file(data / "rovend-version.txt", version_text);
  }
  bool old_intact() const { return read_file(data / "rovend" / "rovend") == "old"; }
  // Names of the top level only, sorted because directory_iterator promises no order. Comparing
  // the whole list also catches leftovers such as rovend.new.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Names = std::vector<std::string>;

}  // namespace

TEST(ClientInstall, SignedMessageMatchesTheDigestOfThePackage) {
  const std::string bytes = "PK\x03\x04 package bytes";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::string digest = http::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(b), bytes.size()));
  // Each of the four parts ends in a newline: a fixed prefix, the asset name, the version and the
  // package's digest in hex. An empty version still keeps its line, as the second check shows.
  EXPECT_EQ(updater::signed_message("tesmir-rovend-windows-x64.zip", "1.2", std::span(b, bytes.size())),
            "tesmir-pc-update-v1\ntesmir-rovend-windows-x64.zip\n1.2\n" + digest + "\n");
  // the digest of the empty input, as sha256sum prints it
  EXPECT_EQ(updater::signed_message("a", "", {}),
            "tesmir-pc-update-v1\na\n\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
}

// The failures before anything reaches the disk, and what each one says.
TEST(ClientInstall, FailuresBeforeTheDiskLeaveItUntouched) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> arrange;
    std::string_view message;
    // Tells how far the installation got: 0 means it stopped at the manifest, 1 that the package
    // was asked for.
    std::size_t package_requests;
  };
  // The first case signs with the version set to 9.9 and then puts 1.3 back, so the manifest says
  // 1.3 beside a signature made for 9.9. The second keeps the version but signs under another
  // asset name.
  const Case cases[] = {
      {"signed for another version", [](Rig& r) { r.sig = [&] { r.version = "9.9"; auto s = r.good_sig(); r.version = "1.3"; return s; }(); },
       tesmir_ps5::msg::kBadSignature, 1},
      {"signed for the Windows package", [](Rig& r) { r.sig = r.good_sig("tesmir-rovend-windows-x64.zip"); },
       tesmir_ps5::msg::kBadSignature, 1},
      {"no sig", [](Rig& r) { r.with_sig = false; }, tesmir_ps5::msg::kNotReady, 0},
      {"empty sig", [](Rig& r) { r.sig = ""; }, tesmir_ps5::msg::kNotReady, 0},
      {"empty url", [](Rig& r) { r.url_path.clear(); }, tesmir_ps5::msg::kNotReady, 0},
      {"both manifests fail", [](Rig& r) { r.manifest_status = 500; }, tesmir_ps5::msg::kNoManifest, 0},
      {"package 404", [](Rig& r) { r.package_reply.status = 404; }, tesmir_ps5::msg::kDownload, 1},
      {"body cut short", [](Rig& r) { r.package_reply.close_after = 100; }, tesmir_ps5::msg::kHalfDone, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.server->ok() && rig.ca->ok);
    // Installed before the failure is arranged, so there is an old client whose survival can be
    // checked.
    rig.install_old();
    c.arrange(rig);
    const base::Status s = tesmir_ps5::install_client(rig.data, rig.services());
    EXPECT_EQ(message_of(s), c.message);
    EXPECT_EQ(rig.listing(), (Names{"rovend", "rovend-version.txt"}));
    EXPECT_TRUE(rig.old_intact());
    std::size_t package_requests = 0;
    for (const Recorded& r : rig.server->requests()) package_requests += r.path == "/pkg.zip";
    EXPECT_EQ(package_requests, c.package_requests);
  }
}

TEST(ClientInstall, ManifestFallsBackToTheServiceBaseWithTheTimeInTheQuery) {
  Rig rig;
  ScriptedServer dead(*Rig::ca);
  dead.reply(Reply{.status = 503});
  tesmir_ps5::Services s = rig.services();
  const std::string second = rig.server->origin();
  s.download_origin = dead.origin();
  // A Rig's services leave service_base unset, so the second manifest host has to be supplied
  // here.
  s.service_base = [second] { return second; };
  ASSERT_TRUE(tesmir_ps5::install_client(rig.data, s)) << "second manifest";
  ASSERT_EQ(dead.request_count(), 1u);
  EXPECT_EQ(dead.requests()[0].target, "/dl/rovend.json?t=1700000000");
  EXPECT_EQ(rig.server->requests()[0].target, "/dl/rovend.json?t=1700000000");

  // an empty download host counts as a failed first manifest; plain http is never spoken
  s.download_origin.clear();
  // Built without a TestCa, this server speaks plain HTTP. It would answer 200, so the count of 0
  // below shows that its address was turned down before a request went out.
  ScriptedServer plain;
  plain.reply(Reply{.body = "{}"});
  const std::string plain_origin = plain.origin();
  s.service_base = [plain_origin] { return plain_origin; };
  EXPECT_EQ(message_of(tesmir_ps5::install_client(rig.data, s)), tesmir_ps5::msg::kNoManifest);
  EXPECT_EQ(plain.request_count(), 0u);
}

TEST(ClientInstall, ProgressPerPieceOnlyWhenTheLengthIsAnnounced) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "no length");
    Rig rig;
    rig.package = make_zip({{"rovend", noise(300'000)}});
    rig.package_reply.no_length = !announced;
    std::vector<unsigned> seen;
    ASSERT_TRUE(tesmir_ps5::install_client(rig.data, rig.services(), [&](unsigned p) { seen.push_back(p); }));
    EXPECT_TRUE(fs::exists(rig.data / "rovend" / "rovend"));
    if (!announced) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    // Rounds up, since a last short piece reports progress too. A package of two and a half pieces
    // gives 3 calls.
    const std::size_t pieces = (rig.package.size() + tesmir_ps5::kPieceBytes - 1) / tesmir_ps5::kPieceBytes;
    ASSERT_EQ(seen.size(), pieces);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      // Whole percent, rounded down: with two and a half pieces the first two calls say 40 and 80.
      // The last piece is checked apart, because a short one would make this formula pass 100.
      EXPECT_EQ(seen[i], (i + 1) * tesmir_ps5::kPieceBytes * 100 / rig.package.size());
    }
    EXPECT_EQ(seen.back(), 100u);
  }
}

TEST(ClientInstall, PackageOverTheCapIsRefused) {
  Rig rig;
  rig.install_old();
  tesmir_ps5::Services s = rig.services();
  s.max_package = 1000;
  rig.package = make_zip({{"rovend", noise(5000)}});
  // An announced length can be held against the cap before the body is read; without one the size
  // shows only as the bytes arrive. Both ways must end in the same message.
  for (const bool announced : {true, false}) {
    rig.package_reply.no_length = !announced;
    EXPECT_EQ(message_of(tesmir_ps5::install_client(rig.data, s)), tesmir_ps5::msg::kDownload);
    EXPECT_TRUE(rig.old_intact());
  }
}

TEST(ClientInstall, SuccessReplacesTheOldClientAndLeavesOnlyItAndTheVersion) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string version;
    fs::path exe;  // inside the data folder
  };
  const Case cases[] = {
      {"flat", {{"rovend", "new", AE_IFREG, "", 0644}, {"lib/libx.so", "x"}}, "1.3", "rovend/rovend"},
      {"one top folder", {{"rovend-1.3/", "", AE_IFDIR}, {"rovend-1.3/rovend", "new", AE_IFREG, "", 0600}},
       "1.3", "rovend/rovend-1.3/rovend"},
      {"empty version", {{"rovend", "new"}}, "", "rovend/rovend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.install_old();
    // Leftovers of an interrupted installation under both working names. They must neither stop
    // the new one nor remain after it.
    write_file(rig.data / "rovend.new" / "stale", "left by a crash");
    write_file(rig.data / "rovend.old" / "stale", "left by a crash");
    rig.package = make_zip(c.entries);
    rig.version = c.version;
    ASSERT_TRUE(tesmir_ps5::install_client(rig.data, rig.services()));
    // For the empty version this also proves that the version file was written, which read_file
    // alone could not tell.
    EXPECT_EQ(rig.listing(), (Names{"rovend", "rovend-version.txt"}));
    EXPECT_EQ(read_file(rig.data / "rovend-version.txt"), c.version);
    EXPECT_EQ(read_file(rig.data / c.exe), "new");
    struct stat st {};
    ASSERT_EQ(::stat((rig.data / c.exe).c_str(), &st), 0);
    // All three execute bits are required, though the packages carry rovend as 0644 or 0600.
    EXPECT_EQ(st.st_mode & 0111, 0111u) << "executable";
    EXPECT_EQ(tesmir_ps5::find_client_exe(rig.data, std::nullopt), rig.data / c.exe);
  }
}

TEST(ClientInstall, RefusedOrEmptyPackagesKeepTheInstalledClient) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  // Apart from the first, each case also holds a good rovend, so the refusal comes from the other
  // entry. In the last one, here/.. looks like the folder itself when read as text, but here is a
  // link to the folder, so following it and then going up leads to the parent.
  const Case cases[] = {
      {"no rovend", {{"readme.txt", "hi"}}},
      {"parent path", {{"rovend", "new"}, {"../escaped", "x"}}},
      {"parent inside", {{"rovend", "new"}, {"a/../../escaped", "x"}}},
      {"absolute path", {{"rovend", "new"}, {"/tmp/qv-ps5-escaped", "x"}}},
      {"link out by parent", {{"rovend", "new"}, {"up", "", AE_IFLNK, "../.."}}},
      {"link out by absolute", {{"rovend", "new"}, {"etc", "", AE_IFLNK, "/etc"}}},
      {"link through a link to the folder", {{"rovend", "new"}, {"here", "", AE_IFLNK, "."}, {"up", "", AE_IFLNK, "here/.."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.install_old();
    rig.package = make_zip(c.entries);
    EXPECT_EQ(message_of(tesmir_ps5::install_client(rig.data, rig.services())), tesmir_ps5::msg::kUnpack);
    EXPECT_EQ(rig.listing(), (Names{"rovend", "rovend-version.txt"}));
    EXPECT_TRUE(rig.old_intact());
    EXPECT_EQ(read_file(rig.data / "rovend-version.txt"), "1.2");
    // A file one level above rovend.new would already show in listing(); this looks one folder
    // higher.
    EXPECT_FALSE(fs::exists(rig.data.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/qv-ps5-escaped"));
  }
  Rig rig;
  // The Rig signs these bytes like any package, so the signature holds and the failure comes from
  // unpacking.
  rig.package = "not a zip";
  rig.install_old();
  EXPECT_EQ(message_of(tesmir_ps5::install_client(rig.data, rig.services())), tesmir_ps5::msg::kUnpack);
  EXPECT_TRUE(rig.old_intact());
}

TEST(ClientInstall, LinksInsideThePackageAreKept) {
  const fs::path dir = temp_dir("links");
  const std::string zip = make_zip({{"lib/libx.so.1", "x"}, {"lib/libx.so", "", AE_IFLNK, "libx.so.1"}, {"rovend", "r"}});
  const auto* b = reinterpret_cast<const unsigned char*>(zip.data());
  // Calls the unpacker directly, without server or signature. The link's target is relative to
  // lib, so reading lib/libx.so gives the content of libx.so.1.
  ASSERT_TRUE(tesmir_ps5::unpack_zip(std::span(b, zip.size()), dir));
  EXPECT_EQ(read_file(dir / "lib" / "libx.so"), "x");
  EXPECT_TRUE(fs::is_symlink(dir / "lib" / "libx.so"));
  fs::remove_all(dir);
}

TEST(ClientInstall, FailedRenamesKeepTheOldClient) {
  struct Case {
    const char* name;
    const char* failing_from;  // the folder whose rename fails
    std::string_view message;
    Names left;
  };
  // If the old client cannot be moved aside, the unpacked folder is removed again. If the last
  // rename fails, the old client is back in place and rovend.new stays behind.
  const Case cases[] = {
      {"client running: move aside fails", "rovend", tesmir_ps5::msg::kClientOpen, {"rovend", "rovend-version.txt"}},
      {"final rename fails", "rovend.new", tesmir_ps5::msg::kUnpack, {"rovend", "rovend-version.txt", "rovend.new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.install_old();
    tesmir_ps5::Services s = rig.services();
    const std::string failing = c.failing_from;
    s.rename = [failing](const fs::path& from, const fs::path& to) {
      // Looks at the source name alone, so with rovend.new failing, the renames of rovend to its
      // side name and back still work.
      if (from.filename() == failing) return std::make_error_code(std::errc::device_or_resource_busy);
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    };
    EXPECT_EQ(message_of(tesmir_ps5::install_client(rig.data, s)), c.message);
    EXPECT_EQ(rig.listing(), c.left);
    EXPECT_TRUE(rig.old_intact());
    EXPECT_EQ(read_file(rig.data / "rovend-version.txt"), "1.2");
  }
}

TEST(ClientUpdate, InstallsOnlyAnotherVersionOfAnInstalledClient) {
  struct Case {
    const char* name;
    bool installed;
    std::string installed_version;
    std::string manifest_version;
    bool window_open;
    bool updated;
  };
  // The first case shows that a line end in the version file does not count as a difference: 1.2
  // with CR LF equals 1.2. Two empty versions are equal too, and without an installed client the
  // check installs nothing.
  const Case cases[] = {
      {"same version with CR LF", true, "1.2\r\n", "1.2", false, false},
      {"another version", true, "1.2", "1.3", false, true},
      {"empty manifest version", true, "", "", false, false},
      {"never installed", false, "", "1.3", false, false},
      {"client window open", true, "1.2", "1.3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.installed) rig.install_old(c.installed_version);
    rig.version = c.manifest_version;
    tesmir_ps5::Services s = rig.services();
    s.client_window_open = [&] { return c.window_open; };
    tesmir_ps5::update_client(rig.data, s);
    std::size_t package_requests = 0;
    for (const Recorded& r : rig.server->requests()) package_requests += r.path == "/pkg.zip";
    EXPECT_EQ(package_requests, c.updated ? 1u : 0u);
    if (c.installed) {
      EXPECT_EQ(read_file(rig.data / "rovend" / "rovend"), c.updated ? "#!/bin/sh\n" : "old");
      EXPECT_EQ(read_file(rig.data / "rovend-version.txt"), c.updated ? c.manifest_version : c.installed_version);
    } else {
      // The update check must not even leave a version file where no client was installed.
      EXPECT_TRUE(rig.listing().empty());
    }
  }
}

TEST(ClientUpdate, SideCopyRemovesTheDataFoldersClientUnlessItsWindowIsOpen) {
  for (const bool window_open : {false, true}) {
    SCOPED_TRACE(window_open ? "window open" : "no window");
    Rig rig;
    rig.install_old();
    write_file(rig.data / "rovend.new" / "x", "x");
    write_file(rig.data / "rovend.old" / "x", "x");
    // Stands for the folder's other content, which has to survive the removal of the client.
    write_file(rig.data / "config.json", "{}");
    const fs::path side = temp_dir("side") / "rovend" / "rovend";
    write_file(side, "side");
    tesmir_ps5::Services s = rig.services();
    s.side_client = [side] { return std::optional<fs::path>(side); };
    s.client_window_open = [window_open] { return window_open; };
    tesmir_ps5::update_client(rig.data, s);
    // With a side copy present, not even the manifest is asked for, whether the window is open or
    // not.
    EXPECT_EQ(rig.server->request_count(), 0u);
    EXPECT_EQ(rig.listing(), window_open ? (Names{"config.json", "rovend", "rovend-version.txt", "rovend.new", "rovend.old"})
                                         : (Names{"config.json"}));
    // The side copy is chosen even while the data folder still holds a client, as it does in the
    // open window case.
    EXPECT_EQ(tesmir_ps5::find_client_exe(rig.data, side), side);
    fs::remove_all(side.parent_path().parent_path());
  }
}

TEST(ClientUpdate, InstallAndUpdateCheckNeverOverlap) {
  for (const bool update_first : {true, false}) {
    SCOPED_TRACE(update_first ? "install waits for the update check" : "update check waits for the install");
    Rig first, second;  // two servers: the second one's requests show when the second operation began
    first.install_old("1.2");
    second.install_old("1.2");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Holds the first operation inside its manifest request until release is set. The limit of 10
    // seconds lets the request go on even if that never happens.
    first.on_request = [&](const Recorded& r) {
      if (r.path != "/dl/rovend.json") return;
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    };
    // With update_first the first Rig runs the update check and the second the installation;
    // otherwise the roles are swapped.
    auto run = [update_first](Rig& rig, bool is_first) {
      if (update_first == is_first) {
        tesmir_ps5::update_client(rig.data, rig.services());
      } else {
        (void)tesmir_ps5::install_client(rig.data, rig.services());
      }
    };
    std::thread a([&] { run(first, true); });
    // The second thread starts only once the first operation has reached the server and so is
    // known to be under way.
    ASSERT_TRUE(first.server->wait_requests(1));
    std::thread b([&] { run(second, false); });
    // Gives the second operation time to send a request if nothing held it back; a count of 0
    // afterwards means that it is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second.server->request_count(), 0u);
    {
      // Set under the mutex the waiting handler uses, so the change cannot fall between its check
      // and its sleep and be missed.
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    // after the first one ended: the install's manifest and package, the update's own manifest before them
    EXPECT_EQ(second.server->request_count(), update_first ? 2u : 3u);
    // The second operation was delayed, not dropped: it went on to install 1.3 over 1.2.
    EXPECT_EQ(read_file(second.data / "rovend-version.txt"), "1.3");
  }
}
