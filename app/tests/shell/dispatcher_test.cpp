// The dispatcher with a command set of its own: name matching, argument decoding with its error frames, the window
// rule, synchronous and asynchronous replies, exactly one reply per call.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "json/reader.h"
#include "shell/dispatcher.h"

namespace {

// The count is kept, not just a flag, so a test can tell one reply from two; it stays 0 when none
// came.
struct Reply {
  bool ok = false;
  std::string text;
  int count = 0;
};

// A call with its reply recorded (the reply may come from another thread).
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  Reply r;
  // The callback keeps a pointer to this Recorder, so the Recorder has to outlive the message and
  // any task that may still reply.
  shell::Responder responder() {
    return shell::Responder([this](bool ok, std::string text) {
      std::lock_guard lock(m);
      r.ok = ok;
      r.text = std::move(text);
      ++r.count;
      cv.notify_all();
    });
  }
  // Returns a copy made under the lock. If no reply comes within 10 s the copy is still the
  // default, with ok false and count 0, so count is what tells a timeout from a refusal.
  Reply wait() {
    std::unique_lock lock(m);
    // The predicate is tested before the first sleep, so a reply given before wait() was called is
    // not missed.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return r.count > 0; });
    return r;
  }
};

shell::InvokeMessage message(std::string name, std::string_view args_json, std::string label = "main") {
  shell::InvokeMessage m;
  m.name = std::move(name);
  // The parse result is dereferenced unchecked, so args_json must be valid JSON.
  m.payload = *json::parse(args_json);
  m.label = std::move(label);
  return m;
}

class DispatcherTest : public ::testing::Test {
 protected:
  shell::Runtime runtime{2, 2};
  // Raised after decoding and checks have passed and before the reply, so a test that has seen the
  // reply sees the new count too.
  std::atomic<int> body_runs{0};
  std::atomic<bool> release_async{false};
  std::atomic<int> async_running{0};

  // In these bodies a failed arg() has already settled the error reply, which is why they simply
  // return. Each lambda holds the fixture's pointer where it counts or waits.
  std::vector<shell::Command> table() {
    std::vector<shell::Command> t;
    // set_volume_u32: on (bool), volume (u32); main only; replies the volume.
    t.push_back({"set_volume_u32", shell::Kind::Sync, [this](shell::Call& c) {
                   auto on = c.arg<bool>("on");
                   if (!on) return;
                   auto v = c.arg<std::uint32_t>("volume");
                   if (!v) return;
                   if (!c.main_only()) return;
                   ++body_runs;
                   c.reply(json::Value(*v));
                 }});
    t.push_back({"optional_vote", shell::Kind::Sync, [this](shell::Call& c) {
                   // Two layers: the outer result says whether decoding worked, the inner optional
                   // whether a vote was given. A null and an absent key both decode to an empty
                   // optional and reply "none", while the number 3 fails the outer layer.
                   auto vote = c.arg<std::optional<std::string>>("vote");
                   if (!vote) return;
                   ++body_runs;
                   c.reply(*vote ? json::Value(**vote) : json::Value("none"));
                 }});
    t.push_back({"any_value_cmd", shell::Kind::Sync, [this](shell::Call& c) {
                   // Asking for a json::Value accepts a null as a value, but the key itself must
                   // still be present.
                   auto v = c.arg<json::Value>("value");
                   if (!v) return;
                   auto id = c.arg<std::int64_t>("id");
                   if (!id) return;
                   ++body_runs;
                   c.reply(*v);
                 }});
    // Returns without replying, to show that the caller is answered all the same.
    t.push_back({"forgets_to_reply", shell::Kind::Sync, [](shell::Call&) {}});
    t.push_back({"slow_async_cmd", shell::Kind::Async, [this](shell::Call& c) {
                   auto id = c.arg<std::string>("id");
                   if (!id) return;
                   ++async_running;
                   // Holds its worker until the test sets release_async. The limit of 2000 rounds
                   // of 5 ms, about 10 s, lets the task end even if the test never does.
                   for (int i = 0; i < 2000 && !release_async; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   c.reply(json::Value(*id));
                 }});
    return t;
  }
};

TEST_F(DispatcherTest, NamesMatchExactlyAndOnlyWithin8To22Bytes) {
  shell::Dispatcher d(table(), runtime);
  // Some names fail by length ("set_vol" has 7 bytes, "set_volume_u32_and_more_x" has 25), others
  // have a permitted length but differ by case, a trailing blank, hyphens or a missing last
  // letter.
  for (const char* name : {"Set_volume_u32", "set_volume_u32 ", "set-volume-u32", "set_volume_u32_and_more_x",
                           "set_vol", "", "optional_vot"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    auto m = message(name, R"({"on":true,"volume":1})");
    m.responder = rec.responder();
    // False means no command took the message; the responder stays with the message, unanswered,
    // for the caller of handle() to use.
    EXPECT_FALSE(d.handle(m));
    EXPECT_FALSE(m.responder.replied());  // the shell replies the not-found text
  }
  EXPECT_EQ(body_runs, 0);
  EXPECT_EQ(shell::Dispatcher::not_found_text("set-volume-u32"), "Command set-volume-u32 not found");
  // Names of 5 and 24 bytes fall on either side of the range, so the constructor throws instead of
  // accepting a command that no call could reach.
  EXPECT_THROW(shell::Dispatcher({{"short", shell::Kind::Sync, {}}}, runtime), std::invalid_argument);
  EXPECT_THROW(shell::Dispatcher({{"a_name_that_is_too_long_", shell::Kind::Sync, {}}}, runtime),
               std::invalid_argument);
}

TEST_F(DispatcherTest, ArgumentsDecodeByTheirTypeRule) {
  shell::Dispatcher d(table(), runtime);
  struct Case {
    const char* name;
    const char* args;
    const char* label;
    bool ok;
    // On success this is the whole reply. On a refusal it is the window text, "missing-" plus a
    // key, or just the name of the argument at fault; the loop below builds the full message from
    // it.
    const char* text;  // reply JSON or error text
  };
  const std::string frame_v = "invalid args `volume` for command `set_volume_u32`: ";
  const std::string frame_on = "invalid args `on` for command `set_volume_u32`: ";
  // The numbers sit on the type limits: 4294967295 is 2^32 - 1 and fits a u32, 4294967296 is one
  // too many, and -9223372036854775808 is the smallest int64.
  const Case cases[] = {
      {"set_volume_u32", R"({"on":true,"volume":0})", "main", true, "0"},
      {"set_volume_u32", R"({"on":true,"volume":4294967295})", "main", true, "4294967295"},
      {"set_volume_u32", R"({"on":false,"volume":7,"extra":[1,2]})", "main", true, "7"},
      {"set_volume_u32", R"({"on":true,"volume":50.5})", "main", false, "volume"},
      {"set_volume_u32", R"({"on":true,"volume":-1})", "main", false, "volume"},
      {"set_volume_u32", R"({"on":true,"volume":4294967296})", "main", false, "volume"},
      {"set_volume_u32", R"({"on":1,"volume":1})", "main", false, "on"},
      {"set_volume_u32", R"({"on":0,"volume":1})", "main", false, "on"},
      {"set_volume_u32", R"({"on":null,"volume":1})", "main", false, "on"},
      // first failing argument only: both are bad, `on` is reported
      {"set_volume_u32", R"({"on":"yes","volume":"loud"})", "main", false, "on"},
      {"set_volume_u32", R"({"volume":1})", "main", false, "missing-on"},
      // the window rule comes after decoding
      {"set_volume_u32", R"({"on":true})", "ov-subtitles", false, "missing-volume"},
      {"set_volume_u32", R"({"on":true,"volume":1})", "ov-subtitles", false, "not allowed in this window"},
      {"optional_vote", R"({"vote":null})", "ov-x", true, R"("none")"},
      {"optional_vote", R"({})", "main", true, R"("none")"},
      {"optional_vote", R"({"vote":"a"})", "main", true, R"("a")"},
      {"optional_vote", R"({"vote":3})", "main", false, "vote"},
      {"any_value_cmd", R"({"value":null,"id":-9223372036854775808})", "main", true, "null"},
      {"any_value_cmd", R"({"id":1})", "main", false, "missing-value"},
      {"any_value_cmd", R"({"value":1,"id":1.5})", "main", false, "id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args + " " + c.label);
    Recorder rec;
    auto m = message(c.name, c.args, c.label);
    m.responder = rec.responder();
    // The counter runs on through all cases, so each one compares with its own starting value.
    const int runs_before = body_runs;
    // True even for refused arguments: it says that the name was found, not that the call
    // succeeded.
    ASSERT_TRUE(d.handle(m));
    const Reply r = rec.wait();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.ok, c.ok) << r.text;
    const std::string expect = c.text;
    if (c.ok) {
      EXPECT_EQ(r.text, expect);
      EXPECT_EQ(body_runs, runs_before + 1);
      continue;
    }
    EXPECT_EQ(body_runs, runs_before);  // no body runs on a refusal
    if (expect.starts_with("missing-")) {
      // "missing-" is 8 characters long, so "missing-volume" leaves "volume".
      const std::string key = expect.substr(8);
      EXPECT_EQ(r.text, "invalid args `" + key + "` for command `" + c.name + "`: command " + c.name +
                            " missing required key " + key);
    } else if (expect == "not allowed in this window") {
      EXPECT_EQ(r.text, expect);
    } else {
      EXPECT_TRUE(r.text.starts_with("invalid args `" + expect + "` for command `" + c.name + "`: ")) << r.text;
      // The frame itself starts with "invalid" at position 0, so a different last position proves
      // a second one in the text after the frame.
      EXPECT_NE(r.text.find("invalid"), r.text.rfind("invalid")) << "the reader's own description follows";
    }
  }
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedAtTheFirstArgument) {
  shell::Dispatcher d(table(), runtime);
  Recorder rec;
  shell::InvokeMessage m;
  m.name = "set_volume_u32";
  // A std::string stands for a bytes payload, unlike the json::Value that message() stores, so
  // this message is filled in by hand.
  m.payload = std::string("\x01\x02", 2);
  m.label = "main";
  m.responder = rec.responder();
  ASSERT_TRUE(d.handle(m));
  const Reply r = rec.wait();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "invalid args `on` for command `set_volume_u32`: command set_volume_u32 expected a value for key on but "
            "the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, EveryCallGetsExactlyOneReply) {
  shell::Dispatcher d(table(), runtime);
  Recorder rec;
  auto m = message("forgets_to_reply", "{}");
  m.responder = rec.responder();
  ASSERT_TRUE(d.handle(m));
  const Reply r = rec.wait();
  EXPECT_EQ(r.count, 1);
  EXPECT_FALSE(r.ok);

  // A responder replies once; a second reply is dropped (in a build with assertions it is a fault: see
  // ResponderDeathTest).
#ifdef NDEBUG
  Recorder twice;
  shell::Responder resp = twice.responder();
  resp.resolve(json::Value(1));
  resp.reject("again");
  // The first answer stands: the later reject() may change neither the count nor ok.
  EXPECT_EQ(twice.wait().count, 1);
  EXPECT_TRUE(twice.r.ok);
#endif
}

TEST_F(DispatcherTest, AsyncCommandRepliesAfterTheDispatcherReturnedAndTwoCallsAreTwoTasks) {
  shell::Dispatcher d(table(), runtime);
  Recorder a, b;
  auto m1 = message("slow_async_cmd", R"({"id":"one"})");
  m1.responder = a.responder();
  auto m2 = message("slow_async_cmd", R"({"id":"two"})");
  m2.responder = b.responder();
  ASSERT_TRUE(d.handle(m1));
  ASSERT_TRUE(d.handle(m2));
  {
    // The lock is needed because the task writes the reply from another thread. The count is still
    // 0 because release_async has not been set.
    std::lock_guard lock(a.m);
    EXPECT_EQ(a.r.count, 0) << "the dispatcher returned before the task replied";
  }
  // Both tasks run at once (two workers): neither waits for the other to end.
  for (int i = 0; i < 2000 && async_running < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The bodies only ever add to this counter and neither has been released, so 2 means both are
  // inside their loops together.
  EXPECT_EQ(async_running, 2);
  release_async = true;
  EXPECT_EQ(a.wait().text, R"("one")");
  EXPECT_EQ(b.wait().text, R"("two")");
  EXPECT_EQ(a.r.count, 1);
  EXPECT_EQ(b.r.count, 1);
}

}  // namespace
