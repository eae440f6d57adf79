/*
 * Turns the pairing records and the list of paired TVs into JSON and back, checks what arrives
 * from a TV, and orders the finds of a search. The json_record functions describe each record's
 * fields once, and the readers and the list functions go through those descriptions. Text from a
 * TV passes two stages: reading checks its form, then is_tv, checked_offer or paired_tv_from
 * decides what is accepted and cuts it to size. load_list and save_list carry the paired TVs,
 * tokens included, between the file and memory.
 */
#include "tv/records.h"

#include <algorithm>
#include <fstream>
#include <tuple>
#include <utility>

#include <openssl/crypto.h>
#include <iterator>

#include "config/atomic.h"
#include "config/text.h"

namespace tv {

using json::record_of;

// The pointer is never read and only picks the overload for the type. The description is a
// function-local static, so it is built on the first call, even when several threads make it at
// once, and the returned reference stays valid.
const json::Record<Hello>& json_record(const Hello*) {
  static const json::Record<Hello> r = json::Record<Hello>("Hello")
                                           .field("app", &Hello::app, json::required)
                                           .field("id", &Hello::id, json::required)
                                           .field("name", &Hello::name, json::required);
  return r;
}

// The name is the one field not marked required: checked_offer gives an offer with an empty name
// the name "TV".
const json::Record<Offer>& json_record(const Offer*) {
  static const json::Record<Offer> r = json::Record<Offer>("Offer")
                                           .field("id", &Offer::id, json::required)
                                           .field("name", &Offer::name, json::missing_empty)
                                           .field("code", &Offer::code, json::required);
  return r;
}

const json::Record<Paired>& json_record(const Paired*) {
  static const json::Record<Paired> r = json::Record<Paired>("Paired")
                                            .field("id", &Paired::id, json::required)
                                            .field("name", &Paired::name, json::required);
  return r;
}

// "off" is written only when true, so the entry of a TV in use holds just id, name and token.
const json::Record<PairedTv>& json_record(const PairedTv*) {
  static const json::Record<PairedTv> r = json::Record<PairedTv>("PairedTv")
                                              .field("id", &PairedTv::id, json::required)
                                              .field("name", &PairedTv::name, json::required)
                                              .field("token", &PairedTv::token, json::required)
                                              .field("off", &PairedTv::off, json::missing_empty, json::write_if_true);
  return r;
}

const json::Record<TvView>& json_record(const TvView*) {
  static const json::Record<TvView> r = json::Record<TvView>("TvView")
                                            .field("id", &TvView::id)
                                            .field("name", &TvView::name)
                                            .field("online", &TvView::online)
                                            .field("on", &TvView::on);
  return r;
}

const json::Record<FoundTv>& json_record(const FoundTv*) {
  static const json::Record<FoundTv> r = json::Record<FoundTv>("FoundTv")
                                             .field("address", &FoundTv::address)
                                             .field("id", &FoundTv::id)
                                             .field("name", &FoundTv::name)
                                             .field("connected", &FoundTv::connected);
  return r;
}

// Hosts at the same distance keep their given order: with own 100, the hosts 90, 105, 110 become
// 105, 90, 110, as 90 and 110 are both 10 away.
void sort_by_closeness(std::vector<std::uint32_t>& hosts, std::uint32_t own) {
  std::stable_sort(hosts.begin(), hosts.end(), cmp::closeness{own});
}

void sort_by_listed_order(std::vector<ProbeFind>& finds, const std::vector<std::uint32_t>& probed) {
  if (probed.empty()) return;
  // Each find's rank is looked up once, not at every comparison.
  const cmp::listed_order order{&probed};
  // Pairs each find with its rank: for the probed list {A, B, C}, a find at C gets 3, one at A
  // gets 1, and one at an unlisted address gets 0 and so comes first.
  std::vector<std::pair<std::size_t, ProbeFind>> keyed;
  keyed.reserve(finds.size());
  for (auto& f : finds) keyed.emplace_back(order.rank(f.address), std::move(f));
  // Compares the rank alone, since ProbeFind has no ordering of its own; finds of equal rank keep
  // their order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The elements were moved from above, so they are dropped before the sorted finds are put back.
  finds.clear();
  for (auto& [_, f] : keyed) finds.push_back(std::move(f));
}

void sort_paired_tvs(std::vector<FoundTv>& tvs) { std::stable_sort(tvs.begin(), tvs.end(), cmp::paired_tvs{}); }

bool same_secret(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // The comparison reads a.size() bytes from both sides, so it relies on the length check above.
  // Two empty texts count as equal without a call, as their data pointers may be null.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {
// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for (const auto& ch : config::text::decode(s)) {
    // Stops on character n + 1, so a text of exactly n characters is kept whole and n = 0 gives an
    // empty text.
    if (count++ == n) break;
    out.append(ch.bytes);
  }
  return out;
}

bool only_white_space(std::string_view s) { return config::text::trim(s).empty(); }
}  // namespace

json::Result<Hello> hello_from_body(std::string_view body) { return record_of<Hello>().read_text(body); }
json::Result<Offer> offer_from_body(std::string_view body) { return record_of<Offer>().read_text(body); }
json::Result<Paired> paired_from_body(std::string_view body) { return record_of<Paired>().read_text(body); }
json::Result<Hello> read_hello(json::Reader& r) { return record_of<Hello>().read(r); }
json::Result<Offer> read_offer(json::Reader& r) { return record_of<Offer>().read(r); }
json::Result<Paired> read_paired(json::Reader& r) { return record_of<Paired>().read(r); }
json::Result<PairedTv> read_paired_tv(json::Reader& r) { return record_of<PairedTv>().read(r); }
json::Result<std::vector<PairedTv>> read_paired_tv_list(json::Reader& r) {
  return json::read<std::vector<PairedTv>>(r);
}

bool is_tv(const Hello& h) { return h.app == "quorvel-tv" && !h.id.empty(); }

// Refuses a bad id or code outright but repairs the name, which is only for display. The size of
// the id is counted in bytes, which equals characters because the loop accepts nothing but ASCII.
std::optional<Offer> checked_offer(const Offer& o) {
  if (o.id.empty() || o.id.size() > 64) return std::nullopt;
  for (char c : o.id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  if (o.code.size() != 6) return std::nullopt;
  for (char c : o.code) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Offer out = o;
  // Trimming comes before cutting, so leading white space does not use up the 60 characters.
  out.name = first_chars(config::text::trim(o.name), 60);
  if (out.name.empty()) out.name = "TV";
  return out;
}

// Unlike checked_offer, this keeps white space around a name that has other characters: "  Den"
// stays as it is, while "   " becomes "TV".
PairedTv paired_tv_from(const Paired& p, std::string token) {
  PairedTv t;
  t.id = first_chars(p.id, 64);
  t.name = only_white_space(p.name) ? std::string("TV") : first_chars(p.name, 60);
  t.token = std::move(token);
  t.off = false;
  return t;
}

std::vector<PairedTv> parse_list(std::string_view bytes) {
  auto list = json::from_text<std::vector<PairedTv>>(bytes);
  if (!list) return {};
  std::vector<PairedTv> out = std::move(*list);
  // same_secret takes two empty texts as equal, so an entry without a token would match an empty
  // key.
  std::erase_if(out, [](const PairedTv& t) { return t.token.empty(); });
  return out;
}

// A file that cannot be opened gives the same result as an empty list, so a first start needs no
// special case, and the caller cannot tell the two apart.
std::vector<PairedTv> load_list(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return parse_list(bytes);
}

std::string list_to_text(const std::vector<PairedTv>& list) { return json::to_pretty_text(list); }

// With an empty path the returned error code is the default one, which reads as success.
std::error_code save_list(const std::filesystem::path& file, const std::vector<PairedTv>& list) {
  if (file.empty()) return {};  // nothing is written while no file is known
  return config::write_atomic(file, list_to_text(list));
}

}  // namespace tv
