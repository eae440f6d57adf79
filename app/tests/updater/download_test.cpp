// Downloads: the address, mirror and rewritten mirror in order with their error chains, the signature check, the
// stored installer and the folder's clean-up, the size cap, and the progress read while a body arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "support.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

// Drives the updater's download calls against three local HTTP servers: the update's address, its
// mirror, and the host that the mirror's origin is rewritten to. A test scripts the replies,
// builds a signed UpdateInfo with info(), makes the call and compares such things as the error
// text, request counts, progress and stored files. The constructor links the servers and the key
// into settings; tests that need another value change a copy.
class Download : public ::testing::Test {
 protected:
  Download() {
    settings.key = key.public_b64;
    settings.mirror_from = mirror_host.origin();
    settings.mirror_to = maker_host.origin();
  }
  updater::UpdateInfo info(std::string version, std::string url, std::string mirror = {}) {
    updater::UpdateInfo i;
    i.version = version;
    i.url = std::move(url);
    i.mirror = std::move(mirror);
    // The signature covers the version text and the fixture's file, not whatever a server is
    // scripted to serve, so serving other bytes makes the check fail. version is copied above, not
    // moved, because it is still needed here.
    i.sig = key.sign_update(version, file);
    return i;
  }
  std::vector<std::string> asked(ScriptedServer& s, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : s.requests()) out.push_back(name + r.path);
    return out;
  }

  updater_test::KeyPair key;
  std::string file = "the new program\n";
  ScriptedServer url_host, mirror_host, maker_host;
  updater::Settings settings;
  fs::path data = updater_test::test_dir("update_download");
};

TEST_F(Download, UrlMirrorAndRewrittenMirrorInOrder) {
  url_host.reply({.status = 500});
  mirror_host.reply({.status = 503});
  maker_host.reply({.body = file});
  updater::Updater u(settings);
  // The address answers 500 and the mirror 503, so the third try takes the mirror's link with
  // mirror_from swapped for mirror_to, and /m is asked of maker_host.
  auto r = u.download_verified(info("0.3.0", url_host.origin() + "/f", mirror_host.origin() + "/m"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::string(r->begin(), r->end()), file);
  EXPECT_EQ(url_host.request_count(), 1u);
  EXPECT_EQ(mirror_host.request_count(), 1u);
  EXPECT_EQ(asked(maker_host, "maker"), std::vector<std::string>{"maker/m"});
  EXPECT_FALSE(u.progress().busy);
  EXPECT_EQ(u.progress().version(), "0.3.0");
}

TEST_F(Download, ErrorChains) {
  url_host.reply({.status = 404});
  mirror_host.reply({.status = 500});
  updater::Updater u(settings);
  // No mirror: "download" with the address's error.
  auto a = u.download_verified(info("0.3.0", url_host.origin() + "/f"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), "download: HTTP status 404 Not Found");
  EXPECT_FALSE(u.progress().busy);
  // A mirror without the rewritten origin is asked twice; the first error names the message, the last is its cause.
  ScriptedServer elsewhere;
  elsewhere.reply({.status = 502});
  // elsewhere's origin isn't mirror_from, so the rewriting leaves the link as it was and the third
  // try goes to the same host.
  auto b = u.download_verified(info("0.3.0", url_host.origin() + "/f", elsewhere.origin() + "/m"));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), "download (HTTP status 404 Not Found): HTTP status 502 Bad Gateway");
  EXPECT_EQ(elsewhere.request_count(), 2u);
}

TEST_F(Download, SignatureFailuresStoreNothing) {
  struct Case {
    std::string name, served, sig_version;
  };
  // Each row breaks one thing the signature covers: the first serves 16 bytes with one letter
  // changed, the second serves the right bytes with a signature made for 0.3.1 while 0.3.0 is
  // offered.
  const Case cases[] = {
      {"a flipped byte", "the new progrAm\n", "0.3.0"},
      {"signed for another version", file, "0.3.1"},
  };
  for (const Case& c : cases) {
    url_host.reply({.body = c.served});
    updater::Updater u(settings);
    updater::UpdateInfo i = info("0.3.0", url_host.origin() + "/f");
    i.sig = key.sign_update(c.sig_version, file);
    auto r = u.download_update(i, data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(),
              "the downloaded update is not signed by Tesmir for this version and system: the signature does not match")
        << c.name;
    EXPECT_FALSE(u.progress().busy);
    EXPECT_EQ(u.progress().got, c.served.size());
    // is_empty throws when the path doesn't exist, so this also needs the folder to be there after
    // the refused download.
    EXPECT_TRUE(fs::is_empty(data / "update")) << c.name;
  }
  // A key left as the build's placeholder accepts nothing.
  updater::Settings unset = settings;
  unset.key = "";
  url_host.reply({.body = file});
  updater::Updater u(unset);
  EXPECT_FALSE(u.download_verified(info("0.3.0", url_host.origin() + "/f")));
}

TEST_F(Download, StoresOnceCleansTheFolderAndReusesAVerifiedInstaller) {
  updater_test::store(data, key, "0.2.20", "older");
  updater_test::write(data / "update" / "tesmir-pc-0.2.18.part", "aborted");
  fs::create_directories(data / "update" / "kept-folder");
  url_host.reply({.body = file});
  updater::Updater u(settings);
  const auto i = info("0.3.0", url_host.origin() + "/f");
  auto r = u.download_update(i, data);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, data / "update" / "tesmir-pc-0.3.0.exe");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(data / "update")) names.insert(e.path().filename().string());
  // The older pair and the aborted .part are gone, while a subfolder is left alone. A set is
  // compared because directory_iterator gives no fixed order.
  EXPECT_EQ(names, (std::set<std::string>{"tesmir-pc-0.3.0.exe", "tesmir-pc-0.3.0.sig", "kept-folder"}));
  EXPECT_EQ(updater_test::read(*r), file);

  // The stored version: no request.
  auto again = u.download_update(i, data);
  ASSERT_TRUE(again);
  EXPECT_EQ(url_host.request_count(), 1u);

  // A stored file that no longer matches its kept signature is deleted and fetched again.
  updater_test::write(*r, "tampered");
  ASSERT_TRUE(u.download_update(i, data));
  EXPECT_EQ(url_host.request_count(), 2u);
  EXPECT_EQ(updater_test::read(*r), file);

  // A version text with white space around it never names a file.
  auto spaced = info(" 0.4.0", url_host.origin() + "/f");
  EXPECT_FALSE(u.download_update(spaced, data));
  EXPECT_EQ(url_host.request_count(), 2u);
}

TEST_F(Download, SizeCapRefusesALargerAnswer) {
  url_host.reply({.body = std::string(5000, 'x')});
  updater::Settings s = settings;
  s.max_download = 4096;
  updater::Updater u(s);
  auto r = u.download_bytes(url_host.origin() + "/f");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the update is larger than 4096 bytes");
}

TEST_F(Download, ProgressRisesToTheTotalWhileTheBodyArrives) {
  std::string big(50u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  url_host.reply({.body = big});
  updater::Updater u(settings);
  std::atomic<bool> done{false};
  std::vector<std::uint64_t> seen;
  std::thread poll([&] {
    while (!done) {
      seen.push_back(u.progress().got);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto r = u.download_bytes(url_host.origin() + "/f");
  // done is set and the thread joined before the first ASSERT, which returns from the test on
  // failure: destroying a thread that is still joinable ends the process. After the join no other
  // thread touches seen, so it can be read without a lock.
  done = true;
  poll.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->size(), big.size());
  EXPECT_EQ(u.progress().got, big.size());
  EXPECT_EQ(u.progress().total, big.size());
  // Equal neighbours count as sorted, so repeated readings pass, but a counter that dropped back
  // would fail.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
