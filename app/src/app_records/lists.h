// The list records that answer the web interface's PS5 and TV pages (the monitor and window entries are capture's,
// capture/windows.h). Each is written as a compact JSON object with every key, in the order of its declaration; a
// list reply is the compact array of them in list order, "[]" when empty: json::to_text(list).
#pragma once

#include <string>
#include <vector>

#include "json/record.h"

namespace ps5 {

// The state in which a console answered the LAN search.
enum class FoundState { Ready, Standby, Other };

// One PS5 console that answered the LAN search.
struct FoundPs5 {
  std::string host;
  std::string name;
  bool on = false;       // answered ready (switched on)
  bool standby = false;  // answered in standby (rest mode)
  friend bool operator==(const FoundPs5&, const FoundPs5&) = default;
};

FoundPs5 found_ps5(std::string host, std::string name, FoundState state);

const json::Record<FoundPs5>& json_record(const FoundPs5*);

}  // namespace ps5

namespace tv {

// One TV of the paired-TV list as the TV page shows it.
struct PairedTvView {
  std::string id;
  std::string name;
  bool online = false;  // fetched its page state less than 6 seconds ago
  bool on = false;      // not switched off in the program
  friend bool operator==(const PairedTvView&, const PairedTvView&) = default;
};

// One TV application that answered the TV search.
struct FoundTv {
  std::string address;
  std::string id;
  std::string name;
  bool connected = false;  // a TV with this id is already paired
  friend bool operator==(const FoundTv&, const FoundTv&) = default;
};

const json::Record<PairedTvView>& json_record(const PairedTvView*);
const json::Record<FoundTv>& json_record(const FoundTv*);

// Sorts by name, then by address, both byte by byte, ascending.
void sort_found_tvs(std::vector<FoundTv>& tvs);

}  // namespace tv
