/*
 * Runs the voice code against a scripted local server and a cache folder of its own. A line is
 * turned into a key, and voice_for_line looks for that key in the cache, then under two download
 * prefixes, and then asks the service to produce the voice and downloads it. The fixture points
 * one Context at the server and makes spawn queue its jobs, so a background worker runs only when
 * a test calls it. The server's request list grows through a whole test, so tests that loop
 * compare it with the count taken before each round.
 */
#include "dub/dub.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/base64.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/http_server/server.h"

namespace dub {
namespace {

namespace fs = std::filesystem;
using test_support::Recorded;
using test_support::Reply;

const std::string kCarKey = "920e47d70b0c0dcaf3eef121136fc9d4ced52686";  // "get in the car"

// The key must not change for the same spoken line, because it names both the cached file and the
// download.
TEST(LineKey, EqualsTheDigestOfTheNormalisedLine) {
  struct Case {
    const char* en;
    const char* key;  // Python: hashlib.sha1(("gta6|fa|" + normalised).encode()).hexdigest()
  };
  // The first three rows share one key: letter case, outer and repeated blanks, a no-break space
  // and closing dots make no difference. The dash rows show that a long dash between words counts
  // as a hyphen.
  const Case cases[] = {
      {"Get in the car.", "920e47d70b0c0dcaf3eef121136fc9d4ced52686"},
      {"  Get  in the\u00a0car \t\n", "920e47d70b0c0dcaf3eef121136fc9d4ced52686"},
      {"GET IN THE CAR...", "920e47d70b0c0dcaf3eef121136fc9d4ced52686"},
      {"Wait \u2014 what?", "0b2228f910cc0d5e08014af188fcf5fc8ee6f710"},
      {"Wait - what?", "0b2228f910cc0d5e08014af188fcf5fc8ee6f710"},
      {"Go...", "f4575d739c9aec55a53b8533f11316bf682726ea"},
      {"\u00c9COLE, mon ami.", "fd1f5b22818c9b6bb789b9fbbcb812726699d0cd"},
      {"\u2018Hi\u2019 \u201cyou\u201d now", "949e5a87a65e254d84f0b9bb177eba1955b0a530"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_key(c.en), c.key) << c.en;
  // Dashes, curly quotes and the no-break space turn into their plain forms, while the ellipsis
  // character stays as it is.
  EXPECT_EQ(plain_punctuation("a\u2013b\u2014c\u2018d\u2019e\u201cf\u201dg\u00a0h\u2026"), "a-b-c'd'e\"f\"g h\u2026");
}

// Returns the folder it creates, so that it can be used inside a member initialiser and the folder
// exists before TestCa is built.
fs::path made(const fs::path& dir) {
  fs::create_directories(dir);
  return dir;
}

struct DubFixture : ::testing::Test {
  // APPDATA has to be set for the test run: std::getenv gives null for a missing variable, and a
  // path can't be built from null.
  fs::path dir = fs::path(std::getenv("APPDATA")) / "com.tesmir.pc";
  test_support::TestCa ca{made(fs::path(std::getenv("APPDATA")) / "ca")};
  std::unique_ptr<test_support::ScriptedServer> server;
  std::shared_ptr<Context> context = std::make_shared<Context>();
  // The jobs handed to spawn, in order. Tests run them on their own thread, which fixes the moment
  // at which one worker overtakes another.
  std::vector<std::function<void()>> workers;

  // The order matters: the server needs the certificates, and its origin is known only once it is
  // up. A failed ASSERT here also keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(ca.ok);
    server = std::make_unique<test_support::ScriptedServer>(ca);
    ASSERT_TRUE(server->ok());
    context->data_dir = dir;
    const std::string origin = server->origin();
    context->service_base = [origin] { return origin; };
    // The second download prefix; the first is the service address followed by /audio/.
    context->audio_store = origin + "/tsr/audio/";
    context->client.ca_file = ca.ca_pem.string();
    // A proxy set in the machine's environment must not come between the client and the local
    // server.
    context->client.env_proxy = false;
    context->spawn = [this](std::function<void()> body) { workers.push_back(std::move(body)); };
  }
  // The stream is a temporary, so the file is written and closed at the end of the statement, and
  // its time or size can be used right after.
  void put(const std::string& key, std::size_t bytes) {
    fs::create_directories(dir / "dub");
    std::ofstream(cache_path(dir, key), std::ios::binary) << std::string(bytes, 'v');
  }
  static std::string field(const json::Value& v, const char* name) {
    const auto* f = v.find(name);
    return f != nullptr && f->is_string() ? f->str() : "<none>";
  }
};

TEST_F(DubFixture, ACachedVoiceAnswersWithoutARequestAndIsMarkedUsed) {
  put(kCarKey, 700);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(cache_path(dir, kCarKey), old);
  // Five seconds back, so the file's time can match only if it was taken from context->now, not
  // from the real clock.
  const auto now = fs::file_time_type::clock::now() - std::chrono::seconds(5);
  context->now = [now] { return now; };
  // The account is empty, which would end in "login" if the cache were not asked first.
  const auto answer = voice_for_line(*context, "", "Get in the car.", "x");
  EXPECT_EQ(field(answer, "k"), kCarKey);
  EXPECT_EQ(field(answer, "url"), "data:audio/mp4;base64," + base::base64_encode(std::string(700, 'v')));
  EXPECT_EQ(server->request_count(), 0u);
  EXPECT_EQ(fs::last_write_time(cache_path(dir, kCarKey)), now);
  EXPECT_EQ(fs::file_size(cache_path(dir, kCarKey)), 700u) << "marking the use keeps the voice whole";
}

TEST_F(DubFixture, AShortOrHugeBodyCountsAsMissingAndTheNextPrefixIsTried) {
  // One byte under the smallest size accepted, as the 500-byte voice below gets through, and one
  // byte over 16 MiB.
  for (const std::size_t first : {std::size_t{499}, std::size_t{(16u << 20) + 1}}) {
    fs::remove_all(dir);
    const std::string voice(500, 'm');
    server->handle([&](const Recorded& r) {
      if (r.path == "/audio/" + kCarKey + ".m4a") return Reply{.body = std::string(first, 's')};
      if (r.path == "/tsr/audio/" + kCarKey + ".m4a") return Reply{.body = voice};
      return Reply{.status = 404};
    });
    const auto before = server->request_count();
    const auto answer = voice_for_line(*context, "", "Get in the car", "x");
    EXPECT_EQ(field(answer, "url"), "data:audio/mp4;base64," + base::base64_encode(voice)) << first;
    const auto seen = server->requests();
    ASSERT_EQ(seen.size() - before, 2u);
    EXPECT_EQ(seen[before].query, "v=4");
    EXPECT_EQ(seen[before + 1].path, "/tsr/audio/" + kCarKey + ".m4a");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir / "dub")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no part file left";
  }
}

TEST_F(DubFixture, EveryReasonForNoVoice) {
  struct Case {
    const char* account;
    Reply produce;
    bool voice_after;  // the audio folder has the voice once the service answered
    const char* why;   // "" for a url
  };
  // The status goes before the body: 403 gives "key" even with ok true, and 201 counts as success.
  // ok has to be the boolean, so 1 is a refusal, and a reason that isn't a string becomes "no".
  // "fetch" means that the service agreed but the voice could not be downloaded afterwards.
  const Case cases[] = {
      {"", Reply{.status = 500}, false, "login"},
      {" \t", Reply{.status = 500}, false, "login"},
      {"acct", Reply{.no_answer = true}, false, "net"},
      {"acct", Reply{.status = 403, .body = R"({"ok":true})"}, false, "key"},
      {"acct", Reply{.status = 429}, false, "day"},
      {"acct", Reply{.body = R"({"ok":false,"why":"busy"})"}, false, "busy"},
      {"acct", Reply{.body = R"({"ok":false,"why":""})"}, false, ""},
      {"acct", Reply{.body = R"({"ok":1,"why":7})"}, false, "no"},
      {"acct", Reply{.status = 500, .body = "<html>oops</html>"}, false, "no"},
      {"acct", Reply{.body = R"({"ok":true})"}, false, "fetch"},
      {"acct", Reply{.status = 201, .body = R"({"ok":true})"}, true, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    bool produced = false;
    server->handle([&](const Recorded& r) {
      if (r.path == "/dub") {
        produced = true;
        return c.produce;
      }
      // The voice appears only after the POST, so the first two downloads fail and the url can
      // come only from the download that follows the service's answer.
      if (c.voice_after && produced && r.path == "/audio/" + kCarKey + ".m4a") return Reply{.body = std::string(600, 'a')};
      return Reply{.status = 404};
    });
    const auto before = server->request_count();
    const auto answer = voice_for_line(*context, c.account, "Get in the car", "\u0628\u0631\u0648");
    // A null why marks the case that expects a url. An empty why is a reason like the others,
    // passed on as the service sent it.
    if (c.why == nullptr) {
      EXPECT_NE(field(answer, "url"), "<none>");
    } else {
      EXPECT_EQ(field(answer, "why"), c.why) << c.why;
    }
    EXPECT_EQ(field(answer, "k"), kCarKey);
    const auto seen = server->requests();
    const std::string reason = c.why != nullptr ? c.why : "";
    if (reason == "login") {
      EXPECT_EQ(seen.size() - before, 2u) << "only the two downloads";
    } else {
      // This has to be fatal, because the next line reads the third request: the first two are the
      // downloads, the third is the POST.
      ASSERT_GT(seen.size() - before, 2u) << reason;
      const auto& post = seen[before + 2];
      EXPECT_EQ(post.method, "POST");
      EXPECT_EQ(post.path, "/dub");
      auto body = json::parse(post.body);
      ASSERT_TRUE(body);
      EXPECT_EQ((*body)["key"].str(), "acct");
      EXPECT_EQ((*body)["en"].str(), "Get in the car") << "the line as received";
      EXPECT_EQ((*body)["tr"].str(), "\u0628\u0631\u0648");
    }
  }
  // A voice that can't be read: "disk".
  fs::remove_all(dir);
  // A folder in the place of the voice file exists but can't be read as a file.
  fs::create_directories(cache_path(dir, kCarKey));
  EXPECT_EQ(field(voice_for_line(*context, "acct", "Get in the car", "x"), "why"), "disk");
}

TEST_F(DubFixture, ABuildWithoutTheServiceSaysSoAndSendsNothing) {
  for (const std::string base : {"https://api.tesmir.invalid", "https://invalid", ""}) {
    SCOPED_TRACE(base);
    fs::remove_all(dir);
    context->service_base = [base] { return base; };
    const auto before = server->request_count();
    EXPECT_EQ(field(voice_for_line(*context, "acct", "Get in the car", "x"), "why"), "service");
    EXPECT_EQ(field(voice_for_line(*context, "", "Get in the car", "x"), "why"), "service");  // not "sign in first"
    start_worker(context, "acct", std::string(40, 'a'));
    // Runs whatever start_worker may have queued, so that a request sent from inside a job would
    // be counted too. Clearing keeps a job from running again in the next round.
    for (auto& w : workers) w();
    workers.clear();
    // audio_store still points at the running server, so an unchanged count shows that the second
    // prefix is left alone as well.
    EXPECT_EQ(server->request_count(), before);
    // A voice kept from before still plays.
    put(kCarKey, 600);
    EXPECT_NE(field(voice_for_line(*context, "acct", "Get in the car", "x"), "url"), "<none>");
  }
}

// A key is exactly 40 hex digits in either case: 39 digits and the letter g are refused, 40
// capital As pass. A refused call must leave the generation at 0, since raising it would stop a
// worker that is already running.
TEST_F(DubFixture, AWorkerNeedsAKeyAndAnAccount) {
  start_worker(context, "acct", std::string(39, 'a'));
  start_worker(context, "acct", std::string(40, 'g'));
  start_worker(context, "  ", std::string(40, 'a'));
  EXPECT_TRUE(workers.empty());
  EXPECT_EQ(context->generation.load(), 0u);
  start_worker(context, "acct", std::string(40, 'A'));
  EXPECT_EQ(workers.size(), 1u);
}

// Pads with zeros to 40 hex digits, the shape of a real key; the 41st byte is for the closing
// null. nth_key(10) is 39 zeros and an a.
std::string nth_key(int i) {
  char buffer[41];
  std::snprintf(buffer, sizeof buffer, "%040x", i);
  return buffer;
}

TEST_F(DubFixture, TheNewerWorkerTakesOverAndTheListIsChecked) {
  // The list: a path trick, a short key and a number, then 200 keys, most of them cached already.
  json::Array next{json::Value("../../../../etc/passwd"), json::Value(std::string(39, 'a')), json::Value(7)};
  for (int i = 0; i < 200; ++i) next.emplace_back(nth_key(i));
  for (int i = 0; i < 140; ++i)
    if (i != 5 && i != 100) put(nth_key(i), 600);
  const std::string list = json::to_string(json::Object{{"next", next}});
  server->handle([&](const Recorded& r) {
    if (r.path == "/next") return Reply{.body = list};
    if (r.path.starts_with("/audio/")) return Reply{.body = std::string(600, 'w')};
    return Reply{.status = 404};
  });
  start_worker(context, " a b&c ", nth_key(9999));
  // Started before the first job runs, so that job is already outdated when it begins. It still
  // asks for the list and then stops.
  start_worker(context, "a b&c", nth_key(9999));
  ASSERT_EQ(workers.size(), 2u);
  workers[0]();
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u) << "the first worker stops before its first line";
  // The blanks around the account are trimmed; the inner blank and the & are percent-encoded,
  // otherwise the & would begin a new parameter.
  EXPECT_EQ(seen[0].query, "n=150&k=" + nth_key(9999) + "&key=a%20b%26c");
  workers[1]();
  seen = server->requests();
  // 150 entries read: 3 refused, 138 cached, 9 fetched from the first prefix (keys 5, 100 and 140 to 146).
  EXPECT_EQ(seen.size(), 1u + 1u + 9u);
  EXPECT_EQ(seen[2].path, "/audio/" + nth_key(5) + ".m4a");
  EXPECT_EQ(seen.back().path, "/audio/" + nth_key(146) + ".m4a");
  // The three refused entries use up places among the 150, which leaves 147 keys, 0 to 146. Key
  // 147 is in the list but is not reached.
  EXPECT_FALSE(fs::exists(cache_path(dir, nth_key(147))));
  EXPECT_EQ(cache_usage(dir), (std::pair<std::uint64_t, std::uint64_t>{147, 147 * 600}));
  EXPECT_FALSE(fs::exists("/etc/passwd.m4a"));
}

TEST_F(DubFixture, TrimmingKeepsTheNewestUnder54MiB) {
  // The folder doesn't exist yet, and that counts as an empty cache, not as an error.
  EXPECT_EQ(cache_usage(dir), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto make = [&](int count) {
    fs::remove_all(dir);
    fs::create_directories(dir / "dub");
    for (int i = 0; i < count; ++i) {
      const auto path = cache_path(dir, nth_key(i));
      std::ofstream(path).close();
      // Sets the size without writing a megabyte of data. Only sizes and times matter to the
      // trimming, and each file gets a different time, so the order of removal is fixed.
      fs::resize_file(path, 1u << 20);
      fs::last_write_time(path, base + std::chrono::seconds(count - i));  // key 0 is the newest
    }
  };
  make(60);
  trim_cache(dir);
  EXPECT_EQ(cache_usage(dir).second, 60u << 20) << "exactly 60 MiB stays";
  make(61);
  fs::create_directories(dir / "dub" / "folder");
  // Past 60 MiB the cache shrinks to 54 MiB, not just back under the limit: the 7 oldest of the 61
  // files go, keys 54 to 60.
  trim_cache(dir);
  const auto [files, bytes] = cache_usage(dir);
  EXPECT_EQ(bytes, 54u << 20);
  EXPECT_EQ(files, 54u) << "the folder isn't counted";
  EXPECT_TRUE(fs::exists(cache_path(dir, nth_key(53))));
  EXPECT_FALSE(fs::exists(cache_path(dir, nth_key(54)))) << "the oldest went first";
  EXPECT_TRUE(fs::exists(dir / "dub" / "folder"));
}

TEST_F(DubFixture, ConcurrentDownloadsOfOneKeyNeverShowHalfAVoice) {
  const std::string voice(300'000, 'z');
  server->handle([&](const Recorded&) { return Reply{.body = voice}; });
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    const auto path = cache_path(dir, kCarKey);
    while (!done.load()) {
      std::error_code ec;
      const auto size = fs::file_size(path, ec);
      // A file that isn't there yet sets ec and is passed over. Any size other than the full one
      // means that an unfinished voice was visible under its final name.
      if (!ec && size != voice.size()) ++partial;
    }
  });
  std::vector<std::thread> downloads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    downloads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) ok += download_voice(*context, kCarKey) ? 1 : 0;
    });
  // The reader is told to stop only after the downloads have ended, so it watches all 4 × 3 = 12
  // of them. No ASSERT may come before the joins, because leaving with an unjoined std::thread
  // ends the program.
  for (auto& t : downloads) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(ok.load(), 12);
  EXPECT_EQ(partial.load(), 0);
  EXPECT_EQ(cache_usage(dir).first, 1u) << "no part files left";
}

}  // namespace
}  // namespace dub
