#include "xbox/transport/connect.h"

#include <array>
#include <random>
#include <utility>
#include <vector>

#include "xbox/home/candidates.h"
#include "json/reader.h"
#include "xbox/lib/request.h"
#include "xbox/session/start.h"
#include "xbox/transport/events.h"
#include "xbox/transport/input.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/sdp.h"
#include "xbox/transport/waits.h"

namespace xbox::transport {
namespace {

using namespace std::chrono_literals;

XboxError stack_error(const base::Error& e) { return webrtc_error(e.text()); }

json::Value configuration() {
  json::Value format = json::Value::object();
  format.set("codec", "opus");
  format.set("container", "webm");
  json::Value chat = json::Value::object();
  chat.set("bytesPerSample", json::Value::u64(2));
  chat.set("expectedClipDurationMs", json::Value::u64(20));
  chat.set("format", std::move(format));
  chat.set("numChannels", json::Value::u64(1));
  chat.set("sampleFrequencyHz", json::Value::u64(24000));
  json::Value c = json::Value::object();
  c.set("chat", version_range(1));
  c.set("chatConfiguration", std::move(chat));
  c.set("control", version_range(3));
  c.set("input", version_range(8));
  c.set("message", version_range(1));
  return c;
}

// The console's SDP answer out of the exchange's text.
Result<std::string> read_answer(const std::string& text) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  if (const json::Value* status = doc->find("status"); status != nullptr && status->is_string()) {
    if (!status->str().empty() && status->str() != "success")
      return XboxError::msg("the console refused the stream: " + status->str());
  }
  std::optional<std::string> sdp;
  if (const json::Value* s = doc->find("sdp"); s != nullptr && s->is_string()) sdp = s->str();
  return home::require_answer(std::move(sdp));
}

const std::string* session_path(const std::optional<home::HomeApi>& session) {
  if (!session || !session->session_path || session->session_path->empty()) return nullptr;
  return &*session->session_path;
}

std::string strip_attribute_prefix(std::string_view text) {
  while (text.starts_with("a=")) text.remove_prefix(2);
  return std::string(text);
}

Status exchange_candidates(XboxStreamShared& shared, std::optional<home::HomeApi>& session, PeerConnection& pc,
                           std::stop_token stop) {
  std::vector<home::IceCandidate> local;
  for (home::IceCandidate& c : shared.local_candidates()) {
    if (!skip_candidate(c)) local.push_back(std::move(c));
  }
  const std::string* path = session_path(session);
  if (path == nullptr) return XboxError::msg("no session");
  json::Value list = json::Value::array();
  for (json::Value& o : home::candidates_json(local)) list.push_back(std::move(o));
  json::Value body = json::Value::object();
  body.set("candidate", std::move(list));
  body.set("messageType", "iceCandidate");
  const std::string ice = *path + "/ice";
  if (auto sent = home::send(*session, ice, body, stop); !sent) return std::move(sent).error();
  auto answer = home::exchange_sdp(30s, *session, ice, stop);
  if (!answer) return std::move(answer).error();
  auto remote = parse_candidate_answer(*answer);
  if (!remote) return std::move(remote).error();
  for (const IceCandidate& c : expand_teredo_candidates(std::move(*remote))) {
    if (skip_candidate(c)) continue;
    if (stop.stop_requested()) return XboxError::stopped();
    auto added = pc.add_ice_candidate(strip_attribute_prefix(c.candidate), c.sdpMid, c.sdpMLineIndex, stop);
    if (!added) shared.log(3, "candidate " + c.candidate + ": " + added.error().text());
  }
  return {};
}

}  // namespace

std::vector<std::string> stun_urls(const ServiceSettings& services) {
  std::vector<std::string> urls;
  const std::pair<const std::string*, const char*> servers[] = {
      {&services.stun_host, "3478"}, {&services.stun_public_host1, "19302"}, {&services.stun_public_host2, "19302"}};
  for (const auto& [host, port] : servers)
    if (!host->empty()) urls.push_back("stun:" + *host + ":" + port);
  return urls;
}

json::Value offer_body(std::string_view sdp) {
  json::Value body = json::Value::object();
  body.set("configuration", configuration());
  body.set("messageType", "offer");
  body.set("sdp", std::string(sdp));
  return body;
}

Result<std::shared_ptr<PeerConnection>> open_channels(const std::shared_ptr<XboxStreamShared>& shared,
                                                      PeerFactory& factory, const std::shared_ptr<Workers>& workers,
                                                      std::stop_token* gathered) {
  PeerConfig config;
  if (shared->api) config.stun_urls = stun_urls(shared->api->context().services);
  auto events = std::make_shared<StreamEvents>(shared, workers);
  auto pc = factory.create(config, events);
  if (!pc) return stack_error(pc.error());
  events->set_peer(*pc);
  if (gathered != nullptr) *gathered = events->gathering_complete();
  for (const ChannelSpec& spec : kChannels) {
    auto ch = (*pc)->create_channel(spec);
    if (!ch) {
      (*pc)->close();
      return stack_error(ch.error());
    }
    register_channel(*shared, std::move(*ch));
  }
  return std::move(*pc);
}

Status connect(const std::shared_ptr<XboxStreamShared>& shared, std::optional<home::HomeApi>& session,
               std::shared_ptr<PeerConnection>& peer, PadQueue& pads, PeerFactory& factory,
               const std::shared_ptr<Workers>& workers, std::stop_token stop) {
  if (!shared->api) return XboxError::not_signed_in();
  const Context& ctx = shared->api->context();
  if (ctx.services.access_key.empty()) return XboxError::msg("the Xbox access key is not set");

  auto keep_alive = session::start_home_session(shared->api, session, shared->console_id, *shared,
                                                static_cast<std::uint32_t>(shared->option),
                                                shared->tz_offset_minutes, stop);
  if (!keep_alive) return std::move(keep_alive).error();
  if (!session) return XboxError::msg("stopped");
  set_status(*shared, {XboxStreamStatus::Kind::Connecting, {}});

  std::stop_token gathered;  // the notification is taken before the local description starts the gathering
  auto pc = open_channels(shared, factory, workers, &gathered);
  if (!pc) return std::move(pc).error();
  peer = *pc;
  PeerConnection& conn = **pc;

  auto offer = conn.create_offer(stop);
  if (!offer) return stop.stop_requested() ? XboxError::stopped() : stack_error(offer.error());
  if (auto local = conn.set_local_description(*offer, stop); !local)
    return stop.stop_requested() ? XboxError::stopped() : stack_error(local.error());

  const std::string* path = session_path(session);
  if (path == nullptr) return XboxError::msg("no session");
  const std::string sdp_path = *path + "/sdp";
  if (auto sent = home::send(*session, sdp_path, offer_body(add_opus_stereo(*offer)), stop); !sent)
    return std::move(sent).error();
  auto exchanged = home::exchange_sdp(30s, *session, sdp_path, stop);
  if (!exchanged) return std::move(exchanged).error();
  auto answer = read_answer(*exchanged);
  if (!answer) return std::move(answer).error();
  if (auto remote = conn.set_remote_answer(*answer, stop); !remote)
    return stop.stop_requested() ? XboxError::stopped() : stack_error(remote.error());

  {
    WakeOn wake({stop, gathered});
    (void)shared->clock.wait(5s, wake.token());
  }
  if (stop.stop_requested()) return XboxError::stopped();

  if (auto ice = exchange_candidates(*shared, session, conn, stop); !ice) return ice;
  return stream_loop(*shared, *session, *keep_alive, pads, stop);
}

Status stream_loop(XboxStreamShared& shared, home::HomeApi& session, std::uint32_t keep_alive_s, PadQueue& pads,
                   std::stop_token stop) {
  const base::Clock& clock = shared.clock;
  const Instant start = clock.now();
  const auto keep_alive_period = std::chrono::seconds(keep_alive_s == 0 ? session::kDefaultKeepAlive : keep_alive_s);
  constexpr auto kReportPeriod = 10s;
  constexpr auto kCheckPeriod = 500ms;
  Instant next_keep_alive = start + keep_alive_period;
  Instant next_report = start + 2s;
  Instant next_check = start;
  std::uint64_t last_pictures = 0;
  std::minstd_rand random{std::random_device{}()};

  const auto advance = [&](Instant& next, std::chrono::steady_clock::duration period) {
    const Instant now = clock.now();
    do next += period;
    while (next <= now);
  };
  const auto keep_alive_tick = [&] {
    advance(next_keep_alive, keep_alive_period);
    Status s;
    if (!session.session_path || session.session_path->empty()) {
      s = XboxError::msg("no session");
    } else if (auto sent = home::send(session, *session.session_path + "/keepalive", json::Value::object(), stop);
               !sent) {
      s = std::move(sent).error();
    }
    if (!s && !stop.stop_requested()) shared.log(2, "keep-alive: " + s.error().text());
  };
  const auto report_tick = [&] {
    advance(next_report, kReportPeriod);
    send_input(shared, build_timing_report(shared, unix_millis(std::chrono::system_clock::now())));
    const std::uint64_t pictures = shared.counters->pictures.load();
    if (pictures == last_pictures) {
      if (std::shared_ptr<DataChannel> control = channel(shared, "control"))
        (void)control->send_text(keyframe_request_message());
    }
    last_pictures = pictures;
  };

  for (;;) {
    if (stop.stop_requested()) return XboxError::stopped();
    const Instant now = clock.now();
    // the four sources, polled from a random one on
    const std::array<bool, 4> ready = {now >= next_keep_alive, now >= next_report, now >= next_check, false};
    std::optional<PadState> pad;
    const std::size_t first = random() % 4;
    std::size_t pick = 4;
    for (std::size_t i = 0; i < 4 && pick == 4; ++i) {
      const std::size_t k = (first + i) % 4;
      if (k == 3) {
        pad = pads.try_pop();
        if (pad) pick = 3;
      } else if (ready[k]) {
        pick = k;
      }
    }
    switch (pick) {
      case 0: keep_alive_tick(); continue;
      case 1: report_tick(); continue;
      case 2: {
        advance(next_check, kCheckPeriod);
        if (shared.status().is_final()) return {};
        if (shared.counters->pictures.load() > 0) {
          set_status(shared, {XboxStreamStatus::Kind::Playing, {}});
        } else if (clock.now() - start > 30s) {
          return XboxError::msg(std::string(kNoPictureText));
        }
        continue;
      }
      case 3: send_input(shared, build_gamepad_report(shared, 0, *pad)); continue;
      default: break;
    }
    const Instant next = std::min({next_keep_alive, next_report, next_check});
    WakeOn wake({stop, pads.arrival()});
    (void)clock.wait(next - clock.now(), wake.token());
  }
}

}  // namespace xbox::transport
