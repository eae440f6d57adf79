// The web translation services against scripted loopback servers that speak each service's wire format: the
// requests byte for byte, the answers and their error texts, the maker's service and its re-checks, and keys that
// never reach a text.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "json/reader.h"
#include "support/http_server/server.h"
#include "translate/translator.h"
#include "translate/web.h"
#include "support/deadline.h"

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Runs the real translator against seven local servers, one for each origin it may contact. The
// clock, the starting of re-check threads and the rejected-login flag are handed in from here, so
// a test can move or watch them.
class WebServices : public ::testing::Test {
 protected:
  void SetUp() override { make_context(20s); }

  // SetUp calls this with the usual limit, and a test may call it again for another one. The old
  // translator is dropped before the context it points to. The servers, their recorded requests
  // and the re-check count carry over.
  void make_context(std::chrono::milliseconds limit) {
    translator_.reset();
    ctx_.reset();
    translate::ContextOptions o;
    o.origins.google = google_.origin();
    o.origins.deepl = deepl_.origin();
    o.origins.deepl_free = deepl_free_.origin();
    o.origins.azure = azure_.origin();
    o.origins.service = service_.origin();
    o.origins.maker = maker_.origin();
    // Time comes from now_, so a test moves hours ahead by adding to it instead of waiting.
    o.now = [this] { return now_.load(); };
    o.request_timeout = limit;
    o.probe_timeout = 2s;
    // Counts re-checks as they are started, not as they finish. The work still runs on a real
    // thread, so a test that needs its effects must call wait_rechecks().
    o.spawn = [this](std::function<void()> f) {
      ++rechecks_;
      return std::thread(std::move(f));
    };
    o.login_rejected = login_rejected_;
    ctx_ = std::make_unique<translate::Context>(o);
    auto t = translate::new_translator(*ctx_, "/nonexistent/models/opus-mt-en-ar");
    ASSERT_TRUE(t.ok());
    translator_ = std::make_unique<translate::Translator>(std::move(t).value());
  }

  // Status texts are gathered over the whole test, so the key test can search them along with the
  // error texts.
  base::Result<std::vector<std::string>> batch(const config::Config& s, const std::vector<std::string>& texts) {
    return translate::translate_batch(*translator_, s, texts, [this](const std::string& t) { statuses_.push_back(t); });
  }

  // Sums over every server, so a request that went to the wrong one changes the total as well.
  std::size_t total_requests() const {
    return google_.request_count() + deepl_.request_count() + deepl_free_.request_count() + azure_.request_count() +
           libre_.request_count() + service_.request_count() + maker_.request_count();
  }

  // The service and the maker have loopback addresses of their own, so their origins differ from
  // the others in host and not just in port.
  ScriptedServer google_{"127.0.0.1"}, deepl_{"127.0.0.1"}, deepl_free_{"127.0.0.1"}, azure_{"127.0.0.1"},
      libre_{"127.0.0.1"}, service_{"127.0.0.2"}, maker_{"127.0.0.3"};
  // Atomic, as is the counter below, because re-check threads run beside the test's own thread.
  std::atomic<std::uint64_t> now_{1'700'000'000};
  std::atomic<int> rechecks_{0};
  // Shared with the context, which raises it; the tests read and clear it here.
  std::shared_ptr<std::atomic<bool>> login_rejected_ = std::make_shared<std::atomic<bool>>(false);
  // Declared after the clock, the counter and the servers. Members are destroyed in reverse order,
  // so the context is gone before the things its callbacks reach through this fixture.
  std::unique_ptr<translate::Context> ctx_;
  std::unique_ptr<translate::Translator> translator_;
  std::vector<std::string> statuses_;
};

TEST_F(WebServices, ANewTranslatorIsEmpty) {
  const translate::Translator& t = *translator_;
  EXPECT_EQ(t.context, ctx_.get());
  EXPECT_EQ(t.model_folder, "/nonexistent/models/opus-mt-en-ar");
  EXPECT_TRUE(t.lang_key.empty());
  EXPECT_TRUE(t.earlier_lines.empty());
  EXPECT_FALSE(t.local_failure.has_value());
  EXPECT_TRUE(t.line_cache.empty());
  EXPECT_TRUE(t.highlight_cache.empty());
  EXPECT_EQ(t.cost, 0.0);
  EXPECT_EQ(t.translations, 0u);
  EXPECT_EQ(t.http.options().user_agent, "tesmir-pc/0.1");
  // SetUp passes its own limit, so the default is checked on fresh options, and then on the client
  // options a default context derives from them.
  EXPECT_EQ(translate::ContextOptions{}.request_timeout, 20s);
  EXPECT_EQ(translate::Context().client_options().timeout, 20s);
}

// Each case gives its reply to the one server that should be asked, then compares what that server
// recorded. The bodies are compared as text, so the order of the members counts too.
TEST_F(WebServices, RequestsByteForByte) {
  struct Case {
    const char* what;
    std::function<void(config::Config&)> settings;
    ScriptedServer* server;
    Reply reply;
    // An empty body means the body is not compared in that case. Path and query are compared in
    // each one, so an empty query there means that none may be sent.
    std::string path, query, body;
    std::map<std::string, std::string> headers;  // value "" : the header must be absent
    std::vector<std::string> result;
  };
  // The two texts sent below, as they must stand in the JSON. The quotation marks in the second
  // one show that texts are escaped.
  const std::string two = R"(["Hello","Bye \"you\""])";
  // The free DeepL host is chosen only by a key ending in exactly ":fx": "abc:fx" goes there,
  // while "abc:FX", "fx" and "abc:fx " go to the paid one. Keys are sent with their trailing
  // space, but the Azure region is trimmed, and a region of spaces sends no header. Filipino,
  // "fil" in the settings, becomes "tl" for Google and "TL" for DeepL and stays "fil" for Azure.
  const std::vector<Case> cases = {
      {"google, key with trailing space", [](config::Config& s) { s.engine = "google"; s.google_key = "gk-1 "; },
       &google_, Reply{.body = R"({"data":{"translations":[{"translatedText":"a"},{"translatedText":"b"}]}})"},
       "/language/translate/v2", "", R"({"format":"text","q":)" + two + R"(,"source":"en","target":"ar"})",
       {{"X-goog-api-key", "gk-1 "}}, {"a", "b"}},
      {"google, Filipino", [](config::Config& s) { s.engine = "google"; s.google_key = "k"; s.target_lang = "fil"; },
       &google_, Reply{.body = R"({"data":{"translations":[{"translatedText":"a"},{"translatedText":"b"}]}})"},
       "/language/translate/v2", "", R"({"format":"text","q":)" + two + R"(,"source":"en","target":"tl"})", {},
       {"a", "b"}},
      {"deepl, free key", [](config::Config& s) { s.engine = "deepl"; s.deepl_key = "abc:fx"; s.target_lang = "fil"; },
       &deepl_free_, Reply{.body = R"({"translations":[{"text":"a"},{"text":"b"}]})"}, "/v2/translate", "",
       R"({"source_lang":"EN","target_lang":"TL","text":)" + two + "}",
       {{"Authorization", "DeepL-Auth-Key abc:fx"}}, {"a", "b"}},
      {"deepl, upper-case :FX", [](config::Config& s) { s.engine = "deepl"; s.deepl_key = "abc:FX"; }, &deepl_,
       Reply{.body = R"({"translations":[{"text":"a"},{"text":"b"}]})"}, "/v2/translate", "",
       R"({"source_lang":"EN","target_lang":"AR","text":)" + two + "}",
       {{"Authorization", "DeepL-Auth-Key abc:FX"}}, {"a", "b"}},
      {"deepl, two bytes", [](config::Config& s) { s.engine = "deepl"; s.deepl_key = "fx"; }, &deepl_,
       Reply{.body = R"({"translations":[{"text":"a"},{"text":"b"}]})"}, "/v2/translate", "", "", {}, {"a", "b"}},
      {"deepl, trailing space", [](config::Config& s) { s.engine = "deepl"; s.deepl_key = "abc:fx "; }, &deepl_,
       Reply{.body = R"({"translations":[{"text":"a"},{"text":"b"}]})"}, "/v2/translate", "", "",
       {{"Authorization", "DeepL-Auth-Key abc:fx "}}, {"a", "b"}},
      {"azure, region trimmed",
       [](config::Config& s) { s.engine = "azure"; s.azure_key = "az"; s.azure_region = " westeurope "; s.target_lang = "fil"; },
       &azure_, Reply{.body = R"([{"translations":[{"text":"a","to":"fil"}]},{"translations":[{"text":"b"}]}])"},
       "/translate", "api-version=3.0&from=en&to=fil", R"([{"Text":"Hello"},{"Text":"Bye \"you\""}])",
       {{"Ocp-Apim-Subscription-Key", "az"}, {"Ocp-Apim-Subscription-Region", "westeurope"}}, {"a", "b"}},
      {"azure, region of spaces", [](config::Config& s) { s.engine = "azure"; s.azure_key = "az"; s.azure_region = "   "; },
       &azure_, Reply{.body = R"([{"translations":[{"text":"a"}]},{"translations":[{"text":"b"}]}])"}, "/translate",
       "api-version=3.0&from=en&to=ar", "", {{"Ocp-Apim-Subscription-Region", ""}}, {"a", "b"}},
      {"libre, no key", [this](config::Config& s) { s.engine = "libre"; s.libre_url = libre_.origin(); }, &libre_,
       Reply{.body = R"({"translatedText":["a","b"]})"}, "/translate", "",
       R"({"format":"text","q":)" + two + R"(,"source":"en","target":"ar"})", {{"Authorization", ""}}, {"a", "b"}},
      {"libre, key and slashes",
       [this](config::Config& s) { s.engine = "libre"; s.libre_url = libre_.origin() + "///"; s.libre_key = "lk "; },
       &libre_, Reply{.body = R"({"translatedText":["a","b"]})"}, "/translate", "",
       R"({"api_key":"lk ","format":"text","q":)" + two + R"(,"source":"en","target":"ar"})", {}, {"a", "b"}},
      {"libre, one slash", [this](config::Config& s) { s.engine = "libre"; s.libre_url = libre_.origin() + "/"; },
       &libre_, Reply{.body = R"({"translatedText":["a","b"]})"}, "/translate", "", "", {}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config::Config s;
    c.settings(s);
    c.server->reply(c.reply);
    // The servers keep their records from case to case, so the check is on the increase and not on
    // the total.
    const std::size_t before = total_requests();
    auto r = batch(s, {"Hello", "Bye \"you\""});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.result);
    ASSERT_EQ(total_requests(), before + 1);  // one request, to the expected server
    const Recorded seen = c.server->requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.query, c.query);
    if (!c.body.empty()) {
      EXPECT_EQ(seen.body, c.body);
    }
    // header() gives null for an absent header, so this has to stop the test before the value is
    // read.
    ASSERT_NE(seen.header("User-Agent"), nullptr);
    EXPECT_EQ(*seen.header("User-Agent"), "tesmir-pc/0.1");
    ASSERT_NE(seen.header("Content-Type"), nullptr);
    EXPECT_EQ(*seen.header("Content-Type"), "application/json");
    for (const auto& [name, value] : c.headers) {
      if (value.empty()) {
        EXPECT_EQ(seen.header(name), nullptr) << name;
      } else {
        ASSERT_NE(seen.header(name), nullptr) << name;
        EXPECT_EQ(*seen.header(name), value);
      }
    }
  }
}

// The same reply is set on four servers and the engine decides which one is asked. Error texts are
// compared whole, so a change of wording shows up here.
TEST_F(WebServices, AnswersAndTheirErrorTexts) {
  // The Arabic words sit before the cut on purpose. The first 126 characters are ASCII and the
  // words add 17, so 57 of the y's fit within 200 characters. Cut at 200 bytes, only 42 would fit,
  // because each Arabic letter takes two bytes.
  const std::string page = "<html>" + std::string(120, 'x') + "الصفحة غير موجودة" + std::string(200, 'y') + "</html>";
  const std::string page_200 = [&] {
    // the first 200 characters, counted in characters
    std::string out;
    std::size_t n = 0;
    // i moves by bytes and n by characters. The loop also ends with the page, so a shorter one
    // would be kept whole.
    for (std::size_t i = 0; i < page.size() && n < 200; ++n) {
      const unsigned char c = static_cast<unsigned char>(page[i]);
      // The first byte of a UTF-8 character tells its length. This holds as long as the text is
      // well formed and i stands at the start of a character, which adding len keeps true.
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      out += page.substr(i, len);
      i += len;
    }
    return out;
  }();
  const std::string long_body(300, 'z');
  // Taken from the parser itself, so the case requires its message to be passed on unchanged
  // without fixing its wording here.
  const std::string parse_error = json::parse("not json").error().text();
  struct Case {
    const char* what;
    const char* engine;
    std::size_t texts;
    Reply reply;
    std::string error;                // "" : success with `result`
    std::vector<std::string> result;
  };
  // LibreTranslate errors show the bare status and, where the body is JSON with an error member,
  // just that message; the other services add the reason phrase. Quoted bodies end after 200
  // characters, and a body broken off in transfer is quoted as nothing. An answer with fewer
  // translations than texts fails the whole batch, since the rest could not be matched to their
  // lines.
  const std::vector<Case> cases = {
      {"libre 400 with a JSON error", "libre", 1, Reply{.status = 400, .body = R"({"error":"Invalid target language"})"},
       "HTTP 400: Invalid target language"},
      {"libre 500 with an HTML page", "libre", 1, Reply{.status = 500, .body = page}, "HTTP 500: " + page_200},
      {"google 403", "google", 1, Reply{.status = 403, .body = long_body}, "HTTP 403 Forbidden: " + long_body.substr(0, 200)},
      {"google status without a reason phrase", "google", 1, Reply{.status = 599, .reason = "", .body = "down"},
       "HTTP 599 <unknown status code>: down"},
      {"google 500 broken off in the body", "google", 1,
       Reply{.status = 500, .body = long_body, .close_after = 10}, "HTTP 500 Internal Server Error: "},
      {"google 403 with a malformed byte", "google", 1, Reply{.status = 403, .body = "\xff<b>"},
       "HTTP 403 Forbidden: \uFFFD<b>"},
      {"google 200 without translations", "google", 1, Reply{.body = R"({"data":{}})"}, "Unexpected reply: null"},
      {"google 200 that is not JSON", "google", 1, Reply{.body = "not json"}, parse_error},
      {"google short array (mend)", "google", 2, Reply{.body = R"({"data":{"translations":[{"translatedText":"a"}]}})"},
       R"(Unexpected reply: [{"translatedText":"a"}])"},
      {"google item without text", "google", 1, Reply{.body = R"({"data":{"translations":[{"x":1}]}})"},
       R"(Unexpected reply item: {"x":1})"},
      {"deepl translations not an array", "deepl", 1, Reply{.body = R"({"translations":{"text":"a"}})"},
       R"(Unexpected reply: {"text":"a"})"},
      {"azure element with empty translations", "azure", 1, Reply{.body = R"([{"translations":[]}])"},
       R"(Unexpected reply item: {"translations":[]})"},
      {"azure answer not an array", "azure", 1, Reply{.body = R"({"error":{"code":401}})"},
       R"(Unexpected reply: {"error":{"code":401}})"},
      {"libre string", "libre", 1, Reply{.body = R"({"translatedText":"مرحبا"})"}, "", {"مرحبا"}},
      {"libre array", "libre", 2, Reply{.body = R"({"translatedText":["a","b"]})"}, "", {"a", "b"}},
      {"libre string for two texts (mend)", "libre", 2, Reply{.body = R"({"translatedText":"a b"})"},
       R"(Unexpected reply: "a b")"},
      {"libre short array (mend)", "libre", 2, Reply{.body = R"({"translatedText":["a"]})"},
       R"(Unexpected reply: ["a"])"},
      {"libre array with a number", "libre", 2, Reply{.body = R"({"translatedText":["a",5]})"},
       "Unexpected reply item: 5"},
      {"libre without translatedText", "libre", 1, Reply{.body = R"({"translated":"a"})"},
       "Unexpected LibreTranslate reply"},
      {"libre 200 that is not JSON", "libre", 1, Reply{.body = "<html>"}, "Unexpected LibreTranslate reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config::Config s;
    s.engine = c.engine;
    // The shared key does not end in ":fx", so DeepL requests go to the paid server, which is why
    // the free one gets no reply below.
    s.google_key = s.deepl_key = s.azure_key = "k";
    s.libre_url = libre_.origin();
    // Setting the reply on each server the table can reach saves a mapping from engine name to
    // server.
    for (ScriptedServer* server : {&google_, &deepl_, &azure_, &libre_}) server->reply(c.reply);
    const std::vector<std::string> texts = c.texts == 1 ? std::vector<std::string>{"Hi"}
                                                        : std::vector<std::string>{"Hi", "There"};
    auto r = batch(s, texts);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.result);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST_F(WebServices, FailuresBeforeAnyRequest) {
  struct Case {
    std::function<void(config::Config&)> settings;
    std::string error;
  };
  // Engine names are matched with their case, so "Google" is as unknown as "phone". A key of
  // nothing but white space counts as missing. A key or region holding a control character gets
  // the same message as a missing key, which asks the user to enter it again.
  const std::vector<Case> cases = {
      {[](config::Config& s) { s.engine = "memory"; }, "Not in the translation memory: no translation service is chosen."},
      {[](config::Config& s) { s.engine = "phone"; }, "Unknown translator \"phone\""},
      {[](config::Config& s) { s.engine = "Google"; }, "Unknown translator \"Google\""},
      {[](config::Config& s) { s.engine = "google"; s.google_key = " \t "; }, "Enter your Google Cloud API key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "deepl"; s.deepl_key = ""; }, "Enter your DeepL API key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "azure"; s.azure_key = "  "; }, "Enter your Azure Translator key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "libre"; s.libre_url = " "; }, "Enter your LibreTranslate URL in Settings → Translator."},
      // keys holding control characters could add headers of their own (mend)
      {[](config::Config& s) { s.engine = "google"; s.google_key = "k\r\nX-Injected: 1"; }, "Enter your Google Cloud API key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "deepl"; s.deepl_key = "k:fx\n"; }, "Enter your DeepL API key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "azure"; s.azure_key = "k\x7f"; }, "Enter your Azure Translator key in Settings → Translator."},
      {[](config::Config& s) { s.engine = "azure"; s.azure_key = "k"; s.azure_region = "eu\rX: 1"; }, "Enter your Azure Translator key in Settings → Translator."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    config::Config s;
    c.settings(s);
    auto r = batch(s, {"Hi"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
  // Checked once after the loop: a request from any of the cases, to any of the servers, would
  // show in this sum.
  EXPECT_EQ(total_requests(), 0u);
}

// An address that is no plain HTTP one must end as an ordinary error and not as a request. The
// cases are two other schemes and a good address with a line break and a header text behind it.
TEST_F(WebServices, LibreAddressesOtherThanHttpFailAsNetworkErrors) {
  for (const std::string& url : {std::string("ftp://127.0.0.1:21"), std::string("file:///etc"),
                                libre_.origin() + "/x\r\nX-Injected: 1"}) {
    SCOPED_TRACE(url);
    config::Config s;
    s.engine = "libre";
    s.libre_url = url;
    auto r = batch(s, {"Hi"});
    ASSERT_FALSE(r.ok());
    // Only the outer message is fixed. The cause holds the detail, so it is enough that there is
    // one.
    EXPECT_EQ(r.error().message(), "network error");
    EXPECT_FALSE(r.error().cause().empty());
  }
  // A redirect to another scheme is refused the same way.
  libre_.reply(Reply{.status = 307, .headers = {{"Location", "file:///etc/hostname"}}});
  config::Config s;
  s.engine = "libre";
  s.libre_url = libre_.origin();
  auto r = batch(s, {"Hi"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "network error");
  // A line break passed on as it stands would have made the rest of the address a header, so no
  // recorded request may hold one of that name.
  for (const Recorded& seen : libre_.requests()) EXPECT_EQ(seen.header("X-Injected"), nullptr);
}

TEST_F(WebServices, StalledServerFailsWithNetworkErrorAtTheTimeLimit) {
  // Replaces the context from SetUp, whose limit of 20 seconds would make this test slow.
  make_context(300ms);
  google_.reply(Reply{.body = R"({"data":{"translations":[{"translatedText":"a"}]}})", .stall = 30s});
  config::Config s;
  s.engine = "google";
  s.google_key = "k";
  const auto start = std::chrono::steady_clock::now();
  auto r = batch(s, {"Hi"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "network error");
  EXPECT_FALSE(r.error().cause().empty());
  EXPECT_GE(took, 250ms);  // libcurl's clock rounds to milliseconds
  // Both figures given here lie below the 20 seconds of the usual limit and the 30 seconds of the
  // stall, so passing shows that the short limit ended the request.
  EXPECT_LT(took, test_support::deadline_limit(2500ms, 15s));
}

// Goes through three stages: which failures at the service start a re-check, where requests go
// once the base has moved to the maker's host, and that failures at another LibreTranslate address
// start nothing.
TEST_F(WebServices, MakerServiceGoesToTheCurrentBaseAndAsksForRechecks) {
  config::Config s;
  s.engine = "libre";
  s.libre_url = service_.origin() + "/";
  // The path /dl/min.json is answered apart from translations, so a request for it does not
  // receive a translation reply.
  service_.handle([](const Recorded& r) {
    return r.path == "/dl/min.json" ? Reply{.status = 404} : Reply{.body = R"({"translatedText":"a"})"};
  });
  auto r = batch(s, {"Hi"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(service_.requests().back().path, "/translate");
  EXPECT_EQ(rechecks_, 0);

  struct Case {
    int status;  // 0: no answer
    bool recheck;
  };
  // The values sit at the edges of the rule: 519 starts no re-check and 520 does, and 503 starts
  // none although 502 and 504 on either side do. A connection closed without an answer counts like
  // a bad gateway.
  for (const Case& c : {Case{502, true}, Case{504, true}, Case{520, true}, Case{599, true}, Case{0, true},
                        Case{500, false}, Case{503, false}, Case{519, false}, Case{200, false}}) {
    SCOPED_TRACE(c.status);
    service_.handle([c](const Recorded& r) {
      if (r.path == "/dl/min.json") return Reply{.status = 404};
      if (c.status == 0) return Reply{.no_answer = true};
      return Reply{.status = c.status, .body = R"({"translatedText":"a"})"};
    });
    const int before = rechecks_;
    auto got = batch(s, {"Hi"});
    EXPECT_EQ(got.ok(), c.status == 200);
    if (c.status == 0) {
      EXPECT_EQ(got.error().message(), "network error");
    }
    // Read before waiting for the threads, so the re-check must have been started by the time the
    // batch returns.
    EXPECT_EQ(rechecks_ - before, c.recheck ? 1 : 0);
    // Lets a started re-check finish before the next case changes the handler and takes its own
    // count.
    ctx_->wait_rechecks();
  }

  // With the fall-back window open the request goes to the maker's own host.
  service_.reply(Reply{.status = 503});
  // The maker answers "b" where the service answered "a", so the result itself tells which host
  // translated.
  maker_.handle([](const Recorded& r) {
    return r.path == "/dl/min.json" ? Reply{.status = 200} : Reply{.body = R"({"translatedText":"b"})"};
  });
  now_ += 3600;
  ctx_->check_service(false);
  // If the base had not moved, the batch below would go to the service and its failure would say
  // little about the cause, so the test stops here.
  ASSERT_EQ(ctx_->service_base(), maker_.origin());
  // The settings still name the service's own address; only the context's current base sends this
  // request elsewhere.
  r = batch(s, {"Hi"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, std::vector<std::string>{"b"});
  EXPECT_EQ(maker_.requests().back().path, "/translate");

  // Failures at any other LibreTranslate address ask for nothing.
  s.libre_url = libre_.origin();
  const int before = rechecks_;
  // The same two failures started a re-check when they came from the service above.
  for (const Reply& reply : {Reply{.status = 502}, Reply{.no_answer = true}}) {
    libre_.reply(reply);
    EXPECT_FALSE(batch(s, {"Hi"}).ok());
  }
  EXPECT_EQ(rechecks_, before);
}

// The flag needs both the maker's service and status 403. The cases change one of the two at a
// time: 401 and 500 from the service leave it down, and so does 403 from another address.
TEST_F(WebServices, OnlyTheMakersRefusalOfTheKeyAsksForTheAccountCheck) {
  config::Config s;
  s.engine = "libre";
  s.libre_key = "account-token";
  struct Case {
    std::string origin;
    int status;
    bool raised;
  };
  for (const Case& c : {Case{service_.origin(), 403, true}, Case{service_.origin(), 401, false},
                        Case{service_.origin(), 500, false}, Case{libre_.origin(), 403, false}}) {
    SCOPED_TRACE(c.origin + " " + std::to_string(c.status));
    login_rejected_->store(false);
    s.libre_url = c.origin;
    for (ScriptedServer* server : {&service_, &libre_}) {
      server->handle([c](const Recorded& r) {
        return r.path == "/dl/min.json" ? Reply{.status = 404} : Reply{.status = c.status, .body = "{}"};
      });
    }
    EXPECT_FALSE(batch(s, {"Hi"}).ok());
    // Reads the flag and lowers it in one step.
    EXPECT_EQ(login_rejected_->exchange(false), c.raised);
  }
}

// Each secret setting holds the same marker, so one search finds any of them. The failures are
// chosen to lead through many error paths, since those are where a text might quote a request.
TEST_F(WebServices, KeysNeverReachAnyText) {
  config::Config s;
  s.google_key = "KEYMARK-google";
  s.deepl_key = "KEYMARK-deepl:fx";
  s.azure_key = "KEYMARK-azure";
  s.azure_region = "KEYMARK-region";
  s.libre_key = "KEYMARK-libre";
  std::vector<std::string> texts;
  testing::internal::CaptureStderr();
  // Each reply has to fail for each engine. The third holds a wrong value in the member that
  // Google, DeepL and LibreTranslate read, and the fourth is an array, as Azure sends, with an
  // element that holds no translations.
  const std::vector<Reply> replies = {
      Reply{.status = 401, .body = R"({"error":"Forbidden"})"}, Reply{.status = 200, .body = "{"},
      Reply{.status = 200, .body = R"({"data":1,"translations":[{}],"translatedText":[1]})"},
      Reply{.status = 200, .body = "[[]]"}, Reply{.no_answer = true}, Reply{.status = 500, .body = "<html>"}};
  for (const char* engine : {"google", "deepl", "azure", "libre"}) {
    // The address matters to the "libre" engine alone. It is tried at both, because failures at
    // the service can also start re-checks.
    for (const std::string& url : {libre_.origin(), service_.origin()}) {
      for (const Reply& reply : replies) {
        s.engine = engine;
        s.libre_url = url;
        // The free DeepL server stands in the list and not the paid one, because the key above
        // ends in ":fx".
        for (ScriptedServer* server : {&google_, &deepl_free_, &azure_, &libre_, &service_, &maker_}) server->reply(reply);
        auto r = batch(s, {"Hi", "There"});
        ASSERT_FALSE(r.ok());
        texts.push_back(r.error().text());
      }
    }
  }
  // Waiting first brings what the re-check threads write to stderr into the captured text.
  ctx_->wait_rechecks();
  texts.push_back(testing::internal::GetCapturedStderr());
  texts.insert(texts.end(), statuses_.begin(), statuses_.end());
  ASSERT_GT(deepl_free_.request_count(), 0u);  // the keys were sent
  for (const std::string& t : texts) EXPECT_EQ(t.find("KEYMARK"), std::string::npos) << t;
}

}  // namespace
