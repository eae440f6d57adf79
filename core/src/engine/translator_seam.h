#pragma once
// The engine's seam to the text translation: the few things the translation worker and the one-line translation ask
// of a Translator, behind one interface so that the engine's tests script a translator of their own.
// `service_translators` is the program's binding to translate::Translator.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "memory/segment.h"

namespace translate {
class Context;
}

namespace engine {

// Reports a status text ("status-msg") while a translation runs.
using StatusCallback = std::function<void(const std::string&)>;
// Takes the reason a service connection could not be opened ahead.
using WarmUpFailed = std::function<void(const std::string&)>;

class LineTranslator {
 public:
  virtual ~LineTranslator() = default;
  // One English line (game-pad icons as ⟦n⟧) translated with the engine of the settings; `phrases` are the line's
  // coloured phrases as segments (text, colour). The error of a request that could not reach its service contains
  // "network error". Called with no lock held.
  virtual base::Result<std::vector<memory::Segment>> translate_text(const config::Config& settings,
                                                                    std::string_view text,
                                                                    const std::vector<memory::Segment>& phrases,
                                                                    const std::vector<std::string>& icons,
                                                                    const StatusCallback& status) = 0;
  // Translated segments with the line's coloured phrases worked in.
  virtual std::vector<memory::Segment> translate_segments(const config::Config& settings,
                                                          std::vector<memory::Segment> segments,
                                                          const std::vector<memory::Segment>& phrases,
                                                          const StatusCallback& status) = 0;
  // The lines translated so far, and the running cost of the language-model engines in US dollars.
  virtual std::uint64_t lines() const = 0;
  virtual double cost() const = 0;
  // Opens the connection to the settings' translation service ahead of the first line that needs it, in the
  // background, sending no request; returns at once. Does nothing while the service is the one last opened, or when
  // the settings name no service (the memory alone, the local model, a missing key). A connection that cannot be
  // made calls `failed` once, on the warm-up's own thread; nothing retries it. The translations wait for a warm-up
  // that is under way (they would open the same connection), for a second at most; one still under way then is cut
  // short and the line opens its own. The worker calls it at start and while it is idle.
  virtual void warm_up(const config::Config& settings, const WarmUpFailed& failed) {
    (void)settings;
    (void)failed;
  }
};

// Makes the translator of one worker; an error when none can be made (its HTTP client, for one).
using TranslatorFactory = std::function<base::Result<std::unique_ptr<LineTranslator>>()>;

// How often the translation worker tries again to make a translator it could not make: after `first`, doubling up to
// `longest`.
struct TranslatorRetry {
  std::chrono::milliseconds first{5'000};
  std::chrono::milliseconds longest{300'000};
};

// The program's translators: each a translate::Translator over the context (which must outlive them all) and the
// local model's folder.
TranslatorFactory service_translators(translate::Context& context, std::filesystem::path model_folder);

}  // namespace engine
