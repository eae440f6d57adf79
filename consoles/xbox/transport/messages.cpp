#include "xbox/transport/messages.h"

#include "base/uuid.h"
#include "json/reader.h"
#include "json/writer.h"

namespace xbox::transport {

namespace {

std::string take_number(std::atomic<std::uint32_t>& counter) {
  return std::to_string(static_cast<std::uint32_t>(counter.fetch_add(1) + 1));
}

json::Value int_array(std::initializer_list<int> values) {
  json::Value a = json::Value::array();
  for (const int v : values) a.push_back(v);
  return a;
}

}  // namespace

std::string next_message_number(XboxStreamShared& shared) { return take_number(shared.message_seq); }

std::string handshake_message(std::string_view cv) {
  json::Value o = json::Value::object();
  o.set("cv", cv);
  o.set("id", base::new_uuid_v4());
  o.set("type", "Handshake");
  o.set("version", "messageV1");
  return json::to_string(o);
}

std::vector<std::string> wrap_messages(std::atomic<std::uint32_t>& counter,
                                       const std::vector<std::pair<std::string, json::Value>>& messages) {
  std::vector<std::string> out;
  out.reserve(messages.size());
  for (const auto& [target, content] : messages) {
    json::Value o = json::Value::object();
    o.set("content", json::to_string(content));
    o.set("cv", take_number(counter));
    o.set("id", base::new_uuid_v4());
    o.set("target", target);
    o.set("type", "Message");
    out.push_back(json::to_string(o));
  }
  return out;
}

std::vector<std::string> send_handshake(std::string_view install_id, XboxStreamShared& shared) {
  json::Value ui = json::Value::object();
  ui.set("systemUis", int_array({10, 19, 31, 27, 32, -44, 40, 41, -43}));
  ui.set("version", int_array({0, 2, 0}));
  json::Value install = json::Value::object();
  install.set("clientAppInstallId", install_id);
  json::Value orientation = json::Value::object();
  orientation.set("orientation", 0);
  json::Value touch = json::Value::object();
  touch.set("touchInputEnabled", false);
  json::Value dims = json::Value::object();
  dims.set("horizontal", 1920);
  dims.set("preferredHeight", 1080);
  dims.set("preferredWidth", 1920);
  dims.set("safeAreaBottom", 1080);
  dims.set("safeAreaLeft", 0);
  dims.set("safeAreaRight", 1920);
  dims.set("safeAreaTop", 0);
  dims.set("supportsCustomResolution", true);
  dims.set("vertical", 1080);
  const std::vector<std::pair<std::string, json::Value>> messages = {
      {"/streaming/systemUi/configuration", std::move(ui)},
      {"/streaming/properties/clientappinstallidchanged", std::move(install)},
      {"/streaming/characteristics/orientationchanged", std::move(orientation)},
      {"/streaming/characteristics/touchinputenabledchanged", std::move(touch)},
      {"/streaming/characteristics/clientdevicecapabilities", json::Value::object()},
      {"/streaming/characteristics/dimensionschanged", std::move(dims)},
  };
  return wrap_messages(shared.message_seq, messages);
}

bool is_handshake_ack(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return false;
  const json::Value* type = doc->find("type");
  return type != nullptr && type->is_string() && type->str() == "HandshakeAck";
}

std::string authorization_message(std::string_view access_key) {
  json::Value o = json::Value::object();
  o.set("accessKey", access_key);
  o.set("message", "authorizationRequest");
  return json::to_string(o);
}

std::string gamepad_changed_message(std::uint8_t index, bool added) {
  json::Value o = json::Value::object();
  o.set("gamepadIndex", index);
  o.set("message", "gamepadChanged");
  o.set("wasAdded", added);
  return json::to_string(o);
}

std::string keyframe_request_message() {
  json::Value o = json::Value::object();
  o.set("ifrRequested", true);
  o.set("message", "videoKeyframeRequested");
  return json::to_string(o);
}

}  // namespace xbox::transport
