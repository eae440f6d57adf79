// Steam's two key-value formats.
//
// Binary: a map is a run of fields, each a type byte, a key ending in NUL and a value, closed by the byte 0x08. The
// reader keeps every field's value bytes as they were, so a document written back is the same bytes; fields of an
// unknown type are refused, never guessed at.
//
// Text: quoted (or bare) keys and values, maps in braces, "//" comments. The writer puts out tab-indented maps; the
// content is kept, the spacing is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace steam {

enum class VdfType : std::uint8_t {
  Map = 0x00,
  String = 0x01,
  Int32 = 0x02,
  Float = 0x03,
  Pointer = 0x04,
  WideString = 0x05,
  Color = 0x06,
  UInt64 = 0x07,
  Int64 = 0x0a,
};

// One field of a binary document. `raw` holds the value bytes as stored: a string without its closing NUL (a wide
// string without its two closing NULs), a number as its little-endian bytes. A map keeps its fields in `children`.
struct VdfField {
  VdfType type = VdfType::String;
  std::string key;
  std::string raw;
  std::vector<VdfField> children;

  static VdfField string(std::string key, std::string value);
  static VdfField int32(std::string key, std::int32_t value);
  static VdfField map(std::string key, std::vector<VdfField> children = {});

  std::int32_t as_int32() const;  // 0 unless an Int32, Pointer or Color field
  // The child with this key, or null.
  const VdfField* find(std::string_view child_key) const;
  VdfField* find(std::string_view child_key);

  friend bool operator==(const VdfField&, const VdfField&) = default;
};

// A whole binary document: the root map's fields, and whatever bytes follow the root's end (kept as they are).
struct VdfDocument {
  std::vector<VdfField> fields;
  std::string trailer;
};

base::Result<VdfDocument> parse_binary_vdf(std::string_view bytes);
std::string write_binary_vdf(const VdfDocument& doc);

// A node of a text document: a value, or (when `is_map`) a map of children in their order.
struct TextVdfNode {
  std::string key;
  std::string value;
  bool is_map = false;
  std::vector<TextVdfNode> children;

  const TextVdfNode* find(std::string_view child_key) const;
  // The child map with this key (keys compare without case, as Steam's do), made when missing.
  TextVdfNode& map_child(std::string_view child_key);
  // Sets the child value with this key (compared without case), adding it when missing.
  void set_value(std::string_view child_key, std::string value);
};

// The top-level nodes of a text document.
base::Result<std::vector<TextVdfNode>> parse_text_vdf(std::string_view text);
std::string write_text_vdf(const std::vector<TextVdfNode>& nodes);

}  // namespace steam
