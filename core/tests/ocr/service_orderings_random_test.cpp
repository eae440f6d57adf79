// The local-page services' orderings (TV search and local addresses) against the reference insertion sort on random
// lists with many ties, and their comparators checked to be strict weak orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lan_page/addresses.h"
#include "ordering_checks.h"
#include "tv/records.h"

namespace ordering_checks {
// Runs each production sort through check_ordering together with a generator for random elements
// and the comparator that belongs to the sort. Generators draw the values from small pools and
// write the element's index into another field, so elements with equal values can still be told
// apart. For ProbeFind that index sits in hello, which is why this specialisation of same compares
// hello as well as address.
template <>
bool same<tv::ProbeFind>(const tv::ProbeFind& a, const tv::ProbeFind& b) {
  return a.address == b.address && a.hello == b.hello;
}
}  // namespace ordering_checks

namespace {

using namespace ordering_checks;

TEST(OrderingsRandom, TvSearch) {
  // 0, 2147483648 and 4294967295 are the ends and the middle of the unsigned range, where a 32-bit
  // difference can wrap or look negative if read as signed.
  for (const std::uint32_t own : {0u, 7u, 2147483648u, 4294967295u}) {
    check_ordering<std::uint32_t>(
        "tv::sort_by_closeness", [](Rng& rng, std::size_t) { return tie_u32(rng); },
        [own](std::vector<std::uint32_t>& v) { tv::sort_by_closeness(v, own); }, tv::cmp::closeness{own});
  }
  // Deliberately not in numeric order (5 comes before 1), so sorting by value would not pass for
  // listed order. The comparator keeps a pointer to this list, which must outlive the check.
  const std::vector<std::uint32_t> probed = {5, 1, 9, 2147483648u, 3};
  auto find_gen = [](Rng& rng, std::size_t i) {
    return tv::ProbeFind{tie_u32(rng), {"quorvel-tv", std::to_string(i), "TV"}};
  };
  check_ordering<tv::ProbeFind>(
      "tv::sort_by_listed_order", find_gen,
      [&](std::vector<tv::ProbeFind>& v) { tv::sort_by_listed_order(v, probed); }, tv::cmp::listed_order{&probed});

  static const char* const names[] = {"Bedroom", "Kitchen", "kitchen", "Living room", "", "K\xc3\xbc"};
  static const char* const addresses[] = {"10.0.0.20:8792", "10.0.0.3:8792", "offered:x", ""};
  auto tv_gen = [](Rng& rng, std::size_t i) {
    // The moduli must match the array lengths. 4 addresses, 6 names and 2 flags give 48
    // combinations, so a longer list must repeat one.
    return tv::FoundTv{addresses[rng() % 4], std::to_string(i), names[rng() % 6], rng() % 2 == 0};
  };
  check_ordering<tv::FoundTv>("tv::sort_paired_tvs", tv_gen, tv::sort_paired_tvs, tv::cmp::paired_tvs{});
}

TEST(OrderingsRandom, LocalAddresses) {
  static const char* const names[] = {"Wi-Fi", "Ethernet 2", "vEthernet (Default Switch)", "Tailscale", "Bridge",
                                      "Tunnel adapter"};
  auto entry_gen = [](Rng& rng, std::size_t i) {
    const auto last = static_cast<std::uint8_t>(rng() % 3);
    return lan_page::LocalAddress{names[rng() % 6], {192, 168, 1, last}, static_cast<std::uint8_t>(i % 33)};
  };
  // Without a route, then with one equal to a generated address, since the last byte is 0, 1 or 2.
  for (const std::optional<lan_page::Ipv4> route :
       {std::optional<lan_page::Ipv4>{}, std::optional<lan_page::Ipv4>{lan_page::Ipv4{192, 168, 1, 1}}}) {
    check_ordering<lan_page::LocalAddress>(
        "lan_page::sort_addresses", entry_gen,
        [&](std::vector<lan_page::LocalAddress>& v) { lan_page::sort_addresses(v, route); },
        lan_page::cmp::addresses{route}, 257);  // each comparison lowers two adapter names
  }
}

}  // namespace
