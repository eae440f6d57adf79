#pragma once
// The maker's service as the pack downloads and the upload of lines met offline reach it.

#include <functional>
#include <string>

#include "base/clock.h"
#include "http/client.h"

namespace content_sync {

// What the downloads and uploads need of the translation services: the maker's service base (asked afresh for each
// request), the early re-check of its hosts, the options of the clients they make (user agent, trust anchors) and
// the wall clock of `PackStatus::checked`. An empty function is not called (an empty base fails the request).
struct ServiceLink {
  std::function<std::string()> service_base;
  std::function<void()> recheck_service_soon;
  http::Options client_options;
  base::Clock clock;
};

}  // namespace content_sync
