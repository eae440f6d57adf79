#pragma once
// The answer of the command lan_info: the state of the LAN page server with its address and QR code.

#include <optional>
#include <string>

#include "json/writer.h"

// In namespace lan_page: lan_info's answer, named for what it reports on, without the LAN page's dependencies.
namespace lan_page {

struct LanInfo {
  bool enabled = false;               // the LAN page is switched on in the settings
  bool running = false;               // its server is listening
  std::optional<std::string> url;     // the page's address
  std::optional<std::string> qr;      // the QR code of that address, an SVG picture as text
  std::optional<std::string> error;   // why the server is not running, when it failed
};

// One JSON object with the keys "enabled", "running", "url", "qr", "error" in that order; an absent text as null.
void write_lan_info(json::Writer& w, const LanInfo& info);
std::string lan_info_json(const LanInfo& info);

}  // namespace lan_page
