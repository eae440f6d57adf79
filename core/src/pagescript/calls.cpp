/*
 * Runs the functions of a script's pages inside the JavaScript engine and turns their answers into
 * JSON values or screen layouts. A call goes through call_page_function: the frame is scaled if
 * needed, CallScope fills the thread's context and deadlines, run_call invokes the script's
 * "__call" with three strings, and the returned text is parsed as JSON. Failures on that path come
 * back as JSON null, which the callers read as "not present", "no layout" or "unknown". eval_bool
 * is the second way into the engine, for short yes/no snippets that get no frame. Both ways share
 * the thread's call context and the runtime's deadline, so they run one after another, not nested.
 */
#include "pagescript/calls.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Interrupt.h>
#include <js/String.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "game_icons/icons.h"
#include "json/reader.h"
#include "json/writer.h"
#include "ocr/engines.h"
#include "pagescript/host.h"
#include "pagescript/js/evaluate.h"
#include "pagescript/js/thread.h"
#include "screens/layout_json.h"
#include "screens/limits.h"
#include "screens/looks.h"

namespace pagescript {
namespace {

using Clock = std::chrono::steady_clock;

// The views carry no terminating zero, so their lengths go to the format as precision arguments.
void debug_line(std::string_view page_id, std::string_view function, const std::string& what) {
  if (!debug_lines()) return;
  std::fprintf(stderr, "[pages] %.*s.%.*s: %s\n", static_cast<int>(page_id.size()), page_id.data(),
               static_cast<int>(function.size()), function.data(), what.c_str());
}

// The frame as the page sees it: frames taller than 1200 rows scaled to 1080 rows, one copy per frame on a thread.
const capture::CapturedFrame& page_frame(const capture::CapturedFrame& frame) {
  // A zero width is ruled out before it is used as a divisor. The last test finds buffers with
  // fewer full rows than h claims; such a frame goes through unscaled, because the resize below
  // reads w * h * 4 bytes.
  if (frame.h <= 1200 || frame.w == 0 ||
      frame.pixels.size() / 4 / frame.w < static_cast<std::size_t>(frame.h)) {
    return frame;
  }
  auto& cache = call_context().scaled;
  // The sequence number alone does not identify a frame: the size and the address of the source
  // pixels must match too, or the frame is scaled again.
  if (cache.copy && cache.seq == frame.seq && cache.w == frame.w && cache.h == frame.h &&
      cache.pixels == static_cast<const void*>(frame.pixels.data())) {
    return *cache.copy;
  }
  // The width keeps the aspect ratio: 2560x1440 gives 2560 * 1080 / 1440 = 1920. The product is
  // taken in 64 bits so that it cannot overflow, and a very narrow frame (1x1440 would give 0)
  // keeps at least one column.
  const auto out_w = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, std::uint64_t{frame.w} * 1080 / frame.h));
  auto copy = std::make_shared<capture::CapturedFrame>();
  if (frame.pixels.size() == std::size_t{frame.w} * frame.h * 4) {
    copy->pixels = game_icons::resize_triangle(frame.pixels, frame.w, frame.h, out_w, 1080);
  } else {
    // The buffer is longer than the picture, so only its first w * h * 4 bytes are copied and
    // resized. The row test above guarantees that this many exist.
    std::vector<std::uint8_t> exact(frame.pixels.begin(),
                                    frame.pixels.begin() + std::size_t{frame.w} * frame.h * 4);
    copy->pixels = game_icons::resize_triangle(exact, frame.w, frame.h, out_w, 1080);
  }
  copy->seq = frame.seq;
  copy->w = out_w;
  copy->h = 1080;
  // The key holds the source frame's size and address, not those of the scaled copy, since lookups
  // compare against the source. The returned reference lasts until another tall frame replaces the
  // copy on this thread.
  cache.seq = frame.seq;
  cache.w = frame.w;
  cache.h = frame.h;
  cache.pixels = frame.pixels.data();
  cache.copy = std::move(copy);
  ++call_context().scaled_copies;
  return *cache.copy;
}

// Sets the context for one script run and clears it on every way out.
class CallScope {
 public:
  // The script deadline is a point on the runtime's own clock, not a duration: with 3,000,000 µs
  // elapsed and 250 ms allowed it becomes 3,250,000. The interrupt callback subtracts host_time_us
  // before comparing, so time counted there is not charged to the script; the count starts at zero
  // for each call.
  CallScope(PageScripts::Impl& rt, const capture::CapturedFrame* frame, const ocr::OcrEngines* recognizer,
            const screens::ScreenWords* words)
      : rt_(rt) {
    PageCallContext& c = call_context();
    c.frame = frame;
    c.recognizer = recognizer;
    c.words = words;
    c.host_time_us = 0;
    c.wall_deadline = Clock::now() + rt.limits.wall_time;
    rt.deadline_us.store(sm::elapsed_us(rt) + rt.limits.call_time.count());
  }
  // The pointers are borrowed from the caller and must not stay in the thread's context after the
  // call. They are set to null, not put back to earlier values, so a scope opened inside another
  // would leave the outer one without its frame.
  ~CallScope() {
    rt_.deadline_us.store(kNoDeadline);
    PageCallContext& c = call_context();
    c.wall_deadline.reset();
    c.frame = nullptr;
    c.recognizer = nullptr;
    c.words = nullptr;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  PageScripts::Impl& rt_;
};

// Returns null on failure, with the reason left in the context for take_error. The result is not
// rooted: store it in a rooted place before the next allocation.
JSString* new_string(JSContext* cx, std::string_view s) {
  return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(s.data(), s.size()));
}

// Expects the deadlines and context to be set already by a CallScope. Script errors, exceeded
// limits and C++ exceptions from the body all end as an error result.
base::Result<std::string> run_call(PageScripts::Impl& rt, std::string_view page_id, std::string_view function,
                                   const std::string& arg) {
  sm::ThreadJs& t = *rt.thread;
  JSContext* cx = t.cx;
  JS::RootedObject global(cx, rt.global->get());
  JSAutoRealm realm(cx, global);
  // Makes this runtime the active one, which the interrupt callback needs to find its limits, and
  // resets any stop reason left from an earlier run.
  sm::Running running(t, rt);
  try {
    JS::RootedValue fn(cx);
    if (!JS_GetProperty(cx, global, "__call", &fn)) return sm::take_error(t);
    if (!fn.isObject() || !JS::IsCallable(&fn.toObject())) return base::Error("__call is not a function");
    JS::RootedValueArray<3> args(cx);
    // Each string goes into the rooted array before the next one is made, because making a string
    // may start a collection that moves or frees unrooted ones.
    JSString* a = new_string(cx, page_id);
    if (a == nullptr) return sm::take_error(t);
    args[0].setString(a);
    JSString* b = new_string(cx, function);
    if (b == nullptr) return sm::take_error(t);
    args[1].setString(b);
    JSString* c = new_string(cx, arg);
    if (c == nullptr) return sm::take_error(t);
    args[2].setString(c);
    JS::RootedValue answer(cx);
    if (!JS_CallFunctionValue(cx, global, fn, args, &answer)) return sm::take_error(t);
    // what the call left behind: a collection that its allocations asked for runs now, then the zone is measured
    // when it grew
    if (!JS_CheckForInterrupt(cx)) {
      // The reason is read before it is cleared. Only a memory stop discards the answer: the
      // function has already returned, so a time limit noticed at this point does not matter any
      // more.
      const bool memory = t.stop == sm::Stop::memory;
      t.stop = sm::Stop::none;
      JS_ClearPendingException(cx);
      if (memory) return base::Error("out of memory: the script went over its memory limit");
    }
    // Cheap in the usual case: without a new collection, and with less than 1 MiB of heap growth
    // since the last measure, the zone is not measured again.
    if (sm::over_memory_after_call(rt)) {
      return base::Error("out of memory: the script went over its memory limit");
    }
    auto text = sm::to_utf8(cx, answer);
    if (!text) return base::Error("the page's answer is not a string");
    return std::move(*text);
  } catch (...) {
    JS_ClearPendingException(cx);
    return base::Error("an app helper failed");
  }
}

screens::FrameView view(const capture::CapturedFrame& frame) { return {frame.pixels, frame.w, frame.h}; }

}  // namespace

bool debug_lines() { return std::getenv("QUORVEL_DEBUG") != nullptr; }

json::Value call_page_function(const PageScripts& scripts, std::string_view page_id, std::string_view function,
                               const capture::CapturedFrame& frame, const ocr::OcrEngines* recognizer,
                               const json::Value& arg) {
  PageScripts::Impl& rt = scripts.impl();
  // Scaling and writing the argument happen before the scope opens, so neither uses up the call's
  // time.
  const capture::CapturedFrame& shown = page_frame(frame);
  const std::string arg_text = json::to_string(arg);
  // The lambda ends the scope as soon as the script returns. The answer is plain text by then, so
  // checking and parsing it need no context.
  base::Result<std::string> answer = [&] {
    CallScope scope(rt, &shown, recognizer, scripts.words.get());
    return run_call(rt, page_id, function, arg_text);
  }();
  if (!answer) {
    debug_line(page_id, function, answer.error().text());
    return nullptr;
  }
  if (answer->size() > rt.limits.max_answer_bytes) {
    debug_line(page_id, function, "a result of " + std::to_string(answer->size()) + " bytes: ignored");
    return nullptr;
  }
  auto value = json::parse(*answer);
  if (!value) return nullptr;
  return std::move(*value);
}

std::optional<json::Value> page_present(const PageScripts& scripts, std::string_view page_id,
                                        const capture::CapturedFrame& frame, const ocr::OcrEngines* recognizer) {
  json::Value answer = call_page_function(scripts, page_id, "present", frame, recognizer, nullptr);
  // A failed call answers null as well, so a page whose function throws counts as absent.
  if (answer.is_null() || (answer.is_bool() && !answer.get_bool())) return std::nullopt;
  return answer;
}

std::optional<screens::ScreenLayout> read_page(const PageScripts& scripts, std::string_view page_id,
                                               const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                               const json::Value& arg) {
  const ocr::OcrEngines& recognizer = recognizer_for_page(scripts.pages, page_id, engines);
  json::Value answer = call_page_function(scripts, page_id, "read", frame, &recognizer, arg);
  // The layout is built against the caller's frame, not the scaled copy the script saw.
  return result_to_layout(scripts.pages, page_id, "read", frame, answer);
}

std::optional<screens::ScreenLayout> reread_page(const PageScripts& scripts, std::string_view page_id,
                                                 const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                                 const screens::ScreenLayout& shown) {
  const ocr::OcrEngines& recognizer = recognizer_for_page(scripts.pages, page_id, engines);
  json::Value answer =
      call_page_function(scripts, page_id, "reread", frame, &recognizer, reread_argument(frame, shown));
  return result_to_layout(scripts.pages, page_id, "reread", frame, answer);
}

json::Value reread_argument(const capture::CapturedFrame& frame, const screens::ScreenLayout& shown) {
  json::Value arg = json::Value::object();
  arg["old"] = screens::layout_to_value(shown);
  arg["unchanged"] = screens::unchanged_parts(view(frame), shown);
  return arg;
}

int call_same(const PageScripts& scripts, std::string_view page_id, const capture::CapturedFrame& frame,
              const ocr::OcrEngines* recognizer, const screens::ScreenLayout& shown) {
  json::Value answer =
      call_page_function(scripts, page_id, "same", frame, recognizer, screens::layout_to_value(shown));
  // Only a JSON boolean is an answer: the number 1, or the null of a failed call, gives 2 and not
  // 0, so callers can tell "changed" from "unknown".
  if (!answer.is_bool()) return 2;
  return answer.get_bool() ? 1 : 0;
}

bool has_recognizer(const PageScripts& scripts, const capture::CapturedFrame& frame, const ocr::OcrEngines& engines) {
  if (eval_bool(scripts, "__has_recognizer()")) {
    // The recogniser belongs to the whole script, so the page id is empty and the engines are
    // passed without choosing one for a page. Its answer is final: on false or a failure the pages
    // are not tried.
    json::Value answer = call_page_function(scripts, "", "recognize", frame, &engines, nullptr);
    return answer.is_bool() && answer.get_bool();
  }
  for (const PageInfo& page : scripts.pages) {
    if (page_present(scripts, page.id, frame, &engines)) return true;
  }
  return false;
}

bool page_has_function(const PageScripts& scripts, std::string_view page_id, std::string_view function) {
  if (!has_page(scripts, page_id)) return false;
  // Both names are written as JSON string literals, so a quote or backslash in them stays inside
  // the literal: a"b becomes "a\"b".
  std::string id_text;
  json::append_string(id_text, page_id);
  std::string fn_text;
  json::append_string(fn_text, function);
  return eval_bool(scripts, "(() => { const p = __pages.get(" + id_text + "); return !!p && typeof p[" + fn_text +
                                "] === 'function'; })()");
}

bool has_page(const PageScripts& scripts, std::string_view page_id) {
  return std::any_of(scripts.pages.begin(), scripts.pages.end(), [&](const PageInfo& p) { return p.id == page_id; });
}

std::optional<PageInfo> find_page(const PageScripts& scripts, std::string_view page_id) {
  for (const PageInfo& p : scripts.pages) {
    if (p.id == page_id) return p;
  }
  return std::nullopt;
}

const ocr::OcrEngines& recognizer_for_page(const std::vector<PageInfo>& pages, std::string_view page_id,
                                           const ocr::OcrEngines& engines) {
  std::vector<std::string> names;
  auto it = std::find_if(pages.begin(), pages.end(), [&](const PageInfo& p) { return p.id == page_id; });
  if (it != pages.end() && !it->any_of.empty()) {
    names = it->any_of;
  } else if (it != pages.end() && !it->option.empty()) {
    names.push_back(it->option);
  } else {
    // Also reached for an id that is not in the list, which then serves as the recogniser name
    // itself.
    names.emplace_back(page_id);
  }
  return ocr::recognizer_for_pages(engines, names);
}

bool eval_bool(const PageScripts& scripts, std::string_view snippet) {
  PageScripts::Impl& rt = scripts.impl();
  sm::ThreadJs& t = *rt.thread;
  JSContext* cx = t.cx;
  // Sets the limits by hand where page calls use CallScope, and leaves the frame, recogniser and
  // words as they are. Nothing between here and the reset at the end may return early, or the
  // deadlines would stay set.
  PageCallContext& c = call_context();
  c.host_time_us = 0;
  c.wall_deadline = Clock::now() + rt.limits.wall_time;
  rt.deadline_us.store(sm::elapsed_us(rt) + rt.limits.call_time.count());
  bool result = false;
  {
    JS::RootedObject global(cx, rt.global->get());
    JSAutoRealm realm(cx, global);
    sm::Running running(t, rt);
    JS::RootedValue value(cx);
    try {
      // A value that is merely truthy does not count: a snippet giving 1 yields false.
      if (sm::evaluate(cx, snippet, &value) && value.isBoolean()) result = value.toBoolean();
    } catch (...) {
      result = false;
    }
    // The context is shared with later runs on this thread, so neither a stop reason nor a pending
    // exception may stay behind.
    t.stop = sm::Stop::none;
    JS_ClearPendingException(cx);
  }
  rt.deadline_us.store(kNoDeadline);
  c.wall_deadline.reset();
  return result;
}

std::optional<screens::ScreenLayout> result_to_layout(const std::vector<PageInfo>& pages, std::string_view page_id,
                                                      std::string_view function, const capture::CapturedFrame& frame,
                                                      const json::Value& answer) {
  if (answer.is_null()) return std::nullopt;
  auto read = screens::layout_from_object(answer);
  if (!read) {
    debug_line(page_id, function, "not a layout: " + read.error().text());
    return std::nullopt;
  }
  screens::ScreenLayout layout = std::move(*read);
  // Limits come before the blank test, so the test judges the layout as it would be shown.
  screens::limit_layout(layout);
  if (screens::layout_is_blank(layout)) {
    debug_line(page_id, function, "a layout with nothing to show: ignored");
    return std::nullopt;
  }
  // Replaces whatever id the script's answer carried.
  layout.id = std::string(page_id);
  auto page = std::find_if(pages.begin(), pages.end(), [&](const PageInfo& p) { return p.id == page_id; });
  // The page's rectangles are defaults, used only when the page declares a follow value, and each
  // only where the layout brings none: a layout with its own content rectangle can still take the
  // page's buttons rectangle.
  if (page != pages.end() && !page->follow.empty()) {
    layout.follow = page->follow;
    if (!layout.content_rect) layout.content_rect = page->content;
    if (!layout.buttons_rect) layout.buttons_rect = page->buttons;
  }
  // Comes last, when the id and rectangles are settled.
  screens::record_looks(view(frame), layout);
  return layout;
}

}  // namespace pagescript
