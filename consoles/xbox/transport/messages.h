// The texts of the "message" and "control" data channels: the Handshake, the envelopes of the messages that follow
// the console's acknowledgement, and the control requests. Every text is compact JSON with sorted member names.
//
//   send_text(s, "message", handshake_message(next_message_number(s)));
//   if (is_handshake_ack(received)) {                        // then, in order:
//     send_text(s, "control", authorization_message(ctx.services.access_key));
//     ...
//     for (std::string& e : send_handshake(base::new_uuid_v4(), s)) send_text(s, "message", std::move(e));
//   }
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "xbox/transport/stream.h"

namespace xbox::transport {

// The next message number of the stream as decimal text (the counter after an atomic increment; it wraps at 2^32).
std::string next_message_number(XboxStreamShared& shared);

// {"cv","id","type":"Handshake","version":"messageV1"}.
std::string handshake_message(std::string_view cv);

// One envelope per (target, content) pair, in order, each taking the next number of `counter`: {"content": the
// content's compact text as a string, "cv", "id": a fresh UUID, "target", "type":"Message"}.
std::vector<std::string> wrap_messages(std::atomic<std::uint32_t>& counter,
                                       const std::vector<std::pair<std::string, json::Value>>& messages);

// The six messages after an acknowledgement (system UIs, install id, orientation, touch input, device capabilities,
// dimensions), enveloped with consecutive numbers.
std::vector<std::string> send_handshake(std::string_view install_id, XboxStreamShared& shared);

// Whether a received text is a JSON object whose "type" is exactly the string "HandshakeAck".
bool is_handshake_ack(std::string_view text);

// {"accessKey": key, "message":"authorizationRequest"}.
std::string authorization_message(std::string_view access_key);
// {"gamepadIndex", "message":"gamepadChanged", "wasAdded"}.
std::string gamepad_changed_message(std::uint8_t index, bool added);
// {"ifrRequested":true, "message":"videoKeyframeRequested"}.
std::string keyframe_request_message();

}  // namespace xbox::transport
