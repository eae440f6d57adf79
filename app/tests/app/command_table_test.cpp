// The command table: the declared rows against the table as written down for the pages, the decoding of every argument
// type in order, the window rule after the arguments, and rows without a body.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/command_table.h"
#include "test_calls.h"

namespace {

// name kind window key:type ..., one row a line, as the pages' protocol lists them.
constexpr std::string_view kGolden = R"(
app_version sync any
back_to_game sync any
connect_tv async main address:text code:text
debug_folders sync main
dev_build sync any
dev_report sync any id:text value:json
find_picture async main title:text
find_tvs async main
frame_saver_status sync any
get_buttons sync any
get_config sync any
get_phone sync any
get_screen sync any
has_offline sync any
install_update async main
lan_info sync main
list_fonts sync any
list_langs sync any
list_recordings sync any
list_screens sync main
list_sources async main
list_tvs sync main
list_windows sync main
match_font sync any family:text lang:text
memory_clear sync main
memory_line sync any line:text
memory_probe sync any line:text
memory_status sync any
open_frames_folder sync main
open_lan_page sync main
open_previews_folder sync main
open_snapshots_folder sync main
open_xbox async main
page_options sync any game:text
perf_status sync any
pick_video async any folder:bool title:text
ps5_browser_sign_in sync main
ps5_find async main
ps5_forget sync main
ps5_link async main host:text pin:text
ps5_login_pin sync main pin:text
ps5_login_url sync main
ps5_set_account sync main id:text
ps5_set_sound sync main on:bool volume:u32
ps5_sign_in async main
ps5_sign_in_address async main address:text
ps5_sign_out sync main
ps5_status sync main
ps5_wake sync main
remove_tv sync main id:text
save_config sync main config:Config
save_preview async main area:area
save_snapshot_render sync main id:text lang:text data:text
set_snap_hotkey sync main keys:text
set_tv_on sync main id:text on:bool
settings_notice sync main
settings_schema sync any
snapshots_folder sync main
sound_inputs async any
sound_status sync any
take_snapshot async main
tesmir_account sync main
tesmir_dub_ahead sync main k:text
tesmir_dub_kept sync main
tesmir_dub_voice async main en:text tr:text
tesmir_fill_screen sync main on:bool
tesmir_login async main site:bool?
tesmir_login_cancel sync main
tesmir_logout sync main
tesmir_map_open async main
tesmir_min async main
tesmir_native async main step:text fields:json
tesmir_offline_status sync main
tesmir_open_site async main
tesmir_pack_again sync main
tesmir_pack_now sync main
tesmir_poll async main vote:text?
tesmir_ps5_account async main onlineId:text
tesmir_ps5_app sync main app:text
tesmir_ps5_find async main
tesmir_ps5_forget sync main
tesmir_ps5_pair async main host:text pin:text
tesmir_ps5_quality sync main resolution:u32 fps:u32
tesmir_ps5_start async main full:bool?
tesmir_ps5_status sync main
tesmir_quit sync main
tesmir_reply_seen async main id:i64
tesmir_reset sync main section:text
tesmir_rovend_get async main
tesmir_rovend_start async main full:bool
tesmir_set_auto sync main on:bool
tesmir_set_offline sync main on:bool
tesmir_support_history async main
tesmir_support_replies async main
tesmir_support_send async main message:text
tesmir_update_check async main
tesmir_update_forget sync main
tesmir_update_install async main
tesmir_update_progress sync main
tesmir_update_status sync main
tesmir_use_sony sync main
update_status sync any
vcam_status sync any
video_control sync any cmd:Cmd
video_state sync any
window_still async main title:text
xbox_cancel_sign_in sync main
xbox_choose sync main console:Console
xbox_consoles async main
xbox_forget_console sync main
xbox_open_link sync main
xbox_set_controllers sync main on:bool
xbox_set_sound sync main on:bool volume:u32
xbox_sign_in async main
xbox_sign_out sync main
xbox_status sync main
)";

// Gives the word kGolden uses for an argument type; the optional types carry a trailing "?". The
// switch has no default, and a value it doesn't name falls through to a bare "?", a word no line
// of kGolden holds, so a row with a new type fails the comparison until both the switch and
// kGolden know it.
std::string type_word(app::ArgType t) {
  switch (t) {
    case app::ArgType::kText:
      return "text";
    case app::ArgType::kBool:
      return "bool";
    case app::ArgType::kU32:
      return "u32";
    case app::ArgType::kI64:
      return "i64";
    case app::ArgType::kOptBool:
      return "bool?";
    case app::ArgType::kOptText:
      return "text?";
    case app::ArgType::kJson:
      return "json";
    case app::ArgType::kConfig:
      return "Config";
    case app::ArgType::kXboxConsole:
      return "Console";
    case app::ArgType::kPlayerCmd:
      return "Cmd";
    case app::ArgType::kPreviewArea:
      return "area";
  }
  return "?";
}

// Rebuilds a row's kGolden line from its declaration: a Sync row for the main window with one text
// argument `id` gives "remove_tv sync main id:text". Arguments keep their declared order, so
// swapping two of them changes the line. Whatever isn't Sync prints as async and whatever isn't
// kMain prints as any; the counts per enumerator in the test below cover what this shortcut would
// hide.
std::string row_line(const app::CommandRow& r) {
  std::string s = std::string(r.name) + (r.kind == shell::Kind::Sync ? " sync" : " async") +
                  (r.window == app::Window::kMain ? " main" : " any");
  for (const auto& a : r.args) s += " " + std::string(a.key) + ":" + type_word(a.type);
  return s;
}

// Compares in both directions: a row missing from either side, an extra one, a changed argument or
// a different order fails. Adding a command therefore means adding its line to kGolden at the same
// place and raising the counts below.
TEST(CommandTable, EqualsTheTableThePagesSpeak) {
  std::vector<std::string> golden;
  std::istringstream in{std::string(kGolden)};
  for (std::string line; std::getline(in, line);) {
    // The raw string starts with a newline right after its opening parenthesis, so the first line
    // read is empty and would otherwise count as a row.
    if (!line.empty()) golden.push_back(line);
  }
  std::vector<std::string> declared;
  for (const auto& r : app::command_rows()) declared.push_back(row_line(r));
  EXPECT_EQ(declared, golden);

  const auto rows = app::command_rows();
  // ASSERT rather than EXPECT: with the wrong number of rows the counts below would only repeat
  // the failure.
  ASSERT_EQ(rows.size(), 116u);
  auto count = [&](auto pred) { return std::count_if(rows.begin(), rows.end(), pred); };
  // Both kinds are counted by name and add up to all rows, 80 + 36 = 116, as do the windows, 89 +
  // 27 = 116. A row with some third value would be printed as async or any by row_line, but would
  // leave one of these sums short.
  EXPECT_EQ(count([](const app::CommandRow& r) { return r.kind == shell::Kind::Sync; }), 80);
  EXPECT_EQ(count([](const app::CommandRow& r) { return r.kind == shell::Kind::Async; }), 36);
  EXPECT_EQ(count([](const app::CommandRow& r) { return r.window == app::Window::kMain; }), 89);
  EXPECT_EQ(count([](const app::CommandRow& r) { return r.window == app::Window::kAny; }), 27);
  // Plain byte order of the names, where "_" and digits sort by their ASCII codes: "perf_status"
  // before "pick_video" before "ps5_find". Equal neighbours would pass here; a repeated name is
  // caught by the comparison with kGolden, which lists each name once.
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [](const app::CommandRow& a, const app::CommandRow& b) { return a.name < b.name; }));
  for (const auto& r : rows) {
    // The bounds are met exactly by present rows: "lan_info" has 8 characters and
    // "tesmir_support_history" has 22. A shorter or longer new name fails here until the bounds
    // are moved.
    EXPECT_GE(r.name.size(), 8u) << r.name;
    EXPECT_LE(r.name.size(), 22u) << r.name;
  }
  EXPECT_EQ(app::find_row("memory_line")->args.size(), 1u);
  // The two names look the same on screen, but this one is 12 bytes in UTF-8 and "memory_line" is
  // 11, so a lookup by bytes must miss. Retyping the letter on a Latin keyboard would turn this
  // into the row found one line above.
  EXPECT_EQ(app::find_row("memory_linе"), nullptr);  // a Cyrillic "е"
}

// A misspelt name in the bindings throws while the table is being built, so the mistake shows at
// once and doesn't leave the real row without its body.
TEST(CommandTable, ABindingForANameOutsideTheTableIsRefused) {
  app::Bindings b;
  b["get_confg"] = [](shell::Call& c, app::Args&) { c.reply_null(); };
  EXPECT_THROW(app::table_commands(std::move(b)), std::invalid_argument);
}

// Every row runs through a table with no bodies: the arguments first, then the window rule, then "not built yet".
struct Unbound : ::testing::Test {
  // Declared before the dispatcher because the dispatcher's constructor takes it; members are
  // destroyed in reverse, so the runtime also outlives the dispatcher.
  shell::Runtime runtime{2, 1};
  shell::Dispatcher d{app::table_commands({}), runtime};
};

// Pins the order of the three checks by giving calls that break more than one rule: the reply
// shows which check came first. All the rows lack a body, so a call that passes both earlier
// checks ends in "not built yet".
TEST_F(Unbound, ArgumentsThenWindowThenNotBuilt) {
  struct Case {
    const char* name;
    const char* payload;
    const char* label;
    // Null where the exact wording isn't pinned: then only the start of the argument error is
    // compared.
    const char* reply;
  };
  // The save_config case carries the proof of order: its row is for main only and the call comes
  // from "ov-a", yet the reply is the argument error. For a u32, 4294967295 (2^32 - 1) passes and
  // 4294967296, -1 and 50.5 don't. An optional text may be null or absent, a plain text may not be
  // null, a json argument takes null as a value, and an unknown key such as "other" is ignored.
  const Case cases[] = {
      // the first failing argument is the reply, before the window rule
      {"set_tv_on", R"({"id":"tv1"})", "main",
       "invalid args `on` for command `set_tv_on`: command set_tv_on missing required key on"},
      {"save_config", R"({})", "ov-a",
       "invalid args `config` for command `save_config`: command save_config missing required key config"},
      {"remove_tv", R"({"id":null})", "main", nullptr},
      {"xbox_set_sound", R"({"on":true,"volume":50.5})", "main", nullptr},
      {"xbox_set_sound", R"({"on":true,"volume":-1})", "main", nullptr},
      {"xbox_set_sound", R"({"on":true,"volume":4294967296})", "main", nullptr},
      {"tesmir_reply_seen", R"({"id":1.5})", "main", nullptr},
      {"xbox_choose", R"({"console":"x"})", "main", nullptr},
      // arguments that pass reach the window rule
      {"xbox_set_sound", R"({"on":true,"volume":4294967295})", "ov-a", "not allowed in this window"},
      {"memory_clear", R"({})", "ov-a", "not allowed in this window"},
      // and then the missing body
      {"xbox_set_sound", R"({"on":false,"volume":0})", "main", "not built yet"},
      {"tesmir_poll", R"({"vote":null})", "main", "not built yet"},
      {"tesmir_poll", R"({})", "main", "not built yet"},
      {"tesmir_set_auto", R"({"on":true,"other":1})", "main", "not built yet"},
      {"dev_report", R"({"id":"x","value":null})", "ov-a", "not built yet"},
      {"xbox_choose", R"({"console":{"id":"1","name":"n","kind":"k"}})", "main", "not built yet"},
      {"save_preview", R"({"area":[1,2,3,4,5]})", "main", "not built yet"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " " + k.payload + " " + k.label);
    const auto r = app::test::call(d, k.name, k.payload, k.label);
    // `handled` says that the name has a row, not that the call succeeded: a refused call is still
    // handled and has `ok` false.
    ASSERT_TRUE(r.handled);
    EXPECT_FALSE(r.ok);
    if (k.reply) {
      EXPECT_EQ(r.text, k.reply);
    } else {
      // rfind with position 0 can match only at the very start, so 0 means "begins with" and the
      // rest of the text is free.
      EXPECT_EQ(r.text.rfind(std::string("invalid args `"), 0), 0u) << r.text;
    }
  }
}

// A json argument keeps null and absent apart: null passes in the cases above, while a missing key
// is an error. An optional text treats the two alike.
TEST_F(Unbound, AMissingValueOfDevReportIsTheMissingKeyError) {
  const auto r = app::test::call(d, "dev_report", R"({"id":"x"})", "main");
  EXPECT_EQ(r.text, "invalid args `value` for command `dev_report`: command dev_report missing required key value");
}

// Async rows follow the same order of checks as sync ones. take_snapshot has no arguments, so the
// label alone decides; connect_tv has its `address`, so the error names the second argument,
// `code`, as the first one that fails.
TEST_F(Unbound, AsyncRowsAnswerFromTheirTaskAfterTheDispatcherReturned) {
  const auto r = app::test::call(d, "take_snapshot", "{}", "ov-a");
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.text, "not allowed in this window");
  const auto r2 = app::test::call(d, "connect_tv", R"({"address":"a"})", "main");
  EXPECT_EQ(r2.text, "invalid args `code` for command `connect_tv`: command connect_tv missing required key code");
}

// Names match exactly: no folding of case, no trimming, no "-" for "_", no match on a prefix. The
// last name has 26 characters, more than the longest row's 22. Such a call is reported as not
// handled instead of getting one of the error texts above.
TEST_F(Unbound, NamesOutsideTheTableAreNotHandled) {
  for (const char* n : {"Get_config", "get_config ", "get-config", "get_conf", "memory_status_extra_long_x"}) {
    EXPECT_FALSE(app::test::call(d, n, "{}", "main").handled) << n;
  }
}

}  // namespace
