#pragma once
// A scripted translator for the engine's tests: an answer per text (segments or an error), a default answer, a
// latency or a hold until the test lets the calls go, and a log of its calls. It can check, by trying the memory's
// lock, that no translation runs while the calling thread holds the memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "engine/translator_seam.h"
#include "memory/memory.h"

namespace qv_test {

struct FakeScript {
  std::mutex m;
  std::map<std::string, base::Result<std::vector<memory::Segment>>> answers;  // by English text
  std::vector<std::string> calls;                                            // texts asked, in order
  std::vector<std::string> recoloured;  // joined texts handed to translate_segments
  std::chrono::milliseconds latency{0};
  std::uint64_t lines = 0;
  double cost = 0;
  std::optional<std::string> recolour_tag;  // translate_segments tags every plain segment with it
  std::shared_ptr<memory::MemoryContext> memory;  // when set, each call checks that its memory can be locked
  std::atomic<int> held_while_translating{0};
  std::condition_variable let_go;  // signalled when held turns false
  bool held = false;               // while true, each text translation waits in its call (logged already)

  // Text translations wait in their calls from now on, until release().
  void hold_calls() {
    std::lock_guard lock(m);
    held = true;
  }
  void release() {
    {
      std::lock_guard lock(m);
      held = false;
    }
    let_go.notify_all();
  }

  void answer(const std::string& text, std::string translation) {
    std::lock_guard lock(m);
    answers.insert_or_assign(text, std::vector<memory::Segment>{{std::move(translation), std::nullopt}});
  }
  void fail(const std::string& text, base::Error e) {
    std::lock_guard lock(m);
    answers.insert_or_assign(text, std::move(e));
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(m);
    return calls;
  }
};

class FakeTranslator final : public engine::LineTranslator {
 public:
  explicit FakeTranslator(std::shared_ptr<FakeScript> script) : s_(std::move(script)) {}

  base::Result<std::vector<memory::Segment>> translate_text(const config::Config&, std::string_view text,
                                                            const std::vector<memory::Segment>&,
                                                            const std::vector<std::string>&,
                                                            const engine::StatusCallback&) override {
    check_memory();
    std::chrono::milliseconds latency;
    std::optional<base::Result<std::vector<memory::Segment>>> answer;
    {
      std::unique_lock lock(s_->m);
      s_->calls.emplace_back(text);
      latency = s_->latency;
      if (auto it = s_->answers.find(std::string(text)); it != s_->answers.end()) answer = it->second;
      ++s_->lines;
      s_->let_go.wait(lock, [this] { return !s_->held; });
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    if (answer) return *answer;
    return std::vector<memory::Segment>{{"<" + std::string(text) + ">", std::nullopt}};
  }

  std::vector<memory::Segment> translate_segments(const config::Config&, std::vector<memory::Segment> segments,
                                                  const std::vector<memory::Segment>&,
                                                  const engine::StatusCallback&) override {
    check_memory();
    std::lock_guard lock(s_->m);
    std::string joined;
    for (auto& seg : segments) {
      joined += seg.text;
      if (s_->recolour_tag && !seg.tag) seg.tag = s_->recolour_tag;
    }
    s_->recoloured.push_back(joined);
    return segments;
  }

  std::uint64_t lines() const override {
    std::lock_guard lock(s_->m);
    return s_->lines;
  }
  double cost() const override {
    std::lock_guard lock(s_->m);
    return s_->cost;
  }

 private:
  // Other threads hold the memory only briefly; a lock that stays taken for a second is this thread's own.
  void check_memory() {
    if (!s_->memory) return;
    for (int i = 0; i < 200; ++i) {
      if (auto g = s_->memory->try_lock()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ++s_->held_while_translating;
  }

  std::shared_ptr<FakeScript> s_;
};

// A factory of fake translators over one script.
inline engine::TranslatorFactory fake_translators(std::shared_ptr<FakeScript> script) {
  return [script]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
    return std::unique_ptr<engine::LineTranslator>(std::make_unique<FakeTranslator>(script));
  };
}

}  // namespace qv_test
