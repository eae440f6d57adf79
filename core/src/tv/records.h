// TV pairing records: the TV application's greeting, its pairing offer and its pairing answer, and the paired TVs
// kept in tvs.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/record.h"

namespace tv {

// Answer to the probe GET /qrv-tv.
struct Hello {
  std::string app;
  std::string id;
  std::string name;
  bool operator==(const Hello&) const = default;
};

// Body of a POST to /qrv-tv/offer.
struct Offer {
  std::string id;
  std::string name;
  std::string code;
  bool operator==(const Offer&) const = default;
};

// Answer (status 200) to the pair request POST /qrv-tv/pair.
struct Paired {
  std::string id;
  std::string name;
  bool operator==(const Paired&) const = default;
};

// One paired TV. The token is a secret: it never goes into logs or messages.
struct PairedTv {
  std::string id;
  std::string name;
  std::string token;
  bool off = false;
  bool operator==(const PairedTv&) const = default;
};

const json::Record<Hello>& json_record(const Hello*);
const json::Record<Offer>& json_record(const Offer*);
const json::Record<Paired>& json_record(const Paired*);
const json::Record<PairedTv>& json_record(const PairedTv*);

// A whole HTTP body is one record (white space may surround it).
json::Result<Hello> hello_from_body(std::string_view body);
json::Result<Offer> offer_from_body(std::string_view body);
json::Result<Paired> paired_from_body(std::string_view body);
json::Result<Hello> read_hello(json::Reader& r);
json::Result<Offer> read_offer(json::Reader& r);
json::Result<Paired> read_paired(json::Reader& r);
json::Result<PairedTv> read_paired_tv(json::Reader& r);
json::Result<std::vector<PairedTv>> read_paired_tv_list(json::Reader& r);

// What the pairing makes of the records.
// A greeting counts as a TV of this system when its app is "quorvel-tv" and its id is not empty.
bool is_tv(const Hello& h);
// An offer to accept: id of 1..64 ASCII letters, digits or "-", code of exactly six ASCII digits; the name trimmed
// and cut to 60 characters ("TV" when empty). None: answer 400.
std::optional<Offer> checked_offer(const Offer& o);
// The paired TV made from a pairing answer and the token the request sent: name "TV" when blank, else its first 60
// characters as received; id cut to 64 characters; "off" false.
PairedTv paired_tv_from(const Paired& p, std::string token);

// One TV of the list_tvs reply.
struct TvView {
  std::string id;
  std::string name;
  bool online = false;  // asked for its page or state less than 6 seconds ago
  bool on = false;      // not switched off in the program
  friend bool operator==(const TvView&, const TvView&) = default;
};

// One TV of the find_tvs reply.
struct FoundTv {
  std::string address;  // "{ip}:8792" of a TV that answered, or "offered:" and the id of a TV known by its offer
  std::string id;
  std::string name;
  bool connected = false;  // a TV with this id is already paired
  friend bool operator==(const FoundTv&, const FoundTv&) = default;
};

const json::Record<TvView>& json_record(const TvView*);
const json::Record<FoundTv>& json_record(const FoundTv*);

// A TV application's answer to the probe of one address.
struct ProbeFind {
  std::uint32_t address = 0;
  Hello hello;
};

// Orderings of the TV search: each comparator (tv::cmp) and the stable sort that applies it.
namespace cmp {
// Distance to the own address over the whole 32-bit value, nearest first.
struct closeness {
  std::uint32_t own = 0;
  std::uint32_t distance(std::uint32_t host) const { return host > own ? host - own : own - host; }
  bool operator()(std::uint32_t a, std::uint32_t b) const { return distance(a) < distance(b); }
};
// Position of the probed address in the probe list: its first index + 1, or 0 when the list lacks it.
struct listed_order {
  const std::vector<std::uint32_t>* probed = nullptr;
  std::size_t rank(std::uint32_t address) const {
    for (std::size_t i = 0; i < probed->size(); ++i) {
      if ((*probed)[i] == address) return i + 1;
    }
    return 0;
  }
  bool operator()(const ProbeFind& a, const ProbeFind& b) const { return rank(a.address) < rank(b.address); }
};
// Name, then address, both byte by byte (std::string compares its chars as unsigned bytes).
struct paired_tvs {
  bool operator()(const FoundTv& a, const FoundTv& b) const {
    return a.name != b.name ? a.name < b.name : a.address < b.address;
  }
};
}  // namespace cmp

// Candidate hosts (IPv4 as numbers, first octet most significant) by their distance to `own`, nearest first.
void sort_by_closeness(std::vector<std::uint32_t>& hosts, std::uint32_t own);
// Finds by the position of their probed address in `probed` (an address it lacks counts as lower than every position;
// an empty list leaves the finds as they are).
void sort_by_listed_order(std::vector<ProbeFind>& finds, const std::vector<std::uint32_t>& probed);
// The search's reply by name, then by address, both byte by byte.
void sort_paired_tvs(std::vector<FoundTv>& tvs);

// Compares two keys or codes without stopping at the first difference (a different length is not hidden).
bool same_secret(std::string_view a, std::string_view b) noexcept;

// tvs.json.
// The list in a file's bytes: empty when the bytes are not a JSON array of paired TVs (nothing but white space after
// it); entries with an empty token dropped.
std::vector<PairedTv> parse_list(std::string_view bytes);
// A missing or unreadable file gives an empty list.
std::vector<PairedTv> load_list(const std::filesystem::path& file);
// The pretty text of the list ("[]" when empty; "off" only when true; no line feed at the end).
std::string list_to_text(const std::vector<PairedTv>& list);
// Saves atomically with mode 0600 (the file holds the tokens). The error is the caller's to report.
std::error_code save_list(const std::filesystem::path& file, const std::vector<PairedTv>& list);

}  // namespace tv
