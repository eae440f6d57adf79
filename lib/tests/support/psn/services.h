// Points the holepunch sessions made afterwards at a test's own web API fake (every host) and trust store.
#pragma once

#include "rovend/holepunch.h"
#include "support/http_server/server.h"

#include <string>

namespace psn_fake {

// "127.0.0.1:<port>" of a server, as the service hosts are written.
inline std::string host_of(const test_support::ScriptedServer &server) {
  std::string origin = server.origin();
  return origin.substr(origin.find("://") + 3);
}

inline void use_services(const test_support::ScriptedServer &web, const std::string &ca_file) {
  std::string host = host_of(web);
  rovend_psn_services_t s{host.c_str(), host.c_str(), host.c_str(), ca_file.c_str(), nullptr};
  rovend_psn_services_set(&s);
}

inline void clear_services() { rovend_psn_services_set(nullptr); }

}  // namespace psn_fake
