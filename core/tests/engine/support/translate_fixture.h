#pragma once
// A real translation memory over a temporary folder, an engine context on a fake clock, settings and a scripted
// translator: what the one-line and box translator tests share.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/types.h"
#include "engine/context.h"
#include "engine/one_line.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "translate/phrasebook.h"
#include "fake_translator.h"

namespace qv_test {

class TranslateFixture : public ::testing::Test {
 protected:
  TranslateFixture() {
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("qv-translate-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    clocks.steady = [this] { return now; };
    context = std::make_shared<engine::EngineContext>(clocks);
    context->phrasebook = &phrasebook;
    memory = std::make_shared<memory::MemoryContext>(dir, "ar", clocks);
    script->memory = memory;
    settings.engine = "deepl";
    settings.target_lang = "ar";
  }
  ~TranslateFixture() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A memory entry for the English line.
  void hold(const std::string& en, const std::string& ar, const std::string& source = "deepl") {
    auto m = memory->lock();
    memory::add_entry(*m, memory::normalize_key(en), memory::Entry{"", ar, source, std::nullopt, {}});
  }
  std::optional<memory::Entry> held(const std::string& en) {
    auto m = memory->lock();
    const memory::Entry* e = memory::get(*m, memory::normalize_key(en));
    if (!e) return std::nullopt;
    return *e;
  }
  engine::TranslateContext ctx(bool with_translator = true) {
    return engine::TranslateContext{*context, {}, {}, with_translator ? &translator : nullptr, false};
  }
  static std::vector<memory::Segment> plain(std::string s) { return {{std::move(s), std::nullopt}}; }

  std::filesystem::path dir;
  engine::Instant now{std::chrono::hours(1)};
  engine::Clocks clocks;  // steady: `now`; the engine context's and the memory's
  phrasebook::Phrasebook phrasebook;
  std::shared_ptr<engine::EngineContext> context;
  std::shared_ptr<memory::MemoryContext> memory;
  std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>();
  FakeTranslator translator{script};
  config::Config settings;
  engine::StatusCallback status = [](const std::string&) {};
};

}  // namespace qv_test
