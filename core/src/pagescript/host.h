// The host functions that page scripts call (`__w`, `__pixels`, `__ocr` and the rest), their registration table, and
// the page-call context of the thread they read.
//
// Every host function goes through one wrapper: its arguments are converted by their kinds (a value of another
// JavaScript type throws a TypeError into the script), a passed wall-clock deadline gives the function's empty answer
// without any work, the body's run time is added to the thread's host-time counter, and a C++ exception from a body
// stops the whole script call with "an app helper failed" (no exception crosses a script frame).
//
// A body that a later change brings is added by replacing the entry's `body` in host_functions(); the order of the
// table is the order of registration on every global.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/thread_annotations.h"
#include "shared/captured_frame.h"

namespace ocr {
struct OcrEngines;
}
namespace screens {
class ScreenWords;
}

namespace pagescript {

// An 8-bit grey picture, one byte a pixel, rows top to bottom.
struct GreyPicture {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> grey;
};

// A picture registered by `pages.image` (`__image_add`) under the SHA-256 of its file bytes; `__find` searches for
// it, holding its own reference while it does. At most 256 per runtime.
struct StoredPicture {
  std::string key;
  std::shared_ptr<const GreyPicture> picture;
};

// The pictures of one runtime, shared by `__image_add` and `__find` of that runtime's calls.
struct PictureStore {
  base::Mutex mutex;
  std::vector<StoredPicture> pictures QV_GUARDED_BY(mutex);
};

// One argument as the script passed it.
using HostArg = std::variant<std::string, double>;
enum class ArgKind { text, number };

// What a host function answers; monostate is `undefined`.
using HostAnswer = std::variant<std::monostate, bool, double, std::string>;

struct HostCall {
  std::span<const HostArg> args;
  PictureStore& pictures;
  const std::string& text(std::size_t i) const { return std::get<std::string>(args[i]); }
  double number(std::size_t i) const { return std::get<double>(args[i]); }
};

struct HostFunction {
  const char* name;
  std::vector<ArgKind> args;
  HostAnswer empty;                       // the answer on a passed deadline, and the placeholder body's answer
  HostAnswer (*body)(const HostCall&) = nullptr;  // null: answers `empty`
  bool timed = true;                      // checks the wall-clock deadline and counts its time as host time
  bool empty_is_text = false;             // on a passed deadline it answers its first argument instead of `empty`
};

// The 28 host functions in their registration order.
const std::vector<HostFunction>& host_functions();

// Replaces one function's body (null: its empty answer again), for runtimes made afterwards. Tests only; not while
// scripts run.
void replace_host_body_for_tests(std::string_view name, HostAnswer (*body)(const HostCall&));

// This thread's page-call context. The frame, recogniser and screen words are set only during a page call; the deadline during a
// load or a call; the switch map keeps the last published states.
struct PageCallContext {
  const capture::CapturedFrame* frame = nullptr;
  const ocr::OcrEngines* recognizer = nullptr;
  const screens::ScreenWords* words = nullptr;
  std::optional<std::chrono::steady_clock::time_point> wall_deadline;
  std::uint64_t host_time_us = 0;
  std::map<std::string, bool, std::less<>> switches;
  // The last scaled copy made on this thread and what it was made from.
  struct Scaled {
    std::uint64_t seq = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const void* pixels = nullptr;
    capture::FramePtr copy;
  } scaled;
  std::uint64_t scaled_copies = 0;  // copies made on this thread (for tests)
};
PageCallContext& call_context();

// Whether the thread's wall-clock deadline is set and has passed.
bool deadline_passed();

// The wrapper's deadline check and timing around one body (an exception of the body passes through; the script-facing
// wrapper turns it into "an app helper failed"). Arguments must already be of the function's kinds.
HostAnswer run_host_function(const HostFunction& f, std::span<const HostArg> args, PictureStore& pictures);

}  // namespace pagescript
