// ICE candidates as the streaming service carries them: the objects of the stream's ICE request, and the elements
// of the console's ICE answer read back into records.
//
//   json::Value list = json::Value::array();
//   for (json::Value& o : xbox::home::candidates_json(local)) list.push_back(std::move(o));
//   (void)xbox::home::send(api, *api.session_path + "/ice", list, stop);
//   xbox::home::IceCandidate c = xbox::home::parse_candidates(element);   // never fails: defaults instead
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/value.h"

namespace xbox::home {

struct IceCandidate {
  std::string candidate;  // the SDP candidate attribute, with or without a leading "a="
  std::string sdpMid;
  std::uint16_t sdpMLineIndex = 0;
  friend bool operator==(const IceCandidate&, const IceCandidate&) = default;
};

// One object per candidate, in order: "candidate", "messageType" "iceCandidate", "sdpMLineIndex" as decimal text
// (a JSON string), "sdpMid".
std::vector<json::Value> candidates_json(const std::vector<IceCandidate>& list);

// One element of the console's answer. A member of the wrong kind takes its default: candidate "", sdpMid "0"
// (an empty string is kept), index 0. A string index is read as decimal with one "+" allowed (anything else, or a
// value above 65535, gives 0); a non-negative integer gives its low 16 bits.
IceCandidate parse_candidates(const json::Value& element);

}  // namespace xbox::home
