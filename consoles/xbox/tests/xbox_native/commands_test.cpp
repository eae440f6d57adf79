// The Xbox commands through the real command table and dispatcher, against the scripted services over loopback TLS
// on a clock the test lets run one wait at a time: the sign-in's code, its polls and their outcomes, superseded and
// cancelled sign-ins, the link page, the console list, the window rule and the set-up's resolution.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/test_calls.h"
#include "app/ps5_commands.h"
#include "app/xbox_commands.h"
#include "config/load.h"
#include "json/writer.h"
#include "folders/paths.h"
#include "xbox/xbox_native/sign_in.h"
#include "xbox_fixture.h"
#include "xbox/xbox_native/sign_in.h"

namespace {

using namespace std::chrono_literals;
using test_support::Reply;
using xbox_test::Env;

// These strings, method and path with a space between, are the keys under which the fake services
// hold their scripted answers. The same constants go to count(), so a script and the check of its
// use can't drift apart.
constexpr const char* kCodePath = "POST /account/devicecode";
constexpr const char* kTokenPath = "POST /account/token";

// Gives the JSON of an OAuth error answer. An empty code is allowed and gives an error member with
// an empty string, which the polls must take as "try again".
std::string error_body(std::string_view code) { return R"({"error":")" + std::string(code) + R"("})"; }

// A plain class and not a gtest fixture, so that a test with a table can build a new one for each
// row: clock, request counts, events and settings then start afresh, and the row's name keeps its
// Env apart from the others.
class XboxCommands {
 public:
  explicit XboxCommands(std::string_view name) : env(name) {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.xbox = env.make();  // its events recorded
  }
  // The cancel comes first because it cuts a waiting poll's sleep short; without it wait_ended
  // would wait for a clock that no one moves on. This body runs before the members are destroyed,
  // so the runtime and the recorder still exist while the tasks end. EXPECT is used since gtest's
  // ASSERT macros can't stand in a destructor.
  ~XboxCommands() {
    // Every poll task ends before the runtime goes.
    st().cancel_sign_in();
    for (std::uint64_t g : started) EXPECT_TRUE(env.recorder->wait_ended(g)) << g;
  }
  // The dispatcher is built on the first call and kept for the later ones. The label names the
  // window the call comes from; "main" is the one the commands accept, and the window rule's test
  // passes another.
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      app::bind_xbox_commands(b, t, state);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }
  // xbox_sign_in; the poll task's generation is remembered when one started.
  app::test::Reply sign_in() {
    // A failed call is left out of the list: it starts no poll task, though it does use up a
    // generation, so the destructor would wait for an end that never comes. The generation is read
    // right after the call, before another sign-in can raise it.
    auto r = call("xbox_sign_in");
    if (r.ok) started.push_back(st().generation());
    return r;
  }
  xbox_native::XboxState& st() { return *state.xbox; }
  std::string view() { return json::to_string(st().status()); }
  // The "code" member must be in the status even when no sign-in waits, as JSON null and not left
  // out, because the result of find is dereferenced here. Tests therefore compare with the text
  // "null".
  std::string code() { return json::to_string(*st().status().find("code")); }

  // The order of these members matters, as they are destroyed from the last to the first: the
  // dispatcher goes before the runtime it was built with, and the Env with its recorder and fake
  // services goes last.
  Env env;
  app::AppState state;
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
  std::vector<std::uint64_t> started;
};

TEST(XboxSignIn, AFailedCodeRequestAnswersAPhraseOfTheDictionariesNotTheRawText) {
  {
    XboxCommands f("code_refused");
    // The reply is compared as a whole below, so a single word of this body in it would fail the
    // test.
    f.env.fake.script(kCodePath, {{.status = 500, .body = "MARKER"}});
    const auto r = f.call("xbox_sign_in");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, xbox_native::kXboxSignInRefused);
  }
  {
    // A build without the account address: "network: account_address is not set" reached the panel.
    XboxCommands f("code_no_service");
    f.env.ctx->services.account_address.clear();
    const auto r = f.call("xbox_sign_in");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, xbox_native::kNoXboxSignIn);
  }
}

// One sign-in is led through seven poll answers, of which just the last ends it. Pending,
// slow_down, a 429, an empty error, an unreadable body and a dropped connection must all leave the
// code waiting.
TEST(XboxSignIn, PollsOnTheClockUntilRefused) {
  XboxCommands f("poll_timing");
  // The answer leaves out the lifetime and the link, so the reply must fill in 900 seconds and the
  // default login page. The interval of 0 is raised to 1 s, and the unknown member is ignored.
  f.env.fake.script(kCodePath, {{.body = R"({"device_code":"DC","user_code":"UC-1","interval":0,"extra":1})"}});
  f.env.fake.script(kTokenPath, {{.status = 400, .body = error_body("authorization_pending")},
                                 {.status = 400, .body = error_body("slow_down")},
                                 {.status = 429, .body = error_body("")},
                                 {.status = 400, .body = error_body("")},
                                 {.body = "not json"},
                                 {.no_answer = true},
                                 {.status = 400, .body = error_body("authorization_declined")}});
  f.st().set_error("old");
  const auto r = f.sign_in();
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"({"code":{"code":"UC-1","seconds":900,"uri":"https://login.account.test/link"},"console":null,)"
                    R"("controllers":true,"error":"","gamertag":"","signed_in":false,"sound":true,"volume":100})");
  EXPECT_EQ(f.env.recorder->event_count(), 2u);  // the cleared error's and the code's
  const auto code_request = f.env.fake.requests().front();
  EXPECT_EQ(code_request.body, "client_id=1f907974-e22b-4810-a9de-d9647380c97e&scope=xboxlive.signin%20openid%20profile%20offline_access");
  // Each pass releases one wait, and so one poll. The polls run outside this thread, so the counts
  // and the error are read only after wait_ended.
  for (int i = 0; i < 7; i++) ASSERT_TRUE(f.env.clock->pass()) << i;
  ASSERT_TRUE(f.env.recorder->wait_ended(f.started.back()));
  // Pending keeps the interval at 1 s; slow_down and the 429 add 5 s each, giving 1 + 5 = 6 and 6
  // + 5 = 11. The empty error, the unreadable body and the missing answer change nothing, so the
  // last four waits are 11 s each.
  EXPECT_EQ(f.env.clock->waits(), (std::vector<std::chrono::steady_clock::duration>{1s, 1s, 6s, 11s, 11s, 11s, 11s}));
  EXPECT_EQ(f.env.fake.count(kTokenPath), 7u);
  EXPECT_EQ(f.env.fake.requests().back().body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id="
            "1f907974-e22b-4810-a9de-d9647380c97e&device_code=DC");
  EXPECT_EQ(f.code(), "null");
  EXPECT_EQ(f.st().last_error(), "The sign-in was declined.");
  // One more than before the polls: the six answers that kept the sign-in waiting sent no event,
  // and the refusal cleared the code and set the error in a single one.
  EXPECT_EQ(f.env.recorder->event_count(), 3u);
}

// Three ways for a sign-in to end by itself, together with the bounds of the interval: 45 s is cut
// to 30 s, 2 s is taken as it is, and a missing interval becomes 5 s.
TEST(XboxSignIn, IntervalsAndRefusals) {
  struct Case {
    const char* name;
    const char* code_answer;
    std::vector<Reply> polls;
    // Waits to let through. This can be more than token_requests, since a wait that ends after the
    // code's deadline is not followed by a poll.
    int passes;
    std::vector<std::chrono::steady_clock::duration> waits;
    std::size_t token_requests;
    const char* error;
  };
  // In "deadline" the code lives 40 s. The first wait ends at 30 s and its poll is answered with
  // pending; the second ends at 60 s, past the deadline, so the sign-in ends without a second
  // request. The second wait is not shortened to the 10 s that were left.
  const Case cases[] = {
      {"deadline", R"({"device_code":"D","user_code":"U","interval":45,"expires_in":40})",
       {{.status = 400, .body = error_body("authorization_pending")}}, 2, {30s, 30s}, 1,
       "The code expired. Get a new one."},
      {"expired", R"({"device_code":"D","user_code":"U","interval":2})", {{.status = 400, .body = error_body("expired_token")}},
       1, {2s}, 1, "The code expired. Get a new one."},
      {"other", R"({"device_code":"D","user_code":"U"})", {{.status = 400, .body = error_body("invalid_grant")}}, 1,
       {5s}, 1, "Microsoft refused the sign-in (invalid_grant)."},
  };
  for (const Case& c : cases) {
    XboxCommands f(std::string("refusal_") + c.name);
      f.env.fake.script(kCodePath, {{.body = c.code_answer}});
    f.env.fake.script(kTokenPath, c.polls);
    ASSERT_TRUE(f.sign_in().ok) << c.name;
    for (int i = 0; i < c.passes; i++) ASSERT_TRUE(f.env.clock->pass()) << c.name;
    ASSERT_TRUE(f.env.recorder->wait_ended(f.started.back())) << c.name;
    EXPECT_EQ(f.env.clock->waits(), c.waits) << c.name;
    EXPECT_EQ(f.env.fake.count(kTokenPath), c.token_requests) << c.name;
    EXPECT_EQ(f.st().last_error(), c.error) << c.name;
    EXPECT_EQ(f.code(), "null") << c.name;
    EXPECT_FALSE(f.st().progress().has_value()) << c.name;
  }
}

// Being signed in depends on the refresh token, the gamertag on the Xbox token chain, and neither
// on the other: a failed chain still signs in with an empty name, and a grant without a refresh
// token brings a name and a working handle but does not count as signed in.
TEST(XboxSignIn, AGrantSignsIn) {
  const std::string with_refresh = std::string(R"({"access_token":")") + test_support::kAccessMarker +
                                   R"(","refresh_token":")" + test_support::kRefreshMarker + R"(","expires_in":3600})";
  const std::string without_refresh =
      std::string(R"({"access_token":")") + test_support::kAccessMarker + R"(","expires_in":3600})";
  struct Case {
    const char* name;
    std::string grant;
    bool xsts_fails;
    bool signed_in;
    const char* gamertag;
  };
  const Case cases[] = {
      {"full", with_refresh, false, true, "Tag"},
      {"no_gamertag", with_refresh, true, true, ""},
      {"no_refresh", without_refresh, false, false, "Tag"},
  };
  for (const Case& c : cases) {
    XboxCommands f(std::string("grant_") + c.name);
      f.env.fake.script_chain();
    // Scripted after the whole chain, so that this failure replaces the good answer for this one
    // step.
    if (c.xsts_fails) f.env.fake.script("POST /sts/xsts/authorize", {{.status = 500, .body = "down"}});
    f.env.fake.script(kCodePath, {{.body = R"({"device_code":"D","user_code":"U","interval":1})"}});
    f.env.fake.script(kTokenPath, {{.body = c.grant}});
    ASSERT_TRUE(f.sign_in().ok);
    // Taken after the code's own event, so the check below shows that the grant's whole outcome,
    // with token, name and cleared code, arrives as one event.
    const std::size_t events = f.env.recorder->event_count();
    ASSERT_TRUE(f.env.clock->pass());
    ASSERT_TRUE(f.env.recorder->wait_ended(f.started.back()));
    EXPECT_EQ(f.env.recorder->event_count(), events + 1) << c.name;
    const json::Value v = f.st().status();
    EXPECT_EQ(v.find("signed_in")->get_bool(), c.signed_in) << c.name;
    EXPECT_EQ(v.find("gamertag")->str(), c.gamertag) << c.name;
    EXPECT_TRUE(v.find("code")->is_null()) << c.name;
    EXPECT_EQ(f.env.file().gamertag, c.gamertag) << c.name;
    EXPECT_EQ(f.env.file().refresh, c.signed_in ? test_support::kRefreshMarker : "") << c.name;
    // The restart is asked for in the row without a refresh token too, since that grant also
    // brings a new handle.
    EXPECT_TRUE(f.st().source_restart().load()) << c.name;
    // The new handle works until the program ends, whether or not a refresh token came.
    auto api = f.st().api();
    ASSERT_NE(api, nullptr) << c.name;
    EXPECT_EQ(api->token().access_token, test_support::kAccessMarker) << c.name;
    // No token reaches a text the user or a page sees.
    std::string seen = f.view() + f.env.file_text();
    for (const auto& e : f.env.recorder->events) seen += json::to_string(e);
    for (const char* marker : {test_support::kRefreshMarker, test_support::kAccessMarker, test_support::kUserMarker,
                               test_support::kXstsMarker}) {
      EXPECT_EQ(seen.find(marker), std::string::npos) << c.name << " " << marker;
    }
  }
}

// The clock is never let on here, so both polls can end only by being superseded or cancelled.
TEST(XboxSignIn, ASecondSignInOrACancelEndsTheWaitingOne) {
  XboxCommands f("superseded");
  f.env.fake.script(kCodePath, {{.body = R"({"device_code":"D1","user_code":"ONE"})"},
                                {.body = R"({"device_code":"D2","user_code":"TWO"})"}});
  // Scripted although no poll is expected, so that a stray one would get an ordinary answer and
  // show up in the count.
  f.env.fake.script(kTokenPath, {{.status = 400, .body = error_body("authorization_pending")}});
  ASSERT_TRUE(f.sign_in().ok);
  const auto second = f.sign_in();
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.text.find(R"("code":"TWO")"), std::string::npos);
  ASSERT_TRUE(f.env.recorder->wait_ended(f.started.front()));  // its sleep cut short, before any poll
  EXPECT_EQ(f.env.fake.count(kTokenPath), 0u);
  EXPECT_NE(f.code().find("TWO"), std::string::npos);
  f.st().set_error("");
  ASSERT_EQ(f.call("xbox_cancel_sign_in").text, "null");
  EXPECT_EQ(f.code(), "null");
  ASSERT_TRUE(f.env.recorder->wait_ended(f.started.back()));
  EXPECT_EQ(f.env.fake.count(kTokenPath), 0u);
  // A cancel is the user's own choice and leaves no error text behind.
  EXPECT_EQ(f.st().last_error(), "");
}

// The wait between two polls runs on a thread of its own; when the system refuses one, the sign-in ends with that
// reason shown, and the program goes on.
TEST(XboxSignIn, AWaitWithoutAThreadEndsTheSignInWithItsReason) {
  // The command is bypassed here, because the function that starts the wait's thread can be handed
  // over only by calling device_code_sign_in directly. The progress the command would have stored
  // is therefore made by hand.
  XboxCommands f("no_thread");
  auto& st = f.st();
  const xbox::Instant expires = f.env.clock->now() + 900s;
  const std::uint64_t g = st.next_sign_in();
  // Progress is stored under the generation just drawn, which must still be the current one.
  ASSERT_TRUE(st.store_progress(g, {"UC-1", xbox_test::kLoginPage, expires}));
  // Noted before the task starts, so the destructor waits for it even when a check below leaves
  // the test early.
  f.started.push_back(g);
  // The last argument stands where the thread would be started; false means the system refused it.
  // The sign-in must then end without a single token request.
  xbox_native::device_code_sign_in(f.runtime, f.state.xbox, g, "DC", 5s, expires,
                                   [](std::function<void()>) { return false; })
      .start(f.runtime);
  ASSERT_TRUE(f.env.recorder->wait_ended(g));
  EXPECT_EQ(st.last_error(), "failed to spawn thread");
  EXPECT_FALSE(st.progress().has_value());
  EXPECT_EQ(f.env.fake.count(kTokenPath), 0u);
}

// A new sign-in that gets no code must not take away the one on show, whether the service fails or
// its answer lacks the user code.
TEST(XboxSignIn, AFailedCodeRequestKeepsTheProgress) {
  XboxCommands f("code_fails");
  f.env.fake.script(kCodePath, {{.body = R"({"device_code":"D1","user_code":"ONE"})"},
                                {.status = 500, .body = "down"},
                                {.body = R"({"device_code":"D2"})"}});
  ASSERT_TRUE(f.sign_in().ok);
  const std::uint64_t first = f.started.back();
  f.st().set_error("old");
  // Counted after set_error, so it covers just the two failed attempts: they clear the old error
  // without sending an event.
  const std::size_t events = f.env.recorder->event_count();
  // The panel's phrase, not "HTTP 500 from 127.0.0.1: down" or "unexpected answer: missing field `user_code`".
  EXPECT_EQ(f.sign_in().text, xbox_native::kXboxSignInRefused);
  EXPECT_EQ(f.sign_in().text, xbox_native::kXboxSignInRefused);
  EXPECT_EQ(f.env.recorder->event_count(), events);
  EXPECT_EQ(f.started.size(), 1u);
  EXPECT_NE(f.code().find("ONE"), std::string::npos);
  EXPECT_EQ(f.st().last_error(), "");
  // Each failed attempt drew a generation of its own. That supersedes the first poll, which is why
  // the wait below succeeds with no pass of the clock and no cancel.
  EXPECT_EQ(f.st().generation(), first + 2);
  ASSERT_TRUE(f.env.recorder->wait_ended(first));
}

// A link from the service is opened only if it is https and its host is one of the accepted
// domains, compared at a dot. A host that merely ends in the same letters, carries the domain at
// its front, or has it before an @, where it is just user information, falls back to the default
// login page.
TEST(XboxSignIn, TheLinkPage) {
  struct Case {
    const char* uri;  // null: no sign-in waiting
    const char* opened;
  };
  const Case cases[] = {
      {nullptr, xbox_test::kLoginPage},
      {"https://account.test/link?x=1", "https://account.test/link?x=1"},
      {"https://www.account.test/link", "https://www.account.test/link"},
      {"https://a.accountsignin.test/", "https://a.accountsignin.test/"},
      {"https://accountsignin.test/", xbox_test::kLoginPage},  // the second domain's names below it only
      {"http://account.test/link", xbox_test::kLoginPage},
      {"https://evil.test/link", xbox_test::kLoginPage},
      {"https://evilaccount.test/link", xbox_test::kLoginPage},
      {"https://account.test.evil.test/", xbox_test::kLoginPage},
      {"https://account.test@evil.test/", xbox_test::kLoginPage},
      {"not an address", xbox_test::kLoginPage},
  };
  XboxCommands f("link");
  for (const Case& c : cases) {
    if (c.uri) {
      // Each row draws a new generation and replaces the progress of the row before. No poll task
      // is started, so there is nothing to add to the started list.
      ASSERT_TRUE(f.st().store_progress(f.st().next_sign_in(), {"U", c.uri, f.env.clock->now() + 60s}));
    } else {
      f.st().cancel_sign_in();
    }
    ASSERT_EQ(f.call("xbox_open_link").text, "null") << (c.uri ? c.uri : "none");
    EXPECT_EQ(f.env.recorder->opened.back(), c.opened) << (c.uri ? c.uri : "none");
  }
  f.env.recorder->open_fails = true;
  // With no sign-in waiting, the default page is the one that fails to open, and the reply must
  // name it.
  f.st().cancel_sign_in();
  EXPECT_EQ(f.call("xbox_open_link").text, std::string("could not open ") + xbox_test::kLoginPage);
}

// Three calls in a row: without a token the answer comes with no request at all; a token the
// service refuses is dropped from the file; after that the first answer returns, still with one
// token request in total.
TEST(XboxConsoles, SignInFirstAndASignedOutAccount) {
  XboxCommands f("consoles_signed_out");
  EXPECT_EQ(f.call("xbox_consoles").text, "Sign in first.");
  EXPECT_TRUE(f.env.fake.paths().empty());
  f.st().remember_refresh_token(test_support::kRefreshMarker);
  f.env.fake.script(kTokenPath, {{.status = 401, .body = R"({"error":"invalid_grant"})"}});
  EXPECT_EQ(f.call("xbox_consoles").text, "Signed out of Microsoft. Sign in again in Source.");
  EXPECT_EQ(f.env.file().refresh, "");
  // The only event so far, so it must be the sign-out's; remembering the token sent none.
  EXPECT_EQ(f.env.recorder->event_count(), 1u);
  EXPECT_EQ(f.env.recorder->last_event().find("signed_in")->get_bool(), false);
  EXPECT_EQ(f.call("xbox_consoles").text, "Sign in first.");
  EXPECT_EQ(f.env.fake.count(kTokenPath), 1u);
}

// The regions are asked in the order of the login answer. An empty list or a failed request moves
// on to the next one, and the failure is reported only if no later region has a console; an answer
// that can't be read ends the search at once.
TEST(XboxConsoles, Regions) {
  const std::string two = R"({"results":[{"serverId":"F1","deviceName":"Den"},{"serverId":"F2"}]})";
  const std::string none = R"({"results":[]})";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Reply>> regions;
    bool ok;
    // Left empty where the exact text is not compared; the "unreadable" row checks only how its
    // text begins.
    std::string reply;
  };
  // In "third" the second console has no deviceName and gets the name "Xbox", while the missing
  // kind and power become empty strings.
  const Case cases[] = {
      {"third", {{"rA", {.body = none}}, {"rB", {.no_answer = true}}, {"rC", {.body = two}}}, true,
       R"([{"id":"F1","name":"Den","kind":"","power":""},{"id":"F2","name":"Xbox","kind":"","power":""}])"},
      {"last_fails", {{"rA", {.body = none}}, {"rB", {.status = 503, .body = "busy"}}}, false,
       "HTTP 503 from 127.0.0.1: busy"},
      {"unreadable", {{"rA", {.body = "<html>"}}, {"rB", {.body = two}}}, false, ""},
      {"all_empty", {{"rA", {.body = none}}, {"rB", {.body = none}}}, true, "[]"},
  };
  for (const Case& c : cases) {
    XboxCommands f(std::string("regions_") + c.name);
      f.env.fake.script_chain();
    std::string regions;
    for (const auto& [region, reply] : c.regions) {
      if (!regions.empty()) regions += ",";
      // The base address ends in a slash, so joining it with the rest must give
      // /rA/v6/servers/home with no doubled slash. No region is marked as the default, which
      // leaves the order alone to decide.
      regions += R"({"baseUri":")" + f.env.fake.origin() + "/" + region + R"(/","isDefault":false})";
      f.env.fake.script(std::string("GET /") + region + "/v6/servers/home", {reply});
    }
    // Scripted after the loop, which has to build the list first, and in place of the login answer
    // script_chain gave.
    f.env.fake.script("POST /gs/v2/login/user",
                      {{.body = std::string(R"({"gsToken":"GS","offeringSettings":{"regions":[)") + regions + "]}}"}});
    f.st().remember_refresh_token("RT");
    const auto r = f.call("xbox_consoles");
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.text;
    if (!c.reply.empty()) EXPECT_EQ(r.text, c.reply) << c.name;
    if (std::string(c.name) == "unreadable") {
      EXPECT_TRUE(r.text.starts_with("unexpected answer: ")) << r.text;
      EXPECT_EQ(f.env.fake.count("GET /rB/v6/servers/home"), 0u);
    }
    // Checked in the failing rows too: the exchange has already replaced "RT", so the new token
    // must be stored before the region requests can fail.
    EXPECT_EQ(f.env.file().refresh, "RT-rotated") << c.name;  // the rotated token kept
  }
}

TEST(XboxCommandRows, RepliesAndTheWindowRule) {
  XboxCommands f("rows");
  // The arguments are all well formed, so a refusal can come only from the window's label.
  const std::pair<const char*, const char*> calls[] = {
      {"xbox_status", "{}"},
      {"xbox_choose", R"({"console":{"id":"F9","name":"Attic","kind":"XboxOne"}})"},
      {"xbox_forget_console", "{}"},
      {"xbox_set_sound", R"({"on":false,"volume":5})"},
      {"xbox_set_controllers", R"({"on":false})"},
      {"xbox_sign_out", "{}"},
      {"xbox_cancel_sign_in", "{}"},
      {"xbox_open_link", "{}"},
      {"xbox_sign_in", "{}"},
      {"xbox_consoles", "{}"},
  };
  // A console is chosen beforehand so that a choose or forget slipping past the window rule would
  // show in the settings.
  f.st().choose_console({"F1", "Den", "XboxSeriesX"});
  const std::size_t events = f.env.recorder->event_count();
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(f.call(name, args, "ov-1").text, "not allowed in this window") << name;
  }
  EXPECT_EQ(f.env.recorder->event_count(), events);
  EXPECT_EQ(f.st().settings().console, std::optional<xbox_native::Console>({"F1", "Den", "XboxSeriesX"}));
  EXPECT_TRUE(f.env.fake.paths().empty());

  EXPECT_EQ(f.call("xbox_choose", R"({"console":{"id":"F9","name":"Attic","kind":"XboxOne"}})").text, "null");
  // A volume above the range is cut to 100 and not refused, as the status below shows.
  EXPECT_EQ(f.call("xbox_set_sound", R"({"on":false,"volume":250})").text, "null");
  EXPECT_EQ(f.call("xbox_set_controllers", R"({"on":false})").text, "null");
  EXPECT_EQ(f.call("xbox_status").text,
            R"({"code":null,"console":{"id":"F9","kind":"XboxOne","name":"Attic"},"controllers":false,"error":"",)"
            R"("gamertag":"","signed_in":false,"sound":false,"volume":100})");
  EXPECT_EQ(f.call("xbox_forget_console").text, "null");
  EXPECT_EQ(f.call("xbox_sign_out").text, "null");
  // Forgetting the console and signing out leave the sound and controller choices alone. The file
  // keeps these as "off" flags, so "on": false is stored as true.
  EXPECT_EQ(f.env.file(), (xbox_native::XboxSettings{.sound_off = true, .volume = 100, .controllers_off = true}));
}

// The resolution in the Xbox settings file is only a fallback: it fills a config value of 0, and a
// value already set, 1080 here, stays and causes no write.
TEST(XboxSetUp, TheStoredResolutionFillsTheSettings) {
  struct Case {
    const char* name;
    std::uint32_t config_xbox;
    std::uint32_t expected;
    bool written;
  };
  for (const Case& c : {Case{"fills", 0, 720, true}, Case{"filled", 1080, 1080, false}}) {
    XboxCommands f(std::string("setup_") + c.name);
    f.env.write(R"({"resolution":720})");
    f.state.config->update([&](config::Config& cfg) {
      cfg.xbox_resolution = c.config_xbox;
      // Set in both rows, so that init_ps5 finds its own value filled and the config file's
      // existence depends on the Xbox value alone.
      cfg.ps5_resolution = 1080;
    });
    // Removed so that the file's existence afterwards tells whether the set-up wrote it.
    std::filesystem::remove(app::config_path());
    // The fixture's own state was made before the settings file was written, so a new one is
    // needed to read the 720 in init_xbox.
    auto fresh = std::make_shared<xbox_native::XboxState>();
    f.state.xbox = fresh;
    auto st = app::init_xbox(f.state, nullptr, f.env.dir, f.env.ctx);
    // Runs second because it takes the resolution from the settings that init_xbox has loaded.
    app::init_ps5(f.state, nullptr, f.env.dir, st->settings().resolution);
    EXPECT_EQ(f.state.config->with([](const config::Config& cfg) { return cfg.xbox_resolution; }), c.expected)
        << c.name;
    EXPECT_EQ(std::filesystem::exists(app::config_path()), c.written) << c.name;
    if (c.written) {
      // Read back from disk, since the check above saw only the value in memory.
      EXPECT_EQ(config::load(app::config_path()).xbox_resolution, 720u) << c.name;
    }
  }
}

}  // namespace
