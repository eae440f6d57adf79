// The PS5 state: ps5.json read and written, the status view, which operations save and how many "ps5" events each
// sends, the account id rules, and the stream receiver's events and log lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/codec.h"
#include "ps5/ps5_native/link.h"
#include "ps5_fixture.h"
#include "support/files.h"

namespace {

using namespace ps5_test;
namespace fs = std::filesystem;

// The keys stand here in plain form, and loading accepts them so; the sealing test depends on
// that. The null volume loads as 100, and no case in this file sets the resolution, so 720 shows
// whether a save keeps what it didn't touch.
constexpr const char* kLinked = R"({"account_id":"AQIDBAUGBwg=","account_name":"gamer","console":{"host":"10.0.0.9",)"
                                R"("nickname":"Den","regist_key":"MGJhZGNhZmUAAAAAAAAAAA==","rp_key":)"
                                R"("AAECAwQFBgcICQoLDA0ODw==","mac":"AAECAwQF"},"resolution":720,"sound_off":false,)"
                                R"("volume":null})";

TEST_F(Ps5Test, WithoutAFileTheDefaults) {
  auto s = make();
  // With no volume stored the view still gives a number, 100, rather than null.
  EXPECT_EQ(status_text(*s), R"({"signed_in":false,"account":"","account_id":"","sound":true,"volume":100,)"
                             R"("console":null,"pin_wanted":null,"error":""})");
  EXPECT_EQ(s->live_sound().volume, 100u);
  EXPECT_TRUE(s->live_sound().on);
  EXPECT_FALSE(s->console_changed());
  EXPECT_TRUE(s->wake_allowed());
  EXPECT_FALSE(fs::exists(dir / "ps5.json"));  // nothing written at start
  EXPECT_EQ(seen->event_count(), 0u);
}

TEST_F(Ps5Test, StoredVolumeAndSound) {
  // The played and the reported volume are separate fields because they differ for a stored value
  // over 100.
  struct Case {
    const char* file;
    std::uint32_t live;
    std::uint32_t shown;
    bool on;
  };
  const Case cases[] = {
      {R"({"volume":150})", 100, 150, true},  // plays at 100, reports what is stored
      {R"({"volume":null})", 100, 100, true},
      {R"({"volume":40,"sound_off":true})", 40, 40, false},
  };
  for (const Case& c : cases) {
    // The settings go to disk before make(), because a new state takes its values from the file.
    write_settings(c.file);
    auto s = make();
    EXPECT_EQ(s->live_sound().volume, c.live) << c.file;
    EXPECT_EQ(s->live_sound().on, c.on) << c.file;
    EXPECT_EQ(s->status().volume, c.shown) << c.file;
    EXPECT_EQ(s->status().sound, c.on) << c.file;
  }
  // set_sound clamps, takes effect at once, saves, and sends no event.
  auto s = make();
  // Here 250 is cut to 100 before it is stored, so the status shows 100 too, unlike the 150 read
  // from a file above.
  s->set_sound(true, 250);
  EXPECT_EQ(s->live_sound().volume, 100u);
  EXPECT_EQ(s->status().volume, 100u);
  EXPECT_EQ(seen->event_count(), 0u);
  // A second state over the same folder sees what really reached the disk, not what the first one
  // holds in memory.
  auto again = make();
  EXPECT_EQ(again->settings().volume, std::optional<std::uint32_t>(100));
  EXPECT_FALSE(again->settings().sound_off);
}

TEST_F(Ps5Test, AccountIdRules) {
  auto s = make();
  // Blanks, tabs and newlines around the id are trimmed before it is checked and stored.
  ASSERT_TRUE(s->set_account_id(std::string("  ") + kAccount + "\t\n"));
  EXPECT_EQ(s->settings().account_id, kAccount);
  EXPECT_EQ(ps5::decode_account_id(kAccount), std::optional<std::uint64_t>(0x0807060504030201ull));
  // In order: padding missing, seven bytes, nine bytes, empty, not base64, and a space inside,
  // which trimming the ends doesn't remove.
  const char* bad[] = {"AQIDBAUGBwg", "AQIDBAUGBw==", "AQIDBAUGBwgJ", "", "not base64!", "AQID BAUGBwg="};
  for (const char* id : bad) {
    auto r = s->set_account_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), "bad account ID") << id;
    // Both setters and the decoder must refuse the same ids, or a stored id could later fail to
    // decode.
    auto p = s->set_psn_account(id, "x");
    ASSERT_FALSE(p) << id;
    EXPECT_EQ(p.error().text(), "bad account ID") << id;
    EXPECT_FALSE(ps5::decode_account_id(id)) << id;
  }
  EXPECT_EQ(s->settings().account_id, kAccount);  // unchanged by the refusals
}

TEST_F(Ps5Test, AccountChangesAndTheirEvents) {
  write_settings(kLinked);
  auto s = make();
  // A typed id clears the name and keeps the console: one event.
  ASSERT_TRUE(s->set_account_id(kAccount));
  EXPECT_EQ(s->settings().account_name, "");
  EXPECT_TRUE(s->settings().console);
  EXPECT_EQ(seen->event_count(), 1u);
  // The same id found elsewhere keeps the console; error cleared and saved: two events.
  s->set_error("PSN: no");
  ASSERT_TRUE(s->set_psn_account(std::string(" ") + kAccount, " Gamer "));
  // One event from the typed id, one from set_error and two from set_psn_account make four.
  EXPECT_EQ(seen->event_count(), 4u);
  // The id is trimmed but the name is kept exactly as given, spaces included.
  EXPECT_EQ(s->settings().account_name, " Gamer ");
  EXPECT_TRUE(s->settings().console);
  EXPECT_FALSE(s->console_changed());
  EXPECT_EQ(s->status().error, "");
  // Another id drops the console.
  ASSERT_TRUE(s->set_psn_account(kOtherAccount, "other"));
  // Two more events, although this time there was no error to clear.
  EXPECT_EQ(seen->event_count(), 6u);
  EXPECT_FALSE(s->settings().console);
  EXPECT_TRUE(s->console_changed());
  EXPECT_EQ(make()->settings().account_id, kOtherAccount);  // saved
}

TEST_F(Ps5Test, SignOutKeepsTheConsoleForgetDropsIt) {
  write_settings(kLinked);
  auto s = make();
  s->sign_out();
  EXPECT_EQ(seen->event_count(), 1u);
  EXPECT_FALSE(s->status().signed_in);
  ASSERT_TRUE(s->status().console);
  EXPECT_EQ(s->status().console->name, "Den");
  EXPECT_EQ(s->status().console->host, "10.0.0.9");
  EXPECT_FALSE(s->console_changed());
  s->forget_console();
  EXPECT_EQ(seen->event_count(), 2u);
  EXPECT_FALSE(s->status().console);
  // The flag turns true when the console is dropped; signing out left it false.
  EXPECT_TRUE(s->console_changed());
  auto again = make();
  EXPECT_FALSE(again->settings().console);
  EXPECT_EQ(again->settings().resolution, 720u);  // never changed here
}

TEST_F(Ps5Test, KeysAreSealedInTheFileAndNeverInTheStatus) {
  write_settings(kLinked);
  auto s = make();
  // Saving unchanged settings is enough to replace the plain keys written above with sealed ones.
  s->save_settings(s->settings());
  const std::string file = test_support::read_file(dir / "ps5.json");
  EXPECT_EQ(file.find("MGJhZGNhZmUAAAAAAAAAAA=="), std::string::npos);
  EXPECT_EQ(file.find("AAECAwQFBgcICQoLDA0ODw=="), std::string::npos);
  EXPECT_EQ(test_support::mode_of(dir / "ps5.json"), 0600u);
  // Without this round trip, a save that lost or garbled the keys would pass the searches above.
  EXPECT_EQ(make()->settings().console, s->settings().console);  // opened again on reading
  const std::string status = status_text(*s);
  // Short beginnings are searched for, so that part of a key showing up fails as well. The second
  // one is also the whole stored mac, which must stay out of the status too.
  EXPECT_EQ(status.find("MGJhZGNh"), std::string::npos);
  EXPECT_EQ(status.find("AAECAwQF"), std::string::npos);
}

TEST_F(Ps5Test, AFailedWriteIsOneLogLine) {
  auto s = make();
  fs::create_directory(dir / "ps5.json");  // the save can't replace a folder
  s->sign_out();
  const auto lines = seen->log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match at the start alone, so this tests the prefix.
  EXPECT_EQ(lines[0].rfind("[ps5] ", 0), 0u) << lines[0];
  EXPECT_EQ(seen->event_count(), 1u);  // the status still goes out
}

TEST_F(Ps5Test, LoginPinAndTheCell) {
  auto s = make();
  s->set_login_pin(" 1234 ");
  s->set_login_pin("  5678\n");
  // The later passcode replaces the earlier one, and taking it empties the slot, so the next take
  // gets nothing.
  EXPECT_EQ(s->take_login_pin(), std::optional<std::string>("5678"));
  EXPECT_EQ(s->take_login_pin(), std::nullopt);
  EXPECT_EQ(seen->event_count(), 0u);

  ps5::Ps5Cell cell;
  EXPECT_EQ(cell.get(), nullptr);
  // init returns the state the cell holds, which need not be the one passed in.
  auto first = cell.init(s);
  auto second = cell.init(make());
  EXPECT_EQ(first, s);
  EXPECT_EQ(second, s);  // a second init leaves the first state in place
}

TEST_F(Ps5Test, StreamSinkEventsAndLogLines) {
  auto s = make();
  ps5::StreamSink sink(s, nullptr);
  sink.on_event(ps::lib::LoginPinRequest{false});
  // A held false still means a passcode is wanted; no request at all is the empty optional.
  EXPECT_EQ(s->pin_wanted(), std::optional<bool>(false));
  sink.on_event(ps::lib::LoginPinRequest{true});
  EXPECT_EQ(s->status().pin_wanted, std::optional<bool>(true));
  EXPECT_EQ(seen->event_count(), 2u);
  sink.on_event(ps::lib::Connected{});
  EXPECT_EQ(s->pin_wanted(), std::nullopt);
  EXPECT_EQ(seen->event_count(), 3u);
  sink.on_event(ps::lib::Rumble{1, 2});
  sink.on_event(ps::lib::Quit{"Stopped", false});
  EXPECT_EQ(seen->event_count(), 3u);  // nothing else changes the state
  // The quit is remembered as the last event even though it sent no status.
  EXPECT_EQ(sink.last_event(), std::optional<ps::lib::Event>(ps::lib::Quit{"Stopped", false}));

  // Levels 1 and 2 are logged with debug off, while level 4 is dropped until debug is on. Five
  // calls therefore leave four lines.
  sink.on_log(1, "broken");
  sink.on_log(2, "odd");
  sink.on_log(4, "info quiet");
  seen->debug = true;
  sink.on_log(4, "info loud");
  sink.on_log(16, "debug loud");
  const std::vector<std::string> want = {"[ps5] broken", "[ps5] odd", "[ps5] info loud", "[ps5] debug loud"};
  EXPECT_EQ(seen->log_lines(), want);
  // err is read directly from the recorder, so its mutex is held here. It must contain the same
  // lines as the log, in the same order.
  std::lock_guard<std::mutex> g(seen->m);
  EXPECT_EQ(seen->err, want);
}

}  // namespace
