// The TV page's routes on the LAN page server, offered every request before the LAN page's own routes:
//   /tv?t={key}             the TV page (a legacy page for old TV browsers)
//   /tv.json?t={key}&h={s}  the state: the live view document, held up to about one second until it differs from s
//   /tv/forget?t={key}      the TV unpairs itself
//   POST /qrv-tv/offer      a TV application's pairing offer (only with the X-QRV header)
//   /legacy/common.js, /legacy/polyfills.js, /legacy/i18n.js, /legacy/i18n/{code}.js (the old TV browsers' scripts)
// A key that is not connected gets 403 "not connected"; the page itself answers 403 with a page in the interface
// language that says how to pair the TV (with the old TV browsers' scripts of the interface language, which any
// browser runs). Paths match exactly; query values are raw.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/thread_annotations.h"
#include "config/types.h"
#include "lan_page/exchange.h"
#include "live/view.h"
#include "shared/engine_shared.h"
#include "shared/guarded.h"
#include "tv/store.h"

namespace tv_server {

// One state answer: the document's compact text and its change key.
struct TvState {
  std::string body;
  std::string key;
};

// The state documents built last, shared by the TVs that wait at the same time: one built less than 20 ms ago (on the
// store's clock) serves every TV that would get the same text, so many waiting TVs cost about as much as one. There are
// two texts: "overlays" as the settings say, and "overlays" forced false. Written and read by the LAN connection
// threads under its lock.
class StateCache {
 public:
  std::shared_ptr<const TvState> fresh(bool forced_off, tv::Instant now) const;
  void put(bool forced_off, tv::Instant at, std::shared_ptr<const TvState> state);
  // Held while one TV builds a document, so TVs that wake together build it once; taken before any lock of the
  // document's build and never while one of them is held.
  std::mutex& build_lock(bool forced_off) { return building_[forced_off ? 1 : 0]; }

 private:
  struct Entry {
    tv::Instant at{};
    std::shared_ptr<const TvState> state;
  };
  mutable base::Mutex m_;
  Entry entries_[2] QV_GUARDED_BY(m_);
  std::mutex building_[2];  // the build locks that build_lock lends; they guard the work, not a member
};

// What the TV routes read; every member lives as long as the server.
struct TvPageContext {
  const capture::Guarded<config::Config>* settings = nullptr;
  const capture::EngineShared* shared = nullptr;
  tv::TvStore* store = nullptr;  // its clock also times the state's long poll
  live::RunStamp* stamp = nullptr;
  StateCache* cache = nullptr;   // none: every check builds its own document
};

// Answers the connection with the embedded asset of that name (404 "not found" when there is none) and closes it.
using AssetReply = std::function<void(lan_page::Connection&, std::string_view name)>;

// Answers the request and gives nothing back, or hands the connection back untouched when the request is not a TV
// route.
std::unique_ptr<lan_page::Connection> route(const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn,
                                            const TvPageContext& ctx, const AssetReply& asset);

// Whether a TV browser with this User-Agent gets the legacy page: a Chrome version below 84, or a Tizen browser
// without a readable Chrome version whose version after "like Gecko) " is below 84 or unreadable.
bool needs_legacy_page(std::string_view user_agent);

// The page a browser gets for "/tv" without a connected key: the program's name (in Persian letters on a Persian page),
// "This TV is not connected" and how to pair it, marked for the page's dictionaries and switched to the interface
// language `lang` (a checked code) when it loads.
std::string unpaired_page(std::string_view lang);

// The state answer: 200 with the document and its X-State as soon as its change key differs from `last_state`, or
// the 90-byte 204 once a second has passed without a change. The document is built afresh every 20 ms. Always closes
// the connection; write errors are ignored.
void reply_state(const TvPageContext& ctx, lan_page::Connection& conn, std::string_view key, std::string_view last_state);

// The document a TV with this key is sent, as compact JSON: the live view with "overlays" false for a switched-off TV,
// and for the device key unless `device_overlays` is on.
std::string state_body(const TvPageContext& ctx, std::string_view key);
// The same with its change key, taken from the context's cache while fresh.
std::shared_ptr<const TvState> current_state(const TvPageContext& ctx, std::string_view key);

}  // namespace tv_server
