// The translation service's connection opened ahead of the first line: the name looked up, the connection made and
// its TLS handshake done in the Translator's own client, so the first line that needs the service finds it ready.
// Nothing is sent to the service: its requests are paid or counted.
//
//   if (auto address = translate::service_address(*t.context, settings)) translate::warm_up_service(t, settings);
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "base/result.h"
#include "config/types.h"
#include "translate/translator.h"

namespace translate {

// The address the line translations of these settings are sent to, or none when no line would go to a web service:
// the memory alone, the local model or an unknown engine is chosen, or the chosen service lacks its key or address
// (its requests then fail before anything is sent).
std::optional<std::string> service_address(const Context& context, const config::Config& settings);

// Opens the connection to the settings' service in the Translator's client (see http::Client::warm_up). An error
// when the settings name no service, or when no connection could be made; `cancel` turning true stops it.
base::Status warm_up_service(Translator& t, const config::Config& settings, const std::atomic<bool>* cancel = nullptr);

}  // namespace translate
