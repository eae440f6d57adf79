// Written forms of a translated snapshot: a JSON value (the event payload; keys then sorted) and compact JSON text
// in declaration order (the command reply and the HTTP body). The record is never read back.
#pragma once

#include <string>

#include "json/record.h"
#include "json/value.h"
#include "snapshot/result.h"

namespace snapshot {

// A segment travels as the two-element array [text, tag or null].
}  // namespace snapshot

namespace json {
template <>
struct Codec<snapshot::Segment> {
  static bool read(Reader& r, snapshot::Segment& m);
  static bool from_value(const Value& v, snapshot::Segment& m, Error& e);
  static Value to_value(const snapshot::Segment& m);
  static void write(Writer& w, const snapshot::Segment& m);
};
}  // namespace json

namespace snapshot {

const json::Record<SnapshotBlock>& json_record(const SnapshotBlock*);
const json::Record<SnapshotResult>& json_record(const SnapshotResult*);

json::Value result_to_value(const SnapshotResult& result);  // 10 keys; a number that is not finite becomes null
json::Value block_to_value(const SnapshotBlock& block);     // 8 keys; "rect" as an array of four numbers

// Append the compact JSON text, keys in declaration order.
void write_result(const SnapshotResult& result, std::string& out);
void write_block(const SnapshotBlock& block, std::string& out);
// A new buffer holding the compact JSON text.
std::string result_to_json(const SnapshotResult& result);

}  // namespace snapshot
