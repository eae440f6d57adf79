// The LAN page's routes: the page, its scripts, fonts and interface-language files (embedded assets), the live
// document, and the snapshot and control actions. Paths match exactly (case-sensitive, no percent-decoding).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "config/types.h"
#include "json/value.h"
#include "lan_page/exchange.h"
#include "lan_page/routes/context.h"

namespace lan_page {

// Answers the connection with the embedded asset of that name (404 "not found" when there is none) and closes it.
using AssetAnswerer = std::function<void(Connection&, std::string_view name)>;

// Answers the request and gives nothing back, or hands the connection back untouched when no route takes it.
std::unique_ptr<Connection> route(const LanPageContext& ctx, const LanRequest& req, std::unique_ptr<Connection> conn,
                                  const AssetAnswerer& asset);

// The asset name of an interface-language file path ("/i18n/" + letters, digits and "-" + ".js", at most 20 bytes),
// of a font path ("/fonts/..." without ".."), or of the fixed names ("/favicon.ico" is the program's icon, logo.png);
// nothing for any other path.
std::optional<std::string> asset_for_path(std::string_view path);

// The payload of "lan-control", the event that tells the main window what the LAN page's control view changed:
// "areas" (id -> enabled), "live_translations", "more", "overlays_enabled", "profile", "shown", "target_lang".
json::Value control_summary(const config::Config& c);

}  // namespace lan_page
