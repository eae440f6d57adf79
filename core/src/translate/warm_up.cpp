/*
 * Picks the web address that the settings' engine would use and opens a connection to it in the
 * Translator's own client.
 */
#include "translate/warm_up.h"

#include "memory/engines.h"
#include "translate/web.h"

namespace translate {

std::optional<std::string> service_address(const Context& context, const config::Config& s) {
  // Checked first, so a service without its key or address gets no connection.
  if (missing_setting(s)) return std::nullopt;
  const Origins& o = context.origins();
  switch (memory::engine_of(s.engine)) {
    case memory::Engine::google:
      return google_url(o);
    case memory::Engine::deepl:
      return deepl_url(o, s.deepl_key);
    case memory::Engine::azure:
      return azure_url(o);
    case memory::Engine::libre:
      // The same base and path as the libre request in web.cpp, so the connection opened here is
      // to the host used later.
      return libre_base(context, s.libre_url).base + "/translate";
    case memory::Engine::openai:
      return openai_url(o);
    case memory::Engine::claude:
      return anthropic_url(o);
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
