#include "xbox/home/candidates.h"

#include <charconv>
#include <string_view>

namespace xbox::home {

namespace {

std::uint16_t index_of(const json::Value* v) {
  if (v == nullptr) return 0;
  if (v->is_u64()) return static_cast<std::uint16_t>(v->get_u64() & 0xFFFF);
  const std::string* s = v->as_string();
  if (s == nullptr) return 0;
  std::string_view digits(*s);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint16_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return out;
}

}  // namespace

std::vector<json::Value> candidates_json(const std::vector<IceCandidate>& list) {
  std::vector<json::Value> out;
  out.reserve(list.size());
  for (const IceCandidate& c : list) {
    json::Value o = json::Value::object();
    o.set("candidate", c.candidate);
    o.set("messageType", "iceCandidate");
    o.set("sdpMLineIndex", std::to_string(c.sdpMLineIndex));
    o.set("sdpMid", c.sdpMid);
    out.push_back(std::move(o));
  }
  return out;
}

IceCandidate parse_candidates(const json::Value& element) {
  IceCandidate c;
  c.sdpMid = "0";
  const json::Value* candidate = element.find("candidate");
  if (candidate != nullptr && candidate->is_string()) c.candidate = candidate->str();
  const json::Value* mid = element.find("sdpMid");
  if (mid != nullptr && mid->is_string()) c.sdpMid = mid->str();
  c.sdpMLineIndex = index_of(element.find("sdpMLineIndex"));
  return c;
}

}  // namespace xbox::home
