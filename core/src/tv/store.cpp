/*
 * Holds the paired TVs in memory and on disk and answers the pairing offers that TVs send.
 * Functions that change the paired list save it before they release its lock, so the file receives
 * the changes in the order memory did. An offer is first recorded for the search, then matched
 * with a pairing that waits for that id; a right code becomes a list entry through add_paired.
 * Token checks compare with same_secret, while lookups by id compare plainly.
 */
#include "tv/store.h"

#include <algorithm>
#include <cstdio>

#include "json/value.h"
#include "json/writer.h"

namespace tv {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// Truncates to whole seconds: 5.9 s gives 5, which list_view still counts as online, and 29.9 s
// gives 29, which keeps an offer.
std::int64_t whole_seconds(Instant from, Instant to) { return duration_cast<seconds>(to - from).count(); }

// Writes the list to the remembered path; the caller holds the paired list's lock. A failure is reported on standard
// error (the path and the system's reason, never a key); the list in memory keeps its change.
void save_locked(const TvStore& s, const std::vector<PairedTv>& list) {
  base::MutexLock lock(s.file.m);
  // Until load_list has set a path, changes stay in memory only.
  if (!s.file.value) return;
  if (std::error_code ec = save_list(*s.file.value, list)) {
    std::fprintf(stderr, "[tv] cannot save %s: %s\n", s.file.value->string().c_str(), ec.message().c_str());
  }
}

}  // namespace

void load_list(TvStore& s, const std::filesystem::path& path) {
  // The file is read before a lock is taken, and the two locks below follow one another without
  // nesting.
  std::vector<PairedTv> list = load_list(path);
  {
    base::MutexLock lock(s.paired.m);
    s.paired.value = std::move(list);
  }
  base::MutexLock lock(s.file.m);
  s.file.value = path;
}

void add_paired(TvStore& s, PairedTv tv) {
  base::MutexLock lock(s.paired.m);
  auto& list = s.paired.value;
  // Erasing by id first means a TV that pairs again leaves one entry, and its former key stops
  // matching.
  std::erase_if(list, [&](const PairedTv& t) { return t.id == tv.id; });
  list.push_back(std::move(tv));
  save_locked(s, list);
}

bool forget_token(TvStore& s, std::string_view token) {
  base::MutexLock lock(s.paired.m);
  auto& list = s.paired.value;
  const std::size_t removed = std::erase_if(list, [&](const PairedTv& t) { return same_secret(t.token, token); });
  if (removed > 0) save_locked(s, list);
  return removed > 0;
}

bool set_on(TvStore& s, std::string_view id, bool on) {
  base::MutexLock lock(s.paired.m);
  auto& list = s.paired.value;
  auto it = std::find_if(list.begin(), list.end(), [&](const PairedTv& t) { return t.id == id; });
  if (it == list.end()) return false;
  // `off` is the inverse of `on`, so equality with `!on` means nothing changes: the save is
  // skipped, yet the TV was found.
  if (it->off == !on) return true;
  it->off = !on;
  save_locked(s, list);
  return true;
}

bool remove(TvStore& s, std::string_view id) {
  base::MutexLock lock(s.paired.m);
  auto& list = s.paired.value;
  const std::size_t removed = std::erase_if(list, [&](const PairedTv& t) { return t.id == id; });
  if (removed > 0) save_locked(s, list);
  return removed > 0;
}

std::vector<TvView> list_view(const TvStore& s) {
  const Instant now = s.clock.now();
  base::MutexLock seen_lock(s.seen.m);
  base::MutexLock paired_lock(s.paired.m);
  std::vector<TvView> out;
  out.reserve(s.paired.value.size());
  for (const PairedTv& t : s.paired.value) {
    bool online = false;
    for (const auto& [id, at] : s.seen.value) {
      // A TV without a seen entry stays offline. One marked after `now` was read gives zero or a
      // negative age and counts as online.
      if (id == t.id) online = whole_seconds(at, now) < 6;
    }
    out.push_back(TvView{t.id, t.name, online, !t.off});
  }
  return out;
}

void mark_seen(TvStore& s, std::string_view token) {
  std::optional<std::string> id;
  {
    base::MutexLock lock(s.paired.m);
    for (const PairedTv& t : s.paired.value) {
      if (same_secret(t.token, token)) {
        // The id is copied out so that the paired lock is released before the seen lock is taken.
        // Nesting them here would reverse list_view's order and could deadlock.
        id = t.id;
        break;
      }
    }
  }
  if (!id) return;
  const Instant now = s.clock.now();
  base::MutexLock lock(s.seen.m);
  std::erase_if(s.seen.value, [&](const auto& e) { return e.first == *id; });
  s.seen.value.emplace_back(std::move(*id), now);
}

bool is_connected(const TvStore& s, std::string_view token) {
  // The device key is empty until it is set, so an empty token must be refused before the
  // comparison.
  if (token.empty()) return false;
  base::MutexLock key_lock(s.device_key.m);
  if (same_secret(s.device_key.value, token)) return true;
  base::MutexLock paired_lock(s.paired.m);
  bool found = false;
  // The comparison stands left of `||`, so it runs for every entry even after a match.
  for (const PairedTv& t : s.paired.value) found = same_secret(t.token, token) || found;
  return found;
}

bool is_switched_on(const TvStore& s, std::string_view token) {
  base::MutexLock lock(s.paired.m);
  bool off = false;
  for (const PairedTv& t : s.paired.value) off = (same_secret(t.token, token) && t.off) || off;
  return !off;
}

bool is_device_key(const TvStore& s, std::string_view token) {
  base::MutexLock lock(s.device_key.m);
  return !s.device_key.value.empty() && same_secret(s.device_key.value, token);
}

void set_device_key(TvStore& s, std::string key) {
  base::MutexLock lock(s.device_key.m);
  s.device_key.value = std::move(key);
}

namespace {

OfferAnswer refusal(int status) { return OfferAnswer{status, "{}"}; }

// Drops the offers not repeated for 30 s; the caller holds the offers lock.
void drop_stale_offers(std::vector<OfferedTv>& offers, Instant now) {
  std::erase_if(offers, [&](const OfferedTv& o) { return whole_seconds(o.at, now) > 29; });
}

}  // namespace

OfferAnswer handle_offer(TvStore& s, std::string_view body) {
  auto parsed = offer_from_body(body);
  if (!parsed) return refusal(400);
  std::optional<Offer> offer = checked_offer(*parsed);
  if (!offer) return refusal(400);

  {
    const Instant now = s.clock.now();
    base::MutexLock lock(s.offers.m);
    auto& offers = s.offers.value;
    // Erasing and appending moves a repeated offer to the back, so the count limit below cuts from
    // the front, where the longest unrepeated ones are.
    std::erase_if(offers, [&](const OfferedTv& o) { return o.id == offer->id; });
    // The list is bounded by age and by count, whoever sends the offers.
    drop_stale_offers(offers, now);
    offers.push_back(OfferedTv{offer->id, offer->name, now});
    if (offers.size() > kMaxOffers) offers.erase(offers.begin(), offers.end() - kMaxOffers);
  }

  // Held to the end: `pending` points into this vector, and the code check and its outcome must be
  // one step.
  base::MutexLock pending_lock(s.pending.m);
  auto pending = std::find_if(s.pending.value.begin(), s.pending.value.end(), [&](const PendingPairing& p) {
    // A pairing that already has an outcome is passed over, so each typed code is tried against
    // one offer; later offers get 404 until a new pairing waits.
    return p.id == offer->id && p.state == PairState::Pending;
  });
  if (pending == s.pending.value.end()) return refusal(404);

  base::MutexLock attempts_lock(s.attempts.m);
  auto& attempts = s.attempts.value;
  auto entry = std::find_if(attempts.begin(), attempts.end(), [&](const CodeAttempts& a) { return a.id == offer->id; });
  if (same_secret(pending->code, offer->code)) {
    if (entry != attempts.end()) attempts.erase(entry);
    add_paired(s, PairedTv{offer->id, offer->name, pending->token, false});
    {
      base::MutexLock lock(s.offers.m);
      std::erase_if(s.offers.value, [&](const OfferedTv& o) { return o.id == offer->id; });
    }
    pending->state = PairState::Paired;
    pending->tv_name = offer->name;
    json::Object answer{{"pc_name", pending->pc_name}, {"token", pending->token}};
    return OfferAnswer{200, json::to_string(json::Value(std::move(answer)))};
  }
  if (entry != attempts.end()) {
    // The first wrong code stores 1 and the next three raise it to 4, each answered 403. The fifth
    // makes 5, which gives 429 and removes the counter.
    entry->count += 1;
    if (entry->count > 4) {
      attempts.erase(entry);
      pending->state = PairState::TooManyAttempts;
      return refusal(429);
    }
  } else {
    attempts.push_back(CodeAttempts{offer->id, 1});
  }
  pending->state = PairState::WrongCode;
  return refusal(403);
}

std::vector<OfferedTv> list_offers(TvStore& s) {
  const Instant now = s.clock.now();
  base::MutexLock lock(s.offers.m);
  drop_stale_offers(s.offers.value, now);
  return s.offers.value;
}

}  // namespace tv
