// The settings, engine-state and memory commands through the dispatcher, on real settings files (in the test's own
// APPDATA) and a real translation memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "app/state_commands.h"
#include "capture/vcam.h"
#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "engine/perf.h"
#include "json/codec.h"
#include "json/reader.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using app::test::call;

// Sends commands through a shell::Dispatcher as a window would: a name, JSON arguments and the
// calling window's label go in, an ok flag and the reply text come out. The Commands fixture gives
// the dispatcher an AppState with known settings and a FakeEvents recorder. Tests change that
// state directly, then compare it with the reply, the settings file and the recorded events. The
// label matters, as some commands refuse an overlay such as ov-a. The parsing helper records a
// failure on bad JSON but returns null, so the test goes on.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Reads the bytes as they are, without newline conversion. A file that cannot be opened gives an
// empty string and no failure here, so callers have to check what the text parses to.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Besides the call gtest makes before each test, SetUp is also called by hand where one test runs
// several cases. It replaces the config, capture, memory, events and dispatcher; the other parts
// of the state stay as they were.
struct Commands : ::testing::Test {
  void SetUp() override {
    // A new recorder each time, so sent() counts only what happened since this SetUp.
    events = std::make_shared<app::test::FakeEvents>();
    // Removes the settings file with its whole folder. Tests rely on this when they take
    // fs::exists(config_path()) as proof that a command wrote the file.
    fs::remove_all(app::config_path().parent_path());
    config::Config live = config::default_config();
    // These values are picked up by the save tests: the engine and languages differ from those a
    // window will send, the two keys must reach the file but not the event, and revision 5 leaves
    // room for an older 4.
    live.engine = "libre";
    live.target_lang = "fa";
    live.ui_lang = "fa";
    live.deepl_key = "deepl-secret";
    live.libre_key = "account-token";
    live.profile_rev = 5;
    // A copy of a built-in profile under its own id, so that a window has a second profile to
    // choose.
    config::Profile mine = live.builtins.at(0);
    mine.id = "mine";
    mine.name = "Mine";
    live.profiles.push_back(mine);
    config::normalize(live);
    state.config = std::make_shared<capture::SharedSettings>(std::move(live));
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.memory = std::make_shared<memory::MemoryContext>(app::app_paths().translation_db, "ar");
    // Built last, once the shared parts of the state are in place. Tests then change those parts
    // through the same pointers rather than replacing them.
    d = std::make_unique<shell::Dispatcher>(app::commands(state, nullptr, events), runtime);
  }

  // The settings as the main window holds them, with a change made by `edit`.
  std::string sent_config(const std::function<void(json::Value&)>& edit) {
    // The copy is taken at the moment of this call. A test can therefore prepare a stale one by
    // calling sent_config first, changing the live settings and only then sending it.
    json::Value c = parsed(call(*d, "get_config", "{}", "main").text);
    edit(c);
    return "{\"config\":" + json::to_string(c) + "}";
  }
  // Returns by value, so a result kept by a test stays as it was while later commands change the
  // live record.
  config::Config live() { return state.config->get(); }

  app::AppState state;
  std::shared_ptr<app::test::FakeEvents> events = std::make_shared<app::test::FakeEvents>();
  shell::Runtime runtime{1, 1};
  // Declared last and so destroyed first: the dispatcher goes before the runtime and the state it
  // was built with.
  std::unique_ptr<shell::Dispatcher> d;
};

// The events handed to the table go on to every command group bound after the state commands, the update commands
// among them: a table made with events answers them in every window instead of "not built yet".
TEST_F(Commands, TheUpdateCommandsAreBoundWithTheTablesEvents) {
  const auto r = call(*d, "tesmir_update_progress", "{}", "main");
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"busy":false,"got":0,"total":0,"version":""})");
  for (const char* label : {"main", "ov-subtitles"}) EXPECT_EQ(call(*d, "update_status", "{}", label).text, "null");
}

TEST_F(Commands, TheFixedRepliesAreTheSameForEveryWindow) {
  for (const char* label : {"main", "ov-subtitles"}) {
    SCOPED_TRACE(label);
    // Replies are JSON text, so the quotes around the version are part of the expected reply.
    EXPECT_EQ(call(*d, "app_version", "{}", label).text, "\"0.2.16\"");
    EXPECT_EQ(call(*d, "dev_build", "{}", label).text, "false");
    EXPECT_EQ(call(*d, "has_offline", "{}", label).text, "true");
    const auto schema = call(*d, "settings_schema", "{}", label);
    ASSERT_TRUE(schema.ok);
    EXPECT_TRUE(parsed(schema.text).is_object());
  }
}

TEST_F(Commands, GetConfigWritesTheRecordInItsOwnMemberOrder) {
  const std::string reply = call(*d, "get_config", "{}", "ov-a").text;
  // The expected text is written straight from the record, cut for the same label as the call.
  // Passing the reply through a value tree sorts its members, so the inequality below shows that
  // the order came from the record.
  EXPECT_EQ(reply, json::to_text(app::config_for_window(live(), "ov-a")));
  EXPECT_NE(reply, json::to_string(parsed(reply))) << "not the sorted members of a value tree";
}

TEST_F(Commands, ListLangsGivesTheTwentyTwoRowsInOrderWithTheirMembersInOrder) {
  const auto r = call(*d, "list_langs", "{}", "ov-a");
  ASSERT_TRUE(r.ok);
  const json::Value v = parsed(r.text);
  ASSERT_EQ(v.size(), 22u);
  // Compared as text, because parsing would lose the member order. Position 1 is right after the
  // opening bracket, so this also pins Arabic as the first row.
  EXPECT_EQ(
      r.text.substr(0, 2 + 200)
          .find(
              R"({"code":"ar","name":"Arabic","native":"العربية","rtl":true,"google":"ar","azure":"ar","deepl":"AR","libre":"ar","local":"opus-mt-en-ar","fonts":"\"Segoe UI\", Tahoma, sans-serif"})"),
      1u);
  // Row 14 is the one whose codes differ between services: fil for azure, tl for google and libre,
  // TL for deepl. It has no local model, which is written as null.
  const json::Value& fil = v[14];
  EXPECT_EQ(fil["code"].str(), "fil");
  EXPECT_EQ(fil["google"].str(), "tl");
  EXPECT_EQ(fil["azure"].str(), "fil");
  EXPECT_EQ(fil["deepl"].str(), "TL");
  EXPECT_EQ(fil["libre"].str(), "tl");
  EXPECT_TRUE(fil["local"].is_null());
  std::vector<std::string> rtl, codes;
  for (std::size_t i = 0; i < v.size(); ++i) {
    codes.push_back(v[i]["code"].str());
    if (v[i]["rtl"].get_bool()) rtl.push_back(v[i]["code"].str());
  }
  // Collected in list order, hence ar (row 0), ur (row 3), fa (row 7).
  EXPECT_EQ(rtl, (std::vector<std::string>{"ar", "ur", "fa"}));
  EXPECT_EQ(codes, (std::vector<std::string>{"ar", "hi", "bn", "ur",  "id", "tr", "vi", "fa", "th", "ta", "te",
                                             "mr", "uk", "nl", "fil", "ms", "sw", "ro", "el", "cs", "ja", "hu"}));
}

TEST_F(Commands, SignInCancelAndPackNowChangeNothingFromAnOverlay) {
  for (const char* name : {"tesmir_login_cancel", "tesmir_pack_now"}) {
    EXPECT_EQ(call(*d, name, "{}", "ov-a").text, "not allowed in this window");
  }
  // Checked before the calls from main: the counter still at 0 and the flag still false show that
  // the refused calls had no effect. One accepted cancel then raises the counter to exactly 1.
  EXPECT_EQ(state.signals->login_generation.load(), 0u);
  EXPECT_FALSE(state.content_sync->pack.now.load());
  EXPECT_EQ(call(*d, "tesmir_login_cancel", "{}", "main").text, "null");
  EXPECT_EQ(call(*d, "tesmir_pack_now", "{}", "main").text, "null");
  EXPECT_EQ(state.signals->login_generation.load(), 1u);
  EXPECT_TRUE(state.content_sync->pack.now.load());
}

TEST_F(Commands, SaveConfigKeepsTheNativeSidesKeysAndStoresTheRest) {
  // edit changes the window's copy before it is sent. check then runs three times for each case:
  // on the live record, on the file read back and on the event's payload.
  struct Case {
    const char* what;
    std::function<void(json::Value&)> edit;
    std::function<void(const config::Config&)> check;
  };
  const Case cases[] = {
      {"kept keys",
       [](json::Value& c) {
         // Each of these differs from the live value, so a save that took it would show. theme is
         // the ordinary setting that must go through, which tells a selective save from one that
         // was dropped whole.
         c["engine"] = json::Value("google");
         c["target_lang"] = json::Value("ar");
         c["ui_lang"] = json::Value("en");
         c["libre_url"] = json::Value("http://elsewhere");
         c["games_version"] = json::Value(77);
         c["theme"] = json::Value("light");
       },
       [](const config::Config& c) {
         EXPECT_EQ(c.engine, "libre");
         EXPECT_EQ(c.target_lang, "fa");
         EXPECT_EQ(c.ui_lang, "fa");
         EXPECT_NE(c.libre_url, "http://elsewhere");
         EXPECT_EQ(c.games_version, 0u);
         EXPECT_EQ(c.libre_key, "account-token") << "the token the page never saw stays";
         EXPECT_EQ(c.theme, "light");
       }},
      {"older profile_rev",
       [](json::Value& c) {
         c["profile"] = json::Value("mine");
         // 4 is below the live 5, so the profile in this copy counts as out of date: the live
         // profile and its revision both stay.
         c["profile_rev"] = json::Value(4);
       },
       [](const config::Config& c) {
         EXPECT_EQ(c.profile, "gta6");
         EXPECT_EQ(c.profile_rev, 5u);
       }},
      {"same profile_rev", [](json::Value& c) { c["profile"] = json::Value("mine"); },
       [](const config::Config& c) {
         // The copy still carries revision 5, equal to the live one, so its profile is taken. The
         // save does not raise the revision.
         EXPECT_EQ(c.profile, "mine");
         EXPECT_EQ(c.profile_rev, 5u);
       }},
      {"older defaults_version", [](json::Value& c) { c["defaults_version"] = json::Value(3); },
       [](const config::Config& c) { EXPECT_EQ(c.defaults_version, 9u); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Gives each case fresh settings, an empty folder and a new recorder. Without it the second
    // case would start with the first one's theme, and the count of one event below would fail.
    SetUp();
    const auto r = call(*d, "save_config", sent_config(k.edit), "main");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    k.check(live());
    const auto file = config::config_from_text(file_text(app::config_path()));
    ASSERT_TRUE(file);
    k.check(*file);
    // The file holds the live record's secrets; the event has none.
    EXPECT_EQ(file->deepl_key, "deepl-secret");
    const auto sent = events->sent();
    // One save sends one event, addressed to "*" rather than to the window that saved.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "*");
    EXPECT_EQ(sent[0].name, "config");
    EXPECT_EQ(sent[0].payload["deepl_key"].str(), "");
    EXPECT_EQ(sent[0].payload["libre_key"].str(), "");
    // Reading the payload back into a Config lets the same check run on it. The first case expects
    // the account token, so that is put back before the check.
    auto event = json::from_value<config::Config>(sent[0].payload);
    ASSERT_TRUE(event);
    event->libre_key = "account-token";  // emptied in the event only
    k.check(*event);
  }
}

// The window's copy was read before the offline switch was turned: saving it (the picture settings put back, say)
// leaves offline mode as the switch set it, either way.
TEST_F(Commands, SaveConfigLeavesOfflineModeToItsSwitch) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    // Starts from the opposite of what the switch will set. With on = true the copy says false,
    // the switch sets true, and saving the copy must leave true.
    state.config->update([&](config::Config& c) { c.tesmir_offline = !on; });
    const std::string before = sent_config([](json::Value& c) { c["preview_fps"] = json::Value(30); });
    // Has to come after the copy was taken and before it is saved; in any other order the copy
    // would not be stale and the test would prove nothing.
    ASSERT_EQ(call(*d, "tesmir_set_offline", on ? R"({"on":true})" : R"({"on":false})", "main").text, "null");
    ASSERT_TRUE(call(*d, "save_config", before, "main").ok);
    EXPECT_EQ(live().tesmir_offline, on);
    EXPECT_EQ(live().preview_fps, 30u);
    const auto file = config::config_from_text(file_text(app::config_path()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->tesmir_offline, on);
  }
}

TEST_F(Commands, SaveConfigCannotClearTheUnreadableMarkAndReportsItsSaveError) {
  // With the mark set, a save still changes the live settings but the write is refused. So the
  // error reply, the new theme and the absent file are checked separately.
  state.config->update([](config::Config& c) { c.unreadable_at_start = true; });
  const auto r =
      call(*d, "save_config", sent_config([](json::Value& c) { c["theme"] = json::Value("light"); }), "main");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "the settings file couldn't be read when the app started: it isn't written over (restart the app)");
  EXPECT_TRUE(live().unreadable_at_start);
  EXPECT_EQ(live().theme, "light") << "live for this run";
  EXPECT_FALSE(fs::exists(app::config_path()));
}

// Settings reset at start because the file could not be read: the main window is told, and where the old file went;
// a save from the window keeps the mark.
TEST_F(Commands, SettingsNoticeTellsOfAResetAtStart) {
  // null stands for nothing to tell: no file was set aside and nothing was reset.
  EXPECT_EQ(call(*d, "settings_notice", "{}", "main").text, "null");
  // Set directly on the live record, since the fixture builds its settings in memory and never
  // loads a file.
  state.config->update(
      [](config::Config& c) { c.set_aside_as = "/home/u/.config/quorvel/config.broken-1700000000.json"; });
  json::Value notice = parsed(call(*d, "settings_notice", "{}", "main").text);
  EXPECT_EQ(notice["kept_as"], json::Value("/home/u/.config/quorvel/config.broken-1700000000.json"));
  EXPECT_TRUE(notice["text"].str().starts_with("The settings file could not be read, so every setting was reset"));
  EXPECT_EQ(call(*d, "settings_notice", "{}", "ov-a").text, "not allowed in this window");
  EXPECT_TRUE(
      call(*d, "save_config", sent_config([](json::Value& c) { c["theme"] = json::Value("light"); }), "main").ok);
  // The path is not taken from the window's copy, so the notice can still be given after a save.
  EXPECT_EQ(live().set_aside_as, "/home/u/.config/quorvel/config.broken-1700000000.json");
  // The other form of the notice: with no path to name, kept_as is null and the text says the run
  // uses the defaults.
  state.config->update([](config::Config& c) {
    c.set_aside_as.clear();
    c.unreadable_at_start = true;  // the file could not even be moved
  });
  notice = parsed(call(*d, "settings_notice", "{}", "main").text);
  EXPECT_TRUE(notice["kept_as"].is_null());
  EXPECT_TRUE(notice["text"].str().starts_with("The settings file could not be read, so this run uses the default"));
}

// A file read in part: the notice names the settings put back to their defaults, then where the file went (or that it
// was left as it is); a save from the window keeps the names for the notice.
TEST_F(Commands, SettingsNoticeNamesTheSettingsResetAtStart) {
  state.config->update([](config::Config& c) {
    c.set_aside_as = "/home/u/.config/quorvel/config.broken-1700000000.json";
    // The names come back in the reply's reset member in this order. The whole reply is compared
    // as text, so its wording and member order are pinned too.
    c.reset_at_start = {"lan_port", "style"};
  });
  EXPECT_EQ(call(*d, "settings_notice", "{}", "main").text,
            R"({"kept_as":"/home/u/.config/quorvel/config.broken-1700000000.json","reset":["lan_port","style"],)"
            R"("rest":"Every other setting was kept as it was.",)"
            R"("text":"These settings could not be read and were reset to their defaults:",)"
            R"("then":"The old file was kept as:"})");
  EXPECT_TRUE(
      call(*d, "save_config", sent_config([](json::Value& c) { c["theme"] = json::Value("light"); }), "main").ok);
  EXPECT_EQ(live().reset_at_start, (std::vector<std::string>{"lan_port", "style"}));
  // The reset names are left in place here. Only the end of the notice changes: no path, and a
  // sentence saying the file was left as it is.
  state.config->update([](config::Config& c) {
    c.set_aside_as.clear();
    c.unreadable_at_start = true;
  });
  json::Value notice = parsed(call(*d, "settings_notice", "{}", "main").text);
  EXPECT_TRUE(notice["kept_as"].is_null());
  EXPECT_EQ(notice["then"], json::Value("The file was left as it is and is not written over until the program starts "
                                        "again."));

  // Read whole but for a setting given twice: named the same way, its last copy kept, and a save keeps the name.
  state.config->update([](config::Config& c) {
    c.unreadable_at_start = false;
    c.set_aside_as = "/home/u/.config/quorvel/config.broken-1700000000.json";
    // Emptied so that the names can only come from doubled_at_start. Both lists are reported under
    // the same reset member, and only the text tells which of the two cases it was.
    c.reset_at_start.clear();
    c.doubled_at_start = {"lan_port"};
  });
  EXPECT_EQ(call(*d, "settings_notice", "{}", "main").text,
            R"({"kept_as":"/home/u/.config/quorvel/config.broken-1700000000.json","reset":["lan_port"],)"
            R"("rest":"Every other setting was kept as it was.",)"
            R"("text":"These settings appeared more than once in the file; the last value of each was kept:",)"
            R"("then":"The old file was kept as:"})");
  EXPECT_TRUE(
      call(*d, "save_config", sent_config([](json::Value& c) { c["theme"] = json::Value("light"); }), "main").ok);
  EXPECT_EQ(live().doubled_at_start, std::vector<std::string>{"lan_port"});
}

TEST_F(Commands, AFailedWriteLeavesTheNewSettingsLive) {
  // A directory at this path makes the write fail whatever rights the test runs with, which
  // read-only permissions would not do for root.
  fs::create_directories(app::config_path());  // a folder where the file should be
  const auto r =
      call(*d, "save_config", sent_config([](json::Value& c) { c["theme"] = json::Value("light"); }), "main");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.text.empty());
  EXPECT_EQ(live().theme, "light");
  // The event goes out even though the write failed, so the windows still follow the live
  // settings.
  EXPECT_EQ(events->sent().size(), 1u);
  // tesmir_set_offline does not report it.
  EXPECT_EQ(call(*d, "tesmir_set_offline", R"({"on":true})", "main").text, "null");
  EXPECT_TRUE(live().tesmir_offline);
}

TEST_F(Commands, AnEventThatCannotBeSentIsTheReply) {
  // Only the sending fails here. The file is there afterwards, so a failed event does not undo the
  // save, though its error becomes the reply.
  events->fail = true;
  const auto r = call(*d, "save_config", sent_config([](json::Value&) {}), "main");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "the settings event could not be sent");
  EXPECT_TRUE(fs::exists(app::config_path()));
}

TEST_F(Commands, ResetPutsOnePartBack) {
  // Four values moved off their defaults: theme lies outside the source part and must survive both
  // resets, the other three belong to it.
  state.config->update([](config::Config& c) {
    c.theme = "light";
    c.stream_fps = 60;
    c.stream_codec = "h265";
    c.ps5_resolution = 720;
  });
  EXPECT_EQ(call(*d, "tesmir_reset", R"({"section":"timing"})", "main").text, "null");
  EXPECT_EQ(live().theme, "light");
  EXPECT_EQ(live().stream_fps, 60u) << "timing leaves the source alone";
  // A reset writes the file, also when it is for the timing part and leaves the values set above
  // alone.
  EXPECT_TRUE(fs::exists(app::config_path()));

  EXPECT_EQ(call(*d, "tesmir_reset", R"({"section":"source"})", "main").text, "null");
  const config::Config c = live();
  // The part is put back as a whole. The decoder, the xbox resolution and the preview rate were
  // not changed above, but are pinned with the rest.
  EXPECT_EQ(c.stream_codec, "h264");
  EXPECT_EQ(c.stream_decoder, "hardware");
  EXPECT_EQ(c.ps5_resolution, 1080u);
  EXPECT_EQ(c.stream_fps, 30u);
  EXPECT_EQ(c.xbox_resolution, 1u);
  EXPECT_EQ(c.preview_fps, 30u);
  EXPECT_EQ(c.theme, "light");
  // One event for each of the two resets.
  EXPECT_EQ(events->sent().size(), 2u);
}

TEST_F(Commands, AnUnknownResetPartChangesNothing) {
  const config::Config before = live();
  // Names must match exactly: Source with a capital is as unknown as an empty name. The refusal
  // comes before any change, so the record, the file and the events are all checked.
  for (const char* s : {"Source", "", "everything"}) {
    EXPECT_EQ(call(*d, "tesmir_reset", std::string(R"({"section":")") + s + "\"}", "main").text, "unknown part");
  }
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(fs::exists(app::config_path()));
  EXPECT_TRUE(events->sent().empty());
}

TEST_F(Commands, EngineSlotsReadAsNullUntilWrittenAndAJsonNullReadsAsNull) {
  // get_screen joins two slots into one object and keeps both members when they are empty. The
  // phone and buttons commands answer with the bare value of their slot.
  EXPECT_EQ(call(*d, "get_screen", "{}", "ov-a").text, R"({"layout":null,"reason":null})");
  EXPECT_EQ(call(*d, "get_phone", "{}", "ov-a").text, "null");
  EXPECT_EQ(call(*d, "get_buttons", "{}", "ov-a").text, "null");
  auto& shared = *state.capture->shared;
  // A slot holding an explicit JSON null must read the same as one that was never written.
  shared.screen_layout.set(json::Value());
  shared.phone.set(json::Value());
  EXPECT_EQ(call(*d, "get_screen", "{}", "ov-a").text, R"({"layout":null,"reason":null})");
  EXPECT_EQ(call(*d, "get_phone", "{}", "ov-a").text, "null");
  shared.screen_layout.set(parsed(R"({"id":"map"})"));
  shared.screen_reason.set(parsed("[]"));
  shared.buttons.set(parsed(R"([1])"));
  EXPECT_EQ(call(*d, "get_screen", "{}", "main").text, R"({"layout":{"id":"map"},"reason":[]})");
  EXPECT_EQ(call(*d, "get_buttons", "{}", "main").text, "[1]");
}

// The virtual camera's status text and the engine's timing report, as the main window's Show-on and engine tabs read
// them: the text as a JSON string (empty while the camera is off), the report null before the first sample.
TEST_F(Commands, CameraAndTimingStatusAnswerFromTheirRecords) {
  // The reply is an empty JSON string, two quote characters, and not null or an empty reply.
  EXPECT_EQ(call(*d, "vcam_status", "{}", "main").text, "\"\"");
  vcam::set_status(*state.capture, "Camera on: 1280x720");
  EXPECT_EQ(call(*d, "vcam_status", "{}", "ov-a").text, "\"Camera on: 1280x720\"");

  EXPECT_EQ(call(*d, "perf_status", "{}", "main").text, "null");
  // The two read samples average 16.2, which the report gives as the whole number 16.0; its max is
  // 20.0 and n is 2. translate has no sample and stays null although the other two have some.
  perf::record(state.engine->perf, perf::kRead, 12.4);
  perf::record(state.engine->perf, perf::kRead, 20.0);
  perf::record(state.engine->perf, perf::kReady, 300.0);
  EXPECT_EQ(parsed(call(*d, "perf_status", "{}", "main").text),
            parsed(R"({"minutes":0,"read":{"avg":16.0,"max":20.0,"n":2},"translate":null,)"
                   R"("ready":{"avg":300.0,"max":300.0,"n":1}})"));
}

TEST_F(Commands, PageOptionsRefusesAGameIdThatCouldFormAPath) {
  // A dot, a slash or an empty id is refused as malformed. The id tried after the loop shows that
  // hyphens, underscores and digits are accepted; a well-formed id of no known game gets empty
  // lists, not an error.
  for (const char* id : {"../x", "a/b", "a.b", ""}) {
    EXPECT_EQ(call(*d, "page_options", std::string(R"({"game":")") + id + "\"}", "main").text, "bad game id") << id;
  }
  EXPECT_EQ(call(*d, "page_options", R"({"game":"no-such_game1"})", "ov-a").text,
            R"({"groups":[],"options":[],"pages":[]})");
}

TEST_F(Commands, PageOptionsListTheGamesPagesAndSwitches) {
  auto gta6 = json::parse(call(*d, "page_options", R"({"game":"gta6"})", "main").text);
  ASSERT_TRUE(gta6);
  // These counts are pinned to the game's data, so adding or removing a page or an option means
  // changing them here.
  EXPECT_EQ((*gta6)["pages"].arr().size(), 8u);
  EXPECT_EQ((*gta6)["options"].arr().size(), 17u);
  EXPECT_EQ((*gta6)["pages"][0]["id"], json::Value("gta6_wasted"));
  EXPECT_EQ(call(*d, "page_options", R"({"game":"other"})", "main").text, R"({"groups":[],"options":[],"pages":[]})");
}

TEST_F(Commands, MemoryCommandsOnARealMemory) {
  EXPECT_EQ(
      call(*d, "memory_status", "{}", "ov-a").text,
      R"({"entries":0,"reviewed":0,"hits":0,"misses":0,"avg_hit_ms":0.0,"avg_miss_ms":0.0,"failed":0,"skipped":0,"unreadable_pack":null})");
  // The entry goes in under the normalised key while the commands are given the plain line, so
  // both have to normalise alike. The lock is a temporary that ends with this statement, before
  // the next command runs.
  memory::add_entry(*state.memory->lock(), memory::normalize_key("Open the door"),
                    memory::Entry{"", " باز<c1>کن </c1>", "reviewed", std::nullopt, {}});
  EXPECT_EQ(call(*d, "memory_line", R"({"line":"Open the door"})", "ov-a").text, "\"بازکن\"");
  EXPECT_EQ(call(*d, "memory_line", R"({"line":"Close it"})", "ov-a").text, "null");
  const json::Value probe = parsed(call(*d, "memory_probe", R"({"line":"Open the door"})", "ov-a").text);
  // The stored text has a tag and outer spaces. The probe drops the tag but keeps the spaces,
  // while memory_line above drops both.
  EXPECT_EQ(probe["ar"].str(), " بازکن ");
  EXPECT_EQ(probe["source"].str(), "reviewed");
  EXPECT_FALSE(probe["line_of"].is_null());
  const json::Value none = parsed(call(*d, "memory_probe", R"({"line":"Close it"})", "ov-a").text);
  // A miss still has every member, each null, so a page can read them without testing whether they
  // exist.
  EXPECT_TRUE(none["line_of"].is_null());
  EXPECT_TRUE(none["ar"].is_null());
  EXPECT_TRUE(none["source"].is_null());

  EXPECT_EQ(call(*d, "memory_clear", "{}", "ov-a").text, "not allowed in this window");
  // Still one entry, so the refused clear from the overlay removed nothing.
  EXPECT_EQ(parsed(call(*d, "memory_status", "{}", "main").text)["entries"].get_u64(), 1u);
  EXPECT_EQ(call(*d, "memory_clear", "{}", "main").text, "null");
  EXPECT_EQ(parsed(call(*d, "memory_status", "{}", "main").text)["entries"].get_u64(), 0u);
}

// The engine works on the program's one memory (a line its workers store is what memory_line answers) and on its
// screen words.
TEST_F(Commands, TheEngineWorksOnTheCommandsMemoryAndScreenWords) {
  const engine::EngineSetup setup = app::engine_setup(state, nullptr);
  // Compares pointers: the engine must hold the very same memory object, not a second one opened
  // on the same file.
  ASSERT_EQ(setup.memory, state.memory);
  // The pass's screens module answers from the program's screen words.
  state.screen_words->install_words("gta6", "ar", {{"Map", "نقشه"}}, {}, {});
  // The returned layout is not used. The check that follows reads the program's own screen words,
  // after the engine's screens module was asked for the same game and language.
  state.engine->seams.screens->stored_layout("gta6", "ar");
  EXPECT_EQ(state.screen_words->menu_word("Map"), "نقشه");
  // Written through the engine's handle and read back through a command, which works only if both
  // use one store.
  memory::add_entry(*setup.memory->lock(), memory::normalize_key("Run"), memory::Entry{"", "بدو", "reviewed", std::nullopt, {}});
  EXPECT_EQ(call(*d, "memory_line", R"({"line":"Run"})", "ov-a").text, "\"بدو\"");
}

// Needs no fixture, since the function takes just an event sink and a config. Unlike the settings
// event, which goes to "*", this one is addressed to main alone.
TEST(SourceChanged, GoesToTheMainWindowWithItsSevenMembers) {
  app::test::FakeEvents ev;
  config::Config c = config::default_config();
  c.window_title = "Game";
  c.ps5_resolution = 720;
  c.stream_fps = 60;
  app::emit_source_changed(ev, c);
  const auto sent = ev.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "main");
  EXPECT_EQ(sent[0].name, "tesmir-source");
  // The payload is compared as a whole, so an added or missing member fails the test. The three
  // values set above appear beside the defaults, where an unset crop is null and an unset overlay
  // window is an empty string.
  EXPECT_EQ(
      sent[0].payload,
      parsed(
          R"({"window_title":"Game","overlays_enabled":true,"overlay_window":"","overlay_crop":null,"source_crop":null,"ps5_resolution":720,"stream_fps":60})"));
}

}  // namespace
