#include "pagescript/engine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ContextOptions.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/MemoryMetrics.h>
#include <js/Stack.h>
#include <js/CharacterEncoding.h>
#include <js/Exception.h>
#include <js/Object.h>
#include <js/String.h>
#include <js/experimental/TypedData.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "pagescript/js/thread.h"

namespace pagescript {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_started{false};

base::Mutex g_limits_mutex;
Limits g_limits QV_GUARDED_BY(g_limits_mutex);

// The watchdog: while any thread runs script code, it requests that thread's interrupt every tick, so the interrupt
// callback can apply the time and memory rules even in code that never calls out.
class Watchdog {
 public:
  void add(sm::ThreadJs* t) {
    base::MutexLock lock(mutex_);
    threads_.push_back(t);
  }
  void remove(sm::ThreadJs* t) {
    base::MutexLock lock(mutex_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), t), threads_.end());
  }
  void wake() {
    {
      base::MutexLock lock(mutex_);
      ++busy_;
    }
    cv_.notify_one();
  }
  void rest() {
    base::MutexLock lock(mutex_);
    --busy_;
  }
  void start() {
    base::MutexLock lock(mutex_);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      base::MutexLock lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    base::MutexLock lock(mutex_);
    while (!stop_) {
      cv_.wait(lock, [this]() QV_REQUIRES(mutex_) { return stop_ || busy_ > 0; });
      if (stop_) break;
      for (sm::ThreadJs* t : threads_) {
        if (t->in_call.load(std::memory_order_acquire)) JS_RequestInterruptCallback(t->cx);
      }
      cv_.wait_for(lock, std::chrono::milliseconds(2), [this]() QV_REQUIRES(mutex_) { return stop_; });
    }
  }

  base::Mutex mutex_;
  base::CondVar cv_;
  std::vector<sm::ThreadJs*> threads_ QV_GUARDED_BY(mutex_);
  int busy_ QV_GUARDED_BY(mutex_) = 0;
  bool stop_ QV_GUARDED_BY(mutex_) = false;
  std::thread thread_;  // not guarded: owned by the engine's start and stop, which join it outside mutex_
};

// Never destroyed: a process that exits while the engine runs must not meet a joinable thread in a static destructor.
Watchdog& g_watchdog = *new Watchdog;

// The state of this thread; the context ends with the thread (or with the engine, for the thread that ends it).
struct ThreadSlot {
  std::unique_ptr<sm::ThreadJs> js;
  ~ThreadSlot() { end(); }
  void end() {
    if (!js) return;
    g_watchdog.remove(js.get());
    JS_DestroyContext(js->cx);
    js.reset();
  }
};
thread_local ThreadSlot t_slot;

std::int64_t micros_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

bool on_interrupt(JSContext* cx) {
  sm::ThreadJs* t = t_slot.js.get();
  if (t == nullptr || t->active == nullptr) return true;
  PageScripts::Impl& rt = *t->active;
  if (t->check_memory) {
    t->check_memory = false;
    if (sm::zone_bytes(rt) > rt.limits.memory_bytes) {
      t->stop = sm::Stop::memory;
      return false;
    }
  }
  const std::int64_t deadline = rt.deadline_us.load(std::memory_order_relaxed);
  if (deadline != kNoDeadline) {
    const auto host = static_cast<std::int64_t>(call_context().host_time_us);
    const std::int64_t script_time = std::max<std::int64_t>(0, micros_since(rt.start) - host);
    if (script_time > deadline) {
      t->stop = sm::Stop::script_time;
      return false;
    }
  }
  const auto& wall = call_context().wall_deadline;
  if (wall && Clock::now() >= *wall) {
    t->stop = sm::Stop::wall_time;
    return false;
  }
  return true;
}

// After a collection the active zone is measured at the next interrupt (the collector's own limit does not see the
// memory that arrays and buffers own).
void on_gc(JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
  sm::ThreadJs* t = t_slot.js.get();
  if (status != JSGC_END || t == nullptr || t->active == nullptr) return;
  t->check_memory = true;
  JS_RequestInterruptCallback(cx);
}

// Bytes of this thread's stack in use above the caller: the engine measures its stack quota from the top of the
// thread's stack, and a thread may have used some before it made its context (ThreadSanitizer keeps its own
// per-thread state there).
std::size_t stack_used_here() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return 0;
  // The frame address, not a local's: AddressSanitizer may keep locals in frames of its own off the stack.
  const auto top = reinterpret_cast<std::uintptr_t>(low) + size;
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return top > sp ? top - sp : 0;
}

size_t malloc_size(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

// The bytes of typed arrays that hold their elements themselves (no ArrayBuffer object yet: the engine makes one only
// when the script asks for it), which the engine's own measure leaves out. Summed by the visitor below during one
// measure on this thread.
thread_local std::uint64_t t_view_bytes = 0;

// Called by the measure for every object of the zone: no object has a private of ours; a typed array whose buffer
// slot holds no buffer object adds its byte length (an array with a buffer is counted with the buffer).
struct NoPrivates : JS::ObjectPrivateVisitor {
  NoPrivates()
      : JS::ObjectPrivateVisitor(+[](JSObject* obj, nsISupports** out) {
          *out = nullptr;
          if (obj != nullptr && JS_IsTypedArrayObject(obj) && !JS::GetReservedSlot(obj, 0).isObject())
            t_view_bytes += JS_GetTypedArrayByteLength(obj);
          return false;
        }) {}
  size_t sizeOfIncludingThis(nsISupports*) override { return 0; }
};

std::string debug_text(JSContext* cx, JS::HandleValue v) {
  std::string type;
  if (v.isString()) {
    type = "string";
  } else if (v.isNumber()) {
    type = "number";
  } else if (v.isBoolean()) {
    type = "boolean";
  } else if (v.isUndefined()) {
    return "undefined";
  } else if (v.isNull()) {
    return "null";
  } else if (v.isSymbol()) {
    type = "symbol";
  } else if (v.isBigInt()) {
    type = "bigint";
  } else {
    type = "object";
  }
  JS::RootedString s(cx, JS::ToString(cx, v));
  if (!s) {
    JS_ClearPendingException(cx);
    return type;
  }
  JS::UniqueChars c = JS_EncodeStringToUTF8(cx, s);
  if (!c) {
    JS_ClearPendingException(cx);
    return type;
  }
  return type + " " + (v.isString() ? "\"" + std::string(c.get()) + "\"" : std::string(c.get()));
}

}  // namespace

Limits current_limits() {
  base::MutexLock lock(g_limits_mutex);
  return g_limits;
}

void set_limits_for_tests(const Limits& limits) {
  base::MutexLock lock(g_limits_mutex);
  g_limits = limits;
}

ScriptEngine::ScriptEngine() {
  if (g_started.load()) return;  // a second one leaves the engine to the first
  JS_Init();
  g_watchdog.start();
  g_started = true;
  owner_ = true;
}

ScriptEngine::~ScriptEngine() {
  if (!owner_) return;
  sm::stop_script_service();
  t_slot.end();
  g_watchdog.stop();
  g_started = false;
  JS_ShutDown();
}

bool engine_started() { return g_started.load(); }

namespace sm {

base::Result<ThreadJs*> thread_js() {
  if (t_slot.js) return t_slot.js.get();
  if (!g_started.load()) return base::Error("the script engine is not started");
  auto t = std::make_unique<ThreadJs>();
  t->cx = JS_NewContext(std::uint32_t{1} << 30);
  if (t->cx == nullptr) return base::Error("the script engine could not make a context");
  // no WebAssembly: page scripts get the language only, and nothing that would slip past the limits
  JS::ContextOptionsRef(t->cx).setWasm(false).setWasmBaseline(false).setWasmIon(false);
  if (!JS::InitSelfHostedCode(t->cx)) {
    JS_DestroyContext(t->cx);
    return base::Error("the script engine could not start its own code");
  }
  JS_SetNativeStackQuota(t->cx, current_limits().stack_bytes + stack_used_here());
  // collections (and with them the memory checks) come after every few MiB of allocation
  JS_SetGCParameter(t->cx, JSGC_MALLOC_THRESHOLD_BASE, 4);
  JS_SetGCParameter(t->cx, JSGC_ALLOCATION_THRESHOLD, 4);
  // a small nursery: the memory measure sees only tenured things and what they own
  JS_SetGCParameter(t->cx, JSGC_MIN_NURSERY_BYTES, 256 * 1024);
  JS_SetGCParameter(t->cx, JSGC_MAX_NURSERY_BYTES, 1024 * 1024);
  JS_AddInterruptCallback(t->cx, on_interrupt);
  JS_SetGCCallback(t->cx, on_gc, nullptr);
  g_watchdog.add(t.get());
  t_slot.js = std::move(t);
  return t_slot.js.get();
}

Running::Running(ThreadJs& t, PageScripts::Impl& rt) : t_(t), prev_(t.active) {
  t_.active = &rt;
  t_.stop = Stop::none;
  t_.check_memory = false;
  if (prev_ == nullptr) {
    t_.in_call.store(true, std::memory_order_release);
    g_watchdog.wake();
  }
}

Running::~Running() {
  t_.active = prev_;
  if (prev_ == nullptr) {
    t_.in_call.store(false, std::memory_order_release);
    g_watchdog.rest();
  }
}

std::uint64_t zone_bytes(PageScripts::Impl& rt) {
  JSContext* cx = rt.thread->cx;
  JS::RootedObject global(cx, rt.global->get());
  NoPrivates visitor;
  JS::TabSizes sizes;
  t_view_bytes = 0;
  if (!JS::AddSizeOfTab(cx, global, malloc_size, &visitor, &sizes)) return 0;
  return sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_ + t_view_bytes +
         js::GetGCHeapUsageForObjectZone(global);
}

bool over_memory_after_call(PageScripts::Impl& rt) {
  JSContext* cx = rt.thread->cx;
  const std::uint32_t collections = JS_GetGCParameter(cx, JSGC_NUMBER);
  const std::uint64_t heap = js::GetGCHeapUsageForObjectZone(rt.global->get());
  if (collections == rt.measured_collections && heap < rt.measured_heap + (std::uint64_t{1} << 20)) return false;
  rt.measured_collections = collections;
  rt.measured_heap = heap;
  return zone_bytes(rt) > rt.limits.memory_bytes;
}

base::Error take_error(ThreadJs& t) {
  JSContext* cx = t.cx;
  const Stop stop = t.stop;
  t.stop = Stop::none;
  switch (stop) {
    case Stop::script_time:
      JS_ClearPendingException(cx);
      return base::Error("interrupted: the script ran out of its script time");
    case Stop::wall_time:
      JS_ClearPendingException(cx);
      return base::Error("interrupted: the script ran past its wall-clock deadline");
    case Stop::memory:
      JS_ClearPendingException(cx);
      return base::Error("out of memory: the script went over its memory limit");
    case Stop::host_failed:
      JS_ClearPendingException(cx);
      return base::Error("an app helper failed");
    case Stop::none:
      break;
  }
  if (!JS_IsExceptionPending(cx)) return base::Error("the script engine stopped the script");
  JS::RootedValue exc(cx);
  if (!JS_GetPendingException(cx, &exc)) {
    JS_ClearPendingException(cx);
    return base::Error("the script engine stopped the script");
  }
  JS_ClearPendingException(cx);
  if (exc.isObject()) {
    JS::RootedObject obj(cx, &exc.toObject());
    if (JS_ErrorFromException(cx, obj) != nullptr) {
      JS::RootedValue msg(cx);
      std::string text;
      if (JS_GetProperty(cx, obj, "message", &msg) && !msg.isUndefined()) {
        JS::RootedString s(cx, JS::ToString(cx, msg));
        if (s) {
          JS::UniqueChars c = JS_EncodeStringToUTF8(cx, s);
          if (c) text = c.get();
        }
      }
      JS_ClearPendingException(cx);
      return base::Error("script error: " + text);
    }
  }
  return base::Error("script error: " + debug_text(cx, exc));
}

std::optional<std::string> to_utf8(JSContext* cx, JS::HandleValue v) {
  if (!v.isString()) return std::nullopt;
  JSLinearString* linear = JS_EnsureLinearString(cx, v.toString());
  if (linear == nullptr) {
    JS_ClearPendingException(cx);
    return std::nullopt;
  }
  std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
  const size_t n = JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), out.size()));
  out.resize(n);
  return out;
}

}  // namespace sm
}  // namespace pagescript
