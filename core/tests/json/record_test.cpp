// The record rules: value kinds and their refusals, missing/extra/repeated keys, object and array forms, from text
// and from a parsed value, and the write forms.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/record.h"

namespace rec {

// A nested record with one required and one optional key. With `a` absent the read fails, as in
// "missing field `a`"; with `b` absent it ends up as 0.
struct Inner {
  std::string a;
  std::uint32_t b = 0;
  // Comparison goes member by member, so one EXPECT_EQ on a whole record checks the nested values
  // too.
  friend bool operator==(const Inner&, const Inner&) = default;
};
// The pointer parameter only selects the overload and is never read, so callers can pass a typed
// null. The overload sits in the same namespace as its type, which lets argument-dependent lookup
// find it.
const json::Record<Inner>& json_record(const Inner*);

// Holds one member for each kind of value the tests read and write. The member initialisers are
// mostly zero or false, while default_kinds() picks other values for some of them, so a test can
// tell the default record from a plainly constructed one.
struct Kinds {
  std::string str;
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  double f64 = 0;
  std::optional<bool> opt;
  std::vector<std::string> list;
  std::map<std::string, std::uint32_t> map;
  std::unordered_map<std::string, bool> umap;
  Inner nested;
  std::optional<std::array<double, 4>> crop;
  std::optional<std::uint64_t> n;
  json::Value any;
  friend bool operator==(const Kinds&, const Kinds&) = default;
};
// Supplies the values for keys that are absent from the input. `opt` is set to true here on
// purpose: its missing_empty rule must override this value, and a test could not see that if the
// default were already empty.
Kinds default_kinds() {
  Kinds k;
  k.str = "dflt";
  k.flag = true;
  k.u16 = 8791;
  k.f64 = 0.65;
  k.opt = true;
  k.list = {"x"};
  return k;
}
const json::Record<Kinds>& json_record(const Kinds*);

const json::Record<Inner>& json_record(const Inner*) {
  // The static is built on the first call and lives until the program ends, so the returned
  // reference stays valid. No default function is given, so a key without its own missing rule,
  // such as `a`, is required.
  static const json::Record<Inner> r =
      json::Record<Inner>("Inner").field("a", &Inner::a).field("b", &Inner::b, json::missing_empty);
  return r;
}

const json::Record<Kinds>& json_record(const Kinds*) {
  // The order of the field calls matters. It sets the index that match() returns (0 for "str", 15
  // for "any"), the positions in the array form and the key order of written text. Passing
  // default_kinds makes every key optional, so even "{}" is accepted.
  static const json::Record<Kinds> r = json::Record<Kinds>("Kinds", &default_kinds)
                                           .field("str", &Kinds::str)
                                           .field("flag", &Kinds::flag)
                                           .field("u8", &Kinds::u8)
                                           .field("u16", &Kinds::u16)
                                           .field("u32", &Kinds::u32)
                                           .field("u64", &Kinds::u64)
                                           .field("i32", &Kinds::i32)
                                           .field("f64", &Kinds::f64)
                                           .field("opt", &Kinds::opt, json::missing_empty)
                                           .field("list", &Kinds::list)
                                           .field("map", &Kinds::map)
                                           .field("umap", &Kinds::umap)
                                           .field("nested", &Kinds::nested)
                                           .field("crop", &Kinds::crop)
                                           .field("n", &Kinds::n, json::write_if_present)
                                           .field("any", &Kinds::any);
  return r;
}

// Like a translation-memory line: required fields first, then optional ones, written conditionally.
struct Line {
  // These three have no missing rule and the record has no default function, so input lacking one
  // of them is refused.
  std::string en, ar, source;
  // No missing rule is registered for `n`, yet input without it is still accepted and leaves it
  // empty.
  std::optional<std::uint64_t> n;
  std::vector<Inner> alt;
  bool off = false;
  friend bool operator==(const Line&, const Line&) = default;
};
const json::Record<Line>& json_record(const Line*);
const json::Record<Line>& json_record(const Line*) {
  // The required fields must stay in front, because the array form fills fields by position and
  // can only leave out the tail: three elements are enough and two are not. The write conditions
  // drop `n` when empty, `alt` when it has no elements and `off` when false.
  static const json::Record<Line> r = json::Record<Line>("Line")
                                          .field("en", &Line::en)
                                          .field("ar", &Line::ar)
                                          .field("source", &Line::source)
                                          .field("n", &Line::n, json::write_if_present)
                                          .field("alt", &Line::alt, json::missing_empty, json::write_if_not_empty)
                                          .field("off", &Line::off, json::missing_empty, json::write_if_true);
  return r;
}

}  // namespace rec

namespace {

using rec::Kinds;
using rec::Line;

// An empty result means the text was accepted, so an expected error of "" stands for success.
std::string kinds_error(const std::string& text) {
  auto r = json::from_text<Kinds>(text);
  return r ? std::string() : r.error().text();
}

// Goes through a parsed value instead of the streaming reader. Syntax errors get the prefix
// "parse: ", which keeps them apart from refusals by the record itself; the latter carry no
// position.
std::string kinds_value_error(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = json::from_value<Kinds>(*v);
  return r ? std::string() : r.error().text();
}

// One input with its expected outcome on both paths. Empty strings in both error fields mean that
// the input is accepted.
struct Case {
  std::string text;
  std::string text_error;   // reading the text
  std::string value_error;  // reading the parsed value ("=": same message as text_error without the position)
};

std::string strip_position(const std::string& s) {
  auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

// An integer out of range is an "invalid value", while a float is an "invalid type" even when it
// is whole, as 1e2 is. Integers too large for 64 bits, and -0, are read as floats and refused that
// way. Where an array is too long, text reading stops at the first extra element with "trailing
// characters", but a parsed value knows its full length and reports it.
TEST(JsonRecord, KindRefusalsFromTextAndFromValue) {
  // Columns count from 1 and mark the last byte consumed or the one that stopped the read. In
  // {"u32":16.0} the number ends at column 11. In {"f64":[]} the bracket is at column 8 but 7 is
  // reported, because a container of the wrong kind is refused before it is entered.
  const std::vector<Case> cases = {
      {R"({"u32":16.0})", "invalid type: floating point `16.0`, expected u32 at line 1 column 11", "="},
      {R"({"u32":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 10", "="},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9", "="},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17", "="},
      {R"({"u32":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 10", "="},
      {R"({"u32":true})", "invalid type: boolean `true`, expected u32 at line 1 column 11", "="},
      {R"({"u32":null})", "invalid type: null, expected u32 at line 1 column 11", "="},
      {R"({"u16":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 12", "="},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9", "="},
      {R"({"u8":-0})", "invalid type: floating point `-0.0`, expected u8 at line 1 column 8", "="},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27", "="},
      {R"({"u64":-9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 27", "="},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17", "="},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18", "="},
      {R"({"i32":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 10", "="},
      {R"({"f64":"30"})", "invalid type: string \"30\", expected f64 at line 1 column 11", "="},
      {R"({"f64":null})", "invalid type: null, expected f64 at line 1 column 11", "="},
      {R"({"f64":[]})", "invalid type: sequence, expected f64 at line 1 column 7", "="},
      {R"({"str":{}})", "invalid type: map, expected a string at line 1 column 7", "="},
      {R"({"str":null})", "invalid type: null, expected a string at line 1 column 11", "="},
      {R"({"str":"a\nb"})", "", ""},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9", "="},
      {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14", "="},
      {R"({"opt":0})", "invalid type: integer `0`, expected a boolean at line 1 column 8", "="},
      {R"({"list":null})", "invalid type: null, expected a sequence at line 1 column 12", "="},
      {R"({"list":[1]})", "invalid type: integer `1`, expected a string at line 1 column 10", "="},
      {R"({"map":[]})", "invalid type: sequence, expected a map at line 1 column 7", "="},
      {R"({"map":{"a":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 14", "="},
      {R"({"umap":{"a":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 14", "="},
      {R"({"nested":5})", "invalid type: integer `5`, expected struct Inner at line 1 column 11", "="},
      {R"({"nested":null})", "invalid type: null, expected struct Inner at line 1 column 14", "="},
      {R"({"nested":{"b":1}})", "missing field `a` at line 1 column 17", "="},
      {R"({"nested":["x",1,2]})", "trailing characters at line 1 column 18",
       "invalid length 3, expected fewer elements in array"},
      {R"({"nested":[]})", "invalid length 0, expected struct Inner with 2 elements at line 1 column 12", "="},
      {R"({"crop":[1,2,3]})", "invalid length 3, expected an array of length 4 at line 1 column 15", "="},
      {R"({"crop":[1,2,3,4,5]})", "trailing characters at line 1 column 18",
       "invalid length 5, expected fewer elements in array"},
      {R"({"crop":[1,2,3,4,]})", "trailing comma at line 1 column 18", "parse: trailing comma at line 1 column 18"},
      {R"({"crop":{}})", "invalid type: map, expected an array of length 4 at line 1 column 8", "="},
      {R"({"crop":[1,2,"3",4]})", "invalid type: string \"3\", expected f64 at line 1 column 16", "="},
      {R"({"n":2.0})", "invalid type: floating point `2.0`, expected u64 at line 1 column 8", "="},
      {"null", "invalid type: null, expected struct Kinds at line 1 column 4", "="},
      {"5", "invalid type: integer `5`, expected struct Kinds at line 1 column 1", "="},
      {"\"s\"", "invalid type: string \"s\", expected struct Kinds at line 1 column 3", "="},
      {"true", "invalid type: boolean `true`, expected struct Kinds at line 1 column 4", "="},
      {"", "EOF while parsing a value at line 1 column 0", "parse: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_error(c.text), c.text_error) << "text: " << c.text;
    // The two paths share their wording in most rows, so "=" saves repeating it. Rows that differ
    // spell out the message for the value path.
    std::string want_value = c.value_error == "=" ? strip_position(c.text_error) : c.value_error;
    EXPECT_EQ(kinds_value_error(c.text), want_value) << "value: " << c.text;
  }
}

// Each integer sits on a limit of its type. `str`, `flag` and `umap` are left out of the input and
// so come from the default record.
TEST(JsonRecord, AcceptedValues) {
  auto r = json::from_text<Kinds>(
      R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i32":-2147483648,"f64":30,)"
      R"("opt":null,"list":[],"map":{"b":2,"a":1,"b":3},"nested":["n"],"crop":[0.1,0.2,0.5,-1],"n":0,)"
      R"("any":{"k":[1,-1,1.5]}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->u8, 255);
  EXPECT_EQ(r->u16, 65535);
  EXPECT_EQ(r->u32, 4294967295u);
  EXPECT_EQ(r->u64, UINT64_MAX);
  EXPECT_EQ(r->i32, INT32_MIN);
  EXPECT_EQ(r->f64, 30.0);
  // The explicit null replaces the default of true with an empty optional.
  EXPECT_FALSE(r->opt.has_value());
  EXPECT_TRUE(r->list.empty());
  // Keys of a map are data, not field names, so the repeated "b" is no error and the later value,
  // 3, wins over 2.
  EXPECT_EQ(r->map, (std::map<std::string, std::uint32_t>{{"a", 1}, {"b", 3}}));
  // The nested record is given in array form with one element, so `b` falls back to its empty
  // value, 0.
  EXPECT_EQ(r->nested, (rec::Inner{"n", 0}));
  EXPECT_EQ(r->crop, (std::array<double, 4>{0.1, 0.2, 0.5, -1}));
  // A zero that was given is distinct from an absent number, so the optional must hold a value.
  EXPECT_EQ(r->n, std::optional<std::uint64_t>(0));
  // A generic value keeps the number kinds apart: 1 and -1 stay integers, and only 1.5 is a float.
  EXPECT_EQ(json::to_string(r->any), R"({"k":[1,-1,1.5]})");
  // 30 for a float field reads as 30.0 and is written back as 30.0.
  EXPECT_NE(json::to_text(*r).find(R"("f64":30.0,)"), std::string::npos);
  EXPECT_NE(json::to_string(json::to_value(*r)).find(R"("f64":30.0,)"), std::string::npos);
}

// An empty array is accepted here only because every field of Kinds may be missing; the same input
// fails for Inner and Line, which have required fields.
TEST(JsonRecord, EmptyObjectAndEmptyArrayGiveDefaults) {
  Kinds want = rec::default_kinds();
  want.opt.reset();  // missing_empty
  for (const char* text : {"{}", "[]", " { } ", "\n[\n]\n"}) {
    auto r = json::from_text<Kinds>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    EXPECT_EQ(*r, want) << text;
    auto v = json::from_value<Kinds>(*json::parse(text));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, want) << text;
  }
}

TEST(JsonRecord, DuplicateFieldsFailInTextOnlyForFieldKeys) {
  EXPECT_EQ(kinds_error(R"({"u32":1,"u32":2})"), "duplicate field `u32` at line 1 column 14");
  // The second key's closing quote is at column 15. The reported 16 includes the blank after it,
  // so the check comes after that space and before the colon.
  EXPECT_EQ(kinds_error(R"({"u32":1, "u32" :2})"), "duplicate field `u32` at line 1 column 16");
  EXPECT_EQ(kinds_error(R"({"nested":{"a":"x","a":"y"}})"), "duplicate field `a` at line 1 column 22");
  // A key that names no field is dropped however often it comes.
  EXPECT_EQ(kinds_error(R"({"zz":1,"zz":[2],"zz":{"a":{}}})"), "");
  // Case and length must match exactly.
  auto r = json::from_text<Kinds>(R"({"U32":5,"u32 ":6,"u3":7,"FLAG":false})");
  ASSERT_TRUE(r);
  // None of the four keys equals a field name: one differs in case, one has a trailing space, one
  // is too short and one is upper case. Both fields therefore keep their defaults.
  EXPECT_EQ(r->u32, 0u);
  EXPECT_TRUE(r->flag);
  // As a parsed value the record sees the later value.
  auto v = json::from_value<Kinds>(*json::parse(R"({"u32":1,"u32":2})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->u32, 2u);
}

TEST(JsonRecord, UnknownMembersAreSkippedWhateverTheyHold) {
  auto r = json::from_text<Kinds>(
      R"({"x":{"deep":[[[{"a":null}]]],"s":"\u00e9\"}"},"u32":3,"y":[true,false,null,-1.5e-3],"z":"\uD83D\uDE00"})");
  ASSERT_TRUE(r) << r.error().text();
  // `u32` stands between two unknown members, so finding 3 shows that the skipping ended at the
  // right comma, despite the escaped quote and brace inside the string.
  EXPECT_EQ(r->u32, 3u);
  // ... but they must still be well-formed JSON.
  EXPECT_EQ(kinds_error(R"({"x":[1,],"u32":3})"), "trailing comma at line 1 column 9");
  // The literal breaks off at the closing brace, which is column 9.
  EXPECT_EQ(kinds_error(R"({"x":tru})"), "expected ident at line 1 column 9");
  // Skipped strings are still checked for valid UTF-8. The byte 0xff can never occur in it, and it
  // sits at column 7.
  EXPECT_EQ(kinds_error("{\"x\":\"\xff\"}"), "invalid unicode code point at line 1 column 7");
}

TEST(JsonRecord, MillionDeepUnknownMemberDoesNotCrash) {
  const std::size_t depth = 1000000;
  // This prefix is 13 characters long, which is where the 13 in the expected column comes from.
  // Reading fails at column 140, so the rest of the million brackets is never descended into.
  std::string text = R"({"u32":1,"x":)";
  text.append(depth, '[');
  text.append(depth, ']');
  text += "}";
  auto r = json::from_text<Kinds>(text);
  ASSERT_FALSE(r);
  // The record's own object is level 1, so the 127th "[" of the skipped value opens level 128.
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column " + std::to_string(13 + 127));

  // Within the limit the skipped value is read over.
  std::string ok = R"({"u32":1,"x":)";
  // 126 arrays plus the record's object make 127 levels, the deepest nesting that is accepted. The
  // `u8` after them checks that reading carries on with the next field.
  ok.append(126, '[');
  ok.append(126, ']');
  ok += ",\"u8\":2}";
  auto k = json::from_text<Kinds>(ok);
  ASSERT_TRUE(k) << k.error().text();
  EXPECT_EQ(k->u8, 2);
}

TEST(JsonRecord, NestingCountsTheRecordItself) {
  // any holds 126 levels inside the record's object: 127 in all.
  auto wrap = [](int levels) {
    std::string s = R"({"any":)";
    s.append(static_cast<std::size_t>(levels), '[');
    s.append(static_cast<std::size_t>(levels), ']');
    return s + "}";
  };
  EXPECT_TRUE(json::from_text<Kinds>(wrap(126)));
  // The prefix {"any": takes 7 characters and the 127th bracket opens level 128, hence column 7 +
  // 127 = 134. A value that is kept has the same limit as one that is skipped.
  EXPECT_EQ(kinds_error(wrap(127)), "recursion limit exceeded at line 1 column 134");
}

TEST(JsonRecord, RequiredFieldsAndArrayForm) {
  auto line_error = [](const std::string& text) {
    auto r = json::from_text<Line>(text);
    return r ? std::string() : r.error().text();
  };
  EXPECT_EQ(line_error(R"({"en":"Go","ar":"X"})"), "missing field `source` at line 1 column 20");
  // Both `en` and `source` are missing, and the one registered first is named. The column is that
  // of the closing brace, since only there is it known that no more keys follow.
  EXPECT_EQ(line_error(R"({"ar":"X"})"), "missing field `en` at line 1 column 10");
  // The length in the message is the number of elements found, while the 6 counts all fields,
  // including those that may be left out.
  EXPECT_EQ(line_error(R"(["Go","X"])"), "invalid length 2, expected struct Line with 6 elements at line 1 column 10");
  EXPECT_EQ(line_error(R"([])"), "invalid length 0, expected struct Line with 6 elements at line 1 column 2");
  EXPECT_EQ(line_error(R"(["Go","X","s",null,[],false,1])"), "trailing characters at line 1 column 29");
  EXPECT_EQ(line_error(R"(["Go","X","s",null,[],false,])"), "trailing comma at line 1 column 29");
  // missing_empty covers an absent key only; an explicit null is still refused for a list.
  EXPECT_EQ(line_error(R"({"en":"Go","ar":"X","source":"s","alt":null})"),
            "invalid type: null, expected a sequence at line 1 column 43");
  EXPECT_EQ(line_error(R"({"en":"Go","ar":"X","source":"s","alt":[{"b":1}]})"),
            "missing field `a` at line 1 column 47");
  // After the record only white space may follow. The stray x is at column 35, and the later case
  // with "\r\n" is accepted.
  EXPECT_EQ(line_error(R"({"en":"Go","ar":"X","source":"s"} x)"), "trailing characters at line 1 column 35");
  EXPECT_EQ(line_error(R"({"en":"Go","ar":"X","source":"s"},)"), "trailing characters at line 1 column 34");
  EXPECT_EQ(line_error("{\"en\":\"Go\",\"ar\":\"X\",\"source\":\"s\"}\r\n"), "");

  auto r = json::from_text<Line>(R"(["Go","X","deepl"])");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Line{"Go", "X", "deepl", std::nullopt, {}, false}));

  // The parse result is dereferenced at once, so the inputs passed here must be well-formed JSON.
  auto value_error = [](const std::string& text) {
    auto r = json::from_value<Line>(*json::parse(text));
    return r ? std::string() : r.error().text();
  };
  EXPECT_EQ(value_error(R"(["Go","X"])"), "invalid length 2, expected struct Line with 6 elements");
  EXPECT_EQ(value_error(R"(["Go","X","s",null,[],false,1])"), "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(value_error(R"({"ar":"X"})"), "missing field `en`");
  EXPECT_EQ(value_error(R"(5)"), "invalid type: integer `5`, expected struct Line");
}

TEST(JsonRecord, WriteConditionsAndOrders) {
  Line l{"Go", "X", "deepl", std::nullopt, {}, false};
  EXPECT_EQ(json::to_text(l), R"({"en":"Go","ar":"X","source":"deepl"})");
  // Zero is used because write_if_present asks whether a value is there, not whether it is
  // nonzero; "n":0 must appear.
  l.n = 0;
  // `b` is written although it is 0: missing_empty affects reading only, and Inner sets no write
  // condition.
  l.alt = {{"Y", 0}};
  l.off = true;
  EXPECT_EQ(json::to_text(l), R"({"en":"Go","ar":"X","source":"deepl","n":0,"alt":[{"a":"Y","b":0}],"off":true})");
  // An object value keeps its keys sorted, so `alt` comes first here, whereas direct text output
  // follows the order of registration.
  EXPECT_EQ(json::to_string(json::to_value(l)),
            R"({"alt":[{"a":"Y","b":0}],"ar":"X","en":"Go","n":0,"off":true,"source":"deepl"})");
  // A written line reads back equal, as text and as a value.
  EXPECT_EQ(*json::from_text<Line>(json::to_text(l)), l);
  EXPECT_EQ(*json::from_value<Line>(json::to_value(l)), l);

  // Pretty output indents by two spaces per level and ends without a newline.
  EXPECT_EQ(json::to_pretty_text(l),
            "{\n  \"en\": \"Go\",\n  \"ar\": \"X\",\n  \"source\": \"deepl\",\n  \"n\": 0,\n  \"alt\": [\n    {\n"
            "      \"a\": \"Y\",\n      \"b\": 0\n    }\n  ],\n  \"off\": true\n}");
}

TEST(JsonRecord, RoundTripOfEveryKind) {
  Kinds k = rec::default_kinds();
  // Mixes characters that need escaping (quote, backslash, newline, tab, control byte 0x1f) with a
  // two-byte UTF-8 sequence.
  k.str = "a\"b\\\n\t\x1f\xd8\xb9";
  // A double cannot hold this number exactly, so the round trip fails if it ever passes through
  // floating point.
  k.u64 = UINT64_MAX;
  k.i32 = -7;
  k.f64 = 1e-7;
  k.map = {{"z", 1}, {"a", 2}};
  k.umap = {{"k", true}};
  k.nested = {"n", 5};
  k.crop = std::array<double, 4>{0.1, 0.2, 0.5, 0.5};
  k.n = 12;
  k.any = *json::parse(R"({"a":[null,true,-1,2.5,"s"]})");
  // The third text has sorted keys rather than registration order; it must read back equal because
  // object members are matched by name.
  for (const std::string& text : {json::to_text(k), json::to_pretty_text(k), json::to_string(json::to_value(k))}) {
    auto r = json::from_text<Kinds>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    EXPECT_EQ(*r, k) << text;
  }
  auto v = json::from_value<Kinds>(json::to_value(k));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, k);
}

// match() gives the zero-based place of a field, or -1 for a name that must be skipped. Names are
// compared exactly, so "Str" and the empty string find nothing.
TEST(JsonRecord, MatchGivesFieldIndexOrIgnore) {
  const auto& r = json_record(static_cast<const Kinds*>(nullptr));
  EXPECT_EQ(r.match("str"), 0);
  EXPECT_EQ(r.match("any"), 15);
  EXPECT_EQ(r.match("Str"), -1);
  EXPECT_EQ(r.match(""), -1);
  EXPECT_EQ(r.expected(), "struct Kinds");
  // This is the wording that appears after "expected" when an array form is too short, so changing
  // it changes those error messages.
  EXPECT_EQ(r.length_text(), "struct Kinds with 16 elements");
}

}  // namespace
