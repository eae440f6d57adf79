// Whole-screenshot translation by outside services, against loopback TLS servers speaking the services' forms: the
// language models' prompt, bodies and answer table, Azure's multipart request and answers, Gemini's request, aspect
// ratios and the picture in its answer.
#include "translate/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/base64.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/http_server/server.h"

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

namespace fs = std::filesystem;
using Answer = std::map<std::uint64_t, std::string>;

// The text goes through the JSON writer, so quotes and line breaks in it arrive escaped, while
// stop is put in raw and must need no escaping. One million tokens each way make a call's cost
// equal the model's input price plus its output price per million.
std::string anthropic_answer(const std::string& text, const std::string& stop = "end_turn") {
  return R"({"content":[{"type":"text","text":)" + json::to_string(json::Value(text)) + R"(}],"stop_reason":")" + stop +
         R"(","usage":{"input_tokens":1000000,"output_tokens":1000000}})";
}
// The part is raw JSON, not text, so a caller can put a refusal in the content list as easily as
// an output_text.
std::string openai_answer(const std::string& part) {
  return R"({"output":[{"type":"message","content":[)" + part +
         R"(]}],"usage":{"input_tokens":1000000,"output_tokens":1000000}})";
}

// Gives each test its own four servers and one translator aimed at them. Azure's origin is missing
// from the context options because its endpoint is an argument of each call.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests running side by side out of each other's
    // directory, which TearDown deletes whole.
    root_ = test_support::fresh_dir(fs::temp_directory_path() /
                                    ("qv-screenshot-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Comes before the servers, which are built from it, and its PEM file goes into the options as
    // the client's ca_file. A failed ASSERT in SetUp skips the test body, but TearDown still runs,
    // so the pointers there may be null.
    ca_ = std::make_unique<test_support::TestCa>(root_);
    ASSERT_TRUE(ca_->ok);
    for (auto* s : {&openai_, &anthropic_, &azure_, &gemini_}) *s = std::make_unique<ScriptedServer>(*ca_);
    // The servers must exist by now, since their origins are copied into the options before the
    // context is built from them.
    translate::ContextOptions o;
    o.origins.openai = openai_->origin();
    o.origins.anthropic = anthropic_->origin();
    o.origins.gemini = gemini_->origin();
    o.origins.ca_file = ca_->ca_pem.string();
    o.request_timeout = 400ms;  // the client's own limit, shorter than the services' stalls below
    ctx_ = std::make_unique<translate::Context>(o);
    auto t = translate::new_translator(*ctx_, root_ / "models");
    ASSERT_TRUE(t.ok());
    t_ = std::make_unique<translate::Translator>(std::move(t).value());
    s_.target_lang = "ar";
    s_.claude_key = "ck";
    s_.claude_model = "claude-sonnet-5-5";
    // The blanks are deliberate: OpenAiBody expects the header to hold the trimmed key.
    s_.openai_key = " ok ";
    s_.openai_model = "gpt-6-luna";
  }
  // The translator was made from the context, so it goes first, and the files go last, when
  // neither object is left.
  void TearDown() override {
    t_.reset();
    ctx_.reset();
    fs::remove_all(root_);
  }

  // The picture is handed over as base64 text, and the same four characters are expected in both
  // services' bodies. Blocks 1 and 2 are sent every time, whatever numbers the scripted answer
  // holds.
  base::Result<Answer> blocks(std::chrono::milliseconds limit = 10s) {
    return translate::translate_snapshot_blocks(*t_, s_, "SU1H", {{1, "PRESS START"}, {2, "Options"}}, limit);
  }

  // A body that doesn't parse gives a default value instead of stopping the test here.
  static json::Value body_of(const Recorded& r) {
    auto v = json::parse(r.body);
    return v ? std::move(v).value() : json::Value();
  }

  fs::path root_;
  std::unique_ptr<test_support::TestCa> ca_;
  std::unique_ptr<ScriptedServer> openai_, anthropic_, azure_, gemini_;
  std::unique_ptr<translate::Context> ctx_;
  std::unique_ptr<translate::Translator> t_;
  config::Config s_;
};

TEST_F(Screenshot, PromptTexts) {
  s_.target_lang = "hi";
  // The blanks around the notes must be gone in the expected prompt, where they come last, under a
  // heading of their own and with no line break after them.
  s_.llm_notes = "  Call him Bob  ";
  const auto p = translate::screenshot_prompt(s_, {{1, "PRESS START"}, {2, "Options"}});
  EXPECT_EQ(p.system,
            "You translate the text on a video-game screenshot into Hindi, like a translated photo.\n"
            "Target language: Hindi (हिन्दी), natural and readable.\n"
            "You get the screenshot and a numbered list of the text blocks an OCR read on it, top to bottom.\n"
            "Rules:\n"
            "- Answer ONLY a JSON object: {\"1\": \"translation\", \"2\": \"translation\", ...}, one entry per block "
            "number.\n"
            "- The OCR may have misread letters: use the picture to read each block correctly, then translate it.\n"
            "- Use the whole screen as context (a menu, a map, a phone, a mission briefing) for the right words.\n"
            "- Keep names of people, places, brands, vehicles and numbers as they are.\n"
            "- Menu items, tabs and buttons stay short; sentences read naturally.\n"
            "- A block that is not real text (OCR noise, a logo) gets an empty string.\n"
            "Player's notes (follow them, unless they conflict with the rules above):\n"
            "Call him Bob");
  EXPECT_EQ(p.user, "Text blocks:\n1: PRESS START\n2: Options");
  s_.target_lang = "ar";
  s_.dialect = "gulf";
  // Notes of blanks only count as none: the prompt must then end with its last rule, without the
  // heading for notes.
  s_.llm_notes = "   ";
  // A single block numbered 7 shows that the list prints the caller's numbers, not positions
  // counted from 1.
  const auto ar = translate::screenshot_prompt(s_, {{7, "Go"}});
  // The line breaks on both ends pin the whole line: a dialect replaces the language's name and
  // also drops the "natural and readable" ending seen for Hindi.
  EXPECT_NE(ar.system.find("\nTarget language: Gulf Arabic dialect (اللهجة الخليجية).\n"), std::string::npos);
  EXPECT_TRUE(ar.system.ends_with("(OCR noise, a logo) gets an empty string."));
  EXPECT_EQ(ar.user, "Text blocks:\n7: Go");
}

TEST_F(Screenshot, AnthropicBody) {
  // The same request goes out once per model, so sent[0] is haiku's and sent[1] is sonnet's below.
  // The loop leaves sonnet set in the config.
  for (const char* model : {"claude-haiku-5-5", "claude-sonnet-5-5"}) {
    s_.claude_model = model;
    s_.engine = "deepl";  // anything but "openai" goes to Anthropic
    anthropic_->reply(Reply{.body = anthropic_answer(R"({"1": "ابدأ"})")});
    const auto got = blocks();
    ASSERT_TRUE(got) << got.error().text();
    // Two blocks were sent and one came back. That is still a success, with block 2 simply absent
    // from the map.
    EXPECT_EQ(*got, (Answer{{1, "ابدأ"}}));
  }
  const auto sent = anthropic_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/messages");
  EXPECT_EQ(*sent[0].header("x-api-key"), "ck");
  EXPECT_EQ(*sent[0].header("anthropic-version"), "2026-10-21");
  EXPECT_EQ(sent[1].header("anthropic-beta"), nullptr);
  const json::Value haiku = body_of(sent[0]);
  const json::Value sonnet = body_of(sent[1]);
  // Haiku's body turns thinking off in so many words, while sonnet's must not have the member at
  // all, which is why find is used for it.
  EXPECT_EQ(json::to_string(haiku["thinking"]), R"({"type":"disabled"})");
  EXPECT_EQ(sonnet.find("thinking"), nullptr);
  EXPECT_EQ(sonnet.find("fallbacks"), nullptr);
  EXPECT_EQ(sonnet["max_tokens"].get_u64(), 8000u);
  EXPECT_EQ(sonnet["model"].str(), "claude-sonnet-5-5");
  EXPECT_EQ(json::to_string(sonnet["output_config"]), R"({"effort":"low"})");
  // The system text doesn't depend on the blocks, so an empty list builds the same one.
  EXPECT_EQ(sonnet["system"].str(), translate::screenshot_prompt(s_, {}).system);
  // The writer puts members in name order ("content" before "role"), so the expected text doesn't
  // show the order on the wire. Array order is real: the picture comes before the text.
  EXPECT_EQ(json::to_string(sonnet["messages"]),
            R"([{"content":[{"source":{"data":"SU1H","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
            R"({"text":"Text blocks:\n1: PRESS START\n2: Options","type":"text"}],"role":"user"}])");
  // 1M tokens each way: haiku 0.1 + 0.5, sonnet 2 + 10.
  EXPECT_NEAR(t_->cost, 12.6, 1e-9);
}

TEST_F(Screenshot, OpenAiBody) {
  s_.engine = "openai";
  // The model's answer is JSON inside a JSON string, hence the escaped quotes: the outer body is
  // parsed first, then the text it carries.
  openai_->reply(Reply{.body = openai_answer(R"({"type":"output_text","text":"{\"2\":\"خيارات\"}"})")});
  const auto got = blocks();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, (Answer{{2, "خيارات"}}));
  const auto sent = openai_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1/responses");
  EXPECT_EQ(*sent[0].header("Authorization"), "Bearer ok");
  const json::Value b = body_of(sent[0]);
  EXPECT_EQ(b["model"].str(), "gpt-6-luna");
  EXPECT_EQ(b["max_output_tokens"].get_u64(), 8000u);
  EXPECT_EQ(json::to_string(b["reasoning"]), R"({"effort":"none"})");
  EXPECT_EQ(b["store"].get_bool(), false);
  EXPECT_EQ(b["instructions"].str(), translate::screenshot_prompt(s_, {}).system);
  // Here the picture is one data URL string, unlike the source object with separate fields that
  // Anthropic gets.
  EXPECT_EQ(json::to_string(b["input"]),
            R"([{"content":[{"image_url":"data:image/jpeg;base64,SU1H","type":"input_image"},)"
            R"({"text":"Text blocks:\n1: PRESS START\n2: Options","type":"input_text"}],"role":"user"}])");
  // One call with a million tokens each way, so 0.6 is the sum of this model's two prices per
  // million.
  EXPECT_NEAR(t_->cost, 0.6, 1e-9);
}

TEST_F(Screenshot, AnswerTable) {
  struct Case {
    std::string text;
    std::optional<Answer> answer;
    std::string error;
  };
  // Longer than the 160 characters an error quotes, so the cut shows.
  const std::string long_prose(200, 'x');
  // The JSON is taken from the first "{" to the last "}": chatter around it is dropped, two
  // objects in a row fail to parse, and braces in the wrong order count as none. Keys are trimmed
  // and may have one plus sign. Other keys, numbers past 64 bits and values that aren't strings
  // are skipped without an error, so an object with no usable entry gives an empty map. Values are
  // trimmed, and a blank one stays as an empty string. When two keys give the same number, the
  // later one wins.
  const Case cases[] = {
      {"Sure! Here you go:\n{\"1\": \"ابدأ\"}\nEnjoy.", Answer{{1, "ابدأ"}}, ""},
      {R"({"1": "a"} {"2": "b"})", std::nullopt, "the answer wasn't valid JSON"},
      {R"({" 1 ": "a", "+2": "b", "-3": "c", "x4": "d", "": "e", "5": 5, "6": "   ", "7": " g "})",
       Answer{{1, "a"}, {2, "b"}, {6, ""}, {7, "g"}}, ""},
      {R"({"1": "later", "+1": "earlier"})", Answer{{1, "later"}}, ""},  // "+1" sorts before "1"
      {R"({"18446744073709551616": "a", "++1": "b"})", Answer{}, ""},
      {long_prose, std::nullopt, "the answer had no translations: " + std::string(160, 'x')},
      {"} then {", std::nullopt, "the answer had no translations: } then {"},
  };
  for (const Case& c : cases) {
    const auto got = translate::read_block_translations(c.text);
    if (c.answer) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.answer) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.error) << c.text;
      // The parser's own complaint has to travel along as a cause, since the message alone doesn't
      // say what was malformed.
      if (c.error == "the answer wasn't valid JSON") {
        EXPECT_FALSE(got.error().causes().empty());
      }
    }
  }
}

TEST_F(Screenshot, RefusalsAndUnusableAnswersStillCost) {
  // The stop reason decides here: the text is well-formed prose, yet the error is the refusal
  // message and not the one about missing translations.
  anthropic_->reply(Reply{.body = anthropic_answer("I can't help with that.", "refusal")});
  auto got = blocks();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "the model declined to translate this picture");
  // The cost is a running sum on one translator: 12 after this call, then 24 and 36, so each
  // failed answer adds its full price.
  EXPECT_NEAR(t_->cost, 12.0, 1e-9);

  anthropic_->reply(Reply{.body = anthropic_answer("no braces here")});
  got = blocks();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "the answer had no translations: no braces here");
  EXPECT_NEAR(t_->cost, 24.0, 1e-9);

  s_.engine = "openai";
  s_.openai_model = "gpt-6.2-sol";
  // A refusal part holds no output text, so the quoted answer is empty and the expected message
  // ends right after its colon and blank.
  openai_->reply(Reply{.body = openai_answer(R"({"type":"refusal","refusal":"no"})")});
  got = blocks();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "the answer had no translations: ");
  EXPECT_NEAR(t_->cost, 36.0, 1e-9);
}

TEST_F(Screenshot, MissingKeysSendNothing) {
  // A key of blanks only is treated like the empty one further down.
  s_.claude_key = "   ";
  auto got = blocks();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Enter your Anthropic API key in Settings → Translator.");
  s_.engine = "openai";
  s_.openai_key = "";
  got = blocks();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Enter your OpenAI API key in Settings → Translator.");
  // Both keys are checked before anything is sent, so neither server has seen a request.
  EXPECT_EQ(anthropic_->request_count() + openai_->request_count(), 0u);
}

TEST_F(Screenshot, TheRequestHasItsOwnTimeLimit) {
  // An answer slower than the client's 400 ms arrives within the request's own limit (a long one: the machine may be
  // loaded).
  anthropic_->reply(Reply{.body = anthropic_answer(R"({"1":"a"})"), .stall = 900ms});
  // The 900 ms stall is over the client's 400 ms but far within this limit, so success proves that
  // the request's limit replaces the client's.
  auto got = blocks(60s);
  ASSERT_TRUE(got) << got.error().text();
  // The scripted reply stays in force for later requests, so this call meets the same 900 ms stall
  // with only 300 ms to spend. Running out of time is reported as a network error.
  got = blocks(300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "network error");
  EXPECT_EQ(translate::kScreenshotLlmTimeout, 120s);
}

// ---- Azure ----

TEST_F(Screenshot, AzureRequestByteForByte) {
  // The zero byte and the bytes above 0x7F show that the picture passes through as binary, not as
  // text.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0xFF};
  // The length 6 is needed because a plain C string would end at the zero byte. Each boundary line
  // has two dashes more than the boundary named in the Content-Type header, and the closing one
  // has two more at its end.
  const std::string expected_body = std::string("------quorvel-snapshot-7d1f\r\n") +
                                    "Content-Disposition: form-data; name=\"document\"; filename=\"snapshot.png\"\r\n"
                                    "Content-Type: image/png\r\n\r\n" +
                                    std::string("\x89PNG\0\xFF", 6) + "\r\n------quorvel-snapshot-7d1f--\r\n";
  EXPECT_EQ(translate::azure_picture_body(png), expected_body);
  azure_->reply(Reply{.headers = {{"Content-Type", "image/png"}}, .body = "PICTURE"});
  // The untidy endpoint goes first, so the checks on sent[0] cover it: blanks and trailing slashes
  // must be gone, or the target would start with extra slashes.
  for (const std::string& endpoint : {"  " + azure_->origin() + "///  ", azure_->origin()}) {
    const auto got = translate::azure_translate_picture(*t_, endpoint, " az-key ", "fil", png);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "PICTURE");
    EXPECT_EQ(got->mime, "image/png");
  }
  const auto sent = azure_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target,
            "/translator/document:translate?api-version=2026-03-01&sourceLanguage=en&targetLanguage=fil");
  EXPECT_EQ(*sent[0].header("Ocp-Apim-Subscription-Key"), "az-key");
  EXPECT_EQ(*sent[0].header("Content-Type"), "multipart/form-data; boundary=----quorvel-snapshot-7d1f");
  EXPECT_EQ(sent[0].body, expected_body);
}

TEST_F(Screenshot, AzureRefusesEndpointsAndMissingKeys) {
  const std::vector<std::uint8_t> png = {1};
  // Plain http is refused even with a proper host, "///" has nothing left once its slashes are
  // cut, and "https:/x" lacks the second slash.
  for (const std::string& endpoint : {std::string("http://example.test"), std::string("   "), std::string("///"),
                                     std::string("ftp://x"), std::string("https:/x")}) {
    const auto got = translate::azure_translate_picture(*t_, endpoint, "k", "ar", png);
    ASSERT_FALSE(got) << endpoint;
    EXPECT_EQ(got.error().text(), translate::kAzureEndpointMessage) << endpoint;
  }
  // The endpoint is a good one this time, so only the blank key can be the reason for the refusal.
  const auto got = translate::azure_translate_picture(*t_, azure_->origin(), "  ", "ar", png);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Enter your Azure key for image translation in Settings → Translator.");
  EXPECT_EQ(azure_->request_count(), 0u);
}

TEST_F(Screenshot, AzureAnswers) {
  struct Case {
    Reply reply;
    std::string mime;   // empty: an error
    std::string error;
  };
  // Longer than the 200 characters of a body that an error quotes.
  const std::string long_body(300, 'e');
  // An image type is kept as it is, while a missing or general one becomes image/png. JSON is an
  // error even with status 200. The error quotes error.message when it is a string, otherwise the
  // start of the raw body, as in the row where the message is the number 5.
  const Case cases[] = {
      {Reply{.headers = {{"Content-Type", "application/octet-stream"}}, .body = "P"}, "image/png", ""},
      {Reply{.headers = {{"Content-Type", "image/webp"}}, .body = "P"}, "image/webp", ""},
      {Reply{.body = "P"}, "image/png", ""},
      {Reply{.headers = {{"Content-Type", "application/json"}}, .body = R"({"error":{"message":"odd"}})"}, "",
       "Azure: HTTP 200 OK: odd"},
      {Reply{.status = 401, .headers = {{"Content-Type", "application/json"}},
             .body = R"({"error":{"code":"401","message":"Access denied"}})"},
       "", "Azure: HTTP 401 Unauthorized: Access denied"},
      {Reply{.status = 500, .body = long_body}, "", "Azure: HTTP 500 Internal Server Error: " + std::string(200, 'e')},
      {Reply{.status = 599, .body = R"({"error":{"message":5}})"}, "",
       R"(Azure: HTTP 599 <unknown status code>: {"error":{"message":5}})"},
  };
  for (const Case& c : cases) {
    azure_->reply(c.reply);
    const auto got = translate::azure_translate_picture(*t_, azure_->origin(), "k", "ar", std::vector<std::uint8_t>{1});
    if (c.mime.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->mime, c.mime);
    }
  }
  // With no HTTP answer there is no status to quote, so the error is the general network one.
  azure_->reply(Reply{.no_answer = true});
  const auto got = translate::azure_translate_picture(*t_, azure_->origin(), "k", "ar", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "network error");
}

// ---- Gemini ----

TEST_F(Screenshot, GeminiAspectRatios) {
  // The nearest ratio wins: 2560/1080 is 2.37, closest to 21:9 (2.33), and 1920/1200 is exactly
  // 16:10. The rows with height 0 fit a height counted as 1: 1/1 gives 1:1, and 100/1 ends at the
  // widest ratio.
  const std::tuple<std::uint32_t, std::uint32_t, const char*> cases[] = {
      {1920, 1080, "16:9"}, {1024, 768, "4:3"}, {2560, 1080, "21:9"}, {1920, 1200, "16:10"},
      {1500, 1000, "3:2"},  {500, 500, "1:1"},  {1, 0, "1:1"},        {100, 0, "21:9"},
  };
  for (const auto& [w, h, name] : cases) EXPECT_EQ(translate::gemini_aspect(w, h), name) << w << "x" << h;
}

TEST_F(Screenshot, GeminiPictureSearch) {
  // The result is copied into a string of its own because the parsed value ends with the lambda.
  auto find = [](const char* text) -> std::string {
    const json::Value v = json::parse(text).value();
    const std::string* s = translate::find_gemini_picture(v);
    return s == nullptr ? "<none>" : *s;
  };
  EXPECT_EQ(find(R"({"outputs":[[{"type":"text","text":"x"}],{"deep":{"more":[{"type":"image","data":"A"}]}}]})"),
            "A");
  // Two pictures: the first in search order (members by name).
  EXPECT_EQ(find(R"({"b":{"type":"image","data":"B"},"a":[{"type":"image","data":"A"}]})"), "A");
  // An image whose data isn't a string doesn't end the search; the next one is taken.
  EXPECT_EQ(find(R"([{"type":"image","data":5},{"type":"image","data":"C"}])"), "C");
  EXPECT_EQ(find(R"({"type":"image","mime_type":"image/png"})"), "<none>");
}

TEST_F(Screenshot, GeminiRequestAndAnswers) {
  const std::string png = std::string("\x89PNG", 4) + "rest";
  // The blanks inside the data string must be trimmed before decoding. The reply names no picture
  // type, so the type expected below has to come from the decoded bytes.
  gemini_->reply(Reply{.body = R"({"outputs":[{"type":"image","data":" )" + base::base64_encode(png) + R"( "}]})"});
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
  // A model name of blanks only selects the default model checked below, and the key is trimmed.
  auto got = translate::gemini_translate_picture(*t_, " gk ", "   ", "ar", jpeg, 1920, 1080);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->mime, "image/png");
  EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), png);
  const auto sent = gemini_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1beta/interactions");
  EXPECT_EQ(*sent[0].header("x-goog-api-key"), "gk");
  EXPECT_EQ(*sent[0].header("Api-Revision"), "2026-05-20");
  const json::Value b = body_of(sent[0]);
  EXPECT_EQ(b["model"].str(), "gemini-nano-banana-2.1");
  EXPECT_EQ(json::to_string(b["response_format"]), R"({"aspect_ratio":"16:9","image_size":"2K","type":"image"})");
  ASSERT_EQ(b["input"].arr().size(), 2u);
  // The picture is second in the input, after the prompt, and its data is the three bytes of jpeg
  // in base64.
  EXPECT_EQ(json::to_string(b["input"][1]), R"({"data":"/9j/","mime_type":"image/jpeg","type":"image"})");
  const std::string prompt = b["input"][0]["text"].str();
  EXPECT_TRUE(prompt.starts_with("This is a screenshot of a video game. Make the same screenshot as if the game were "
                                 "localized into Arabic (العربية).\n- Replace every piece of English text with its "
                                 "Arabic translation: "));
  EXPECT_NE(prompt.find("as the English it replaces, right-to-left and right-aligned where the English was "
                        "left-aligned.\n- Change NOTHING else"),
            std::string::npos);
  EXPECT_TRUE(prompt.ends_with("\n- Keep the image's full frame and aspect ratio."));

  struct Case {
    std::string data;
    std::string mime;
  };
  // The type is read from the leading bytes: "RIFF" with "WEBP" at offset 8 is webp. "RIF" is too
  // short for that and falls back to image/jpeg.
  for (const Case& c : {Case{"RIFFxxxxWEBP", "image/webp"}, Case{"\xFF\xD8\xFF", "image/jpeg"}, Case{"RIF", "image/jpeg"}}) {
    gemini_->reply(Reply{.body = R"({"type":"image","data":")" + base::base64_encode(c.data) + R"("})"});
    got = translate::gemini_translate_picture(*t_, "gk", "gemini-x", "hi", jpeg, 1024, 768);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->mime, c.mime);
  }
  EXPECT_EQ(body_of(gemini_->requests().back())["model"].str(), "gemini-x");
  // Hindi is written left to right, so the layout sentence found in the Arabic prompt must be
  // absent.
  EXPECT_EQ(body_of(gemini_->requests().back())["input"][0]["text"].str().find("right-to-left"), std::string::npos);

  // A picture is found here but can't be decoded, which is a different error from finding none.
  gemini_->reply(Reply{.body = R"({"type":"image","data":"not base64!"})"});
  got = translate::gemini_translate_picture(*t_, "gk", "", "ar", jpeg, 1, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Gemini's picture");

  const std::string text(300, 'z');
  gemini_->reply(Reply{.body = R"({"outputs":[{"type":"text","text":")" + text + R"("}]})"});
  got = translate::gemini_translate_picture(*t_, "gk", "", "ar", jpeg, 1, 1);
  ASSERT_FALSE(got);
  // The quote is the parsed answer written out again, not the raw body: "text" now stands before
  // "type". It is cut at 240 characters, inside the run of z.
  EXPECT_EQ(got.error().text(),
            "Gemini answered without a picture: " +
                std::string(R"({"outputs":[{"text":")" + text + R"(","type":"text"}]})").substr(0, 240));

  got = translate::gemini_translate_picture(*t_, "  ", "", "ar", jpeg, 1, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Enter your Gemini API key in Settings → Translator.");
}

}  // namespace
