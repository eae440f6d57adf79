#include "translate/warm_up.h"

#include <string_view>

#include "memory/engines.h"
#include "text/text.h"
#include "translate/web.h"

namespace translate {

std::optional<std::string> service_address(const Context& context, const config::Config& s) {
  const Origins& o = context.origins();
  switch (memory::engine_of(s.engine)) {
    case memory::Engine::google:
      if (!usable_key(s.google_key)) return std::nullopt;
      return o.google + "/language/translate/v2";
    case memory::Engine::deepl: {
      if (!usable_key(s.deepl_key)) return std::nullopt;
      const bool free_plan = s.deepl_key.ends_with(":fx");
      return (free_plan ? o.deepl_free : o.deepl) + "/v2/translate";
    }
    case memory::Engine::azure:
      if (!usable_key(s.azure_key) || has_control_char(text::trim(s.azure_region))) return std::nullopt;
      return o.azure + "/translate";
    case memory::Engine::libre: {
      if (text::trim(s.libre_url).empty()) return std::nullopt;
      std::string_view address = s.libre_url;
      while (!address.empty() && address.back() == '/') address.remove_suffix(1);
      // The maker's own service is reached at its current base.
      const std::string base = address == o.service ? std::string(context.service_base()) : std::string(address);
      return base + "/translate";
    }
    case memory::Engine::openai:
      if (!usable_key(text::trim(s.openai_key))) return std::nullopt;
      return o.openai + "/v1/responses";
    case memory::Engine::claude:
      if (!usable_key(s.claude_key)) return std::nullopt;
      return o.anthropic + "/v1/messages";
    default:
      return std::nullopt;
  }
}

base::Status warm_up_service(Translator& t, const config::Config& settings, const std::atomic<bool>* cancel) {
  if (t.context == nullptr) return base::Error("no translation context");
  const std::optional<std::string> address = service_address(*t.context, settings);
  if (!address) return base::Error("no translation service is chosen");
  return t.http.warm_up(*address, cancel);
}

}  // namespace translate
