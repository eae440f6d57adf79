/*
 * Turns a translated snapshot and its blocks into JSON, either as a json::Value tree or as text
 * appended to a string. Both forms run from the same static field tables, so one table entry puts
 * a key into both. Segments inside a block pass through a hand-written codec instead, since they
 * travel as a bare array and not as an object; its streaming and value-based paths must agree on
 * the order text, then tag.
 */
#include "snapshot/result_json.h"

#include "json/codec.h"

namespace json {

// `ok` carries the first failure forward and the later steps are skipped. An empty array fails
// with length 0 and ["Hi"] with length 1: a segment without a tag still needs its second element.
bool Codec<snapshot::Segment>::read(Reader& r, snapshot::Segment& m) {
  if (!r.begin_array("a segment")) return false;
  Reader::Seq s;
  bool ok = true;
  int k = r.next_element(s);
  if (k <= 0) ok = k == 0 ? r.fail_here(invalid_length(0, "a segment")) : false;
  if (ok) ok = r.read_string(m.text);
  if (ok) {
    k = r.next_element(s);
    if (k <= 0) ok = k == 0 ? r.fail_here(invalid_length(1, "a segment")) : false;
  }
  if (ok) ok = Codec<std::optional<std::string>>::read(r, m.tag);
  // Reached with a failed `ok` too, so no path returns early once the array has been opened.
  return detail::close_array(r, ok);
}

bool Codec<snapshot::Segment>::from_value(const Value& v, snapshot::Segment& m, Error& e) {
  const Array* a = v.as_array();
  if (!a) {
    e = invalid_type(v, "a segment");
    return false;
  }
  // The exact length is tested first because both elements are then indexed directly.
  if (a->size() != 2) {
    e = invalid_length(a->size(), "a segment");
    return false;
  }
  // The text is converted before the tag, so a bad tag returns false with m.text already filled;
  // use `m` only after true.
  return Codec<std::string>::from_value((*a)[0], m.text, e) &&
         Codec<std::optional<std::string>>::from_value((*a)[1], m.tag, e);
}

Value Codec<snapshot::Segment>::to_value(const snapshot::Segment& m) {
  Array a;
  a.reserve(2);
  a.emplace_back(m.text);
  // A missing tag becomes null and is not left out, as from_value accepts only two elements: "Hi"
  // without a tag gives ["Hi",null].
  a.push_back(m.tag ? Value(*m.tag) : Value());
  return Value(std::move(a));
}

void Codec<snapshot::Segment>::write(Writer& w, const snapshot::Segment& m) {
  w.begin_array();
  w.element();
  w.string(m.text);
  w.element();
  if (m.tag) w.string(*m.tag);
  else w.null();
  w.end_array();
}

}  // namespace json

namespace snapshot {

using json::record_of;

// The pointer parameter only selects the overload by type and is never read. The table is built on
// the first call and shared afterwards.
const json::Record<SnapshotBlock>& json_record(const SnapshotBlock*) {
  static const json::Record<SnapshotBlock> r =
      json::Record<SnapshotBlock>("SnapshotBlock", +[] { return SnapshotBlock{}; })
          .field("en", &SnapshotBlock::en)
          .field("segs", &SnapshotBlock::segs)
          .field("rect", &SnapshotBlock::rect)
          .field("line_h", &SnapshotBlock::line_h)
          .field("lines", &SnapshotBlock::lines)
          .field("align", &SnapshotBlock::align)
          .field("fg", &SnapshotBlock::fg)
          .field("bg", &SnapshotBlock::bg);
  return r;
}

// The order of the field calls is the key order of the written text, so moving a line changes the
// output.
const json::Record<SnapshotResult>& json_record(const SnapshotResult*) {
  static const json::Record<SnapshotResult> r =
      json::Record<SnapshotResult>("SnapshotResult", +[] { return SnapshotResult{}; })
          .field("id", &SnapshotResult::id)
          .field("w", &SnapshotResult::w)
          .field("h", &SnapshotResult::h)
          .field("image", &SnapshotResult::image)
          .field("translated_image", &SnapshotResult::translated_image)
          .field("blocks", &SnapshotResult::blocks)
          .field("service", &SnapshotResult::service)
          .field("lang", &SnapshotResult::lang)
          .field("rtl", &SnapshotResult::rtl)
          .field("ms", &SnapshotResult::ms)
          .field("blocks_read", &SnapshotResult::blocks_read);
  return r;
}

json::Value result_to_value(const SnapshotResult& result) { return record_of<SnapshotResult>().to_value(result); }
json::Value block_to_value(const SnapshotBlock& block) { return record_of<SnapshotBlock>().to_value(block); }

void write_result(const SnapshotResult& result, std::string& out) {
  json::Writer w(out);
  record_of<SnapshotResult>().write(w, result);
}

void write_block(const SnapshotBlock& block, std::string& out) {
  json::Writer w(out);
  record_of<SnapshotBlock>().write(w, block);
}

std::string result_to_json(const SnapshotResult& result) {
  std::string out;
  // Only a starting size; the string grows past it when the result carries an image.
  out.reserve(128);
  write_result(result, out);
  return out;
}

}  // namespace snapshot
