// The version rule, the manifest check with its one fall-back, and the stored-installer look-up.
#include <gtest/gtest.h>

#include "support/http_server/server.h"
#include "support.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

// Pins how version texts are read, how the manifest is fetched and judged, and which stored
// installer is picked; the last two build on the version rule. A fetch ends in an error, in an
// empty optional when nothing is offered, or in an UpdateInfo. Two scripted servers play the
// manifest's host and the service asked when that host fails, and their request counts show which
// was used.
TEST(Version, Rule) {
  const std::pair<const char*, std::optional<updater::Version>> cases[] = {
      {"1.2.3", updater::Version{1, 2, 3}},
      {"+1.02.3", updater::Version{1, 2, 3}},
      {"1.2.+3", updater::Version{1, 2, 3}},
      {" v1.2.3\n", updater::Version{1, 2, 3}},
      {"vv1.2.3", updater::Version{1, 2, 3}},
      {"18446744073709551615.0.0", updater::Version{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.+.3", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(updater::parse_version(text), want) << text;
  EXPECT_GT(*updater::parse_version("0.2.17"), *updater::parse_version("0.2.16"));
  EXPECT_GT(*updater::parse_version("1.0.0"), *updater::parse_version("0.99.99"));
  // Only the rule's own characters may name a stored file.
  EXPECT_TRUE(updater::storable_version("v0.3.0"));
  // parse_version trims such a text and accepts it, but a stored file's name may not hold the
  // space.
  EXPECT_FALSE(updater::storable_version(" 0.3.0"));
  EXPECT_FALSE(updater::storable_version("0.3.0\n"));
}

class Manifest : public ::testing::Test {
 protected:
  updater::Settings settings() {
    updater::Settings s;
    s.manifest_origin = first.origin();
    s.service_base = [this] { return fallback.origin(); };
    s.page = "https://dl.example.test/app/";
    return s;
  }
  base::Result<std::optional<updater::UpdateInfo>> fetch(updater::Settings s) {
    updater::Updater u(std::move(s), {.now = [] { return std::int64_t{1700000000}; }});
    return u.fetch_manifest();
  }
  base::Result<std::optional<updater::UpdateInfo>> fetch() { return fetch(settings()); }
  ScriptedServer first, fallback;
};

TEST_F(Manifest, OffersOnlyANewerVersionWithUrlAndSignature) {
  struct Case {
    const char* body;
    std::optional<std::string> version;
  };
  // 0.2.16 is the version running, so an equal or lower one is no offer. A version of the wrong
  // type, a missing url or sig, or a body that is JSON but no object also gives an empty result
  // and not an error. An accepted text keeps its "v", which matters because the signature covers
  // the text as given.
  const Case cases[] = {
      {R"({"version":"0.2.16","url":"u","sig":"s"})", std::nullopt},
      {R"({"version":"v0.2.16","url":"u","sig":"s"})", std::nullopt},
      {R"({"version":"0.2.15","url":"u","sig":"s"})", std::nullopt},
      {R"({"version":"0.2.17","url":"u","sig":"s"})", "0.2.17"},
      {R"({"version":"v0.2.17","url":"u","sig":"s"})", "v0.2.17"},
      {R"({"version":"0.3.0","url":"u","sig":"s"})", "0.3.0"},
      {R"({"version":"1.0.0","url":"u","sig":"s"})", "1.0.0"},
      {R"({"version":0.3,"url":"u","sig":"s"})", std::nullopt},
      {R"({"version":"0.3.0","url":"u"})", std::nullopt},
      {R"({"version":"0.3.0","sig":"s"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) {
    first.reply({.body = c.body});
    auto r = fetch();
    ASSERT_TRUE(r) << c.body << r.error().text();
    EXPECT_EQ(r->has_value(), c.version.has_value()) << c.body;
    if (*r && c.version) EXPECT_EQ((*r)->version, *c.version);
  }
  EXPECT_EQ(fallback.request_count(), 0u);
  EXPECT_EQ(first.requests().front().target, "/dl/pc.json?t=1700000000");
  EXPECT_EQ(*first.requests().front().header("User-Agent"), "tesmir-pc/2.1.0");
}

TEST_F(Manifest, RecordMembers) {
  std::string notes;
  // The letter takes two bytes in UTF-8, so 2500 of them are 5000 bytes. The cap counts
  // characters: 2000 remain, which is 4000 bytes, and no letter is cut in half.
  for (int i = 0; i < 2500; ++i) notes += "ف";
  first.reply({.body = R"({"version":"0.3.0","url":"https://a/f","mirror":null,"sig":"S","notes":")" + notes +
                       R"(","other":1})"});
  auto r = fetch();
  ASSERT_TRUE(r && *r);
  const updater::UpdateInfo& u = **r;
  EXPECT_EQ(u.notes, notes.substr(0, 2000 * 2));
  EXPECT_EQ(u.mirror, "");
  EXPECT_EQ(u.url, "https://a/f");
  EXPECT_EQ(u.sig, "S");
  // page comes from Settings; the record has no such member.
  EXPECT_EQ(u.page, "https://dl.example.test/app/");
  EXPECT_FALSE(u.app_bundle);
}

TEST_F(Manifest, OnlyNoAnswerOr5xxAsksTheFallback) {
  struct Case {
    Reply first_reply, fallback_reply;
    std::size_t fallback_requests;
    std::string outcome;  // "none", "0.3.0", or the error
  };
  const std::string offer = R"({"version":"0.3.0","url":"u","sig":"s"})";
  // A 404 counts as no offer from either host. A 403 or an unreadable body is an error at once,
  // while a 5xx or a dropped connection sends the question to the second host, whose answer then
  // decides.
  const Case cases[] = {
      {{.status = 404}, {.body = offer}, 0, "none"},
      {{.status = 403}, {.body = offer}, 0, "HTTP status 403 Forbidden"},
      {{.status = 502}, {.status = 404}, 1, "none"},
      {{.status = 500}, {.body = offer}, 1, "0.3.0"},
      {{.no_answer = true}, {.body = offer}, 1, "0.3.0"},
      {{.body = "not json"}, {.body = offer}, 0, "error decoding response body"},
  };
  for (const Case& c : cases) {
    ScriptedServer a, b;
    a.reply(c.first_reply);
    b.reply(c.fallback_reply);
    updater::Settings s = settings();
    s.manifest_origin = a.origin();
    s.service_base = [&b] { return b.origin(); };
    auto r = fetch(s);
    std::string got = !r ? r.error().text() : (*r ? (*r)->version : "none");
    // Cuts an error to the expected length, so a row needs to give just its beginning; a decoding
    // error may go on with details.
    if (!r) got = got.substr(0, c.outcome.size());
    EXPECT_EQ(got, c.outcome) << c.first_reply.status;
    EXPECT_EQ(b.request_count(), c.fallback_requests) << c.first_reply.status;
  }
}

TEST_F(Manifest, UntrustedFirstHostFallsBackAndAFailedFallbackIsTheError) {
  const fs::path dir = updater_test::test_dir("manifest_ca");
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  ScriptedServer tls(ca);
  // If the certificate weren't checked, 9.9.9 would come back; getting 0.3.0 shows that a failed
  // handshake counts as no answer.
  tls.reply({.body = R"({"version":"9.9.9","url":"u","sig":"s"})"});
  fallback.reply({.body = R"({"version":"0.3.0","url":"u","sig":"s"})"});
  updater::Settings s = settings();
  s.manifest_origin = tls.origin();  // its certificate is signed by a CA this client doesn't trust
  auto r = fetch(s);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->version, "0.3.0");
  EXPECT_EQ(fallback.request_count(), 1u);

  // Expects nothing to listen on port 9 of this machine, so the fallback's connection is refused
  // while the first host still fails its handshake.
  s.service_base = [] { return std::string("http://127.0.0.1:9"); };
  auto failed = fetch(s);
  ASSERT_FALSE(failed);
  // "onnect" matches the word with either a capital or a small c.
  EXPECT_NE(failed.error().text().find("onnect"), std::string::npos) << failed.error().text();
}

TEST(FindDownloaded, NewestSignedInstallerNewerThanTheRunningVersion) {
  const fs::path data = updater_test::test_dir("find_downloaded");
  // The updater isn't given this key, so the look-up goes by file names and the presence of a
  // .sig; the signature itself is checked at installation.
  updater_test::KeyPair k;
  updater::Updater u;
  EXPECT_FALSE(u.find_downloaded(data));  // no folder yet
  for (const char* v : {"0.3.0", "0.2.20", "0.2.16"}) updater_test::store(data, k, v, "x");
  updater_test::write(data / "update" / "tesmir-pc-0.4.0.part", "x");
  updater_test::write(data / "update" / "tesmir-pc-0.5.0.exe", "x");  // no signature kept beside it
  auto found = u.find_downloaded(data);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "0.3.0");
  EXPECT_EQ(found->path, data / "update" / "tesmir-pc-0.3.0.exe");

  const fs::path other = updater_test::test_dir("find_downloaded_none");
  // Each .exe has its .sig here, so nothing is found because the part after "tesmir-pc-" is no
  // version.
  updater_test::write(other / "update" / "tesmir-pc-windows-x64.exe", "x");
  updater_test::write(other / "update" / "tesmir-pc-.exe", "x");
  updater_test::write(other / "update" / "tesmir-pc-windows-x64.sig", "x");
  updater_test::write(other / "update" / "tesmir-pc-.sig", "x");
  EXPECT_FALSE(u.find_downloaded(other));
}

}  // namespace
