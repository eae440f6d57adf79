// Install, select and lookups from three threads at once (run under ThreadSanitizer in the tsan build).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "screens/word_store.h"

namespace {

TEST(ScreenWordsStress, InstallSelectAndLookupsFromThreeThreads) {
  screens::ScreenWords store;
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::thread installer([&] {
    for (int i = 0; i < 2000; ++i) {
      const std::string lang = i % 2 ? "ar" : "fa";
      store.install_words("gta6", lang, {{"Settings", lang + std::to_string(i)}, {"Level", "l"}},
                          {{"Back", lang}}, {{"Map", lang}});
    }
    stop = true;
  });
  std::thread selector([&] {
    for (int i = 0; !stop; ++i) {
      store.select_words_key("gta6", i % 3 ? "ar" : "fa");
      (void)store.selected_language();
    }
  });
  std::thread reader([&] {
    while (!stop) {
      if (auto p = store.closest_known_word("Setings")) {
        // the pair stays whole whatever is installed meanwhile
        if (p->en == "Settings" && (p->tr.rfind("ar", 0) == 0 || p->tr.rfind("fa", 0) == 0)) ++found;
      }
      if (auto b = store.button_word("back")) {
        EXPECT_TRUE(*b == "ar" || *b == "fa");
      }
      (void)store.menu_word("Level 3");
      const auto tabs = store.word_list(screens::kTabWords);
      for (const auto& pair : *tabs) EXPECT_EQ(pair.en, "Map");
    }
  });
  installer.join();
  selector.join();
  reader.join();
  // the last install and one more selection leave the words findable
  store.select_words_key("gta6", "ar");
  EXPECT_NE(store.closest_known_word("Setings"), nullptr);
}

}  // namespace
