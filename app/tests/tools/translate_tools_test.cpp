// The tools that translate, run as the real program: the image test to its translation, "--translate",
// "--test-recolor" and "--test-snapshot", with the translation sent to a LibreTranslate stand-in on loopback or
// answered by an offline pack the test writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "pictures.h"
#include "run.h"
#include "snapshot/service.h"
#include "support/gzip/gzip.h"
#include "support/http_server/server.h"
#include "translating.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::lines_of;
using tools_fixture::run_quorvel;

const std::string kFirst = "Where have you been all this time?";
const std::string kSecond = "I was at the old station.";
const std::string kDocks = "Meet me at the docks tonight.";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The line that starts with `prefix`, or "(none)".
std::string line_with(const std::string& out, const std::string& prefix) {
  for (const auto& l : lines_of(out))
    if (l.rfind(prefix, 0) == 0) return l;
  return "(none)";
}

// Writes the offline pack of the built-in game for the language into the data folder under `appdata`.
void write_pack(const fs::path& appdata, const std::string& lang, const std::string& en, const std::string& tr) {
  json::Value e = json::Value::object();
  e["en"] = json::Value(en);
  e["ar"] = json::Value(tr);
  e["source"] = json::Value("reviewed");
  std::ofstream(appdata / "com.tesmir.pc" / ("shared-gta6-" + lang + ".bin"), std::ios::binary)
      << test_support::gzip(json::to_string(e) + "\n");
}

class Translating : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(std::getenv("APPDATA")) / "translating-pictures");
    fs::create_directories(*dir_);
    // Two speakers: a bright line, then a dim one below it.
    auto frame = tools_fixture::subtitle_frame({kFirst});
    const int px = 42;
    tools_fixture::draw_outlined_at(frame, kSecond, (1920 - tools_fixture::text_width(kSecond, px)) / 2, 986, px,
                                    {140, 140, 135});
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "two.png", frame));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "docks.png", tools_fixture::subtitle_frame({kDocks})));
    // A speaker's name in its own ink in front of the line.
    auto named = tools_fixture::subtitle_frame({});
    const std::string name = "Jason: ";
    const int x = (1920 - tools_fixture::text_width(name + kDocks, px)) / 2;
    tools_fixture::draw_outlined_at(named, "Jason:", x, 930, px, {255, 210, 90});
    tools_fixture::draw_outlined_at(named, kDocks, x + tools_fixture::text_width(name, px), 930, px);
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "named.png", named));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "blank.png", tools_fixture::subtitle_frame({})));
    // A two-line subtitle and two lines of a game's corner, none of them a line the memory knows.
    auto hud = tools_fixture::subtitle_frame({kFirst, kSecond});
    tools_fixture::draw_outlined_at(hud, "Objective: Reach the harbor", 80, 110, 40);
    tools_fixture::draw_outlined_at(hud, "Cash 2500", 1560, 110, 40);
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "unreviewed.png", hud));
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string path(const char* name) { return (*dir_ / name).string(); }

  std::map<std::string, std::string> env(const fs::path& appdata) { return {{"APPDATA", appdata.string()}}; }

  tools_fixture::DictionaryService service_{{{kFirst, "Waar was je al die tijd?"},
                                              {kSecond, "Ik was bij het oude station."},
                                              {"Hello there.", "Hallo daar."}}};
  static fs::path* dir_;
};
fs::path* Translating::dir_ = nullptr;

TEST_F(Translating, ImageTestSplitsSpeakersAndPrintsTheTranslation) {
  const auto appdata = tools_fixture::translating_appdata("two", service_.origin());
  const auto r = run_quorvel({"--test-image", path("two.png")}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string speakers = line_with(r.out, "Speakers: ");
  EXPECT_NE(speakers.find(kFirst), std::string::npos) << r.out;
  EXPECT_NE(speakers.find(kSecond), std::string::npos) << r.out;
  // Each part alone to the translation; the dim part tagged "dim", the parts joined by a line break.
  // (the translator then works the dim piece's tag into its translation with requests of its own).
  const auto asked = service_.asked();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 2), (std::vector<std::string>{kFirst, kSecond}));
  const std::string segments = line_with(r.out, "Segments: ");
  auto parsed = json::parse(segments.substr(std::string("Segments: ").size()));
  ASSERT_TRUE(parsed.ok()) << segments;
  const json::Array& list = *parsed->as_array();
  ASSERT_EQ(list.size(), 3u) << segments;
  EXPECT_EQ(json::to_string(list[0]), R"(["Waar was je al die tijd?",null])");
  EXPECT_EQ(json::to_string(list[1]), R"(["\n",null])");
  EXPECT_EQ(json::to_string(list[2]), R"(["Ik was bij het oude station.","dim"])");
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\nTranslation \(\d+ ms, libre\): Waar was je al die tijd\?\n)"
                                                  R"(\[Ik was bij het oude station\.\]\n$)")))
      << r.out;
}

TEST_F(Translating, AreaWithoutCentredTextIsNotSplit) {
  // The same two lines read through an area of the user's own that does not ask for centred text only.
  const auto appdata = tools_fixture::translating_appdata(
      "free-area", service_.origin(), "nl",
      R"(, "profile": "mine", "profiles": [{"id": "mine", "name": "Mine", "game": "gta6", "areas": [)"
      R"({"id": "free", "name": "Free", "x": 0.1, "y": 0.8, "w": 0.8, "h": 0.118}]}])");
  const auto r = run_quorvel({"--test-image", path("two.png"), "--area", "free"}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(line_with(r.out, "Speakers: "), "(none)") << r.out;
  // One report on the whole block: no dim part, no line break between parts.
  const std::string segments = line_with(r.out, "Segments: ");
  EXPECT_NE(segments, "(none)") << r.out;
  EXPECT_EQ(segments.find("\"dim\""), std::string::npos) << segments;
  EXPECT_EQ(segments.find("[\"\\n\",null]"), std::string::npos) << segments;
}

TEST_F(Translating, ImageTestTakesTheNamesInkAsTheSpeakersColour) {
  const auto appdata = tools_fixture::translating_appdata("named", service_.origin());
  const auto r = run_quorvel({"--test-image", path("named.png")}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::smatch ink;
  const std::string highlighted = line_with(r.out, "Highlighted: ");
  ASSERT_TRUE(std::regex_search(highlighted, ink, std::regex(R"re(\("Jason:", (#[0-9a-f]{6})\))re"))) << r.out;
  EXPECT_NE(ink[1].str(), "#f2f2f2");
  EXPECT_EQ(line_with(r.out, "Speaker: "), "Speaker: Jason (" + ink[1].str() + ")") << r.out;
  // Only the spoken text goes to the translation, and the label in front keeps the name's ink.
  EXPECT_EQ(service_.asked(), std::vector<std::string>{kDocks});
  const std::string segments = line_with(r.out, "Segments: ");
  EXPECT_NE(segments.find(R"(["Jason:","name:)" + ink[1].str() + "\"]"), std::string::npos) << segments;
  EXPECT_NE(segments.find("[\"" + tools_fixture::unknown_answer(kDocks) + "\",null]"), std::string::npos) << segments;
}

TEST_F(Translating, OfflinePackAnswersWithoutAService) {
  const auto appdata = tools_fixture::translating_appdata("offline", tools_fixture::dead_service_url());
  write_pack(appdata, "nl", kDocks, "Vanavond bij de haven.");
  const auto r = run_quorvel({"--test-image", path("docks.png")}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nFrom memory (reviewed)\n"), std::string::npos) << r.out;
  EXPECT_EQ(line_with(r.out, "Segments: "), R"(Segments: [["Vanavond bij de haven.",null]])");
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\nTranslation \(\d+ ms, libre\): Vanavond bij de haven\.\n$)")))
      << r.out;

  // Without the pack the line goes to the service, which does not answer: the tool ends with that error, and what
  // was printed stays.
  const auto bare = tools_fixture::translating_appdata("no-pack", tools_fixture::dead_service_url());
  const auto failed = run_quorvel({"--test-image", path("docks.png")}, env(bare));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("error: network error"), std::string::npos) << failed.err;
  EXPECT_NE(line_with(failed.out, "With icons ("), "(none)");
  EXPECT_EQ(line_with(failed.out, "Segments: "), "(none)");
}

TEST_F(Translating, TranslateEachArgument) {
  const auto appdata = tools_fixture::translating_appdata("args", service_.origin());
  const auto r = run_quorvel({"--translate", "Hello there.", "Odd words"}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Hello there.\n  -> Hallo daar.\nOdd words\n  -> " + tools_fixture::unknown_answer("Odd words") + "\n");

  const auto dead = tools_fixture::translating_appdata("args-dead", tools_fixture::dead_service_url());
  const auto d = run_quorvel({"--translate", "Hello there.", "Again"}, env(dead));
  // Texts without a translation are told on standard error, and the run fails.
  EXPECT_EQ(d.exit_code, 1) << d.err;
  EXPECT_EQ(d.out, "");
  const auto lines = lines_of(d.err);
  ASSERT_EQ(lines.size(), 4u) << d.err;
  EXPECT_EQ(lines[0], "Hello there.");
  EXPECT_EQ(lines[1].rfind("  !! network error", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Again");

  const auto none = run_quorvel({"--translate"}, env(appdata));
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "usage: --translate <text>...\n");
}

TEST_F(Translating, RecolorPrintsTheSegmentsOnOneLine) {
  const auto appdata = tools_fixture::translating_appdata("recolor", service_.origin());
  const auto r = run_quorvel({"--test-recolor", "Hello there.", "Hallo daar."}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  auto parsed = json::parse(lines[0]);
  ASSERT_TRUE(parsed.ok()) << lines[0];
  std::string joined;
  for (const json::Value& s : *parsed->as_array()) joined += (*s.as_array())[0].str();
  EXPECT_EQ(joined, "Hallo daar.");
  EXPECT_NE(lines[0].find("#7ed957"), std::string::npos) << lines[0];
}

TEST_F(Translating, SnapshotOfAPictureWithoutText) {
  const auto appdata = tools_fixture::translating_appdata("snap", service_.origin(), "nl", R"(, "snap_service": "local")");
  const fs::path json_file = appdata / "result.json";
  const auto r = run_quorvel({"--test-snapshot", path("blank.png"), "--json", json_file.string()}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(0 block\(s\), \d+ ms, service local\n)"))) << r.out;
  std::string written = read_file(json_file);
  // The picture itself, a long data URL, stands as IMAGE here.
  const std::string image_key = R"("image":"data:image/jpeg;base64,)";
  const std::size_t image_at = written.find(image_key);
  ASSERT_NE(image_at, std::string::npos) << written.substr(0, 200);
  const std::size_t image_end = written.find('"', image_at + image_key.size());
  ASSERT_NE(image_end, std::string::npos);
  written.replace(image_at, image_end + 1 - image_at, R"("image":"IMAGE")");
  EXPECT_TRUE(std::regex_match(written, std::regex(R"(\{"id":"test","w":1920,"h":1080,"image":"IMAGE",)"
                                                   R"("translated_image":null,"blocks":\[\],"service":"local","lang":"nl",)"
                                                   R"("rtl":false,"ms":\d+,"blocks_read":0\})")))
      << written.substr(0, 200);

  // "--service" is handed on as given: a name of no service is the maker's service to the snapshot translation.
  const auto other = run_quorvel({"--test-snapshot", path("blank.png"), "--service", "no-such-service"}, env(appdata));
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_TRUE(std::regex_match(other.out, std::regex(R"(0 block\(s\), \d+ ms, service tesmir\n)"))) << other.out;

  // "--json" as the last argument names no file: nothing is written.
  const auto before = std::distance(fs::directory_iterator(appdata), fs::directory_iterator());
  const auto last = run_quorvel({"--test-snapshot", path("blank.png"), "--json"}, env(appdata));
  ASSERT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(appdata), fs::directory_iterator()), before);
}

// The maker's snapshot service as a loopback https stand-in, reached through the test build's address and trust
// anchor overrides.
class MakersSnapshotService : public Translating {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok);
    ASSERT_TRUE(maker_.ok());
  }
  std::map<std::string, std::string> env(const std::string& name, const std::string& key) {
    const auto appdata = tools_fixture::translating_appdata(
        name, tools_fixture::dead_service_url(), "nl",
        R"(, "snap_service": "tesmir", "libre_key": )" + json::to_string(json::Value(key)));
    return {{"APPDATA", appdata.string()},
            {"QUORVEL_TEST_SERVICE_ORIGIN", maker_.origin()},
            {"QUORVEL_TEST_MAKER_CA", ca_.ca_pem.string()}};
  }
  static fs::path made_dir(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
  }
  test_support::TestCa ca_{made_dir(fs::path(std::getenv("APPDATA")) / "maker-ca")};
  test_support::ScriptedServer maker_{ca_};
};

TEST_F(MakersSnapshotService, BlocksAreTranslatedByTheService) {
  maker_.handle([](const test_support::Recorded& r) {
    if (r.path != "/snap") return test_support::Reply{.status = 404};
    return test_support::Reply{.headers = {{"Content-Type", "application/json"}},
                               .body = R"({"lines": {"1": "Vanavond bij de haven."}})"};
  });
  auto vars = env("snap-maker", "acct-token");
  const fs::path json_file = fs::path(vars["APPDATA"]) / "result.json";
  const auto r = run_quorvel({"--test-snapshot", path("docks.png"), "--json", json_file.string()}, vars);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(1 block\(s\), \d+ ms, service tesmir)"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(\| Meet me at the docks tonight\. -> Vanavond bij de haven\.$)")))
      << lines[1];

  // One request: the account's key, the screenshot as a JPEG in Base64 and the numbered English texts.
  const auto seen = maker_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/snap");
  auto body = json::parse(seen[0].body);
  ASSERT_TRUE(body.ok()) << seen[0].body.substr(0, 200);
  EXPECT_EQ((*body)["key"].str(), "acct-token");
  EXPECT_EQ((*body)["image"].str().rfind("/9j/", 0), 0u);  // a JPEG's first bytes
  EXPECT_EQ(json::to_string((*body)["lines"]), R"([[1,"Meet me at the docks tonight."]])");

  auto written = json::parse(read_file(json_file));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ((*written)["service"].str(), "tesmir");
  const json::Array& blocks = *(*written)["blocks"].as_array();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(json::to_string(blocks[0]["segs"]), R"([["Vanavond bij de haven.",null]])");
}

TEST_F(MakersSnapshotService, RefusalsEndTheTool) {
  maker_.reply({.status = 403, .body = R"({"error": "account expired"})"});
  const auto refused = run_quorvel({"--test-snapshot", path("docks.png")}, env("snap-refused", "acct-token"));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: account expired\n");
  EXPECT_EQ(maker_.request_count(), 1u);

  // Not signed in: the snapshot translation says so, and nothing is sent.
  const auto unsigned_in = run_quorvel({"--test-snapshot", path("docks.png")}, env("snap-no-key", ""));
  EXPECT_EQ(unsigned_in.exit_code, 1);
  EXPECT_EQ(unsigned_in.err, "error: " + std::string(snapshot::kNotSignedIn) + "\n");
  EXPECT_EQ(maker_.request_count(), 1u);
}

TEST_F(Translating, SnapshotBlocksFromReviewedLines) {
  const auto appdata = tools_fixture::translating_appdata("snap-pack", tools_fixture::dead_service_url(), "nl",
                                                          R"(, "snap_service": "local")");
  write_pack(appdata, "nl", kDocks, "Vanavond bij de haven.");
  const auto r = run_quorvel({"--test-snapshot", path("docks.png")}, env(appdata));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(1 block\(s\), \d+ ms, service local)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[0\.\d{3} 0\.\d{3} 0\.\d{3} 0\.\d{3}\] 1 line\(s\) \w+ fg \S+ bg \S+ \| )"
                                                    R"(Meet me at the docks tonight\. -> Vanavond bij de haven\.)")))
      << lines[1];

  // The same memory on a picture whose lines it lacks: the blocks read are told, and that none is a reviewed line.
  const fs::path json_file = appdata / "unreviewed.json";
  const auto unknown = run_quorvel({"--test-snapshot", path("unreviewed.png"), "--json", json_file.string()}, env(appdata));
  ASSERT_EQ(unknown.exit_code, 0) << unknown.err;
  std::smatch m;
  const std::string told = lines_of(unknown.out).at(0);
  std::printf("the unreviewed picture: %s\n", told.c_str());
  ASSERT_TRUE(std::regex_match(told, m, std::regex(R"(0 block\(s\), \d+ ms, service local \((\d+) read; (\d+) not )"
                                                   R"(among the translation memory's reviewed lines\))")))
      << unknown.out;
  EXPECT_GE(std::stoi(m[1]), 2) << told;
  EXPECT_EQ(m[1], m[2]) << told;
  auto written = json::parse(read_file(json_file));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(std::to_string((*written)["blocks_read"].get_u64()), m[1].str());
  EXPECT_EQ((*written)["blocks"].size(), 0u);

  const auto missing = run_quorvel({"--test-snapshot", path("nothing.png")}, env(appdata));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err.rfind("error: could not read ", 0), 0u) << missing.err;
}

}  // namespace
