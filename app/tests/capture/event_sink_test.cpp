/*
 * Drives AppEventSink against a fake shell and checks which window each event name is sent to,
 * that the payload arrives as compact JSON text, and that emit returns normally when the shell
 * refuses a name, throws or is null.
 */
#include <gtest/gtest.h>

#include "capture/event_sink.h"
#include "fake_shell.h"

namespace capture {
namespace {

TEST(EventSink, Routing) {
  auto shell = std::make_shared<testing::FakeShell>();
  AppEventSink sink(shell);
  // Names are matched exactly and by case, so "snapshot" goes to "main" while "Snapshot" and
  // "snapshots" go to every window. A null target marks names that name_ok turns down: a space at
  // the end or inside, or no characters.
  struct Case { const char* name; const char* target; } cases[] = {
      {"snapshot", "main"}, {"Snapshot", "*"},        {"lan-control", "main"}, {"lan-control ", nullptr},
      {"translation", "*"}, {"status-msg", "*"},      {"snapshots", "*"},      {"status msg", nullptr},
      {"cover", "*"},       {"\xD8\xB4\xD8\xA7", "*"}, {"", nullptr},
  };
  for (const auto& c : cases) {
    sink.emit(c.name, json::Value::object());
    const auto sent = shell->take();
    if (c.target == nullptr) {
      EXPECT_TRUE(sent.empty()) << "'" << c.name << "' is refused by the shell and the emit still returns";
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].target, c.target) << c.name;
      EXPECT_EQ(sent[0].name, c.name);
    }
  }
}

TEST(EventSink, CarriesThePayloadAndSurvivesAFailingShell) {
  auto shell = std::make_shared<testing::FakeShell>();
  std::shared_ptr<EventSink> sink = std::make_shared<AppEventSink>(shell);
  json::Value p = json::Value::object();
  p.set("text", "hello");
  sink->emit("translation", p);
  ASSERT_EQ(shell->events().size(), 1u);
  EXPECT_EQ(shell->events()[0].payload, R"({"text":"hello"})");
  shell->throws = true;
  sink->emit("translation", p);  // returns normally
  sink->emit("snapshot", p);
  AppEventSink empty(nullptr);
  empty.emit("translation", p);
}

}  // namespace
}  // namespace capture
