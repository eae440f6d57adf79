/*
 * Searches the local network for TVs and pairs with one of them. find_tvs turns the machine's own
 * addresses into a limited list of hosts, probes them over HTTP from several threads, and merges
 * the answers with the offers held in the store. The address text it puts in each result later
 * steers pair: "offered:" and an id waits for the TV to take up a pending entry, while an address
 * with the port sends the pairing request straight to the TV. Both ways use a fresh key from
 * new_key. The pending entries are shared between threads and are touched only under their lock.
 */
#include "tv/search/search.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <openssl/rand.h>

#include "config/text.h"
#include "json/value.h"
#include "json/writer.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tv {

namespace {

using namespace std::chrono_literals;

std::uint32_t to_number(const lan_page::Ipv4& a) {
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

lan_page::Ipv4 to_ipv4(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

std::string address_text(std::uint32_t n) { return lan_page::to_dotted(to_ipv4(n)) + ":" + std::to_string(kTvPort); }

bool is_private_or_link_local(std::uint32_t n) {
  return (n >> 24) == 10 || (n >> 20) == ((172u << 4) | 1u) || (n >> 16) == ((192u << 8) | 168u) ||
         (n >> 16) == ((169u << 8) | 254u);
}

// Drops everything but ASCII digits, so a code typed as "123 456" or "123-456" counts as "123456".
// The callers check the length afterwards.
std::string code_digits(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// Trimmed; "TV" when nothing is left, else its first 60 characters.
std::string clean_name(std::string_view name) {
  std::string_view t = config::text::trim(name);
  if (t.empty()) return "TV";
  std::size_t pos = 0;
  // pos is a byte offset that moves one whole character at a time, so the cut never splits a
  // multi-byte character: of 70 two-byte characters, 60 remain, in 120 bytes.
  for (int n = 0; n < 60 && pos < t.size(); ++n) text::next_char(t, pos);
  return std::string(t.substr(0, pos));
}

// The first 64 characters.
std::string first_64(std::string_view id) {
  std::size_t pos = 0;
  for (int n = 0; n < 64 && pos < id.size(); ++n) text::next_char(id, pos);
  return std::string(id.substr(0, pos));
}

PairOutcome failed(PairResult r) { return PairOutcome{r, {}}; }

// Leaves a pending entry in the store and polls it until its state changes or time runs out. The
// entry is found again by its key, not by its id, because a later attempt for the same TV may have
// replaced it.
PairOutcome pair_offered(TvStore& store, std::string_view id, const std::string& digits, std::string_view pc_name) {
  const std::vector<OfferedTv> offers = list_offers(store);
  if (std::none_of(offers.begin(), offers.end(), [&](const OfferedTv& o) { return o.id == id; })) {
    return failed(PairResult::NoAnswer);
  }
  std::optional<std::string> key = new_key();
  if (!key) return failed(PairResult::NoAnswer);
  {
    base::MutexLock lock(store.pending.m);
    // One entry per TV: a new attempt removes the older one, whose waiting call then no longer
    // finds its key and ends with NoAnswer.
    std::erase_if(store.pending.value, [&](const PendingPairing& p) { return p.id == id; });
    store.pending.value.push_back(PendingPairing{std::string(id), digits, *key, std::string(pc_name)});
  }
  const StoreClock& clock = store.clock;
  const Instant start = clock.now();
  PendingPairing taken;
  for (;;) {
    {
      base::MutexLock lock(store.pending.m);
      auto& list = store.pending.value;
      auto it = std::find_if(list.begin(), list.end(), [&](const PendingPairing& p) { return same_secret(p.token, *key); });
      if (it == list.end()) return failed(PairResult::NoAnswer);
      // The elapsed time is cut to whole seconds, so 11.9 s still counts as 11 and the wait ends
      // once 12 s have passed.
      const bool timed_out = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count() > 11;
      if (it->state != PairState::Pending || timed_out) {
        // The entry is taken out under the same lock that read its state, so nothing can change
        // the outcome between the decision and the removal. A state that was set just as time ran
        // out still counts.
        taken = std::move(*it);
        list.erase(it);
        break;
      }
    }
    // The sleep is outside the locked block; holding the lock here would keep other threads from
    // setting the state being waited for.
    clock.sleep(50ms);
  }
  switch (taken.state) {
    case PairState::Paired: return PairOutcome{PairResult::Paired, taken.tv_name};
    case PairState::WrongCode: return failed(PairResult::WrongCode);
    case PairState::TooManyAttempts: return failed(PairResult::TooManyAttempts);
    // Reached only when the time ran out with the entry still pending.
    case PairState::Pending: break;
  }
  return failed(PairResult::NoAnswer);
}

// Checks the address before the code, so an unusable address gives NoAnswer whatever the code is.
// The request carries the code and the new key, so it goes only to a private or link-local IPv4
// address on the TV port.
PairOutcome pair_direct(TvStore& store, std::string_view address, const std::string& digits, std::string_view pc_address,
                        std::string_view pc_name) {
  const std::string suffix = ":" + std::to_string(kTvPort);
  if (!address.ends_with(suffix)) return failed(PairResult::NoAnswer);
  const std::string_view host = address.substr(0, address.size() - suffix.size());
  if (host.find('\0') != std::string_view::npos) return failed(PairResult::NoAnswer);
  const std::optional<lan_page::Ipv4> ip = lan_page::parse_ipv4(host);
  if (!ip || !is_private_or_link_local(to_number(*ip))) return failed(PairResult::NoAnswer);
  if (digits.size() != 6) return failed(PairResult::WrongCode);

  std::optional<std::string> key = new_key();
  if (!key) return failed(PairResult::NoAnswer);
  auto client = http_client(kPairTimeout);
  if (!client) return failed(PairResult::NoAnswer);
  json::Object request{{"code", digits}, {"pc", std::string(pc_address)}, {"pc_name", std::string(pc_name)},
                       {"token", *key}};
  // The URL is built from the parsed number and not from the caller's text, so nothing else from
  // that text can reach it.
  auto answer = client->send(http::Request{.method = "POST",
                                           .url = "http://" + address_text(to_number(*ip)) + "/qrv-tv/pair",
                                           .headers = {{"X-QRV", "1"}, {"Content-Type", "application/json"}},
                                           .body = json::to_string(json::Value(std::move(request))),
                                           .max_body = kMaxAnswer});
  if (!answer) return failed(PairResult::NoAnswer);
  if (answer->status == 429) return failed(PairResult::TooManyAttempts);
  if (answer->status == 403) return failed(PairResult::WrongCode);
  if (answer->status != 200 || !answer->body_read) return failed(PairResult::NoAnswer);
  auto paired = paired_from_body(answer->body);
  if (!paired) return failed(PairResult::NoAnswer);
  // The key was copied into the request above, so it can be moved here; it becomes the stored
  // token only after the TV has answered with a readable record.
  PairedTv tv{first_64(paired->id), clean_name(paired->name), std::move(*key), false};
  // Copied before tv is moved into the store, as the outcome needs the name too.
  std::string name = tv.name;
  add_paired(store, std::move(tv));
  return PairOutcome{PairResult::Paired, std::move(name)};
}

}  // namespace

// Without redirects and environment proxies, an answer comes from the very address that was asked,
// not from one a host or a proxy setting points to.
base::Result<http::Client> http_client(std::chrono::milliseconds request_timeout,
                                       std::chrono::milliseconds connect_timeout) {
  http::Options o;
  o.timeout = request_timeout;
  o.connect_timeout = connect_timeout;
  o.follow_redirects = false;
  o.env_proxy = false;
  o.max_body = kMaxAnswer;
  return http::Client::make(std::move(o));
}

std::optional<std::pair<std::string, Hello>> probe(http::Client& client, std::uint32_t address) {
  const std::string where = address_text(address);
  auto answer = client.send(http::Request{.url = "http://" + where + "/qrv-tv", .headers = {{"X-QRV", "1"}},
                                          .max_body = kMaxAnswer});
  // The client follows no redirect, so a 3xx answer arrives here as it is and is dropped like a
  // failure.
  if (!answer || answer->status < 200 || answer->status > 299 || !answer->body_read) return std::nullopt;
  auto hello = hello_from_body(answer->body);
  if (!hello || !is_tv(*hello)) return std::nullopt;
  return std::make_pair(where, std::move(*hello));
}

// Splits the hosts to probe into near ones, from the address's own block of 256, and far ones,
// from the wider block around it. The address itself is in neither.
Candidates candidate_hosts(std::uint32_t address, std::uint8_t prefix) {
  Candidates c;
  const std::uint32_t base = address & 0xFFFFFF00u;
  if (prefix >= 24) {
    for (std::uint32_t h = base + 1; h <= base + 254; ++h) {
      if (h != address) c.near.push_back(h);
    }
    return c;
  }
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  const std::uint32_t network = address & mask;
  const std::uint32_t broadcast = address | ~mask;
  auto wanted = [&](std::uint32_t h) { return h != address && h != network && h != broadcast; };
  for (std::uint32_t i = 0; i <= 255; ++i) {
    if (wanted(base + i)) c.near.push_back(base + i);
  }
  // However wide the network, at most 1024 addresses around the own one are considered. The mask
  // below works because both sizes are powers of two.
  const std::uint32_t block_size = prefix == 23 ? 512 : 1024;
  const std::uint32_t block = address & ~(block_size - 1);
  for (std::uint32_t i = 0; i < block_size; ++i) {
    const std::uint32_t h = block + i;
    if ((h & 0xFFFFFF00u) != base && wanted(h)) c.far.push_back(h);
  }
  sort_by_closeness(c.far, address);
  return c;
}

// Joins the lists of all interfaces without duplicates and without the machine's own addresses.
// The near hosts of every interface go in before any far ones, so the limit cuts far hosts first.
std::vector<std::uint32_t> candidate_list(const std::vector<lan_page::LocalAddress>& locals) {
  std::set<std::uint32_t> own;
  for (const auto& l : locals) own.insert(to_number(l.address));
  std::vector<Candidates> lists;
  for (const auto& l : locals) lists.push_back(candidate_hosts(to_number(l.address), l.prefix));
  std::vector<std::uint32_t> out;
  std::set<std::uint32_t> taken;
  auto take = [&](const std::vector<std::uint32_t>& hosts) {
    for (std::uint32_t h : hosts) {
      if (out.size() == kMaxCandidates) return;
      if (own.count(h) == 0 && taken.insert(h).second) out.push_back(h);
    }
  };
  for (const auto& c : lists) take(c.near);
  for (const auto& c : lists) take(c.far);
  return out;
}

// Rounds the division up, so there are never more chunks than kMaxProbeThreads; the minimum of 8
// keeps a short list from being spread over needless threads. For example, 20 candidates with a
// computed size below 8 make chunks of 8, 8 and 4.
std::size_t probe_chunk_size(std::size_t candidates) {
  return std::max<std::size_t>((candidates + kMaxProbeThreads - 1) / kMaxProbeThreads, 8);
}

void run_scoped_workers(std::vector<std::function<void()>> jobs) {
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  for (auto& job : jobs) {
    try {
      // The thread gets a copy of the job, so the job is still intact for the handler, which runs
      // it on this thread when no new one can be started.
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  }
  // Every thread is joined before returning, which lets the jobs refer to the caller's locals.
  for (auto& t : threads) t.join();
}

std::vector<FoundTv> find_tvs(TvStore& store, const lan_page::AddressSource& addresses, ProbeLimits limits) {
  std::vector<lan_page::LocalAddress> locals = lan_page::local_addresses(addresses);
  if (locals.empty()) {
    std::optional<std::string> primary = lan_page::primary_address(addresses);
    std::optional<lan_page::Ipv4> ip = primary ? lan_page::parse_ipv4(*primary) : std::nullopt;
    if (!ip) return {};
    // With no interface listed, the primary address is used as if it were in a /24.
    locals.push_back(lan_page::LocalAddress{"", *ip, 24});
  }
  // Tries the client settings once up front, so that no threads are started when a client cannot
  // be made.
  if (!http_client(limits.exchange, limits.connect)) return {};

  const std::vector<std::uint32_t> candidates = candidate_list(locals);
  const std::size_t chunk = probe_chunk_size(candidates.size());
  // Locals, which the lock annotations cannot mark: the probe threads append to finds under finds_lock, and this
  // thread reads it after run_scoped_workers has joined them.
  std::mutex finds_lock;
  std::vector<ProbeFind> finds;
  std::vector<std::function<void()>> jobs;
  for (std::size_t from = 0; from < candidates.size(); from += chunk) {
    const std::size_t to = std::min(candidates.size(), from + chunk);
    // from and to are copied because they change with each round of the loop; the rest is captured
    // by reference and outlives the joined threads.
    jobs.emplace_back([&, from, to] {
      auto client = http_client(limits.exchange, limits.connect);  // one client per thread
      if (!client) return;
      for (std::size_t i = from; i < to; ++i) {
        if (auto found = probe(*client, candidates[i])) {
          std::lock_guard lock(finds_lock);
          finds.push_back(ProbeFind{candidates[i], std::move(found->second)});
        }
      }
    });
  }
  run_scoped_workers(std::move(jobs));

  std::set<std::string> paired_ids;
  for (const TvView& v : list_view(store)) paired_ids.insert(v.id);
  // Threads append in whatever order answers arrive. Restoring the probe order makes the next loop
  // keep the earliest listed address when one TV answers at several.
  sort_by_listed_order(finds, candidates);
  std::vector<FoundTv> out;
  std::set<std::string> listed;
  for (ProbeFind& f : finds) {
    if (!listed.insert(f.hello.id).second) continue;
    const bool connected = paired_ids.count(f.hello.id) > 0;
    out.push_back(FoundTv{address_text(f.address), f.hello.id, std::move(f.hello.name), connected});
  }
  // Offers come after the probe finds, so a TV known both ways is listed with its real address.
  for (OfferedTv& o : list_offers(store)) {
    if (!listed.insert(o.id).second) continue;
    const bool connected = paired_ids.count(o.id) > 0;
    out.push_back(FoundTv{"offered:" + o.id, o.id, std::move(o.name), connected});
  }
  sort_paired_tvs(out);
  return out;
}

// The prefix decides the way, matching the addresses find_tvs writes. Only the direct way sends
// pc_address.
PairOutcome pair(TvStore& store, std::string_view address, std::string_view code, std::string_view pc_address,
                 std::string_view pc_name) {
  const std::string digits = code_digits(code);
  constexpr std::string_view kOffered = "offered:";
  if (address.starts_with(kOffered)) {
    if (digits.size() != 6) return failed(PairResult::WrongCode);
    return pair_offered(store, address.substr(kOffered.size()), digits, pc_name);
  }
  return pair_direct(store, address, digits, pc_address, pc_name);
}

std::string pc_name(const config::EnvReader& env) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* v = env(name);
    if (v != nullptr && text::is_valid_utf8(v)) return v;
  }
  std::array<char, HOST_NAME_MAX + 1> buf{};
  // The buffer starts zeroed and its last byte is withheld from the call, so the name is
  // terminated even if it was cut short.
  if (::gethostname(buf.data(), buf.size() - 1) == 0 && buf[0] != '\0' && text::is_valid_utf8(buf.data())) {
    return buf.data();
  }
  return "PC";
}

// Makes 64 lower-case hex digits, which are two random version 4 UUIDs without dashes, or none
// when the random source fails.
std::optional<std::string> new_key() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  for (std::size_t uuid = 0; uuid < 2; ++uuid) {
    unsigned char* b = bytes.data() + 16 * uuid;
    // Keeps the low bits and sets the fixed ones: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in
    // byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

}  // namespace tv
