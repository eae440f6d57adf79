/*
 * Builds a page script's JavaScript global and takes it from an empty realm to parsed page and
 * switch lists. new_runtime borrows the calling thread's engine context, makes the global,
 * installs the host functions, evaluates the prelude and then the page script, and at the end asks
 * for the two lists as strings. Script calls to host functions come back through host_native,
 * which finds its HostFunction and PictureStore in the function object's reserved slots. The order
 * matters: evaluation needs the realm entered and the deadlines set, and the lists are complete
 * only once the page script has run.
 */
#include "pagescript/runtime.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Object.h>
#include <js/SourceText.h>
#include <js/String.h>

#include "pagescript/js/evaluate.h"
#include "pagescript/js/thread.h"

namespace pagescript {

extern const char kPreludeSource[];  // prelude.js, embedded at build time

namespace {

using Clock = std::chrono::steady_clock;

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Shared entry of the host functions: checks the arguments against the declared kinds, runs the
// function and turns its answer into a JS value. Nothing is coerced, so 5 passed for a text
// argument is an error and does not become "5". in_args has four places, so a HostFunction may
// declare at most four arguments.
bool host_native(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const auto* f = static_cast<const HostFunction*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
  auto* pictures = static_cast<PictureStore*>(js::GetFunctionNativeReserved(&args.callee(), 1).toPrivate());
  HostArg in_args[4];
  const std::size_t n = f->args.size();
  for (std::size_t i = 0; i < n; ++i) {
    // args.get gives undefined past the arguments the script passed, so a missing one fails the
    // kind check below and is reported.
    JS::HandleValue v = args.get(static_cast<unsigned>(i));
    if (f->args[i] == ArgKind::text) {
      auto text = v.isString() ? sm::to_utf8(cx, v) : std::nullopt;
      if (!text) {
        JS_ReportErrorASCII(cx, "%s: argument %u is not a string", f->name, static_cast<unsigned>(i + 1));
        return false;
      }
      in_args[i] = std::move(*text);
    } else {
      if (!v.isNumber()) {
        JS_ReportErrorASCII(cx, "%s: argument %u is not a number", f->name, static_cast<unsigned>(i + 1));
        return false;
      }
      in_args[i] = v.toNumber();
    }
  }
  HostAnswer answer;
  // A C++ exception must not unwind through the engine's own frames, so it ends here.
  try {
    answer = run_host_function(*f, std::span<const HostArg>(in_args, n), *pictures);
  } catch (...) {
    // stops the whole call without an exception the script could catch
    if (auto t = sm::thread_js()) (*t)->stop = sm::Stop::host_failed;
    return false;
  }
  // The case numbers follow the order of the alternatives in HostAnswer; a change of that order
  // must be made here too.
  switch (answer.index()) {
    case 0:
      args.rval().setUndefined();
      return true;
    case 1:
      args.rval().setBoolean(std::get<bool>(answer));
      return true;
    case 2:
      args.rval().setNumber(std::get<double>(answer));
      return true;
    default: {
      const std::string& s = std::get<std::string>(answer);
      JSString* str = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(s.data(), s.size()));
      if (str == nullptr) return false;
      args.rval().setString(str);
      return true;
    }
  }
}

bool register_host_functions(JSContext* cx, JS::HandleObject global, PictureStore& pictures) {
  for (const HostFunction& f : host_functions()) {
    JSFunction* fn = js::NewFunctionWithReserved(cx, host_native, static_cast<unsigned>(f.args.size()), 0, f.name);
    if (fn == nullptr) return false;
    JS::RootedObject obj(cx, JS_GetFunctionObject(fn));
    // The slots hold bare pointers: the HostFunction entries must outlive the global, and the
    // PictureStore must keep its address as long as scripts can call in.
    js::SetFunctionNativeReserved(obj, 0, JS::PrivateValue(const_cast<HostFunction*>(&f)));
    js::SetFunctionNativeReserved(obj, 1, JS::PrivateValue(&pictures));
    if (!JS_DefineProperty(cx, global, f.name, obj, 0)) return false;
  }
  return true;
}

// Clears the load's deadlines on every way out.
struct LoadLimits {
  PageScripts::Impl& rt;
  ~LoadLimits() {
    rt.deadline_us.store(kNoDeadline);
    call_context().wall_deadline.reset();
  }
};

}  // namespace

// Defined here because deleting an Impl needs its full type, which runtime.h only declares.
PageScripts::PageScripts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageScripts::PageScripts(PageScripts&&) noexcept = default;
PageScripts& PageScripts::operator=(PageScripts&&) noexcept = default;
PageScripts::~PageScripts() = default;

// The body runs before the members are destroyed, so the global loses its root first.
PageScripts::Impl::~Impl() { global.reset(); }

std::string_view prelude_source() { return kPreludeSource; }

namespace sm {

// The caller must have entered the global's realm. The source is borrowed, so code has to stay
// alive until the call returns.
bool evaluate(JSContext* cx, std::string_view code, JS::MutableHandleValue out) {
  JS::CompileOptions options(cx);
  options.setFileAndLine("eval_script", 1).setForceStrictMode();
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed)) return false;
  return JS::Evaluate(cx, options, text, out);
}

std::int64_t elapsed_us(const PageScripts::Impl& rt) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - rt.start).count();
}

}  // namespace sm

base::Result<PageScripts> new_runtime(std::string_view source) {
  auto thread = sm::thread_js();
  if (!thread) return thread.error();
  sm::ThreadJs& t = **thread;
  JSContext* cx = t.cx;

  auto impl = std::make_unique<PageScripts::Impl>();
  impl->thread = &t;
  impl->limits = current_limits();

  JS::RealmOptions options;
  options.creationOptions()
      .setNewCompartmentAndZone()
      .setSharedMemoryAndAtomicsEnabled(false)
      .setDefineSharedArrayBufferConstructor(false);
  // A zone of its own lets zone_bytes measure this script apart from others on the same thread.
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) return sm::take_error(t);
  // The local root ends with this function; the persistent one keeps the global alive for later
  // page calls.
  impl->global = std::make_unique<JS::PersistentRootedObject>(cx, global);
  // elapsed_us counts from here, so start must be set before deadline_us is worked out below.
  impl->start = Clock::now();

  std::string page_text;
  std::string option_text;
  {
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx)) return sm::take_error(t);

    PageCallContext& context = call_context();
    context.host_time_us = 0;
    context.wall_deadline = Clock::now() + impl->limits.wall_time;
    impl->deadline_us.store(sm::elapsed_us(*impl) + impl->limits.load_time.count());
    // From here each return and exception clears both deadlines, so they cannot cut short a later
    // call on this thread.
    LoadLimits limits{*impl};
    sm::Running running(t, *impl);
    try {
      if (!register_host_functions(cx, global, *impl->pictures)) return sm::take_error(t);
      JS::RootedValue ignored(cx);
      if (!sm::evaluate(cx, prelude_source(), &ignored)) return sm::take_error(t);
      if (!sm::evaluate(cx, source, &ignored)) return sm::take_error(t);
      // a buffer made at the top level may not have started a collection yet
      if (sm::zone_bytes(*impl) > impl->limits.memory_bytes) {
        return base::Error("out of memory: the script went over its memory limit");
      }
      JS::RootedValue list(cx);
      if (!sm::evaluate(cx, "__list()", &list)) return sm::take_error(t);
      auto pages = sm::to_utf8(cx, list);
      if (!pages) return base::Error("__list() did not give a string");
      page_text = std::move(*pages);
      if (!sm::evaluate(cx, "__option_list()", &list)) return sm::take_error(t);
      auto switches = sm::to_utf8(cx, list);
      if (!switches) return base::Error("__option_list() did not give a string");
      option_text = std::move(*switches);
    } catch (...) {
      // The thread's next load uses the same context, so no exception may stay pending in it.
      JS_ClearPendingException(cx);
      return base::Error("an app helper failed");
    }
  }

  auto page_list = read_page_list(page_text);
  if (!page_list) return base::Error("the page list", page_list.error().text());
  auto option_list = read_option_list(option_text);
  if (!option_list) return base::Error("the switches", option_list.error().text());

  PageScripts scripts(std::move(impl));
  scripts.pages = std::move(*page_list);
  scripts.options = std::move(*option_list);
  return scripts;
}

}  // namespace pagescript
