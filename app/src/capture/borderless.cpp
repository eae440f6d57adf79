#include "capture/borderless.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/thread_annotations.h"

namespace capture_windows {

ProbeOutcome x11_borderless_probe() { return kAccessAllowed; }

bool run_borderless_probe(BorderlessProbe probe, std::chrono::milliseconds wait, bool debug,
                          const std::function<void(const std::string&)>& line) {
  struct Channel {
    base::Mutex m;
    base::CondVar cv;
    std::optional<ProbeOutcome> outcome QV_GUARDED_BY(m);
  };
  auto ch = std::make_shared<Channel>();
  try {
    std::thread([ch, probe = std::move(probe)] {
      ProbeOutcome got = probe();
      base::MutexLock l(ch->m);
      ch->outcome = std::move(got);
      ch->cv.notify_all();
    }).detach();  // it may outlive the wait; its late outcome goes nowhere
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  std::optional<ProbeOutcome> outcome;
  {
    base::MutexLock l(ch->m);
    ch->cv.wait_for(l, wait, [&]() QV_REQUIRES(ch->m) { return ch->outcome.has_value(); });
    outcome = ch->outcome;
  }
  if (debug) {
    std::string what;
    if (!outcome) {
      what = "no answer within " + std::to_string(wait.count()) + " ms";
    } else if (!outcome->ok()) {
      what = "error: " + outcome->error().text();
    } else {
      what = "status " + std::to_string(outcome->value()) + (outcome->value() == kAccessAllowed ? " (allowed)" : "");
    }
    line("[capture] borderless capture: " + what);
  }
  return outcome && outcome->ok() && outcome->value() == kAccessAllowed;
}

bool borderless_probe_once() {
  static const bool answer = run_borderless_probe(&x11_borderless_probe, std::chrono::seconds(3),
                                                  std::getenv("QUORVEL_DEBUG") != nullptr, [](const std::string& l) {
                                                    std::fprintf(stderr, "%s\n", l.c_str());
                                                  });
  return answer;
}

}  // namespace capture_windows
