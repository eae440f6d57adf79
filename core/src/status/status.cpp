/*
 * Turns the two status structs into JSON objects by emitting each key and then its value, so the
 * order of the calls is the order of the keys in the output. The _json functions run the same
 * field code over a compact writer on a local string, which keeps both forms alike.
 */
#include "json/writer.h"
#include "status/lan_info.h"
#include "status/memory_status.h"

namespace memory {

void write_memory_status(json::Writer& w, const MemoryStatus& s) {
  w.begin_object();
  w.key("entries");
  w.u64(s.entries);
  w.key("reviewed");
  w.u64(s.reviewed);
  w.key("hits");
  w.u64(s.hits);
  w.key("misses");
  w.u64(s.misses);
  w.key("avg_hit_ms");
  w.f64(s.avg_hit_ms);
  w.key("avg_miss_ms");
  w.f64(s.avg_miss_ms);
  w.key("failed");
  w.u64(s.failed);
  w.key("skipped");
  w.u64(s.skipped);
  w.end_object();
}

std::string memory_status_json(const MemoryStatus& s) {
  std::string out;
  json::Writer w = json::Writer::compact(out);
  write_memory_status(w, s);
  return out;
}

}  // namespace memory

namespace lan_page {
namespace {
// An absent text is written as null, so the caller can write the key without a test. A text that
// is present but empty still goes out as a string.
void opt_text(json::Writer& w, const std::optional<std::string>& t) {
  if (t) {
    w.string(*t);
  } else {
    w.null();
  }
}
}  // namespace

void write_lan_info(json::Writer& w, const LanInfo& info) {
  w.begin_object();
  w.key("enabled");
  w.boolean(info.enabled);
  w.key("running");
  w.boolean(info.running);
  w.key("url");
  opt_text(w, info.url);
  w.key("qr");
  opt_text(w, info.qr);
  w.key("error");
  opt_text(w, info.error);
  w.end_object();
}

std::string lan_info_json(const LanInfo& info) {
  std::string out;
  json::Writer w = json::Writer::compact(out);
  write_lan_info(w, info);
  return out;
}

}  // namespace lan_page
