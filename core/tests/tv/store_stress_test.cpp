// Every operation of the paired TV store at once from many threads, saving to a temporary tvs.json: no race, no lock
// taken against the store's order, and a file that still reads as a list at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tv/store.h"

namespace {

namespace fs = std::filesystem;

TEST(TvStoreStress, AllOperationsAtOnce) {
  const fs::path dir = fs::temp_directory_path() / ("tv_stress_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  tv::TvStore store;
  tv::load_list(store, dir / "tvs.json");

  constexpr int kRounds = 300;
  auto key = [](int i) { return "key-" + std::to_string(i % 7); };
  auto id = [](int i) { return "tv-" + std::to_string(i % 5); };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) tv::add_paired(store, {id(i), "TV", key(i), i % 3 == 0});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      tv::set_on(store, id(i), i % 2 == 0);
      if (i % 10 == 0) tv::remove(store, id(i + 1));
      if (i % 15 == 0) tv::forget_token(store, key(i));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      tv::mark_seen(store, key(i));
      (void)tv::is_connected(store, key(i));
      (void)tv::is_switched_on(store, key(i));
      (void)tv::is_device_key(store, key(i));
      (void)tv::list_view(store);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) tv::set_device_key(store, i % 2 ? key(i) : std::string());
  });
  // A pairing that waits while offers with right and wrong codes come in, and searches that list the offers.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      base::MutexLock lock(store.pending.m);
      std::erase_if(store.pending.value, [](const tv::PendingPairing& p) { return p.state != tv::PairState::Pending; });
      store.pending.value.push_back(tv::PendingPairing{id(i), "123456", key(i), "PC", tv::PairState::Pending, ""});
    }
  });
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string code = (i + t) % 3 ? "123456" : "000000";
        (void)tv::handle_offer(store, R"({"id":")" + id(i) + R"(","name":"n","code":")" + code + R"("})");
        (void)tv::list_offers(store);
      }
    });
  }
  for (auto& t : threads) t.join();

  tv::TvStore reread;
  tv::load_list(reread, dir / "tvs.json");
  auto saved = tv::list_view(reread);
  std::vector<std::string> saved_ids, live_ids;
  for (const auto& v : saved) saved_ids.push_back(v.id);
  for (const auto& v : tv::list_view(store)) live_ids.push_back(v.id);
  EXPECT_EQ(saved_ids, live_ids);  // the last save holds the list as it ended
  fs::remove_all(dir);
}

}  // namespace
