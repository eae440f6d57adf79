/*
 * Loads small scripts into the runtime and compares what comes out: the page and switch lists, the
 * error text, or the value a page function returns for an 8 by 8 frame. Tests of failing loads go
 * through load_error, which folds the result into one string, while tests that need a live runtime
 * take it from load and pass it to eval_bool or call_page_function. Shortened limits and replaced
 * host functions are held as local objects, and these must exist before the load, because a
 * script's top-level code already runs under them.
 */
#include "pagescript/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pagescript/calls.h"
#include "pagescript/host.h"
#include "pagescript/limits.h"
#include "support.h"
#include "support/deadline.h"

namespace pagescript {
namespace {

using testing_support::load;
using testing_support::ShortLimits;

// A load that works gives the word "loaded", so one string comparison covers both outcomes and a
// script that loads against expectation shows up as a readable mismatch.
std::string load_error(std::string_view source) {
  auto r = new_runtime(source);
  return r ? std::string("loaded") : r.error().text();
}

TEST(Runtime, ReadsDeclaredPagesAndSwitchesInOrder) {
  PageScripts s = load(R"(
    pages.option({ id: 'a', name: 'A', about: { en: 'x', fr: 3 }, on: 0 });
    pages.option({ id: 'b', on: false, inherits: 'a', replaces: 'Any Text' });
    pages.option({ id: 'c', inherits: 'Bad-Id' });
    pages.add({ id: 'p1', option: 'a', anyOf: ['b', 3, 'c'], hold: { ms: 10, follow: 'menu', rereadMs: 5,
                content: { x: 0, y: 0.1, w: 1, h: 0.83 } }, alongside: 1 });
    pages.add({ id: 'p2', read() { return 1; } });
    pages.add({ id: 'p1', option: 'b' });
  )");
  ASSERT_EQ(s.pages.size(), 2u);
  EXPECT_EQ(s.pages[0].id, "p1");  // the second p1 in the first one's place
  EXPECT_EQ(s.pages[0].option, "b");
  // The first p1 asked for 10 ms. Zero shows that a later declaration replaces the whole page and
  // does not merge into it.
  EXPECT_EQ(s.pages[0].hold_ms, 0u);
  EXPECT_EQ(s.pages[1].id, "p2");
  ASSERT_EQ(s.options.size(), 3u);
  EXPECT_EQ(s.options[0].name, json::Value("A"));
  json::Value about = json::Value::object();
  about["en"] = "x";
  EXPECT_EQ(s.options[0].about, about);  // only the text members of a name object
  EXPECT_TRUE(s.options[0].on);          // only false switches a switch off
  EXPECT_EQ(s.options[1].name, json::Value("b"));  // no name: the id
  EXPECT_FALSE(s.options[1].on);
  EXPECT_EQ(s.options[1].inherits, "a");
  EXPECT_EQ(s.options[1].replaces, "Any Text");
  // 'Bad-Id' has capitals and a hyphen. A malformed inherits is dropped and the switch is kept,
  // whereas a malformed id of the switch itself fails the load.
  EXPECT_EQ(s.options[2].inherits, "");
}

TEST(Runtime, PageListOfTheFirstDuplicateKeepsHold) {
  PageScripts s = load(R"(
    pages.add({ id: 'p', option: 'o', anyOf: ['b', 3], hold: { ms: 10, endWhenDark: 1, rereadMs: 7, follow: 'menu',
                content: { x: 0, y: 0.1, w: 1, h: 0.83 } }, alongside: 1 });
  )");
  ASSERT_EQ(s.pages.size(), 1u);
  const PageInfo& p = s.pages[0];
  // The 3 is not text, so it is left out of the list without failing the load.
  EXPECT_EQ(p.any_of, std::vector<std::string>{"b"});
  EXPECT_EQ(p.hold_ms, 10u);
  // endWhenDark and alongside are given as 1 and come out true, so any script value that counts as
  // true will do for them.
  EXPECT_TRUE(p.end_when_dark);
  EXPECT_EQ(p.reread_ms, 7u);
  EXPECT_EQ(p.follow, "menu");
  ASSERT_TRUE(p.content);
  EXPECT_DOUBLE_EQ(p.content->y, 0.1);
  EXPECT_FALSE(p.buttons);
  EXPECT_TRUE(p.alongside);
}

TEST(Runtime, DeclarationErrorsGiveTheirMessages) {
  struct Case {
    const char* source;
    const char* error;
  };
  // The long switch id has 33 characters, all of them permitted ones, so it is the length that is
  // refused. Generators get the same message as async functions, since calling either gives an
  // object to wait on or step through and not the answer itself.
  const Case cases[] = {
      {"pages.add({ id: '' })", "script error: a page needs an id"},
      {"pages.add()", "script error: a page needs an id"},
      {"pages.option({ id: 'Pause' })", "script error: a switch needs an id (a-z, 0-9, _)"},
      {"pages.option({ id: 'a234567890123456789012345678901x3' })",
       "script error: a switch needs an id (a-z, 0-9, _)"},
      {"pages.add({ id: 'p', async read() { return {}; } })",
       "script error: p.read can't be async: a page function returns its answer"},
      {"pages.add({ id: 'p', *present() { yield 1; } })",
       "script error: p.present can't be async: a page function returns its answer"},
      {"pages.add({ id: 'p', async *same() {} })",
       "script error: p.same can't be async: a page function returns its answer"},
      {"pages.recognize(async () => true)", "script error: recognize can't be async: a page function returns its answer"},
      {"pages.recognize(3)", "script error: recognize needs a function"},
      {"pages.image('logo', 'not a picture')", "script error: not a PNG picture: logo"},
      {"throw 'boom'", "script error: string \"boom\""},
      {"undefined_name + 1", "script error: undefined_name is not defined"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.source), c.error) << c.source;
}

// A wrong hold time fails the whole load, unlike a wrong member of anyOf, which is dropped. The
// quoted '10' reaches the script as text, so number-like text is refused too.
TEST(Runtime, HoldTimesThatAreNotWholeNumbersFailThePageList) {
  for (const char* hold : {"1.5", "'10'", "-1"}) {
    const std::string error = load_error(std::string("pages.add({ id: 'p', hold: { ms: ") + hold + " } })");
    // rfind with position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(error.rfind("the page list: ", 0), 0u) << hold << ": " << error;
  }
}

TEST(Runtime, StrictModeAndNoWebAssemblyOrSharedMemory) {
  // Assigning to an undeclared name throws in strict mode; otherwise it would create a global and
  // the load would succeed.
  EXPECT_EQ(load_error("undeclared = 1").rfind("script error: ", 0), 0u);
  PageScripts s = load("");
  EXPECT_TRUE(eval_bool(s, "typeof WebAssembly === 'undefined'"));
  EXPECT_TRUE(eval_bool(s, "typeof SharedArrayBuffer === 'undefined'"));
  // Whatever makes it throw, a missing Atomics or a refused wait, the thread is not put to sleep.
  EXPECT_TRUE(eval_bool(s, "(() => { try { Atomics.wait(new Int32Array(4), 0, 0, 1); return false; } "
                           "catch (e) { return true; } })()"));
}

TEST(Runtime, PreludeBindingsAreNotGlobalProperties) {
  PageScripts s = load("pages.add({ id: 'p' })");
  EXPECT_TRUE(eval_bool(s, "__pages instanceof Map && __pages.size === 1"));
  // The names resolve in a script, as the check above shows, yet are not properties of the global
  // object, so they can't be found or redefined through globalThis.
  EXPECT_TRUE(eval_bool(s, "!('__pages' in globalThis) && !('__options' in globalThis)"));
  EXPECT_TRUE(eval_bool(s, "Object.isFrozen(pages) && Object.isFrozen(qv)"));
  // This looks at enumerable properties, so __call may still exist as a hidden one.
  EXPECT_TRUE(eval_bool(s, "!Object.keys(globalThis).includes('__call')"));
}

TEST(Runtime, ReassigningCallChangesNothing) {
  // Each attempt has its own try: an error from the first would otherwise end the load before the
  // second attempt and before the page is added.
  PageScripts s = load(R"(
    try { __call = () => '"replaced"'; } catch (e) {}
    try { Object.defineProperty(globalThis, '__call', { value: () => '"replaced"' }); } catch (e) {}
    pages.add({ id: 'p', present() { return 'real'; } });
  )");
  auto f = testing_support::frame(8, 8);
  EXPECT_EQ(call_page_function(s, "p", "present", f, nullptr, nullptr), json::Value("real"));
}

TEST(Runtime, FrameHostFunctionsAtTheTopLevelAnswerEmpty) {
  // The answers are taken during the load, when there is no frame, and kept in seen. The later
  // call does have a frame but just hands back the stored values.
  PageScripts s = load(R"(
    const seen = [__w(), __h(), __pixels('{"x":0,"y":0,"w":1,"h":1}', '{}'), __run('[0,0,1,1]', '{}')];
    pages.add({ id: 'p', present() { return seen; } });
  )");
  auto f = testing_support::frame(8, 8);
  // __pixels answers with JSON text, so its quotes appear escaped inside the outer array.
  EXPECT_EQ(json::to_string(call_page_function(s, "p", "present", f, nullptr, nullptr)),
            R"([0,0,"{\"count\":0,\"box\":null,\"median\":null}",0])");
}

TEST(Runtime, ArgumentsOfTheWrongTypeThrowIntoTheScript) {
  PageScripts s = load("");
  EXPECT_TRUE(eval_bool(s, "(() => { try { __pixels(undefined, '{}'); return false; } "
                           "catch (e) { return e.message.includes('not a string'); } })()"));
  EXPECT_TRUE(eval_bool(s, "(() => { try { __icon('{}', 'x'); return false; } "
                           "catch (e) { return e.message.includes('not a number'); } })()"));
  // No switch is declared here, so an unknown id counts as on.
  EXPECT_TRUE(eval_bool(s, "__switch_on('anything') === true"));
}

TEST(Runtime, AnEndlessTopLevelLoopFailsAfterTheLoadBudget) {
  ShortLimits limits;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string error = load_error("for (;;) {}");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(error, "interrupted: the script ran out of its script time");
  // The lower bound shows that the script got its full 400 ms; the upper one tells a stopped
  // script from a hanging one.
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LT(took, test_support::deadline_limit(std::chrono::seconds(3)));
}

HostAnswer sleep_past_budget(const HostCall&) {
  // 500 ms is longer than either short limit, so a single call would use up the budget if host
  // time counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return std::string("slept");
}

// Puts a host function's own body back when the test ends, so later tests of the program meet the real function.
class ReplacedBody {
 public:
  // own_ has to be read before the replacement goes in, as it is what restore puts back. The name
  // must be one from host_functions(), or own_ stays null.
  ReplacedBody(const char* name, HostAnswer (*body)(const HostCall&)) : name_(name) {
    for (const HostFunction& f : host_functions()) {
      if (std::string_view(f.name) == name) own_ = f.body;
    }
    replace_host_body_for_tests(name_, body);
  }
  ~ReplacedBody() { restore(); }
  // May be called early; the destructor then sets the same body a second time.
  void restore() { replace_host_body_for_tests(name_, own_); }
  ReplacedBody(const ReplacedBody&) = delete;
  ReplacedBody& operator=(const ReplacedBody&) = delete;

 private:
  // Holds the pointer and not a copy, so the text must outlive the object. The tests pass
  // literals.
  const char* name_;
  HostAnswer (*own_)(const HostCall&) = nullptr;
};

TEST(Runtime, HostTimeDoesNotUseUpTheScriptBudget) {
  ShortLimits limits;  // 400 ms to load, 200 ms a call
  ReplacedBody replaced("__letters", sleep_past_budget);
  auto s = new_runtime(R"(
    const first = qv.letters('a');
    pages.add({ id: 'p', present() { return qv.letters('b') + first; } });
  )");
  ASSERT_TRUE(s) << s.error().text();
  auto f = testing_support::frame(8, 8);
  // One sleep falls in the load (500 ms against 400) and one in the call (500 ms against 200), and
  // both still succeed.
  EXPECT_EQ(call_page_function(*s, "p", "present", f, nullptr, nullptr), json::Value("sleptslept"));
}

HostAnswer failing_body(const HostCall&) { throw std::runtime_error("broken"); }

TEST(Runtime, AFailingHostFunctionFailsTheWholeLoadOrCall) {
  ReplacedBody replaced("__letters", failing_body);
  // The script catches the error, yet the load fails: a broken host function is not something a
  // script can hide, unlike an argument of the wrong type.
  EXPECT_EQ(load_error("try { qv.letters('a'); } catch (e) {}"), "an app helper failed");
  PageScripts s = load("pages.add({ id: 'p', present() { try { qv.letters('a'); } catch (e) {} return 1; } })");
  auto f = testing_support::frame(8, 8);
  EXPECT_TRUE(call_page_function(s, "p", "present", f, nullptr, nullptr).is_null());
  replaced.restore();
  // The same runtime answers again without a new load, so a failed call does not spoil it and the
  // restored body takes effect at once.
  EXPECT_EQ(call_page_function(s, "p", "present", f, nullptr, nullptr), json::Value(1));
}

TEST(Runtime, MemoryAndStackLimitsStopAScriptAndTheThreadGoesOn) {
  const char* greedy[] = {
      "const keep = []; for (let i = 0; i < 40; i++) keep.push(new Array(131072).fill(i));",
      "const buffer = new ArrayBuffer(40 * 1024 * 1024);",
      "const views = []; for (let i = 0; i < 40; i++) views.push(new Uint8Array(1024 * 1024));",
      "function deep(n) { return deep(n + 1) + 1; } deep(0);",
  };
  // The addition after the inner call of deep keeps every level on the stack, so the recursion
  // can't be run as a loop.
  for (const char* source : greedy) {
    const std::string error = load_error(source);
    EXPECT_NE(error, "loaded") << source;
  }
  EXPECT_EQ(load_error("pages.add({ id: 'fine' })"), "loaded");
  // Within the limit, and views over one buffer counted once.
  EXPECT_EQ(load_error("const views = []; for (let i = 0; i < 20; i++) views.push(new Uint8Array(1024 * 1024));"),
            "loaded");
  // Counted for each view, this would be 100 MiB, far past the 40 MiB refused above; the shared
  // buffer is 1 MiB.
  EXPECT_EQ(load_error("const b = new ArrayBuffer(1 << 20); const v = [];"
                       "for (let i = 0; i < 100; i++) v.push(new Uint8Array(b));"),
            "loaded");
}

TEST(Runtime, MemoryLimitStopsAPageCall) {
  auto f = testing_support::frame(8, 8);
  // Storing in this.keep holds on to the memory, so garbage collection can't free it during the
  // loop. The last case is 40 times 262144 floats of 4 bytes, 40 MiB in all.
  for (const char* allocation : {"this.keep = []; for (let i = 0; i < 40; i++) this.keep.push(new Array(131072).fill(i));",
                                 "this.keep = new ArrayBuffer(40 * 1024 * 1024);",
                                 "this.keep = []; for (let i = 0; i < 40; i++) this.keep.push(new Float32Array(262144));"}) {
    PageScripts s = load(std::string("pages.add({ id: 'p', present() { ") + allocation + " return 1; } });");
    EXPECT_TRUE(call_page_function(s, "p", "present", f, nullptr, nullptr).is_null()) << allocation;
  }
  PageScripts fresh = load("pages.add({ id: 'q', present() { return 2; } })");
  EXPECT_EQ(call_page_function(fresh, "q", "present", f, nullptr, nullptr), json::Value(2));
}

}  // namespace
}  // namespace pagescript
