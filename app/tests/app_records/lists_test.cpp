/*
 * Pins the exact JSON texts and the orders of the lists the program hands out: monitors, windows,
 * TVs, consoles, fonts, plus the update details. Records are built by hand, passed to a writer and
 * compared as whole texts, so a renamed, moved or dropped key fails at once. The sorting tests
 * reorder a vector in place and then compare the handles or ids gathered from it. No test leaves
 * state for another, so their order doesn't matter.
 */
#include "app_records/lists.h"

#include <gtest/gtest.h>

#include "capture/windows.h"
#include "xbox/home/console.h"
#include "tv/records.h"

namespace {

using capture_windows::MonitorEntry;
using capture_windows::WindowEntry;

TEST(ListRecords, CompactInTableOrder) {
  // An empty list has to be written as "[]", so a reader always gets an array.
  EXPECT_EQ(json::to_text(std::vector<MonitorEntry>{}), "[]");
  EXPECT_EQ(json::to_text(std::vector<WindowEntry>{}), "[]");
  EXPECT_EQ(json::to_text(std::vector<ps5::FoundPs5>{}), "[]");
  EXPECT_EQ(json::to_text(std::vector<tv::TvView>{}), "[]");
  EXPECT_EQ(json::to_text(std::vector<tv::FoundTv>{}), "[]");

  // Backslashes are doubled by the JSON escaping, on top of the doubling in the C++ literal. Zero
  // sizes and an empty name are written out, not skipped.
  EXPECT_EQ(json::to_text(std::vector<MonitorEntry>{{"\\\\.\\DISPLAY2", 2, "DELL U2720Q", 3840, 2160},
                                                    {"\\\\.\\DISPLAY", 0, "", 0, 0}}),
            R"([{"id":"\\\\.\\DISPLAY2","number":2,"name":"DELL U2720Q","w":3840,"h":2160},)"
            R"({"id":"\\\\.\\DISPLAY","number":0,"name":"","w":0,"h":0}])");
  // The handles 7 and 8 stay out of the text, and a window without a process name gets "" instead
  // of null or a missing key.
  EXPECT_EQ(json::to_text(std::vector<WindowEntry>{{7, "Game \"X\"", "game.exe"}, {8, "Other", std::nullopt}}),
            R"([{"title":"Game \"X\"","process":"game.exe"},{"title":"Other","process":""}])");
  // One state becomes two flags: Ready sets on, Standby sets standby, and Other leaves both false,
  // so a reader can tell the three apart.
  EXPECT_EQ(json::to_text(std::vector<ps5::FoundPs5>{ps5::found_ps5("192.168.1.9", "PS5-123", ps5::FoundState::Ready),
                                                     ps5::found_ps5("192.168.1.8", "PS5-9", ps5::FoundState::Standby),
                                                     ps5::found_ps5("192.168.1.7", "PS5-7", ps5::FoundState::Other)}),
            R"([{"host":"192.168.1.9","name":"PS5-123","on":true,"standby":false},)"
            R"({"host":"192.168.1.8","name":"PS5-9","on":false,"standby":true},)"
            R"({"host":"192.168.1.7","name":"PS5-7","on":false,"standby":false}])");
  EXPECT_EQ(json::to_text(std::vector<tv::TvView>{{"tv1", "Living room", true, false}}),
            R"([{"id":"tv1","name":"Living room","online":true,"on":false}])");
  EXPECT_EQ(json::to_text(std::vector<tv::FoundTv>{{"192.168.1.30:8080", "tv1", "Sony", true}}),
            R"([{"address":"192.168.1.30:8080","id":"tv1","name":"Sony","connected":true}])");
  // The value form (list_sources) carries the same keys, sorted by the value's object.
  EXPECT_EQ(json::to_string(json::to_value(WindowEntry{1, "T", std::nullopt})), R"({"process":"","title":"T"})");
}

TEST(ListRecords, WindowsByLowerCasedTitle) {
  // Handles number the windows in listed order, so the result also shows how ties fall: 2, 3 and 4
  // share one lower-cased title and must stay in that sequence.
  std::vector<WindowEntry> w = {
      {1, "beta", "b"}, {2, "Alpha", "a"}, {3, "alpha", "c"}, {4, "ALPHA", "d"}, {5, "Alph", "e"},
      {6, "Émile", "f"}, {7, "émile", "g"}, {8, "", "h"},     {9, "a_b", "i"},   {10, "aB", "j"},
  };
  capture_windows::sort_windows(w);
  std::vector<std::uint64_t> order;
  for (const auto& e : w) order.push_back(e.handle);
  // "" first; "a_b" (0x5F) before "ab" (0x62); a prefix first; equal lower-cased titles in listed order; "é" (0xC3)
  // after every ASCII letter.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{8, 9, 10, 5, 2, 3, 4, 1, 6, 7}));
}

TEST(ListRecords, FoundTvsByNameThenAddress) {
  // Names compare by exact bytes here, unlike window titles: the lower-case name comes last
  // because 's' (0x73) is above 'S' (0x53). With case ignored, the ids would come out as a, b, d,
  // c.
  std::vector<tv::FoundTv> tvs = {
      {"10.0.0.9", "c", "Sony", false}, {"10.0.0.10", "b", "Sony", false}, {"10.0.0.1", "a", "LG", true},
      {"10.0.0.2", "d", "sony", false},
  };
  tv::sort_paired_tvs(tvs);
  std::vector<std::string> ids;
  for (const auto& t : tvs) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));  // byte order: "10.0.0.10" < "10.0.0.9"
}

}  // namespace

namespace {

TEST(Ps5Routines, HexBytesAndAddressNumbers) {
  // 0x0A needs its leading zero: without it the three bytes would give "0aff" or similar, and the
  // byte borders would be lost.
  const std::uint8_t key[] = {0x00, 0x0A, 0xFF};
  EXPECT_EQ(tesmir_ps5::hex_bytes(key), "000aff");
  EXPECT_EQ(tesmir_ps5::hex_bytes({}), "");
  using B = ps5::AddressBytes;
  EXPECT_EQ(ps5::collect_state_items(std::vector<B>{{192, 168, 1, 9}, {10, 0, 0, 1}}, std::vector<B>{{255, 255, 255, 255}}),
            (std::vector<std::uint32_t>{0xC0A80109u, 0x0A000001u, 0xFFFFFFFFu}));
  // An absent list adds nothing, and two absent lists give an empty result, not an error.
  EXPECT_EQ(ps5::collect_state_items(std::nullopt, std::vector<B>{{1, 2, 3, 4}}), (std::vector<std::uint32_t>{0x01020304u}));
  EXPECT_TRUE(ps5::collect_state_items(std::nullopt, std::nullopt).empty());
  const ps5::DiscoveryRow rows[] = {{"10.0.0.2", "PS5-1", "id1", 9295, 1}, {"10.0.0.3", "PS5-2", "id2", 9295, 0}};
  EXPECT_EQ(ps5::collect_discovery_rows(rows), std::vector<ps5::DiscoveryRow>(std::begin(rows), std::end(rows)));
}

TEST(Ps5Routines, TheMatchIsTheFirstByHostOrNickname) {
  const std::vector<ps5::FoundPs5> found = {
      ps5::found_ps5("10.0.0.2", "Den", ps5::FoundState::Standby),
      ps5::found_ps5("10.0.0.3", "Living", ps5::FoundState::Ready),
      ps5::found_ps5("10.0.0.4", "Living", ps5::FoundState::Ready),
  };
  EXPECT_EQ(ps5::find_console_match(found, "10.0.0.3", "x")->host, "10.0.0.3");
  EXPECT_EQ(ps5::find_console_match(found, "10.0.0.9", "Living")->host, "10.0.0.3");
  // The host matches the third entry and the nickname the first. One pass tests both per entry, so
  // a host match gets no preference over an earlier nickname match.
  EXPECT_EQ(ps5::find_console_match(found, "10.0.0.4", "Den")->host, "10.0.0.2") << "the first in list order";
  EXPECT_FALSE(ps5::find_console_match(found, "10.0.0.9", "living")) << "exact bytes";
  EXPECT_FALSE(ps5::find_console_match({}, "", ""));
}

TEST(Ps5Routines, FoundConsolesAndTheOtherListWritersKeepTheirMemberOrder) {
  // This writer has a single status word: Ready gives "on", while Standby and Other both give
  // "standby", so the difference between those two is lost here.
  const auto found = tesmir_ps5::found_to_json({ps5::found_ps5("10.0.0.2", "Den", ps5::FoundState::Ready),
                                                ps5::found_ps5("10.0.0.3", "Hall", ps5::FoundState::Standby),
                                                ps5::found_ps5("10.0.0.4", "Attic", ps5::FoundState::Other)});
  EXPECT_EQ(json::to_text(found), R"([{"host":"10.0.0.2","name":"Den","status":"on","id":""},)"
                                  R"({"host":"10.0.0.3","name":"Hall","status":"standby","id":""},)"
                                  R"({"host":"10.0.0.4","name":"Attic","status":"standby","id":""}])");
  EXPECT_EQ(app::ps5_found_to_string({ps5::found_ps5("h", "n", ps5::FoundState::Standby)}),
            R"([{"host":"h","name":"n","on":false,"standby":true}])");
  EXPECT_EQ(app::ps5_found_to_string({}), "[]");
  EXPECT_EQ(json::to_text(std::vector<xbox::home::HomeConsole>{{"F4001", "Xbox", "XboxSeriesX", "On"}}),
            R"([{"id":"F4001","name":"Xbox","kind":"XboxSeriesX","power":"On"}])");
  EXPECT_EQ(json::to_text(std::vector<app::FontInfo>{{"Vazirmatn", {"fa", "ar"}}, {"Mono", {}}}),
            R"([{"name":"Vazirmatn","covers":["fa","ar"]},{"name":"Mono","covers":[]}])");
  EXPECT_EQ(json::to_text(std::vector<std::string>{"Mic", "Line \"in\""}), R"(["Mic","Line \"in\""])");
}

}  // namespace

#include "app_records/update_info.h"

namespace {

TEST(UpdateInfo, ThePageSeesFourMembersInOrder) {
  // The two download addresses and the "c2ln" member must not show up in the text; version, notes,
  // page and the flag do.
  updater::UpdateInfo u{"0.2.17", "Fixes \"x\"", "https://example.invalid/v", "https://example.invalid/f.exe",
                        "https://mirror.invalid/f.exe", "c2ln", true};
  EXPECT_EQ(updater::update_info_json(u),
            R"({"version":"0.2.17","notes":"Fixes \"x\"","page":"https://example.invalid/v","app_bundle":true})");
}

}  // namespace
