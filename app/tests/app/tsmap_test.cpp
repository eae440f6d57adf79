// The map scheme against a scripted map server: what the server is given, what the view gets back, who is answered,
// and a full queue.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/tsmap.h"
#include "support/eventually.h"

namespace {

struct Seen {
  std::filesystem::path dir;
  std::string key, path;
};

shell::SchemeResponse ask(app::TsmapHandler& h, std::string path, std::string label = "tesmir-map",
                          std::string query = "") {
  std::promise<shell::SchemeResponse> p;
  auto f = p.get_future();
  auto once = std::make_shared<std::atomic<int>>(0);
  h.handle({std::move(path), std::move(query), std::move(label)}, [&p, once](shell::SchemeResponse r) {
    if (once->fetch_add(1) == 0) p.set_value(std::move(r));
  });
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return f.get();
}

TEST(Tsmap, PathKeyAndAnswerTravelUnchangedWithTheMapHeaders) {
  config::Config c;
  c.libre_key = "  token \n";
  auto settings = std::make_shared<capture::SharedSettings>(c);
  std::mutex m;
  std::vector<Seen> seen;
  app::MapAnswer answer{404, "application/json", "{\"x\":1}"};
  app::TsmapHandler h(
      [&](const std::filesystem::path& d, const std::string& k, const std::string& p) {
        std::lock_guard lock(m);
        seen.push_back({d, k, p});
        return answer;
      },
      settings, "/data/com.tesmir.pc");

  for (const auto& [path, label, served] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", "tesmir-map", "/"}, {"/t/3/4/5.png", "main", "/t/3/4/5.png"}, {"/done", "tesmir-map", "/done"}}) {
    SCOPED_TRACE(path);
    const auto r = ask(h, path, label);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "{\"x\":1}");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}, {"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", "quorvel://app"}};
    EXPECT_EQ(r.headers, headers);
    std::lock_guard lock(m);
    EXPECT_EQ(seen.back().path, served);
    EXPECT_EQ(seen.back().key, "token");
    EXPECT_EQ(seen.back().dir, "/data/com.tesmir.pc");
  }

  // The query travels behind "?": the tick and download routes read it.
  ask(h, "/dl/state", "tesmir-map", "g=gta6&x=a%20b");
  {
    std::lock_guard lock(m);
    EXPECT_EQ(seen.back().path, "/dl/state?g=gta6&x=a%20b");
  }

  // Views that do not show the map are not answered by the map server.
  const std::size_t before = seen.size();
  for (const char* label : {"ov-subtitles", "", "tesmir-map2"}) {
    const auto r = ask(h, "/f/x", label);
    EXPECT_EQ(r.status, 403);
  }
  EXPECT_EQ(seen.size(), before);
}

TEST(Tsmap, AnAnswerThatMakesNoValidResponseBecomesAnEmpty200) {
  for (const app::MapAnswer& a : {app::MapAnswer{42, "text/plain", "x"}, app::MapAnswer{1000, "text/plain", "x"},
                                  app::MapAnswer{200, "text/plain\r\nSet-Cookie: a=b", "x"}}) {
    const auto r = app::map_response(a);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
  }
}

TEST(Tsmap, AFullQueueAnswers503AtOnce) {
  auto settings = std::make_shared<capture::SharedSettings>(config::Config{});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  app::TsmapHandler h(
      [&](const std::filesystem::path&, const std::string&, const std::string&) {
        ++started;
        released.wait();
        return app::MapAnswer{200, "text/plain", "ok"};
      },
      settings, "/d", 1, 1);
  std::vector<std::future<shell::SchemeResponse>> pending;
  std::vector<std::shared_ptr<std::promise<shell::SchemeResponse>>> promises;
  auto post = [&] {
    auto p = std::make_shared<std::promise<shell::SchemeResponse>>();
    pending.push_back(p->get_future());
    promises.push_back(p);
    h.handle({"/a", "", "main"}, [p](shell::SchemeResponse r) { p->set_value(std::move(r)); });
  };
  post();  // taken by the one worker
  ASSERT_TRUE(test_support::eventually([&] { return started > 0; }, std::chrono::seconds(60)));
  ASSERT_EQ(started, 1);
  post();  // waits in the queue
  post();  // the queue is full
  ASSERT_EQ(pending[2].wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(pending[2].get().status, 503);
  release.set_value();
  EXPECT_EQ(pending[0].get().body, "ok");
  EXPECT_EQ(pending[1].get().body, "ok");
}

}  // namespace
