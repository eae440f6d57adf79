/*
 * Describes Alt and Entry as JSON field tables; the read and write functions for entries go
 * through one table, so both directions share the same keys and rules.
 */
#include "memory/entry.h"

namespace memory {

// The pointer only picks the overload and is never read, which is why callers here pass null. The
// table is built on the first call and the reference stays valid for later ones.
const json::Record<Alt>& json_record(const Alt*) {
  static const json::Record<Alt> r = json::Record<Alt>("Alt")
                                         .field("ar", &Alt::ar, json::required)
                                         .field("after", &Alt::after, json::missing_empty);
  return r;
}

const json::Record<Entry>& json_record(const Entry*) {
  static const json::Record<Entry> r = json::Record<Entry>("Entry")
                                           .field("en", &Entry::en, json::required)
                                           .field("ar", &Entry::ar, json::required)
                                           .field("source", &Entry::source, json::required)
                                           .field("n", &Entry::n, json::missing_empty, json::write_if_present)
                                           .field("alt", &Entry::alt, json::missing_empty, json::write_if_not_empty);
  return r;
}

namespace {
const json::Record<Entry>& entry_record() { return json_record(static_cast<const Entry*>(nullptr)); }
}  // namespace

json::Result<Entry> entry_from_line(std::string_view line) { return entry_record().read_text(line); }
json::Result<Entry> read_entry(json::Reader& r) { return entry_record().read(r); }
json::Result<Alt> read_alt(json::Reader& r) { return json_record(static_cast<const Alt*>(nullptr)).read(r); }
json::Result<std::vector<Alt>> read_alt_list(json::Reader& r) { return json::read<std::vector<Alt>>(r); }

void write_entry_line(std::string& out, const Entry& e) {
  json::Writer w(out);
  entry_record().write(w, e);
}

std::string entry_to_line(const Entry& e) {
  std::string out;
  // The keys and punctuation of a line with the three required fields take 29 bytes, so 32 covers
  // them; escapes, `n` and `alt` may still make the string grow.
  out.reserve(e.en.size() + e.ar.size() + e.source.size() + 32);
  write_entry_line(out, e);
  return out;
}

}  // namespace memory
