// Page and switch descriptions and the host-function argument records of page scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "helpers.h"
#include "pagescript/records.h"

namespace {

using namespace pagescript;

// Texts written by JSON.stringify (make_script_texts.mjs).
const json::Value& script_texts() {
  // The file is read and parsed once, on the first call, and later calls get the same value. A
  // text that doesn't parse fails the test that asked first and leaves a null value here for the
  // rest of the run.
  static const json::Value v = [] {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/script_texts.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : json::Value();
  }();
  return v;
}

// A missing or non-string entry is reported under its name, and the caller goes on with an empty
// text, so a second failure from the reader may follow the real one.
std::string text_of(const char* name) {
  const json::Value* v = script_texts().find(name);
  EXPECT_TRUE(v && v->is_string()) << name;
  return v && v->is_string() ? v->str() : std::string();
}

// Members other than the id and the option keep their defaults, so comparing a whole PageInfo with
// this also proves that keys absent from the text changed nothing.
PageInfo page(std::string id, std::string option = "") {
  PageInfo p;
  p.id = std::move(id);
  p.option = std::move(option);
  return p;
}

// Gives "ok" for a success, so a reader that accepts a text it should refuse shows up as a plain
// mismatch and no error is asked of a good result.
template <class R>
std::string msg(const R& r) {
  return r ? std::string("ok") : r.error().message;
}

TEST(PageList, Reads) {
  auto none = read_page_list("[]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto one = read_page_list(R"([{"id":"p1"}])");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<PageInfo>{page("p1")});
  // A null content counts as absent, and a rectangle given in part is filled up with zeros: only x
  // and y are named here, so w and h come out as 0.
  auto boxes = read_page_list(R"([{"id":"p1","content":null,"buttons":{"x":0.1,"y":0.2}}])");
  ASSERT_TRUE(boxes);
  EXPECT_FALSE((*boxes)[0].content);
  EXPECT_EQ((*boxes)[0].buttons, (screens::Rect{0.1, 0.2, 0, 0}));
  EXPECT_EQ((*read_page_list(R"([{"id":"p1","hold_ms":1500}])"))[0].hold_ms, 1500u);
  EXPECT_TRUE(read_page_list(R"([{"id":"p1","present":true,"extra":[1,2]}])"));
  // A record may also be an array, whose elements fill the members in order: "p1" is the id and
  // "sw" the option. The members after the last element keep their defaults.
  auto by_position = read_page_list(R"([["p1","sw"]])");
  ASSERT_TRUE(by_position);
  EXPECT_EQ(*by_position, std::vector<PageInfo>{page("p1", "sw")});
  // The reader doesn't ask for unique ids. Both entries stay in the list, so code that looks pages
  // up by id has to settle duplicates itself.
  auto same_ids = read_page_list(R"([{"id":"a"},{"id":"a"}])");
  ASSERT_TRUE(same_ids);
  EXPECT_EQ(same_ids->size(), 2u);
  // White space after the value is accepted; anything else there is refused, as "[] x" shows in
  // the next test.
  EXPECT_TRUE(read_page_list("[] \n\t"));
}

TEST(PageList, Refusals) {
  // The wording tells two faults apart: 1500.5 is the wrong type for a u64, while -1 is an integer
  // of the wrong value. An array with too many elements ends in "trailing characters": the fifth
  // number of a Rect, the eleventh element of a PageInfo.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"([{"id":"p1","hold_ms":1500.5}])", "invalid type: floating point `1500.5`, expected u64"},
      {R"([{"id":"p1","hold_ms":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"id":"p1","id":"p2"}])", "duplicate field `id`"},
      {R"([{"id":null}])", "invalid type: null, expected a string"},
      {R"([{"any_of":[1]}])", "invalid type: integer `1`, expected a string"},
      {R"([{"content":5}])", "invalid type: integer `5`, expected struct Rect"},
      {R"([{"content":[0,0,0,0,0]}])", "trailing characters"},
      {R"([["p","o",[],0,false,0,"",null,null,false,1]])", "trailing characters"},
      {"[] x", "trailing characters"},
      {"{}", "invalid type: map, expected a sequence"},
      {"", "EOF while parsing a value"},
      {"[5]", "invalid type: integer `5`, expected struct PageInfo"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(read_page_list(c.text)), c.message) << c.text;
}

TEST(OptionList, Reads) {
  // The name and the about text are kept as JSON values, so a map from language to text and a
  // plain string are both accepted.
  auto list = read_option_list(R"([{"id":"a","name":{"en":"A","ar":"B"},"about":"About","on":true}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  const OptionInfo& a = (*list)[0];
  EXPECT_EQ(a.name, (json::Value(json::Object{{"en", "A"}, {"ar", "B"}})));
  EXPECT_EQ(a.about, json::Value("About"));
  EXPECT_TRUE(a.on);
  EXPECT_EQ(a.inherits, "");
  EXPECT_EQ(a.replaces, "");
  // Even a number is accepted as a name. The reader passes it on unchecked, so whoever shows the
  // name must cope with any kind of value.
  auto seven = read_option_list(R"([{"id":"a","name":7}])");
  ASSERT_TRUE(seven);
  EXPECT_EQ((*seven)[0].name, json::Value(7));
  EXPECT_FALSE((*seven)[0].on);
  // No key is required, not even the id; a name that isn't given is null and not an empty string.
  auto empty = read_option_list(R"([{}])");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)[0].name.is_null());
  EXPECT_EQ(msg(read_option_list(R"([{"on":null}])")), "invalid type: null, expected a boolean");
  EXPECT_EQ(msg(read_option_list(R"([["a",1,2,true,"","",0]])")), "trailing characters");
  EXPECT_EQ(msg(read_option_list(R"(["a"])")), R"(invalid type: string "a", expected struct OptionInfo)");
}

TEST(ScriptTexts, FromJsonStringify) {
  auto pages = read_page_list(text_of("page_list"));
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].buttons, (screens::Rect{0.1, 0.2, 0.3, 0.05}));
  // This is 2^53, the end of the range in which a double holds each integer exactly.
  // JSON.stringify still writes it as plain digits, so it reads as an integer.
  EXPECT_EQ((*pages)[1].hold_ms, 9007199254740992u);
  EXPECT_EQ((*pages)[1].content, (screens::Rect{0.1, 0.2, 0.5, 0.5}));
  EXPECT_EQ((*pages)[1].any_of, (std::vector<std::string>{"a", "b"}));
  // From 1e21 on, JSON.stringify changes to exponent form. The number then reads as floating point
  // and is refused, although its value is whole.
  EXPECT_EQ(msg(read_page_list(text_of("page_list_huge_hold"))), "invalid type: floating point `1e21`, expected u64");

  auto options = read_option_list(text_of("option_list"));
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_EQ((*options)[0].name.find("ar")->str(), "ب");
  EXPECT_EQ((*options)[1].replaces, "a");
  EXPECT_TRUE((*options)[1].about.is_null());
  // Half of a surrogate pair is legal in a script string, and JSON.stringify writes it as an
  // escape, but it has no UTF-8 form, so the whole list is refused.
  EXPECT_FALSE(read_option_list(text_of("option_list_lone_surrogate")));

  EXPECT_EQ(*read_px_rect(text_of("px_rect_object")), (PxRect{10, 20, 30, 40}));
  EXPECT_EQ(*read_px_rect(text_of("px_rect_array")), (PxRect{10, 20, 30, 40}));
  // The sum is written as 0.1 + 0.2 because its double is 0.30000000000000004 and not 0.3; the
  // text must give back exactly that double.
  EXPECT_EQ(*read_px_rect(text_of("px_rect_odd_numbers")), (PxRect{10.5, 0.1 + 0.2, 1e21, 5}));
  // JSON.stringify writes NaN as null, so a failed calculation in a script arrives as a null and
  // is refused by its type.
  EXPECT_EQ(msg(read_px_rect(text_of("px_rect_nan"))), "invalid type: null, expected f64");
  // JSON.stringify writes -0 as 0, so the sign is gone before the text gets here.
  EXPECT_EQ(*read_px_rect(text_of("px_rect_negative_zero")), (PxRect{0, 0, 1, 1}));
  // A member that is undefined is left out of the text, so the reader sees a missing key and not a
  // null.
  EXPECT_EQ(msg(read_px_rect(text_of("px_rect_undefined_h"))), "missing field `h`");

  EXPECT_EQ(*read_px_opts(text_of("px_opts_empty")), PxOpts{});
  PxOpts full = *read_px_opts(text_of("px_opts_full"));
  EXPECT_EQ(full.step, 8u);
  EXPECT_TRUE(full.median);
  EXPECT_EQ(full.axis, "cols");
  EXPECT_EQ(full.gap, 3u);
  EXPECT_EQ(full.rule.bright, (Range{60, 255}));
  EXPECT_EQ(full.rule.near, (std::array<std::int32_t, 3>{215, 48, 56}));
  EXPECT_EQ(full.rule.tol, 60);
  // Undefined members vanish from the text in the same way, but here no key is required, so the
  // range that was given still takes effect.
  EXPECT_EQ(read_px_opts(text_of("px_opts_undefined"))->rule.r, (Range{1, 2}));
  EXPECT_EQ(msg(read_px_opts(text_of("px_opts_fraction"))), "invalid type: floating point `60.5`, expected i32");

  FindOpts find = *read_find_opts(text_of("find_opts"));
  EXPECT_EQ(find.scales, (std::vector<double>{0.94, 1, 1.06}));
  EXPECT_EQ(find.step, 2u);
  EXPECT_EQ(find.min, 0.8);
  // The two elements given are the scales and the step; the third member, min, stays without a
  // value.
  EXPECT_EQ(*read_find_opts(text_of("find_opts_array")), (FindOpts{{0.94, 1, 1.06}, 2, std::nullopt}));
  // 1e-320 is below the normal doubles but still above 0, so it stays in the list.
  EXPECT_EQ(read_find_opts(text_of("find_opts_bad_scales"))->scales, (std::vector<double>{1.5, 1e-320}));

  MedianOpts median = *read_median_opts(text_of("median_opts"));
  EXPECT_EQ(median.step_x, 2u);
  EXPECT_FALSE(median.step_y);
  EXPECT_EQ(median.exclude, (std::array<std::int64_t, 4>{10, 10, 20, 20}));
  EXPECT_EQ(*read_rgb(text_of("rgb")), (Rgb{255, 0, 0}));
  OcrOpts ocr = *read_ocr_opts(text_of("ocr_opts"));
  EXPECT_EQ(ocr.scale, 2u);
  EXPECT_EQ(ocr.filter, "lanczos");
  EXPECT_EQ(ocr.isolate, 500u);
  EXPECT_TRUE(ocr.raw);
  EXPECT_FALSE(ocr.accurate);
  EXPECT_EQ(ocr.part, "pause_map");
}

TEST(HostArgs, PxRect) {
  // Here the four members are required, and the first absent one in order is named: {"y":1}
  // complains about x. A short array is reported by its length, a long one as trailing characters.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"x":10,"y":20,"w":30})", "missing field `h`"},
      {R"({"y":1})", "missing field `x`"},
      {"[10,20,30]", "invalid length 3, expected struct PxRect with 4 elements"},
      {"[10,20,30,40,50]", "trailing characters"},
      {R"({"x":null,"y":0,"w":1,"h":1})", "invalid type: null, expected f64"},
      {R"({"x":1,"x":2,"y":0,"w":1,"h":1})", "duplicate field `x`"},
      {R"({"x":1,"y":0,"w":1,"h":1} x)", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct PxRect"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(read_px_rect(c.text)), c.message) << c.text;
  // Exponent form is fine for a floating point member, so 1e2 gives 100, and the unknown key z is
  // skipped.
  EXPECT_EQ(*read_px_rect(R"({"x":10.5,"y":0,"w":1e2,"h":5,"z":1})"), (PxRect{10.5, 0, 100, 5}));
  EXPECT_EQ(*read_px_rect(" [1,2,3,4] \r\n"), (PxRect{1, 2, 3, 4}));
  // 1e308 + 1e308 is not finite: such a rectangle is empty.
  EXPECT_EQ(*read_px_rect("[1e308,0,1e308,1]"), (PxRect{1e308, 0, 1e308, 1}));
}

TEST(HostArgs, PxOptsAndRule) {
  // These options have no array form, so even an empty array is refused, while read_ocr_opts takes
  // "[]" as defaults.
  EXPECT_EQ(msg(read_px_opts("[]")), "invalid type: sequence, expected struct PxOpts");
  // Ranges need exactly two elements and near exactly three, and the message differs for too few
  // and too many. 2147483648 is one above the largest i32.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"bright":[60.5,255]})", "invalid type: floating point `60.5`, expected i32"},
      {R"({"r":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"r":[1]})", "invalid length 1, expected an array of length 2"},
      {R"({"near":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"step":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"median":null})", "invalid type: null, expected a boolean"},
      {R"({"spread":[0,40],"spread":[0,10]})", "duplicate field `spread`"},
      {R"({"step":1,"step":2})", "duplicate field `step`"},
      {R"({"tol":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"axis":1})", "invalid type: integer `1`, expected a string"},
      {R"({} x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(read_px_opts(c.text)), c.message) << c.text;
  // own keys are read first; the rule's members only when the object has closed
  EXPECT_EQ(msg(read_px_opts(R"({"spread":[0,40],"spread":[0,10],"step":-1})")),
            "invalid value: integer `-1`, expected u32");
  // Null means "not given" for these keys, but not for all: median refuses it in the table above.
  EXPECT_EQ(*read_px_opts(R"({"r":null,"axis":null,"gap":null})"), PxOpts{});
  EXPECT_EQ(*read_px_opts(R"({"other":{"deep":[1,2]},"unknown":null})"), PxOpts{});

  // A rule without conditions matches any colour, as black and white show.
  const PxRule any = read_px_opts("{}")->rule;
  EXPECT_TRUE(any.matches(0, 0, 0));
  EXPECT_TRUE(any.matches(255, 255, 255));
  // The range is held against the brightest channel, ends included: (10, 60, 0) has 60 and
  // matches, (59, 10, 0) has 59 and doesn't.
  const PxRule bright = read_px_opts(R"({"step":8,"bright":[60,255]})")->rule;
  EXPECT_TRUE(bright.matches(10, 60, 0));
  EXPECT_FALSE(bright.matches(59, 10, 0));
  // A range with its ends swapped isn't put in order. No number is both at least 255 and at most
  // 60, so the rule matches nothing.
  EXPECT_FALSE(read_px_opts(R"({"bright":[255,60]})")->rule.matches(100, 100, 100));
  // Without tol the tolerance is 24, applied to the channels one by one: red and green may both be
  // off by 24, but red off by 25 fails.
  const PxRule near = read_px_opts(R"({"near":[215,48,56]})")->rule;
  EXPECT_TRUE(near.matches(215 + 24, 48 - 24, 56));
  EXPECT_FALSE(near.matches(215 + 25, 48, 56));
  // The sums give 275 and -4. The channels are compared as plain integers, not cut to 0..255, so
  // both are just 60 away and match.
  const PxRule near60 = read_px_opts(R"({"near":[215,48,56],"tol":60})")->rule;
  EXPECT_TRUE(near60.matches(215 + 60, 48, 56 - 60));
  // A tolerance without a near colour sets no condition.
  EXPECT_TRUE(read_px_opts(R"({"tol":60})")->rule.matches(1, 2, 3));
  // The conditions must hold together. Both colours have red 30, blue 5 and the same gap of 25
  // between highest and lowest channel, so the second can fail only on red minus green, which
  // drops from 15 to 5, below 10.
  const PxRule diff = read_px_opts(R"({"rg":[10,20],"spread":[0,40],"low":[5,255]})")->rule;
  EXPECT_TRUE(diff.matches(30, 15, 5));
  EXPECT_FALSE(diff.matches(30, 25, 5));  // r - g is 5
}

TEST(HostArgs, FindMedianRgbOcr) {
  EXPECT_EQ(*read_find_opts("{}"), FindOpts{});
  EXPECT_EQ(msg(read_find_opts(R"({"scales":null})")), "invalid type: null, expected a sequence");
  EXPECT_EQ(msg(read_find_opts(R"({"step":null})")), "invalid type: null, expected u32");
  // Null stands for no value only where the member may be absent, as min may; scales and step
  // refuse it.
  EXPECT_FALSE(read_find_opts(R"({"min":null})")->min);
  EXPECT_EQ(msg(read_find_opts(R"([[],0,null,1])")), "trailing characters");
  // Builds 1.0, 1.1 and so on up to 1.39. The 40 scales are all above 0, so only the limit of 32
  // can shorten the list.
  std::string many = "{\"scales\":[";
  for (int i = 0; i < 40; ++i) many += (i ? ",1." : "1.") + std::to_string(i);
  many += "]}";
  EXPECT_EQ(read_find_opts(many)->scales.size(), 32u);
  // The search runs once per scale: a scale that isn't finite and above 0 would make no picture or an endless one,
  // and more than 32 only lengthen the search. Such scales are dropped and the rest kept in order; a number beyond
  // the doubles (which would be infinite) is refused by the reader before that.
  const struct {
    const char* text;
    std::vector<double> kept;
  } scale_cases[] = {
      {R"({"scales":[0,-0.0,-2,1.25]})", {1.25}},
      {R"({"scales":[5e-324,1]})", {5e-324, 1}},  // tiny but above 0
      {R"({"scales":[0,0]})", {}},
  };
  for (const auto& c : scale_cases) {
    auto got = read_find_opts(c.text);
    // Asserted and not just expected, since the next line uses the value and would have none after
    // a refusal.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
    EXPECT_EQ(got->scales, c.kept) << c.text;
  }
  EXPECT_EQ(msg(read_find_opts(R"({"scales":[1e999,0.5]})")), "number out of range");

  EXPECT_EQ(*read_median_opts("{}"), MedianOpts{});
  EXPECT_EQ(msg(read_median_opts(R"({"exclude":[10,10,20]})")), "invalid length 3, expected an array of length 4");
  EXPECT_EQ(msg(read_median_opts(R"({"exclude":[10,10,20,20,1]})")), "trailing characters");
  EXPECT_EQ(msg(read_median_opts(R"({"exclude":[10,10,20,2.5]})")), "invalid type: floating point `2.5`, expected i64");
  // The lowest i64 has no positive counterpart in that type, so a reader that took the digits
  // first and the sign later would overflow here.
  EXPECT_EQ(read_median_opts(R"({"exclude":[-9223372036854775808,0,0,0]})")->exclude->at(0), INT64_MIN);

  EXPECT_EQ(*read_rgb("[255,0,0]"), (Rgb{255, 0, 0}));
  EXPECT_EQ(msg(read_rgb(R"({"r":255,"g":0})")), "missing field `b`");
  EXPECT_EQ(msg(read_rgb(R"({"r":1.5,"g":0,"b":0})")), "invalid type: floating point `1.5`, expected i32");
  EXPECT_EQ(msg(read_rgb("[1,2]")), "invalid length 2, expected struct Rgb with 3 elements");
  EXPECT_EQ(msg(read_rgb("[1,2,3,4]")), "trailing characters");

  EXPECT_EQ(*read_ocr_opts("{}"), OcrOpts{});
  EXPECT_EQ(*read_ocr_opts("[]"), OcrOpts{});
  // The reader checks the type and not the sense of the number: 9 is handed on as it is, and any
  // limit is up to the code that uses it.
  EXPECT_EQ(read_ocr_opts(R"({"scale":9})")->scale, 9u);
  EXPECT_EQ(msg(read_ocr_opts(R"({"raw":null})")), "invalid type: null, expected a boolean");
  EXPECT_EQ(msg(read_ocr_opts(R"({"boost":"1"})")), R"(invalid type: string "1", expected i32)");
  // The record has nine members, so the tenth element is the one too many.
  EXPECT_EQ(msg(read_ocr_opts("[null,null,null,null,null,null,false,false,null,1]")), "trailing characters");
}

TEST(HostArgs, LongTextsAreRefusedBeforeParsing) {
  // One character over the limit, yet a well-formed empty array with spaces inside. The list
  // readers would accept it if they parsed it, so the refusal can come only from the length check.
  std::string huge(kMaxScriptText + 1, ' ');
  huge[0] = '[';
  huge[huge.size() - 1] = ']';
  // The readers must agree on the wording, so a reader that skips the check, or reports another
  // error first, fails here.
  for (auto r : {msg(read_page_list(huge)), msg(read_option_list(huge)), msg(read_px_rect(huge)),
                 msg(read_px_opts(huge)), msg(read_find_opts(huge)), msg(read_median_opts(huge)), msg(read_rgb(huge)),
                 msg(read_ocr_opts(huge))}) {
    EXPECT_EQ(r, "the text is too long (16777217 bytes; at most 16777216)");
  }
}

}  // namespace
