#pragma once
// The content-sync thread: keeps the maker's per-game content current. A pass every 5 s notices a change of game or
// target language (then applies the stored content of the new game and syncs at once), a sign-in and a pack
// request; a sync cycle runs every hour besides: the shared pack, the content packs ("fa" only, signed in), the game
// list and the active game's layout, each downloaded only when it changed.
//
//   content_sync::RunContext ctx{.events = sink, .settings = state.config, ...};
//   std::thread([ctx] { content_sync::run(ctx); }).detach();
//
// The thread holds the settings lock only to copy the settings (or libre_key, install_id) and inside the merges; it
// holds the memory lock only while the packs' lines enter the memory; never both at once.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "content_sync/packs.h"
#include "content_sync/run/merge.h"
#include "memory/memory.h"

namespace content_sync {

// The thread's client: this user agent, 30 s for each request in all, no compression asked.
inline constexpr std::string_view kSyncUserAgent = "quorvel/1.5.1";
inline constexpr std::chrono::seconds kSyncRequestLimit{30};

// The thread's waits.
inline constexpr std::chrono::seconds kPassWait{5};
inline constexpr std::chrono::seconds kSettleWait{2};
inline constexpr std::chrono::seconds kFirstPassWait{20};
inline constexpr std::chrono::seconds kCycleEvery{3600};
// A stored main pack younger than this is not asked for again (unless the packs are asked for again).
inline constexpr std::chrono::seconds kMainPackAge{86400};

// The pack status text while no account token is set.
inline constexpr std::string_view kSignInForPackText = "برای دانلود بسته اول با حساب تسمیر وارد شوید.";

// Everything the thread works with. The clock's keep_going ends the thread at the top of a pass (the program's
// answers true for the whole process); its sleeps are the thread's waits.
struct RunContext {
  std::shared_ptr<capture::EventSink> events;
  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<memory::MemoryContext> memory;
  std::shared_ptr<screens::ScreenWords> screen_words;
  std::shared_ptr<phrasebook::Phrasebook> phrasebook;
  // The pack status (with the `now` and `again` requests) and the maker's service (its base, its client options).
  std::shared_ptr<SyncContext> sync;
  Paths paths;
  // The program's site: the layout base while server_url is blank.
  std::string site;
  base::Clock clock;
};

// The layout base: server_url trimmed, or `site` when that is empty, then every "/" at its end removed. None when
// the result is not an http or https address (a value of only slashes included): no layout is asked for then.
std::optional<std::string> layout_base(std::string_view server_url, std::string_view site);

// Runs the thread's passes until the clock's keep_going answers false (when the client cannot be made, returns at
// once).
void run(const RunContext& ctx);

}  // namespace content_sync
