#include "xbox/transport/run.h"

#include <chrono>
#include <utility>

#include "xbox/transport/connect.h"
#include "xbox/transport/waits.h"

namespace xbox::transport {
namespace {

using namespace std::chrono_literals;

// A step whose thread could not be started is skipped; its text goes to the stream's log and the teardown goes on.
void log_skipped(XboxStreamShared& shared, std::string_view step, const Result<bool>& r) {
  if (!r) shared.log(1, std::string(step) + ": " + r.error().text());
}

void close_peer(XboxStreamShared& shared, std::shared_ptr<PeerConnection> peer) {
  if (!peer) return;
  log_skipped(shared, "closing the peer connection",
              run_limited(shared.clock, 3s, [peer = std::move(peer)](std::stop_token) { peer->close(); }));
}

// The teardown waits for the DELETE at most 5 s, but the request is not cut off then: it goes on behind the
// teardown within the client's own limit, so a slow service or a stalled machine still releases the console's
// session instead of leaving it open until the service gives up on it.
void end_service_session(XboxStreamShared& shared, std::optional<home::HomeApi> session) {
  if (!session) return;
  auto owned = std::make_shared<home::HomeApi>(std::move(*session));
  log_skipped(shared, "ending the streaming session",
              run_limited(shared.clock, 5s, [owned](std::stop_token) { home::end_session(*owned); }));
}

}  // namespace

RunOutcome run_session(const std::shared_ptr<XboxStreamShared>& shared, std::optional<home::HomeApi>& session,
                       std::shared_ptr<PeerConnection>& peer, PadQueue& pads, PeerFactory& factory,
                       const std::shared_ptr<Workers>& workers) {
  const std::stop_token stop = shared->stop_token();
  if (shared->stopping()) return Stopped{};
  Status s = connect(shared, session, peer, pads, factory, workers, stop);
  // connect gives up on every wait once the stop came, so the stop decides the race
  if (shared->stopping() || (!s && s.error().is(XboxError::Kind::Stopped) && stop.stop_requested())) return Stopped{};
  return s;
}

void run_stream(const std::shared_ptr<XboxStreamShared>& shared, PadQueue& pads, PeerFactory& factory,
                const std::shared_ptr<Workers>& workers) {
  std::optional<home::HomeApi> session;
  std::shared_ptr<PeerConnection> peer;
  const RunOutcome outcome = run_session(shared, session, peer, pads, factory, workers);
  if (const Status* s = std::get_if<Status>(&outcome); s != nullptr && !*s) {
    const XboxError& e = s->error();
    shared->log(1, e.text());
    const std::string site = shared->api ? shared->api->context().site_host() : std::string();
    set_status(*shared, {XboxStreamStatus::Kind::Failed, session::error_text(e, site)});
  }
  close_peer(*shared, std::exchange(peer, nullptr));
  clear_channels(*shared);
  end_service_session(*shared, std::exchange(session, std::nullopt));
}

}  // namespace xbox::transport
