/*
 * Converts Steam's key-value data between bytes and trees, in a binary form (VdfDocument) and a
 * text form (lists of TextVdfNode). Each reader object holds one position that its recursive calls
 * share, so a parent map continues where its nested map ended, and the first error travels up
 * through every level. Binary values are kept as raw bytes, which lets an unchanged document be
 * written back byte for byte. The text form is written in a uniform layout instead, without the
 * comments and platform conditions that the reader skips. Key lookups in both trees ignore ASCII
 * case.
 */
#include "steamtools/vdf.h"

#include <cstring>

namespace steam {

namespace {

// Stands where the next field's type byte would be and closes the current map, the outermost one
// included.
constexpr char kMapEnd = 0x08;
// Nested maps deeper than this are refused (a shortcuts file holds three levels).
constexpr int kMaxDepth = 64;

// Lowest byte first, whatever the byte order of the machine: 0x01020304 in 4 bytes becomes 04 03
// 02 01.
std::string little_endian(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// The width in bytes of a value stored without a terminator, or -1 for types that have no fixed
// width.
int fixed_size(VdfType type) {
  switch (type) {
    case VdfType::Int32:
    case VdfType::Float:
    case VdfType::Pointer:
    case VdfType::Color:
      return 4;
    case VdfType::UInt64:
    case VdfType::Int64:
      return 8;
    default:
      return -1;
  }
}

// Checked before the byte is cast to VdfType, so that an unexpected byte is refused instead of
// being read with a guessed width, which would misplace everything after it.
bool known_type(std::uint8_t t) {
  return t <= 0x07 || t == 0x0a;
}

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : in_(bytes) {}

  // Reads fields (type byte, key, zero byte, value) until the end marker of this map. The top
  // level is read as a map too, at depth 0, so it needs its own end marker and empty input is an
  // error. The depth limit bounds the recursion that a malformed file can cause.
  base::Status read_map(std::vector<VdfField>& out, int depth) {
    if (depth > kMaxDepth) return base::Error("maps nested too deeply");
    for (;;) {
      if (pos_ >= in_.size()) return base::Error("the file ends inside a map");
      const auto type = static_cast<std::uint8_t>(in_[pos_]);
      const std::size_t field_at = pos_;
      ++pos_;
      if (type == kMapEnd) return {};
      if (!known_type(type))
        return base::Error("unknown field type " + std::to_string(type) + " at byte " + std::to_string(field_at));
      VdfField field;
      field.type = static_cast<VdfType>(type);
      if (auto key = read_cstring(); !key) {
        return std::move(key).error();
      } else {
        field.key = std::move(*key);
      }
      if (field.type == VdfType::Map) {
        if (auto st = read_map(field.children, depth + 1); !st) return st;
      } else if (field.type == VdfType::String) {
        auto value = read_cstring();
        if (!value) return std::move(value).error();
        field.raw = std::move(*value);
      } else if (field.type == VdfType::WideString) {
        // Looks for the two-byte terminator in steps of two from the start of the text, so zeros
        // that belong to neighbouring units do not end it. In 41 00 00 01 00 00 the zeros at
        // offsets 1 and 2 are passed over, the pair at offset 4 ends the text, and 4 bytes are
        // kept.
        std::size_t end = pos_;
        while (end + 1 < in_.size() && (in_[end] != 0 || in_[end + 1] != 0)) end += 2;
        if (end + 1 >= in_.size()) return base::Error("a wide text runs past the end of the file");
        field.raw = std::string(in_.substr(pos_, end - pos_));
        pos_ = end + 2;
      } else {
        // A width of -1 turns into the largest size here, so the length check below refuses it.
        const auto size = static_cast<std::size_t>(fixed_size(field.type));
        // Compares with the bytes left rather than adding to pos_, which rules out overflow; pos_
        // does not pass the end of the input, so the subtraction cannot wrap.
        if (in_.size() - pos_ < size) return base::Error("a number runs past the end of the file");
        field.raw = std::string(in_.substr(pos_, size));
        pos_ += size;
      }
      out.push_back(std::move(field));
    }
  }

  // After a successful read_map at depth 0 this is the first byte behind the outermost end marker.
  std::size_t position() const { return pos_; }

 private:
  // Returns the text without its zero byte and moves past that byte. An empty text is valid; a
  // missing zero byte is an error.
  base::Result<std::string> read_cstring() {
    const auto end = in_.find('\0', pos_);
    if (end == std::string_view::npos) return base::Error("a text runs past the end of the file");
    std::string s(in_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return s;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

// The counterpart of read_map: each call closes its own map with an end marker, so nested maps and
// the top level end alike. Numbers are copied from raw unchecked, so raw must already have the
// width of its type.
void write_map(const std::vector<VdfField>& fields, std::string& out) {
  for (const auto& f : fields) {
    out.push_back(static_cast<char>(f.type));
    out += f.key;
    out.push_back('\0');
    switch (f.type) {
      case VdfType::Map:
        write_map(f.children, out);
        break;
      case VdfType::String:
        out += f.raw;
        out.push_back('\0');
        break;
      case VdfType::WideString:
        out += f.raw;
        out.append(2, '\0');
        break;
      default:
        out += f.raw;
        break;
    }
  }
  out.push_back(kMapEnd);
}

// Folds just A to Z; other bytes, such as those of accented letters in UTF-8, must match exactly.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class TextReader {
 public:
  explicit TextReader(std::string_view text) : in_(text) {}

  // Takes tokens in pairs, a key and then a value or an opening brace. The closing brace is
  // consumed by the call that reads the map's children: for "a" { "b" "1" } the nested call reads
  // b and 1 and returns at the brace, and the outer call then meets the end. Input may end at
  // depth 0 alone, and a closing brace is valid only below it.
  base::Status read_nodes(std::vector<TextVdfNode>& out, int depth) {
    if (depth > kMaxDepth) return base::Error("maps nested too deeply");
    for (;;) {
      auto key = next_token();
      if (!key) return std::move(key).error();
      if (key->kind == Token::End) {
        if (depth > 0) return base::Error("the text ends inside a map");
        return {};
      }
      if (key->kind == Token::Close) {
        if (depth == 0) return base::Error("a closing brace without its map at line " + std::to_string(line_));
        return {};
      }
      if (key->kind != Token::Text) return base::Error("a map without a key at line " + std::to_string(line_));
      auto value = next_token();
      if (!value) return std::move(value).error();
      // A platform condition such as [$WIN32] may follow a value or a key; it is read and dropped.
      TextVdfNode node;
      node.key = std::move(key->text);
      if (value->kind == Token::Open) {
        node.is_map = true;
        if (auto st = read_nodes(node.children, depth + 1); !st) return st;
      } else if (value->kind == Token::Text) {
        node.value = std::move(value->text);
      } else {
        return base::Error("a key without a value at line " + std::to_string(line_));
      }
      out.push_back(std::move(node));
    }
  }

 private:
  struct Token {
    // End is the default, so a fresh token already reports the end of the input.
    enum Kind { Text, Open, Close, End } kind = End;
    std::string text;
  };

  // Loops until none of the three kinds of filler is left, since they can follow each other in any
  // order. Newlines are left to the first loop, which counts lines for the error texts. Because
  // this runs between tokens, a // inside a quoted text is kept.
  void skip_space_and_comments() {
    for (;;) {
      while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\r' || in_[pos_] == '\n')) {
        if (in_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (in_.substr(pos_, 2) == "//") {
        while (pos_ < in_.size() && in_[pos_] != '\n') ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '[') {  // a platform condition
        while (pos_ < in_.size() && in_[pos_] != ']' && in_[pos_] != '\n') ++pos_;
        // A condition without its closing bracket ends with the line, so it cannot swallow the
        // rest of the text.
        if (pos_ < in_.size() && in_[pos_] == ']') ++pos_;
        continue;
      }
      return;
    }
  }

  base::Result<Token> next_token() {
    skip_space_and_comments();
    Token t;
    if (pos_ >= in_.size()) return t;
    const char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      t.kind = Token::Open;
      return t;
    }
    if (c == '}') {
      ++pos_;
      t.kind = Token::Close;
      return t;
    }
    t.kind = Token::Text;
    if (c == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= in_.size()) return base::Error("a quoted text is not closed at line " + std::to_string(line_));
        const char d = in_[pos_++];
        if (d == '"') break;
        // A backslash makes n a newline and t a tab; any other character stands for itself, which
        // covers the quotes and backslashes that quoted() escapes.
        if (d == '\\' && pos_ < in_.size()) {
          const char e = in_[pos_++];
          t.text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
          continue;
        }
        if (d == '\n') ++line_;
        t.text.push_back(d);
      }
      return t;
    }
    while (pos_ < in_.size() && !std::strchr(" \t\r\n{}\"", in_[pos_])) t.text.push_back(in_[pos_++]);
    return t;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Escapes what would otherwise end or alter the text when read again: a"b\c is written as
// "a\"b\\c". Newlines and tabs go out unescaped, and the reader accepts them inside quotes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// One tab per level, with the braces on their own lines. The reader treats this spacing as filler,
// so the quotes and braces alone carry the structure.
void write_text_nodes(const std::vector<TextVdfNode>& nodes, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth), '\t');
  for (const auto& n : nodes) {
    if (n.is_map) {
      out += indent + quoted(n.key) + "\n" + indent + "{\n";
      write_text_nodes(n.children, depth + 1, out);
      out += indent + "}\n";
    } else {
      out += indent + quoted(n.key) + "\t\t" + quoted(n.value) + "\n";
    }
  }
}

}  // namespace

VdfField VdfField::string(std::string key, std::string value) {
  VdfField f;
  f.type = VdfType::String;
  f.key = std::move(key);
  f.raw = std::move(value);
  return f;
}

// Stores the bit pattern, so negative values work as well: -2147483647 becomes 01 00 00 80.
VdfField VdfField::int32(std::string key, std::int32_t value) {
  VdfField f;
  f.type = VdfType::Int32;
  f.key = std::move(key);
  f.raw = little_endian(static_cast<std::uint32_t>(value), 4);
  return f;
}

VdfField VdfField::map(std::string key, std::vector<VdfField> children) {
  VdfField f;
  f.type = VdfType::Map;
  f.key = std::move(key);
  f.children = std::move(children);
  return f;
}

// Gives 0 for floats, eight-byte numbers, texts, maps and raw data of the wrong length, so a
// caller cannot tell these from a stored 0.
std::int32_t VdfField::as_int32() const {
  if (fixed_size(type) != 4 || type == VdfType::Float || raw.size() != 4) return 0;
  std::uint32_t v = 0;
  // Starts at the highest byte, which is stored last: 01 00 00 80 builds 0x80000001, returned as
  // -2147483647.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(raw[static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

// Searches the direct children and returns the first match, or null. The pointer refers into
// children, so adding or removing children can invalidate it.
const VdfField* VdfField::find(std::string_view child_key) const {
  for (const auto& c : children)
    if (same_key(c.key, child_key)) return &c;
  return nullptr;
}

VdfField* VdfField::find(std::string_view child_key) {
  for (auto& c : children)
    if (same_key(c.key, child_key)) return &c;
  return nullptr;
}

base::Result<VdfDocument> parse_binary_vdf(std::string_view bytes) {
  VdfDocument doc;
  BinaryReader reader(bytes);
  if (auto st = reader.read_map(doc.fields, 0); !st) return std::move(st).error();
  // Keeps whatever follows the outermost map, so that write_binary_vdf can append it again
  // unchanged.
  doc.trailer = std::string(bytes.substr(reader.position()));
  return doc;
}

std::string write_binary_vdf(const VdfDocument& doc) {
  std::string out;
  write_map(doc.fields, out);
  out += doc.trailer;
  return out;
}

const TextVdfNode* TextVdfNode::find(std::string_view child_key) const {
  for (const auto& c : children)
    if (same_key(c.key, child_key)) return &c;
  return nullptr;
}

// A plain value with the same key is passed over and a new map is added next to it. The reference
// holds until children changes again, so use it at once, as a chained set_value call does.
TextVdfNode& TextVdfNode::map_child(std::string_view child_key) {
  for (auto& c : children)
    if (same_key(c.key, child_key) && c.is_map) return c;
  TextVdfNode node;
  node.key = std::string(child_key);
  node.is_map = true;
  children.push_back(std::move(node));
  return children.back();
}

// Changes the first child with this key in place, which keeps its position and spelling. If that
// child is a map, it becomes a value and loses its children.
void TextVdfNode::set_value(std::string_view child_key, std::string value) {
  for (auto& c : children) {
    if (same_key(c.key, child_key)) {
      c.is_map = false;
      c.children.clear();
      c.value = std::move(value);
      return;
    }
  }
  TextVdfNode node;
  node.key = std::string(child_key);
  node.value = std::move(value);
  children.push_back(std::move(node));
}

base::Result<std::vector<TextVdfNode>> parse_text_vdf(std::string_view text) {
  std::vector<TextVdfNode> nodes;
  // Skips a UTF-8 byte order mark. Left in, it would be read as an unquoted first key, and the
  // real first key would then be taken for its value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TextReader reader(text);
  // Unlike the binary form, empty text is valid and gives an empty list.
  if (auto st = reader.read_nodes(nodes, 0); !st) return std::move(st).error();
  return nodes;
}

std::string write_text_vdf(const std::vector<TextVdfNode>& nodes) {
  std::string out;
  write_text_nodes(nodes, 0, out);
  return out;
}

}  // namespace steam
