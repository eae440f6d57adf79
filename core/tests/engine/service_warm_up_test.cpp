// The translation worker opens the chosen service's connection ahead of its first line: at start and when the
// service setting changes, in the translator the lines then use, against an HTTP/2 stand-in of the service that
// counts connections and requests. Nothing is opened without a service, and a failed opening is one debug line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/translation_worker.h"
#include "support.h"
#include "support/files.h"
#include "support/h2_server/h2_server.h"
#include "support/translate_fixture.h"
#include "translate/context.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WorkerWarmUp : public qv_test::TranslateFixture {
 protected:
  WorkerWarmUp() {
    ca_dir = test_support::fresh_dir(fs::temp_directory_path() / ("engine-warm-" + std::to_string(::getpid())));
    ca = std::make_unique<test_support::TestCa>(ca_dir);
    server = std::make_unique<test_support::H2Server>(*ca, R"({"data":{"translations":[{"translatedText":"سلام"}]}})");
    settings.engine = "google";
    settings.google_key = "key";
    context->debug.debug = true;
    context->debug.line = [this](std::string_view line) {
      std::lock_guard lock(debug_m);
      debug_lines.emplace_back(line);
    };
  }
  ~WorkerWarmUp() override {
    jobs.reset();
    if (thread.joinable()) thread.join();
    translation.reset();
    server.reset();
    fs::remove_all(ca_dir);
  }

  // Starts the worker with the program's translators over a translation context whose Google origin is `google`.
  void start(const std::string& google) {
    translate::ContextOptions o;
    o.origins.google = google;
    o.origins.ca_file = ca->ca_pem.string();
    translation = std::make_unique<translate::Context>(o);
    engine::EngineSetup setup;
    setup.paths = {dir, dir, dir / "settings.json"};
    setup.settings = shared_settings;
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = memory;
    setup.sink = sink;
    setup.context = context;
    setup.translators = engine::service_translators(*translation, dir / "models");
    shared_settings->set(settings);
    auto [tx, rx] = engine::make_channel<engine::TranslateJob>();
    auto [cx, crx] = engine::make_channel<engine::CoverJob>();
    jobs.emplace(std::move(tx));
    covers.emplace(std::move(crx));
    thread = std::jthread(engine::run_translation_worker, setup, latest, std::move(cx), std::move(rx));
  }
  void send(std::string area, std::string text) {
    engine::TranslateJob j;
    j.area = std::move(area);
    j.text = std::move(text);
    j.read_at = now;
    j.number = ++counter;
    {
      base::MutexLock lock(latest->m);
      latest->numbers[j.area] = j.number;
    }
    ASSERT_FALSE(jobs->send(std::move(j)));
  }
  // Waits for the next cover job (a line translated or known), or for nothing after a generous limit.
  std::optional<engine::CoverJob> next_cover() {
    std::optional<engine::CoverJob> c;
    covers->recv_for(20s, c);
    return c;
  }
  void finish() {
    jobs.reset();
    thread.join();
  }
  std::vector<std::string> debug() {
    std::lock_guard lock(debug_m);
    return debug_lines;
  }
  template <class F>
  static bool wait_for(F done) {
    for (int i = 0; i < 20'000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
  }

  fs::path ca_dir;
  std::unique_ptr<test_support::TestCa> ca;
  std::unique_ptr<test_support::H2Server> server;
  std::unique_ptr<translate::Context> translation;
  std::shared_ptr<engine::SharedSettings> shared_settings = std::make_shared<engine::SharedSettings>();
  std::shared_ptr<engine_test::RecordingSink> sink = std::make_shared<engine_test::RecordingSink>();
  std::shared_ptr<engine::LatestJobs> latest = std::make_shared<engine::LatestJobs>();
  std::uint64_t counter = 0;
  std::optional<engine::Sender<engine::TranslateJob>> jobs;
  std::optional<engine::Receiver<engine::CoverJob>> covers;
  std::jthread thread;
  std::mutex debug_m;
  std::vector<std::string> debug_lines;
};

TEST_F(WorkerWarmUp, OpensTheServiceAtStartAndTheFirstLineGoesOverThatConnection) {
  ASSERT_TRUE(ca->ok && server->ok());
  start(server->origin());
  ASSERT_TRUE(server->wait_connections(1));
  EXPECT_TRUE(server->requests().empty());  // a connection, no request: nothing is billed or counted
  ASSERT_TRUE(server->wait_settled(1));     // as it is by the time a game's first line comes

  send("subtitles", "Unknown words here");
  ASSERT_TRUE(next_cover().has_value());
  finish();
  ASSERT_TRUE(server->wait_requests(1));  // its report can come after the answer
  EXPECT_EQ(server->requests(), std::vector<std::string>{"POST /language/translate/v2 2.0"});
  EXPECT_EQ(server->connections(), 1u);
  EXPECT_TRUE(debug().empty());
}

TEST_F(WorkerWarmUp, NothingIsOpenedWithoutAServiceAndAChangedServiceIsOpened) {
  ASSERT_TRUE(ca->ok && server->ok());
  settings.engine = "memory";
  hold("Welcome back home.", "مرحبا بعودتك.");
  start(server->origin());
  send("subtitles", "Welcome back home.");
  ASSERT_TRUE(next_cover().has_value());  // the memory answered; the start is behind the worker
  settings.engine = "deepl";              // chosen, but without its key: its lines never leave the program
  shared_settings->set(settings);
  send("subtitles", "Welcome back home.");
  ASSERT_TRUE(next_cover().has_value());
  EXPECT_EQ(server->connections(), 0u);

  settings.engine = "google";
  shared_settings->set(settings);
  ASSERT_TRUE(server->wait_connections(1));  // the idle worker saw the change
  EXPECT_TRUE(server->requests().empty());
  finish();
  EXPECT_EQ(server->connections(), 1u);
}

TEST_F(WorkerWarmUp, AStalledOpeningHoldsTheFirstLineBackOnlyBriefly) {
  // The service holds its first connection's handshake for longer than the client's 20 s limit, and the next ones not
  // at all: the line cuts the stalled opening short and goes over a connection of its own, well before that limit.
  server = std::make_unique<test_support::H2Server>(*ca, R"({"data":{"translations":[{"translatedText":"سلام"}]}})",
                                                    60s, "127.0.0.1", true);
  ASSERT_TRUE(ca->ok && server->ok());
  start(server->origin());
  ASSERT_TRUE(server->wait_accepted(1));
  EXPECT_EQ(server->connections(), 0u);  // the opening is stalled in its handshake

  send("subtitles", "Unknown words here");
  ASSERT_TRUE(next_cover().has_value()) << "the line waited for the stalled opening";
  finish();
  ASSERT_TRUE(server->wait_requests(1));  // its report can come after the answer
  EXPECT_EQ(server->requests(), std::vector<std::string>{"POST /language/translate/v2 2.0"});
  EXPECT_EQ(server->accepted(), 2u);
  EXPECT_TRUE(debug().empty());  // cut short by the line: not a failure to report
}

TEST_F(WorkerWarmUp, AFailedOpeningIsOneDebugLineAndTheFirstLineFailsAsBefore) {
  ASSERT_TRUE(ca->ok);
  start("https://127.0.0.1:1");  // nothing listens there
  ASSERT_TRUE(wait_for([&] { return !debug().empty(); }));
  send("subtitles", "Unknown words here");
  std::optional<json::Value> failed;
  ASSERT_TRUE(wait_for([&] {
    for (auto& [name, v] : sink->take()) {
      EXPECT_NE(name, "status-msg");  // no status text for the warm-up
      if (name == "translation") failed = v;
    }
    return failed.has_value();
  }));
  finish();
  const json::Value* error = failed->find("error");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->str().find("network error"), std::string::npos) << error->str();
  ASSERT_EQ(debug().size(), 1u);  // not tried again
  EXPECT_EQ(debug()[0].rfind("[engine] translation: the service connection was not opened ahead: ", 0), 0u)
      << debug()[0];
}

}  // namespace
