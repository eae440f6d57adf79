/*
 * Checks the JSON of a snapshot result, which is produced in two ways: as compact text with a
 * fixed key order, and as a JSON value whose keys print sorted. One filled sample feeds most of
 * the tests, and its exact text is kept beside it. The tests compare the text byte for byte, then
 * parse it and require equality with the value, so a field added to one form must be added to the
 * other. The last test hands the text to a real JavaScript parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "json/reader.h"
#include "json/writer.h"
#include "snapshot/result_json.h"

namespace {

using snapshot::SnapshotBlock;
using snapshot::SnapshotResult;

// The sample has a quote and a newline to exercise escaping, slashes that must stay unescaped, and
// segments with and without a second part. The value of blocks_read differs from the number of
// blocks on purpose of the check: 3 against 1, so neither can be written in place of the other.
SnapshotResult sample_result() {
  SnapshotResult r;
  r.id = "2026-01-02_03-04-05";
  r.w = 3840;
  r.h = 2160;
  r.image = "data:image/jpeg;base64,/9j/4AAQ";
  SnapshotBlock b;
  b.en = "Hello \"you\"\n";
  b.segs = {{"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", std::nullopt},
            {"Jason", "name:#ffcc00"},
            {"", "icon:cross"},
            {"!", "#ff0000"}};
  b.rect = {0.1, 0.2, 0.3, 0.05};
  b.line_h = 0.03;
  b.lines = 2;
  b.align = "left";
  b.fg = "#ffffff";
  b.bg = "#000000";
  r.blocks.push_back(b);
  r.service = "local";
  r.lang = "ar";
  r.rtl = true;
  r.ms = 1234;
  r.blocks_read = 3;
  return r;
}

const char* const kBody =
    R"({"id":"2026-01-02_03-04-05","w":3840,"h":2160,"image":"data:image/jpeg;base64,/9j/4AAQ",)"
    R"("translated_image":null,"blocks":[{"en":"Hello \"you\"\n","segs":[["مرحبا",null],)"
    R"(["Jason","name:#ffcc00"],["","icon:cross"],["!","#ff0000"]],"rect":[0.1,0.2,0.3,0.05],"line_h":0.03,)"
    R"("lines":2,"align":"left","fg":"#ffffff","bg":"#000000"}],"service":"local","lang":"ar","rtl":true,)"
    R"("ms":1234,"blocks_read":3})";

TEST(SnapshotJson, CompactTextIsExact) {
  EXPECT_EQ(snapshot::result_to_json(sample_result()), kBody);

  // The writer appends to the string it is given and must not clear it.
  std::string out = "prefix:";
  snapshot::write_result(sample_result(), out);
  EXPECT_EQ(out, std::string("prefix:") + kBody);

  SnapshotResult empty;
  empty.translated_image = "data:image/png;base64,";
  EXPECT_EQ(snapshot::result_to_json(empty),
            R"({"id":"","w":0,"h":0,"image":"","translated_image":"data:image/png;base64,","blocks":[],)"
            R"("service":"","lang":"","rtl":false,"ms":0,"blocks_read":0})");

  std::string block;
  SnapshotBlock b;
  // This is 2^64 - 1, the largest 64-bit unsigned value. Passing it through a double would round
  // it up to 2^64, so the exact digits show that the count is written as an integer.
  b.lines = 18446744073709551615ull;
  snapshot::write_block(b, block);
  EXPECT_EQ(block,
            R"({"en":"","segs":[],"rect":[0.0,0.0,0.0,0.0],"line_h":0.0,"lines":18446744073709551615,)"
            R"("align":"","fg":"","bg":""})");
}

// Object equality ignores key order, so the parsed text and the value can be compared directly.
// The printed value is then checked in pieces for its sorted order.
TEST(SnapshotJson, EventValueAndBodyDifferOnlyInKeyOrder) {
  const SnapshotResult r = sample_result();
  const json::Value event = snapshot::result_to_value(r);
  EXPECT_EQ(event.size(), 11u);
  EXPECT_EQ(event["blocks"][0].size(), 8u);

  const auto body = json::parse(snapshot::result_to_json(r));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, event);

  const std::string printed = json::to_string(event);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(printed.rfind(R"({"blocks":[{"align":"left","bg":"#000000","en":)", 0), 0u) << printed;
  EXPECT_NE(printed.find(R"(],"blocks_read":3,"h":2160,"id":"2026-01-02_03-04-05","image":)"), std::string::npos) << printed;
  EXPECT_NE(printed.find(R"("service":"local","translated_image":null,"w":3840})"), std::string::npos) << printed;
  // Inside a block the rectangle is a plain array of four numbers, not an object with named keys.
  EXPECT_EQ(event["blocks"][0]["rect"], json::parse("[0.1,0.2,0.3,0.05]").value());
}

TEST(SnapshotJson, NumbersThatAreNotFiniteAreWrittenAsNull) {
  SnapshotResult r = sample_result();
  r.blocks[0].line_h = std::nan("");
  // Index 2 is the third of the four numbers; its neighbours must still be written as numbers.
  r.blocks[0].rect[2] = INFINITY;
  const std::string body = snapshot::result_to_json(r);
  EXPECT_NE(body.find(R"("rect":[0.1,0.2,null,0.05],"line_h":null,"lines":2,)"), std::string::npos) << body;
  const json::Value event = snapshot::result_to_value(r);
  EXPECT_TRUE(event["blocks"][0]["line_h"].is_null());
  EXPECT_EQ(event["blocks"][0]["lines"], json::Value(2));
  const auto parsed = json::parse(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, event);
}

// The page that receives the body parses it with JavaScript's JSON.parse; node stands in for the browser here.
TEST(SnapshotJson, BodyParsesInJavaScript) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  SnapshotResult r = sample_result();
  r.blocks[0].line_h = std::nan("");
  const auto dir = std::filesystem::path(testing::TempDir());
  // The process id keeps test processes running at the same time from sharing a file.
  const auto file = dir / ("snapshot-body-" + std::to_string(::getpid()) + ".json");
  {
    // The inner scope closes the stream, so the whole text is on disk before node opens the file.
    std::ofstream out(file, std::ios::binary);
    out << snapshot::result_to_json(r);
  }
  // The script is placed between double quotes on a shell command line, so it must hold no double
  // quote, dollar sign or backtick. With node -e, the first argument after the script is
  // process.argv[1].
  const std::string script =
      "const o = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "const b = o.blocks[0];"
      "console.log([Object.keys(o).join(','), Object.keys(b).join(','), b.line_h === null, b.segs[0][1] === null,"
      " b.segs[0][0], b.rect.length, o.translated_image === null, o.ms].join('|'));";
  // Error output is merged into the pipe so that a JavaScript exception shows up in the failure
  // message.
  const std::string command = "node -e \"" + script + "\" '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) output += buf;
  // Closing the pipe waits for node to end, so the file can be removed only after this.
  const int status = ::pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output,
            "id,w,h,image,translated_image,blocks,service,lang,rtl,ms,blocks_read|en,segs,rect,line_h,lines,align,fg,bg|"
            "true|true|\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7|4|true|1234\n");
}

}  // namespace
