// The translation service's connection opened ahead of the first line: which settings name a service to open, and
// against an HTTP/2 stand-in of the service, one connection for the warm-up and the first line with no request
// before that line.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/files.h"
#include "support/h2_server/h2_server.h"
#include "translate/translator.h"
#include "translate/warm_up.h"
#include "translate/web.h"

namespace fs = std::filesystem;

namespace {

// Each origin gets a host name of its own, so an expected address in a case also shows which
// origin it was built from. Names under .test are reserved and never belong to a real host, so a
// test that forgets to replace one cannot reach a live service.
translate::Origins test_origins() {
  translate::Origins o;
  o.google = "https://google.test";
  o.deepl = "https://deepl.test";
  o.deepl_free = "https://deepl-free.test";
  o.azure = "https://azure.test";
  o.openai = "https://openai.test";
  o.anthropic = "https://anthropic.test";
  o.service = "https://service.test";
  o.maker = "https://maker.test";
  return o;
}

TEST(ServiceWarmUp, AddressOfTheChosenServiceOrNone) {
  translate::Context context({.origins = test_origins()});
  struct Case {
    const char* what;
    config::Config settings;
    std::optional<std::string> address;
  };
  // Builds a default Config and lets the case change just the fields it depends on, so an entry
  // shows the settings that decide its outcome.
  const auto with = [](auto set) {
    config::Config s;
    set(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"google", with([](config::Config& s) { s.engine = "google", s.google_key = "k"; }),
       "https://google.test/language/translate/v2"},
      {"google without its key", with([](config::Config& s) { s.engine = "google", s.google_key = " "; }), {}},
      {"a key with a line break is never sent", with([](config::Config& s) { s.engine = "google", s.google_key = "k\n"; }), {}},
      {"deepl's paid plan", with([](config::Config& s) { s.engine = "deepl", s.deepl_key = "k"; }),
       "https://deepl.test/v2/translate"},
      {"deepl's free plan", with([](config::Config& s) { s.engine = "deepl", s.deepl_key = "k:fx"; }),
       "https://deepl-free.test/v2/translate"},
      {"azure", with([](config::Config& s) { s.engine = "azure", s.azure_key = "k"; }), "https://azure.test/translate"},
      {"libre at an address of one's own",
       with([](config::Config& s) { s.engine = "libre", s.libre_url = "http://127.0.0.1:5000/"; }),
       "http://127.0.0.1:5000/translate"},
      {"the maker's service at its current base",
       with([](config::Config& s) { s.engine = "libre", s.libre_url = "https://service.test"; }),
       "https://service.test/translate"},
      {"libre without an address", with([](config::Config& s) { s.engine = "libre", s.libre_url = ""; }), {}},
      {"openai", with([](config::Config& s) { s.engine = "openai", s.openai_key = "k"; }), "https://openai.test/v1/responses"},
      {"claude", with([](config::Config& s) { s.engine = "claude", s.claude_key = "k"; }),
       "https://anthropic.test/v1/messages"},
      {"claude without its key", with([](config::Config& s) { s.engine = "claude", s.claude_key = ""; }), {}},
      {"the memory alone", with([](config::Config& s) { s.engine = "memory", s.google_key = "k"; }), {}},
      {"the local model", with([](config::Config& s) { s.engine = "local"; }), {}},
      {"an unknown engine", with([](config::Config& s) { s.engine = "smoke-signals"; }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translate::service_address(context, c.settings), c.address);
  }
}

// Points the Google origin at a local HTTP/2 server and leaves the others at their .test names.
// The settings start with Google and a key, so a test that needs another engine changes them
// itself.
class ServiceWarmUpH2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    dir_ = test_support::fresh_dir(fs::temp_directory_path() / ("translate-warm-" + std::to_string(::getpid())));
    ca_ = std::make_unique<test_support::TestCa>(dir_);
    ASSERT_TRUE(ca_->ok);
    // The answer is fixed and holds one translation, so a test has to send exactly one text to get
    // a matching reply.
    server_ = std::make_unique<test_support::H2Server>(*ca_, R"({"data":{"translations":[{"translatedText":"سلام"}]}})");
    ASSERT_TRUE(server_->ok());
    translate::ContextOptions o{.origins = test_origins()};
    o.origins.google = server_->origin();
    // The server's certificate comes from the test's own authority, which the client must be told
    // about for the TLS handshake to succeed.
    o.origins.ca_file = ca_->ca_pem.string();
    context_ = std::make_unique<translate::Context>(o);
    auto t = translate::new_translator(*context_, "/nonexistent/models");
    ASSERT_TRUE(t.ok());
    translator_ = std::make_unique<translate::Translator>(std::move(t).value());
    settings_.engine = "google";
    settings_.google_key = "key";
  }
  // The translator holds a plain pointer to the context, so it goes first. The server outlives
  // both, and the folder is removed last.
  void TearDown() override {
    translator_.reset();
    context_.reset();
    server_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<test_support::TestCa> ca_;
  std::unique_ptr<test_support::H2Server> server_;
  std::unique_ptr<translate::Context> context_;
  std::unique_ptr<translate::Translator> translator_;
  config::Config settings_;
};

TEST_F(ServiceWarmUpH2, TheFirstLineGoesOverTheConnectionOpenedAhead) {
  const base::Status warm = translate::warm_up_service(*translator_, settings_);
  ASSERT_TRUE(warm.ok()) << warm.error().text();
  ASSERT_TRUE(server_->wait_connections(1));
  EXPECT_TRUE(server_->requests().empty());  // nothing the service could bill or count
  ASSERT_TRUE(server_->wait_settled(1));     // as it is by the time a game's first line comes

  auto got = translate::translate_batch(*translator_, settings_, {"Hello"}, {});
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, std::vector<std::string>{"سلام"});
  ASSERT_TRUE(server_->wait_requests(1));  // its report can come after the answer
  // Comparing the whole list, not just its last entry, also proves that the warm-up added no
  // request of its own.
  EXPECT_EQ(server_->requests(), std::vector<std::string>{"POST /language/translate/v2 2.0"});
  // A first line that opened its own connection would make this 2.
  EXPECT_EQ(server_->connections(), 1u);
}

TEST_F(ServiceWarmUpH2, NothingIsOpenedWithoutAServiceAndAFailedOneChangesNothing) {
  for (const char* engine : {"memory", "local"}) {
    SCOPED_TRACE(engine);
    settings_.engine = engine;
    EXPECT_FALSE(translate::warm_up_service(*translator_, settings_).ok());
  }
  settings_.engine = "deepl";  // chosen but without its key
  EXPECT_FALSE(translate::warm_up_service(*translator_, settings_).ok());
  // The Google key from SetUp is still set here, so this also shows that a key for a service not
  // chosen opens nothing.
  EXPECT_EQ(server_->connections(), 0u);

  // A service that cannot be reached: the warm-up fails, and the first line then works as it always did.
  translate::ContextOptions o{.origins = test_origins()};
  o.origins.google = "https://127.0.0.1:1";
  translate::Context unreachable(o);
  // Only the context is swapped; the translator stays the same, so whatever the failed attempt
  // left in it is still there for the line sent below.
  translator_->context = &unreachable;
  settings_.engine = "google";
  EXPECT_FALSE(translate::warm_up_service(*translator_, settings_).ok());
  // The pointer must go back before the local context goes out of scope, because the translator
  // outlives this test body.
  translator_->context = context_.get();
  auto got = translate::translate_batch(*translator_, settings_, {"Hello"}, {});
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_TRUE(server_->wait_requests(1));
  EXPECT_EQ(server_->requests().size(), 1u);
}

}  // namespace
