// The paired TV store: the paired TVs kept in tvs.json, the TVs that offered themselves for pairing, the pairings
// waiting for a TV's confirmation, the wrong-code counters, the device key and when each TV last asked for its page.
// Each member has its own mutex; when two are held, they are taken in this order:
//   seen list before paired list; device key before paired list; paired list before file path (every save);
//   pending pairings before code attempts; code attempts before the paired list and before the offers.
// No operation holds a lock while it waits for the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/thread_annotations.h"
#include "tv/records.h"

namespace tv {

using Instant = base::Clock::Instant;

// The store's clock (the program's one clock): the seen list, the offers, the offered pairing's wait and the TV
// page's long poll all run on its steady time and sleep, so tests can move it.
using StoreClock = base::Clock;

// A TV that offered itself for pairing; its name is already cleaned.
struct OfferedTv {
  std::string id;
  std::string name;
  Instant at{};  // the last offer
};

enum class PairState { Pending, Paired, WrongCode, TooManyAttempts };

// A pairing that waits for the TV's next offer to carry its code.
struct PendingPairing {
  std::string id;
  std::string code;     // the six digits the user typed
  std::string token;    // the key the TV receives when the pairing completes
  std::string pc_name;
  PairState state = PairState::Pending;
  std::string tv_name{};  // with Paired: the TV's cleaned name
};

// Wrong codes received for one TV id since its last success or refusal for too many attempts.
struct CodeAttempts {
  std::string id;
  std::uint32_t count = 0;
};

template <class T>
struct Locked {
  mutable base::Mutex m;
  T value QV_GUARDED_BY(m){};
};

// One per program, a member of the capture state; made empty, filled once by load_list at the program's start.
struct TvStore {
  explicit TvStore(StoreClock c = {}) : clock(std::move(c)) {}
  TvStore(const TvStore&) = delete;
  TvStore& operator=(const TvStore&) = delete;

  const StoreClock clock;

  // Written by load_list (start), add_paired (pairing, on the blocking pool and the LAN connection threads),
  // forget_token (LAN connection threads), set_on and remove (commands on the main thread). Read by the key checks
  // (LAN connection threads) and list_view.
  Locked<std::vector<PairedTv>> paired;
  // Written by handle_offer (LAN connection threads) and list_offers (the search, on the blocking pool). Read by
  // list_offers.
  Locked<std::vector<OfferedTv>> offers;
  // Written by pair (blocking pool: adds, takes) and handle_offer (LAN connection threads: outcomes).
  Locked<std::vector<PendingPairing>> pending;
  // Written and read by handle_offer (LAN connection threads).
  Locked<std::vector<CodeAttempts>> attempts;
  // Empty for the whole run unless set_device_key fills it. Read by is_connected and is_device_key.
  Locked<std::string> device_key;
  // (TV id, when it last asked for its page or state), one entry per id. Written by mark_seen (LAN connection threads);
  // read by list_view.
  Locked<std::vector<std::pair<std::string, Instant>>> seen;
  // Where the paired list is saved; set once by load_list. Read by every save.
  Locked<std::optional<std::filesystem::path>> file;
};

// Reads the paired list from `path` (a missing, unreadable or malformed file gives an empty list; entries with an
// empty token are dropped) and remembers the path for every later save.
void load_list(TvStore& s, const std::filesystem::path& path);
// Replaces every entry with the new entry's id by the new entry at the end; saves.
void add_paired(TvStore& s, PairedTv tv);
// Removes the entries with this token; saves when one went. Whether one went.
bool forget_token(TvStore& s, std::string_view token);
// Switches the first TV with this id on or off; saves only when its state changed. Whether such a TV exists.
bool set_on(TvStore& s, std::string_view id, bool on);
// Removes the entries with this id; saves when one went. Whether one went.
bool remove(TvStore& s, std::string_view id);
// One entry per paired TV in list order; "online" when it asked for its page less than 6 whole seconds ago.
std::vector<TvView> list_view(const TvStore& s);
// Notes now as the time the TV with this token asked for its page; nothing for a token no TV has.
void mark_seen(TvStore& s, std::string_view token);
// A non-empty token that is the device key or some paired TV's key.
bool is_connected(const TvStore& s, std::string_view token);
// False only when a paired TV with this token is switched off.
bool is_switched_on(const TvStore& s, std::string_view token);
// The device key is set and equals the token.
bool is_device_key(const TvStore& s, std::string_view token);
void set_device_key(TvStore& s, std::string key);

// The answer to a pairing offer (POST /qrv-tv/offer): status 200 with {"pc_name", "token"}, or 400, 403, 404 or 429
// with "{}".
struct OfferAnswer {
  int status = 0;
  std::string body;
};
OfferAnswer handle_offer(TvStore& s, std::string_view body);
// The offers repeated within the last 30 s, in list order; older ones are dropped.
std::vector<OfferedTv> list_offers(TvStore& s);

// At most this many offers are kept; a new id beyond it pushes out the oldest offer.
inline constexpr std::size_t kMaxOffers = 64;

}  // namespace tv
