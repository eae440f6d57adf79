// The session of one Xbox stream from connect to teardown, as "xbox-stream" runs it while the two "xbox-rt" workers
// run the peer connection's events.
//
//   auto workers = std::make_shared<Workers>();
//   run_stream(shared, *shared->pad_sender, factory, workers);   // returns after the teardown
//
// A stop (`XboxStreamShared::request_stop`) ends any wait of connect at once. Whatever way connect ended, the teardown
// closes the peer connection (waiting at most 3 s), clears the channel table and ends the service session (DELETE,
// waiting at most 5 s), in that order, on the record's clock. A DELETE still unanswered after its 5 s is not
// cancelled: it finishes after run_stream returned, within the HTTP client's 20 s limit.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "xbox/home/api.h"
#include "xbox/lib/error.h"
#include "xbox/transport/peer.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace xbox::transport {

struct Stopped {};
// connect's result, or Stopped when the stop came first.
using RunOutcome = std::variant<Status, Stopped>;

RunOutcome run_session(const std::shared_ptr<XboxStreamShared>& shared, std::optional<home::HomeApi>& session,
                       std::shared_ptr<PeerConnection>& peer, PadQueue& pads, PeerFactory& factory,
                       const std::shared_ptr<Workers>& workers);

// The session, then its failure as the `Failed` status (and a kind-1 log line), then the teardown.
void run_stream(const std::shared_ptr<XboxStreamShared>& shared, PadQueue& pads, PeerFactory& factory,
                const std::shared_ptr<Workers>& workers);

}  // namespace xbox::transport
