// The content-sync tests' world: the settings record behind its lock, a recording event sink, the real screen
// words, phrasebook and word lists, and a temporary data folder with its settings file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "content_sync/run/merge.h"
#include "json/reader.h"
#include "json/writer.h"
#include "ocr/word_lists.h"
#include "support/files.h"

namespace sync_fixture {

struct RecordingSink final : capture::EventSink {
  void emit(std::string name, json::Value payload) override {
    std::lock_guard lock(m);
    events.emplace_back(std::move(name), std::move(payload));
  }
  std::vector<std::pair<std::string, json::Value>> taken() {
    std::lock_guard lock(m);
    return events;
  }
  std::size_t count(std::string_view name) {
    std::lock_guard lock(m);
    std::size_t n = 0;
    for (const auto& e : events) n += e.first == name;
    return n;
  }
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> events;
};

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// A normalised default record playing "gta6" in Persian, with an account token and an install id.
inline config::Config default_settings() {
  config::Config c;
  c.target_lang = "fa";
  c.libre_key = "SECRET-token";
  c.install_id = "install-1";
  config::normalize(c);
  return c;
}

// Selects a user profile "mine" of the given game (a free text of the user's), so that it is the active game.
inline void play_user_game(content_sync::SharedSettings& settings, const std::string& game) {
  settings.update([&](config::Config& c) {
    config::Profile mine = config::builtin_game_profile();
    mine.id = "mine";
    mine.name = "Mine";
    mine.game = game;
    c.profiles.push_back(mine);
    c.profile = "mine";
  });
}

struct World {
  World()
      : dir("qv-sync-run"),
        settings(std::make_shared<content_sync::SharedSettings>(default_settings())),
        sink(std::make_shared<RecordingSink>()),
        words(std::make_shared<screens::ScreenWords>()),
        phrases(std::make_shared<phrasebook::Phrasebook>()) {
    paths.data = dir.path / "com.tesmir.pc";
    paths.translation_db = dir.path / "translation-db";
    paths.config = paths.data / "config.json";
    std::filesystem::create_directories(paths.data);
    std::filesystem::create_directories(paths.translation_db);
    ocr::set_word_lists({});
  }
  ~World() { ocr::set_word_lists({}); }

  content_sync::MergeTargets targets() { return {*sink, *settings, *words, *phrases}; }
  config::Config config() const { return settings->get(); }
  const config::Profile* builtin(const config::Config& c, std::string_view id) const {
    for (const auto& p : c.builtins) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }
  // The screen words the engine would see for this game and language.
  std::vector<screens::WordPair> menu(std::string_view game, std::string_view lang) {
    words->select_words_key(game, lang);
    auto l = words->word_list(screens::kMenuWords);
    return l ? *l : std::vector<screens::WordPair>{};
  }
  std::string stored_config() const { return test_support::read_file(paths.config); }

  test_support::TempDir dir;
  content_sync::Paths paths;
  std::shared_ptr<content_sync::SharedSettings> settings;
  std::shared_ptr<RecordingSink> sink;
  std::shared_ptr<screens::ScreenWords> words;
  std::shared_ptr<phrasebook::Phrasebook> phrases;
};

}  // namespace sync_fixture
