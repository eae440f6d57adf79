#include "engine/translator_seam.h"

#include <utility>

#include "translate/line.h"
#include "translate/translator.h"

namespace engine {

namespace {

class ServiceTranslator final : public LineTranslator {
 public:
  explicit ServiceTranslator(translate::Translator t) : t_(std::move(t)) {}

  base::Result<std::vector<memory::Segment>> translate_text(const config::Config& settings, std::string_view text,
                                                            const std::vector<memory::Segment>& phrases,
                                                            const std::vector<std::string>& icons,
                                                            const StatusCallback& status) override {
    return translate::translate_text(t_, settings, text, phrases, icons, status);
  }
  std::vector<memory::Segment> translate_segments(const config::Config& settings,
                                                  std::vector<memory::Segment> segments,
                                                  const std::vector<memory::Segment>& phrases,
                                                  const StatusCallback& status) override {
    return translate::translate_segments(t_, settings, std::move(segments), phrases, status);
  }
  std::uint64_t lines() const override { return t_.translations; }
  double cost() const override { return t_.cost; }

 private:
  translate::Translator t_;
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
