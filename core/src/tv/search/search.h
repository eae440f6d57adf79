// The TV search and pairing. A TV application answers GET /qrv-tv and POST /qrv-tv/pair on port 8792; every request
// carries "X-QRV: 1". The search probes the hosts around each of the PC's local addresses (at most 1024, on at most
// 128 threads) and adds the TVs that offered themselves; pairing sends the code and a new key to the TV, or waits for
// an offering TV to send the code back. Both run on the blocking pool and never hold a store lock while they wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/folders.h"
#include "http/client.h"
#include "lan_page/addresses.h"
#include "tv/records.h"
#include "tv/store.h"

namespace tv {

inline constexpr std::uint16_t kTvPort = 8792;
inline constexpr std::chrono::milliseconds kSearchTimeout{1500};
inline constexpr std::chrono::milliseconds kConnectTimeout{400};
inline constexpr std::chrono::milliseconds kPairTimeout{5000};
inline constexpr std::size_t kMaxCandidates = 1024;
inline constexpr std::size_t kMaxProbeThreads = 128;
// Longer answers of a probed host or of the pair request count as no TV / no answer.
inline constexpr std::uint64_t kMaxAnswer = 64 * 1024;

// A client for the TV's service: `connect_timeout` to connect, `request_timeout` for the whole exchange, no redirects,
// no proxy.
base::Result<http::Client> http_client(std::chrono::milliseconds request_timeout,
                                       std::chrono::milliseconds connect_timeout = kConnectTimeout);

// GET /qrv-tv at address:8792: the address text "{ip}:8792" and the greeting of a TV of this system, or nothing.
std::optional<std::pair<std::string, Hello>> probe(http::Client& client, std::uint32_t address);

// The hosts to probe around one local address (first octet most significant): its own /24 without itself, the network
// and the broadcast address; for prefixes below 24 also the rest of its /22 (/23 for prefix 23), nearest first.
struct Candidates {
  std::vector<std::uint32_t> near;
  std::vector<std::uint32_t> far;
};
Candidates candidate_hosts(std::uint32_t address, std::uint8_t prefix);

// Every local address's near list, then every far list, without the PC's own addresses and repeats, at most 1024.
std::vector<std::uint32_t> candidate_list(const std::vector<lan_page::LocalAddress>& locals);

// How many consecutive candidates one probe thread takes: max(ceil(n / 128), 8).
std::size_t probe_chunk_size(std::size_t candidates);

// Runs each job on a thread of its own and waits for all; a job whose thread cannot be started runs on the caller's.
void run_scoped_workers(std::vector<std::function<void()>> jobs);

// How long one probe may take: to connect, and for the whole exchange.
struct ProbeLimits {
  std::chrono::milliseconds connect = kConnectTimeout;
  std::chrono::milliseconds exchange = kSearchTimeout;
};

// The TVs that answered, one per id under the first address in probe order, then the offering TVs not found; sorted by
// name, then address. Never fails: what cannot be reached is left out.
std::vector<FoundTv> find_tvs(TvStore& store, const lan_page::AddressSource& addresses = {}, ProbeLimits limits = {});

enum class PairResult { Paired, WrongCode, TooManyAttempts, NoAnswer };
struct PairOutcome {
  PairResult result = PairResult::NoAnswer;
  std::string name;  // with Paired: the TV's name as stored
  bool operator==(const PairOutcome&) const = default;
};

// Pairs with the TV at `address` ("{ip}:8792" of a private or link-local address, or "offered:" and an offering TV's
// id) using the code the TV shows (digits; anything else is dropped), telling it the PC's address for it ("host:port")
// and its name. The new key is stored with the TV in the paired list.
PairOutcome pair(TvStore& store, std::string_view address, std::string_view code, std::string_view pc_address,
                 std::string_view pc_name);

// The PC's name for the TV: COMPUTERNAME, else HOSTNAME, else the system's host name, else "PC".
std::string pc_name(const config::EnvReader& env = config::process_env);

// A new key: two random version-4 UUIDs as 64 lower-case hexadecimal digits; nothing when the system's random
// generator fails.
std::optional<std::string> new_key();

}  // namespace tv
