#include "engine/translator_seam.h"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <utility>

#include "base/thread_annotations.h"
#include "translate/line.h"
#include "translate/translator.h"
#include "translate/warm_up.h"

namespace engine {

namespace {

// A line waits this long at most for a warm-up under way (which opens the connection it would open itself); a
// warm-up still under way then is cut short, so a service that does not answer holds back no line, a known one
// included, longer than this.
constexpr std::chrono::milliseconds kLineWaitsForWarmUp{1000};

class ServiceTranslator final : public LineTranslator {
 public:
  explicit ServiceTranslator(translate::Translator t) : context_(t.context), t_(std::move(t)) {}
  ~ServiceTranslator() override { stop_warm_up(); }

  base::Result<std::vector<memory::Segment>> translate_text(const config::Config& settings, std::string_view text,
                                                            const std::vector<memory::Segment>& phrases,
                                                            const std::vector<std::string>& icons,
                                                            const StatusCallback& status) override {
    finish_warm_up();
    base::MutexLock lock(mu_);
    return translate::translate_text(t_, settings, text, phrases, icons, status);
  }
  std::vector<memory::Segment> translate_segments(const config::Config& settings,
                                                  std::vector<memory::Segment> segments,
                                                  const std::vector<memory::Segment>& phrases,
                                                  const StatusCallback& status) override {
    finish_warm_up();
    base::MutexLock lock(mu_);
    return translate::translate_segments(t_, settings, std::move(segments), phrases, status);
  }
  std::uint64_t lines() const override {
    base::MutexLock lock(mu_);
    return t_.translations;
  }
  double cost() const override {
    base::MutexLock lock(mu_);
    return t_.cost;
  }

  void warm_up(const config::Config& settings, const WarmUpFailed& failed) override {
    std::optional<std::string> address = translate::service_address(*context_, settings);
    if (address == opened_) return;
    opened_ = std::move(address);
    stop_warm_up();
    if (!opened_) return;
    cancel_.store(false);
    warming_ = std::async(std::launch::async, [this, settings, failed] {
      base::Status done;
      {
        base::MutexLock lock(mu_);
        done = translate::warm_up_service(t_, settings, &cancel_);
      }
      if (!done && !cancel_.load() && failed) failed(done.error().text());
    });
  }

 private:
  // Before a line: waits for a warm-up under way, at most kLineWaitsForWarmUp, then cuts it short.
  void finish_warm_up() {
    if (!warming_.valid()) return;
    warming_.wait_for(kLineWaitsForWarmUp);
    stop_warm_up();
  }
  // Cuts a warm-up under way short and waits for its thread.
  void stop_warm_up() {
    cancel_.store(true);
    if (warming_.valid()) warming_.get();
  }

  translate::Context* const context_;  // the translator's; never changes
  mutable base::Mutex mu_;             // the translator: the worker's translations and the warm-up's thread
  translate::Translator t_ QV_GUARDED_BY(mu_);
  // The worker's thread alone touches these two.
  std::optional<std::string> opened_;  // the service address last opened ahead
  std::future<void> warming_;         // the warm-up under way, if any
  std::atomic<bool> cancel_{false};    // set by the worker's thread, read by the warm-up's
};

}  // namespace

TranslatorFactory service_translators(translate::Context& context, std::filesystem::path model_folder) {
  return [&context, folder = std::move(model_folder)]() -> base::Result<std::unique_ptr<LineTranslator>> {
    auto t = translate::new_translator(context, folder);
    if (!t) return std::move(t).error();
    return std::unique_ptr<LineTranslator>(std::make_unique<ServiceTranslator>(std::move(*t)));
  };
}

}  // namespace engine
