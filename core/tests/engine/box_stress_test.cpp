// The box translator on four threads over one memory (the translation worker, the reader thread and the phone-chat
// threads do this): known lines, new translations stored, speakers written; no translation runs while its thread
// holds the memory.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/box_translator.h"
#include "support/translate_fixture.h"

namespace {

class BoxStress : public qv_test::TranslateFixture {};

TEST_F(BoxStress, FourThreadsOverOneMemory) {
  context->clocks.steady = [] { return std::chrono::steady_clock::now(); };
  hold("Hey there", "مرحبا");
  hold("Officer", "الضابط", "reviewed");
  const std::vector<std::string> lines = {"JASON: Hey there", "[laughs] Hey there", "zqx vwk: Hey there",
                                          "OFFICER: Stop right there", "In Spanish: Hola amigo", "Brand new line"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      qv_test::FakeTranslator own(script);
      config::Config mine = settings;
      for (int i = 0; i < 40; ++i) {
        engine::TranslateContext c{*context, {}, [] { return true; }, i % 3 == 0 ? nullptr : &own, false};
        const std::string line = lines[(i + t) % lines.size()] + (i % 5 == 0 ? " " + std::to_string(t * 100 + i) : "");
        auto r = engine::layout_box_text(c, mine, *memory, line, {}, {{"JASON:", "#ffd25a"}}, status);
        if (c.translator) EXPECT_TRUE(r.segments.ok()) << line;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(script->held_while_translating.load(), 0);
  auto m = memory->lock();
  EXPECT_TRUE(memory::check_memory(*m).empty());
}

}  // namespace
