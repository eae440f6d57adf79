// ps5_find through the real command table and dispatcher: the search runs in a network namespace (forked before any
// thread of the test exists) with a runtime of its own, and replies the console list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/app_state.h"
#include "app/ps5_commands.h"
#include "json/reader.h"
#include "shell/dispatcher.h"
#include "support/fake_console.h"
#include "support/files.h"

namespace {

// The promise is shared with the responder, so a reply arriving after the 20 s wait still has a
// live promise to set. An unhandled command and a timeout both give {false, "no reply"}.
std::pair<bool, std::string> call(shell::Dispatcher& d, std::string_view name, std::string_view label) {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto done = promise->get_future();
  shell::InvokeMessage m;
  m.name = std::string(name);
  m.payload = *json::parse("{}");
  m.label = std::string(label);
  m.responder = shell::Responder([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
  if (!d.handle(m) || done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {false, "no reply"};
  return done.get();
}

TEST(Ps5FindCommand, RepliesTheConsoleList) {
  const auto dir = test_support::appdata_dir("ps5_find");
  const int r = rovend_test::run_in_netns([&] {
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    rovend_test::FakeDiscoveryConsole console("127.0.0.1", 9302);
    console.set_answer(rovend_test::FakeDiscoveryConsole::answer(620, "C1", "00030010", "09000000"));
    app::AppState state;
    auto ps5_state = state.ps5->init(std::make_shared<ps5::Ps5State>(dir, ps5::Ps5Ports{}));
    auto s = ps5_state->settings();
    // Saved under the searched address as "Den", yet the list expected below carries the name
    // "Fake-C1".
    s.console = ps5::Console{"127.0.0.1", "Den", "", "", ""};
    ps5_state->save_settings(s);
    shell::Runtime runtime{2, 2};
    app::Bindings b;
    app::TaskBindings t;
    app::bind_ps5_commands(b, t, state);
    shell::Dispatcher d(app::table_commands(std::move(b), std::move(t)), runtime);
    // Failures are gathered as bits, because an EXPECT in the forked child would not count in the
    // parent's test: a result of 5 means the refusal text (1) and the list (4) were both wrong.
    int bad = 0;
    if (call(d, "ps5_find", "ov-1") != std::pair<bool, std::string>{false, "not allowed in this window"}) bad |= 1;
    // Has to come before the call from "main", whose search does reach the console.
    if (!console.received().empty()) bad |= 2;
    const auto got = call(d, "ps5_find", "main");
    if (got != std::pair<bool, std::string>{true, R"([{"host":"127.0.0.1","name":"Fake-C1","on":false,"standby":true}])"})
      bad |= 4;
    return bad;
  });
  // The bits give 0 to 7, so -1 can't be confused with a failed check.
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

}  // namespace
