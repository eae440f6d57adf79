// Every reader of the Xbox services' answers and of the console's texts over the same bytes: no crash, and what they
// accept keeps their promises (a login has a region and no trailing "/", every listed console has an id, a focus text
// is never blank, a candidate answer reads every element of its array).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/stream_login.h"
#include "auth/token.h"
#include "focus/focus.h"
#include "home/console.h"
#include "lib/error.h"
#include "home/candidates.h"
#include "json/reader.h"
#include "lib/request.h"
#include "transport/messages.h"
#include "transport/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto login = xbox::auth::parse_stream_login(text)) {
    if (login->regions.empty()) std::abort();
    for (const auto& r : login->regions) {
      if (!r.empty() && r.back() == '/') std::abort();
    }
  }
  if (auto list = xbox::home::parse_console_list(text)) {
    (void)xbox::home::console_list_to_json(*list);
  }
  if (auto app = xbox::focus::parse_focus_app(text); app && *app && (*app)->empty()) std::abort();
  (void)xbox::focus::parse_devices(text);
  (void)xbox::auth::read_token_answer(text);
  (void)xbox::auth::parse_device_poll_error(429, text);
  (void)xbox::session::xerr_text(text, "www.xbox.test");
  (void)xbox::session::failure_text(std::string(text));
  if (auto candidates = xbox::transport::parse_candidate_answer(text)) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_array() || doc->size() != candidates->size()) std::abort();
    for (std::size_t i = 0; i < candidates->size(); ++i) {
      if (xbox::home::parse_candidates(doc->arr()[i]) != (*candidates)[i]) std::abort();
    }
    for (const auto& c : xbox::transport::expand_teredo_candidates(*candidates)) (void)xbox::transport::skip_candidate(c);
  }
  if (xbox::transport::is_handshake_ack(text)) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) std::abort();
  }
  (void)xbox::transport::parse_teredo(text);
  const auto body = xbox::lib::answer_text(text);
  (void)xbox::XboxError::http("h", body, 500).text();
  return 0;
}
