#include "chat/cut_translation.h"

#include <gtest/gtest.h>

namespace {

TEST(CutTranslation, Table) {
  const struct {
    const char* translation;
    const char* shown;
    const char* full;
    const char* expected;
  } table[] = {
      // target 5 * 30 / 25 = 6: words while the kept text stays within 8 characters
      {"Hi du, wie geht es dir so gut!", "Hello...", "Hello there, how are you?", "Hi du…"},
      {"Hi du, wie geht es dir so gut!", "Hello …", "Hello there, how are you?", "Hi du…"},
      {"Hallo du, wie geht es dir so?", "Hello...", "Hello there, how are you?", "Hallo…"},
      // shown as long as the full text, or longer: unchanged
      {"Hallo", "Hello there", "Hello there", "Hallo"},
      {"Hallo", "Hello there, friend", "Hello", "Hallo"},
      // nothing shown: the first word still stays
      {"Bonjour tout le monde", "...", "Hello world", "Bonjour…"},
      {"", "", "Hello world", "…"},
      {"!!!", "", "Hello world", "…"},
      // by characters for Japanese, never at spaces; trailing ideographic comma removed
      {"こんにちは、元気 ですか", "Hello...", "Hello there", "こんにちは…"},
      {"你好世界朋友们", "Hello…", "Hello there", "你好世…"},
      // Arabic comma after the cut
      {"مرحبا، كيف حالك اليوم", "Hi...", "Hi there you", "مرحبا…"},
      // a single word longer than the target stays whole
      {"Donaudampfschifffahrt", "Sh...", "Shipping on the river", "Donaudampfschifffahrt…"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(chat::cut_translation(row.translation, row.shown, row.full), row.expected) << row.translation;
  }
}

}  // namespace
