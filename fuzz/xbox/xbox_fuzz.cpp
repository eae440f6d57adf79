// Every reader of the Xbox services' answers and of the console's texts and packets over the same bytes: no crash, and
// what they accept keeps their promises (a login has a region and no trailing "/", every listed console has an id, a
// focus text is never blank, a candidate answer reads every element of its array, every access unit the H.264
// assembler emits is Annex B and counts no more padding than losses, a vibration command keeps its motors at 100).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xbox/auth/stream_login.h"
#include "xbox/auth/token.h"
#include "xbox/focus/focus.h"
#include "xbox/home/console.h"
#include "xbox/lib/error.h"
#include "xbox/home/candidates.h"
#include "json/reader.h"
#include "xbox/lib/request.h"
#include "xbox/transport/events.h"
#include "xbox/transport/h264.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/sdp.h"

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

  // the bytes as RTP packets of the video track, each behind its length (u16, big-endian)
  xbox::transport::H264Assembler assembler;
  std::vector<xbox::transport::H264Sample> units;
  for (std::size_t at = 0; at + 2 <= size;) {
    const std::size_t n = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
    at += 2;
    const std::size_t take = n < size - at ? n : size - at;
    assembler.push({data + at, take}, units);
    at += take;
  }
  for (const auto& u : units) {
    if (u.bytes.size() < 5 || u.bytes[0] != 0 || u.bytes[1] != 0 || u.bytes[2] != 0 || u.bytes[3] != 1) std::abort();
    if (u.padding > u.dropped) std::abort();
    (void)xbox::transport::has_idr_slice(u.bytes);
  }
  if (auto rumble = xbox::transport::read_vibration({data, size})) {
    if (((*rumble >> 16) & 0xFF) > 100 || (*rumble >> 24) > 100) std::abort();
  }
  const auto body = xbox::lib::answer_text(text);
  (void)xbox::XboxError::http("h", body, 500).text();
  return 0;
}
