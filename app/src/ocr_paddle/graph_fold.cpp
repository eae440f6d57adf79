/*
 * Reads a serialized ONNX model with its own small protocol-buffer reader, merges scalar
 * arithmetic into neighbouring convolutions and hard-swish patterns, and writes the model out
 * again. fold_graph splits the bytes into fields, turns the graph's nodes into Node records and
 * hands them to Folder, whose run repeats single folds until none applies. Untouched nodes and
 * other fields are copied byte for byte, so the views held in Field and Node must not outlive the
 * input buffer. When the model cannot be read or nothing folds, the result is empty.
 */
#include "ocr_paddle/graph_fold.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ocr_paddle {
namespace {

static_assert(std::endian::native == std::endian::little, "tensor bytes are read as little-endian floats");

// --- Protocol-buffer wire format, as far as a model's graph needs it ---

struct Field {
  std::uint32_t number = 0;
  std::uint32_t type = 0;   // 0 varint, 1 eight bytes, 2 length-delimited, 5 four bytes
  std::uint64_t value = 0;  // a varint's value
  std::string_view data;    // the bytes of any other type
  std::string_view whole;   // the field as written, key included
};

// Seven bits per byte, lowest group first, the top bit meaning that more follow: AC 02 gives 0x2C
// + (2 << 7) = 300. The view is advanced past the bytes read, even when the call fails. A value
// still unfinished after ten bytes is refused.
bool read_varint(std::string_view& in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    const auto c = static_cast<std::uint8_t>(in.front());
    in.remove_prefix(1);
    v |= std::uint64_t{c & 0x7Fu} << shift;
    if ((c & 0x80u) == 0) return true;
  }
  return false;
}

// The fields of one message; false when it is malformed.
bool split_fields(std::string_view msg, std::vector<Field>& out) {
  out.clear();
  while (!msg.empty()) {
    const std::string_view start = msg;
    std::uint64_t key = 0;
    if (!read_varint(msg, key)) return false;
    // The key packs both parts: 0x2A is 42, so field 42 >> 3 = 5 with wire type 42 & 7 = 2.
    Field f;
    f.number = static_cast<std::uint32_t>(key >> 3);
    f.type = static_cast<std::uint32_t>(key & 7);
    std::size_t n = 0;
    switch (f.type) {
      case 0:
        if (!read_varint(msg, f.value)) return false;
        break;
      case 1:
        n = 8;
        break;
      case 5:
        n = 4;
        break;
      case 2: {
        std::uint64_t len = 0;
        // Compared as 64 bits before the narrowing cast, so an oversized length cannot wrap into a
        // small one.
        if (!read_varint(msg, len) || len > msg.size()) return false;
        n = static_cast<std::size_t>(len);
        break;
      }
      // Group markers (3 and 4) and undefined wire types have no length that could be skipped, so
      // the whole message is refused.
      default:
        return false;
    }
    if (f.type != 0) {
      if (n > msg.size()) return false;
      f.data = msg.substr(0, n);
      msg.remove_prefix(n);
    }
    // What has been consumed since `start`, key and length included; appending it to an output
    // reproduces the field exactly.
    f.whole = start.substr(0, start.size() - msg.size());
    out.push_back(f);
  }
  return true;
}

// The inverse of read_varint: 300 is written as AC 02. Zero still gives one byte, and a negative
// integer cast to unsigned takes ten.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
void put_key(std::string& out, std::uint32_t number, std::uint32_t type) { put_varint(out, (number << 3) | type); }
void put_bytes(std::string& out, std::uint32_t number, std::string_view b) {
  put_key(out, number, 2);
  put_varint(out, b.size());
  out.append(b);
}
void put_int(std::string& out, std::uint32_t number, std::uint64_t v) {
  put_key(out, number, 0);
  put_varint(out, v);
}
void put_float(std::string& out, std::uint32_t number, float f) {
  put_key(out, number, 5);
  char b[4];
  std::memcpy(b, &f, 4);
  out.append(b, 4);
}

// Repeated integers, written one by one or packed.
bool read_ints(const Field& f, std::vector<std::int64_t>& out) {
  if (f.type == 0) {
    out.push_back(static_cast<std::int64_t>(f.value));
    return true;
  }
  if (f.type != 2) return false;
  std::string_view d = f.data;
  while (!d.empty()) {
    std::uint64_t v = 0;
    if (!read_varint(d, v)) return false;
    out.push_back(static_cast<std::int64_t>(v));
  }
  return true;
}

// --- The graph ---

// ONNX field numbers used here.
namespace model_field { constexpr std::uint32_t kGraph = 7; }
namespace graph_field { constexpr std::uint32_t kNode = 1, kInitializer = 5, kInput = 11, kOutput = 12; }
namespace node_field { constexpr std::uint32_t kInput = 1, kOutput = 2, kOpType = 4, kDomain = 7, kAttribute = 5; }
namespace attr_field {
constexpr std::uint32_t kName = 1, kF = 2, kI = 3, kS = 4, kT = 5, kG = 6, kInts = 8, kGraphs = 11, kType = 20;
constexpr std::uint64_t kFloat = 1, kInt = 2, kTensor = 4, kIntList = 7;
}  // namespace attr_field
namespace tensor_field {
constexpr std::uint32_t kDims = 1, kDataType = 2, kFloatData = 4, kRawData = 9, kExternalData = 13, kLocation = 14;
constexpr std::uint64_t kFloat = 1;
}  // namespace tensor_field

struct Tensor {
  std::vector<std::int64_t> dims;
  std::vector<float> data;
};

// Once a fold edits a node it must set `changed`, or write_node emits the old bytes in `raw`. Dead
// nodes stay in the vector, so that removing one shifts no index; indexing skips them and the
// output leaves them out.
struct Node {
  std::vector<std::string> in, out;
  std::string op;
  std::string domain;
  std::string rest;      // every field but inputs, outputs and the op type, as written (name, domain, attributes)
  std::string_view raw;  // the node as read, written back while `changed` is false
  bool changed = false;
  bool dead = false;
  // What the folds read of the attributes.
  std::vector<std::int64_t> pads;
  std::string auto_pad;
  std::int64_t group = 1;
  // Bounds given as attributes; fold_hard_swish lets bounds given as inputs take their place.
  // Empty means that the attribute was absent.
  std::optional<float> clip_min, clip_max;
  std::optional<Tensor> value;  // a Constant's float tensor
};

// A float tensor (dimensions, and data raw or as floats); none for any other kind.
std::optional<Tensor> read_tensor(std::string_view msg) {
  std::vector<Field> fs;
  if (!split_fields(msg, fs)) return std::nullopt;
  Tensor t;
  // Stays 0 when the message has no data type, which then fails the float check below.
  std::uint64_t type = 0;
  std::string_view raw;
  bool has_raw = false;
  for (const Field& f : fs) {
    switch (f.number) {
      case tensor_field::kDims:
        if (!read_ints(f, t.dims)) return std::nullopt;
        break;
      case tensor_field::kDataType:
        type = f.value;
        break;
      case tensor_field::kFloatData:
        if (f.type == 5) {
          float v;
          // split_fields has already made sure that a type 5 field holds four bytes. The copy
          // through memcpy is needed because the bytes may lie at any alignment.
          std::memcpy(&v, f.data.data(), 4);
          t.data.push_back(v);
        } else if (f.type == 2 && f.data.size() % 4 == 0) {
          const std::size_t n = f.data.size() / 4;
          const std::size_t at = t.data.size();
          t.data.resize(at + n);
          std::memcpy(t.data.data() + at, f.data.data(), f.data.size());
        } else {
          return std::nullopt;
        }
        break;
      case tensor_field::kRawData:
        raw = f.data;
        has_raw = true;
        break;
      case tensor_field::kExternalData:
      case tensor_field::kLocation:
        // The values may be stored outside the message, so the tensor does not count as a known
        // constant.
        return std::nullopt;
      default:
        break;
    }
  }
  if (type != tensor_field::kFloat) return std::nullopt;
  if (has_raw) {
    if (!t.data.empty() || raw.size() % 4 != 0) return std::nullopt;
    t.data.resize(raw.size() / 4);
    std::memcpy(t.data.data(), raw.data(), raw.size());
  }
  // The element count the dimensions give, which must be the data's (no product past the data's size).
  const auto have = static_cast<std::int64_t>(t.data.size());
  // Starts at 1 because a tensor without dimensions is a scalar with one element.
  std::int64_t count = 1;
  for (std::int64_t d : t.dims) {
    if (d < 0) return std::nullopt;
    if (d == 0) {
      count = 0;
      break;
    }
    // Dividing first keeps the product within the data's size, so it cannot overflow. For 6
    // values, {2, 3} passes with 2 <= 6 / 3, while {4, 2} stops at 4 > 6 / 2.
    if (count > have / d) return std::nullopt;
    count *= d;
  }
  if (count != have) return std::nullopt;
  return t;
}

// One node; false when it is malformed or carries a sub-graph (whose uses of names this reading would not see).
bool read_node(const Field& nf, Node& n) {
  std::vector<Field> fs;
  if (!split_fields(nf.data, fs)) return false;
  n.raw = nf.data;
  std::vector<Field> as;
  for (const Field& f : fs) {
    if (f.number == node_field::kInput && f.type == 2) {
      n.in.emplace_back(f.data);
    } else if (f.number == node_field::kOutput && f.type == 2) {
      n.out.emplace_back(f.data);
    } else if (f.number == node_field::kOpType && f.type == 2) {
      n.op = std::string(f.data);
    } else {
      if (f.number == node_field::kDomain && f.type == 2) n.domain = std::string(f.data);
      // Attributes go into `rest` even when they are also parsed below, so a changed node that
      // keeps its operator keeps them all.
      n.rest.append(f.whole);
      if (f.number != node_field::kAttribute || f.type != 2) continue;
      if (!split_fields(f.data, as)) return false;
      std::string_view name;
      // A separate pass for the name, since fields may come in any order and the value could
      // precede it.
      for (const Field& a : as) {
        if (a.number == attr_field::kName && a.type == 2) name = a.data;
        if (a.number == attr_field::kG || a.number == attr_field::kGraphs) return false;
      }
      for (const Field& a : as) {
        if (name == "pads" && a.number == attr_field::kInts) {
          if (!read_ints(a, n.pads)) return false;
        } else if (name == "group" && a.number == attr_field::kI && a.type == 0) {
          n.group = static_cast<std::int64_t>(a.value);
        } else if (name == "auto_pad" && a.number == attr_field::kS && a.type == 2) {
          n.auto_pad = std::string(a.data);
        } else if ((name == "min" || name == "max") && a.number == attr_field::kF && a.type == 5) {
          float v;
          std::memcpy(&v, a.data.data(), 4);
          (name == "min" ? n.clip_min : n.clip_max) = v;
        } else if (name == "value" && a.number == attr_field::kT && a.type == 2) {
          n.value = read_tensor(a.data);
        }
      }
    }
  }
  // Other operators can have a `value` attribute too, ConstantOfShape for one, and index() takes
  // any node with a value for a constant.
  if (n.op != "Constant") n.value.reset();
  return !n.op.empty();
}

// A changed node is rebuilt from its parts. For a Constant, `rest` is dropped and the attribute is
// written anew from `value`; appending `rest` as well would bring the old tensor back beside the
// new one.
std::string write_node(const Node& n) {
  if (!n.changed) return std::string(n.raw);
  std::string out;
  for (const std::string& s : n.in) put_bytes(out, node_field::kInput, s);
  for (const std::string& s : n.out) put_bytes(out, node_field::kOutput, s);
  put_bytes(out, node_field::kOpType, n.op);
  if (n.op == "Constant" && n.value) {
    std::string t;
    for (std::int64_t d : n.value->dims) put_int(t, tensor_field::kDims, static_cast<std::uint64_t>(d));
    put_int(t, tensor_field::kDataType, tensor_field::kFloat);
    put_bytes(t, tensor_field::kRawData,
              std::string_view(reinterpret_cast<const char*>(n.value->data.data()), n.value->data.size() * 4));
    std::string a;
    put_bytes(a, attr_field::kName, "value");
    put_bytes(a, attr_field::kT, t);
    put_int(a, attr_field::kType, attr_field::kTensor);
    put_bytes(out, node_field::kAttribute, a);
  } else {
    out.append(n.rest);
  }
  return out;
}

// Returns a complete attribute field of a node, key included, so that results can be joined and
// stored directly in Node::rest.
std::string float_attribute(std::string_view name, float v) {
  std::string a;
  put_bytes(a, attr_field::kName, name);
  put_float(a, attr_field::kF, v);
  put_int(a, attr_field::kType, attr_field::kFloat);
  std::string out;
  put_bytes(out, node_field::kAttribute, a);
  return out;
}

std::string int_attribute(std::string_view name, std::int64_t v) {
  std::string a;
  put_bytes(a, attr_field::kName, name);
  put_int(a, attr_field::kI, static_cast<std::uint64_t>(v));
  put_int(a, attr_field::kType, attr_field::kInt);
  std::string out;
  put_bytes(out, node_field::kAttribute, a);
  return out;
}

std::string ints_attribute(std::string_view name, const std::vector<std::int64_t>& v) {
  std::string a;
  put_bytes(a, attr_field::kName, name);
  for (std::int64_t x : v) put_int(a, attr_field::kInts, static_cast<std::uint64_t>(x));
  put_int(a, attr_field::kType, attr_field::kIntList);
  std::string out;
  put_bytes(out, node_field::kAttribute, a);
  return out;
}

// The caller fills the public members, calls run once and then writes out the nodes that are not
// dead. The lookup tables hold positions in `nodes`, so they must be rebuilt by index() after an
// insertion or a renaming before they are used again. New nodes are inserted ahead of their
// readers, which keeps the list in the order of evaluation that ONNX requires.
class Folder {
 public:
  std::vector<Node> nodes;
  std::unordered_set<std::string> graph_outputs;
  std::unordered_set<std::string> other_names;  // graph inputs and initializers: never given to a new value

  // Returns the number of folds made. Each fold leaves fewer live nodes other than Constants, so
  // the loop ends. A fold that returns false has changed nothing, and after one that succeeds the
  // scan restarts with fresh tables, as positions and names may have moved.
  std::size_t run() {
    names_ = other_names;
    for (const Node& n : nodes) {
      for (const std::string& s : n.out) names_.insert(s);
    }
    std::size_t folds = 0;
    for (;;) {
      index();
      bool done = false;
      for (std::size_t i = 0; i < nodes.size() && !done; ++i) {
        if (nodes[i].dead || !plain(nodes[i])) continue;
        // At most one of the three can apply to a node: they start from a Conv, an Add and a Mul
        // respectively.
        done = fold_into_conv(i) || fold_hard_swish(i) || fold_before_conv(i);
      }
      if (!done) break;
      ++folds;
    }
    // Constants nothing reads any more.
    index();
    for (Node& n : nodes) {
      // A constant that is itself a graph output must stay, although no node reads it.
      if (n.op == "Constant" && n.out.size() == 1 && users(n.out[0]).empty() && !graph_outputs.contains(n.out[0])) {
        n.dead = true;
      }
    }
    return folds;
  }

 private:
  // One entry per input slot, so a node that reads a name twice is listed twice and does not count
  // as a sole user.
  std::unordered_map<std::string, std::vector<std::size_t>> users_;
  std::unordered_map<std::string, std::size_t> constants_;
  std::unordered_set<std::string> names_;
  std::size_t fresh_ = 0;

  // The empty domain and "ai.onnx" both mean the standard operator set; the same operator name in
  // another domain may compute something else.
  static bool plain(const Node& n) { return n.domain.empty() || n.domain == "ai.onnx"; }

  void index() {
    users_.clear();
    constants_.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (n.dead) continue;
      for (const std::string& s : n.in) {
        if (!s.empty()) users_[s].push_back(i);
      }
      // Float tensors from Constant nodes are entered here, graph initializers are not, so a
      // convolution with its weights in an initializer is left alone.
      if (n.value && n.out.size() == 1) constants_[n.out[0]] = i;
    }
  }

  const std::vector<std::size_t>& users(const std::string& name) const {
    static const std::vector<std::size_t> none;
    const auto it = users_.find(name);
    return it == users_.end() ? none : it->second;
  }

  // The one node that reads `name` (and nothing else reads it, and it is no graph output).
  Node* sole_user(const std::string& name) {
    const auto& u = users(name);
    if (u.size() != 1 || graph_outputs.contains(name)) return nullptr;
    Node& n = nodes[u[0]];
    return plain(n) ? &n : nullptr;
  }

  const Tensor* constant(const std::string& name) const {
    const auto it = constants_.find(name);
    return it == constants_.end() ? nullptr : &*nodes[it->second].value;
  }

  // The value of a constant holding one finite number in at most `max_rank` dimensions.
  std::optional<float> single(const std::string& name, std::size_t max_rank = 8) const {
    const Tensor* t = constant(name);
    if (t == nullptr || t->data.size() != 1 || t->dims.size() > max_rank || !std::isfinite(t->data[0])) {
      return std::nullopt;
    }
    return t->data[0];
  }

  // Names are recorded in `names_` as they are handed out and stay there when their node dies, so
  // none is used twice.
  std::string fresh_name(const std::string& base) {
    std::string name;
    do {
      name = base + ".folded" + std::to_string(++fresh_);
    } while (names_.contains(name));
    names_.insert(name);
    return name;
  }

  // A new Constant node before node `at`; its output name. The indices in `keep` are moved along with their nodes.
  std::string add_constant(std::size_t at, const std::string& base, Tensor t,
                           std::initializer_list<std::size_t*> keep) {
    Node c;
    c.op = "Constant";
    c.out.push_back(fresh_name(base));
    c.value = std::move(t);
    c.changed = true;
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
    for (std::size_t* k : keep) {
      // With `at` = 4, kept indices 4 and 7 become 5 and 8, while 3 stays.
      if (k != nullptr && *k >= at) ++*k;
    }
    index();
    return nodes[at].out[0];
  }

  // Whether node `i` is a convolution whose weights (and bias, if any) are float constants of matching shapes.
  bool conv_with_constants(std::size_t i) const {
    const Node& c = nodes[i];
    if (c.op != "Conv" || c.in.size() < 2 || c.in.size() > 3 || c.out.size() != 1) return false;
    const Tensor* w = constant(c.in[1]);
    if (w == nullptr || w->dims.size() < 3 || w->dims[0] <= 0) return false;
    if (c.in.size() == 3 && !c.in[2].empty()) {
      const Tensor* b = constant(c.in[2]);
      if (b == nullptr || static_cast<std::int64_t>(b->data.size()) != w->dims[0]) return false;
    }
    return true;
  }

  // The weights and bias of convolution `*conv` made its own constants (a constant another node reads too is copied;
  // a missing bias becomes zeros); `*conv`, `*keep1` and `*keep2` (when given) follow the nodes inserted.
  void own_weights(std::size_t* conv, std::size_t* keep1, std::size_t* keep2) {
    // Weights come first, then bias. The node is looked up again in each round because an
    // insertion can move the whole vector. If one constant serves as both, the first round copies
    // it and the second finds it with a single reader.
    for (std::size_t slot = 1; slot <= 2; ++slot) {
      const Node& c = nodes[*conv];
      std::string name;
      if (slot == 2 && (c.in.size() < 3 || c.in[2].empty())) {
        const std::int64_t outs = constant(c.in[1])->dims[0];
        Tensor zeros{{outs}, std::vector<float>(static_cast<std::size_t>(outs), 0.0f)};
        name = add_constant(*conv, c.in[1] + ".bias", std::move(zeros), {conv, keep1, keep2});
      } else {
        // A copy of the name, since add_constant moves the node that holds it.
        const std::string input = c.in[slot];
        if (users(input).size() == 1 && !graph_outputs.contains(input)) continue;
        Tensor copy = *constant(input);
        name = add_constant(*conv, input, std::move(copy), {conv, keep1, keep2});
      }
      Node& moved = nodes[*conv];
      moved.in.resize(std::max<std::size_t>(moved.in.size(), slot + 1));
      moved.in[slot] = name;
      moved.changed = true;
      index();
    }
  }

  // Call own_weights first, otherwise the edit would also reach other readers of the constant. The
  // name must be an indexed constant, as `at` throws for an unknown one.
  Tensor& mutable_constant(const std::string& name) {
    Node& n = nodes[constants_.at(name)];
    n.changed = true;
    return *n.value;
  }

  // Conv(W, b) -> Mul(s) or Add(t)  =>  Conv(s W, s b) or Conv(W, b + t).
  bool fold_into_conv(std::size_t i) {
    if (!conv_with_constants(i)) return false;
    const std::string y = nodes[i].out[0];
    Node* m = sole_user(y);
    if (m == nullptr || (m->op != "Mul" && m->op != "Add") || m->in.size() != 2 || m->out.size() != 1) return false;
    if (m->in[0] == y && m->in[1] == y) return false;
    const std::string& other = m->in[0] == y ? m->in[1] : m->in[0];
    // A constant with more dimensions than the weights would broadcast the result to a higher
    // rank, which the convolution alone cannot reproduce: shape {1, 1, 1, 1, 1} against a 4-D
    // output gives 5-D.
    const std::optional<float> v = single(other, constant(nodes[i].in[1])->dims.size());
    if (!v) return false;
    const bool scale = m->op == "Mul";
    std::size_t mi = static_cast<std::size_t>(m - nodes.data());
    std::size_t ci = i;
    own_weights(&ci, &mi, nullptr);
    Node& c = nodes[ci];
    if (scale) {
      for (float& w : mutable_constant(c.in[1]).data) w *= *v;
    }
    // Scaling must reach the bias too: with W = 2, b = 1 and s = 3, an input of 1 gave (2 + 1) * 3
    // = 9 and now gives 6 + 3 = 9.
    for (float& b : mutable_constant(c.in[2]).data) b = scale ? b * *v : b + *v;
    // Taking over the output name leaves later readers, and a graph output of that name,
    // untouched.
    c.out[0] = nodes[mi].out[0];
    c.changed = true;
    nodes[mi].dead = true;
    return true;
  }

  // Add(x, 3) -> Clip(0, 6) -> Mul(x, .) -> Div(6)  =>  Mul(x, HardSigmoid(x; 1/6, 0.5)).
  bool fold_hard_swish(std::size_t i) {
    Node& a = nodes[i];
    if (a.op != "Add" || a.in.size() != 2 || a.out.size() != 1) return false;
    // An empty optional never equals 3, so an input that is not a constant falls through to the
    // next test.
    const int k = single(a.in[1]) == 3.0f ? 1 : single(a.in[0]) == 3.0f ? 0 : -1;
    if (k < 0) return false;
    const std::string x = a.in[1 - k];
    if (constant(x) != nullptr) return false;
    Node* clip = sole_user(a.out[0]);
    if (clip == nullptr || clip->op != "Clip" || clip->in.empty() || clip->in[0] != a.out[0] || clip->out.size() != 1) {
      return false;
    }
    std::optional<float> lo = clip->clip_min, hi = clip->clip_max;
    // Rank 0 is demanded because Clip takes its bounds as scalars. A bound that is not a known
    // constant leaves the optional empty, which fails the comparison below.
    if (clip->in.size() > 1 && !clip->in[1].empty()) lo = single(clip->in[1], 0);
    if (clip->in.size() > 2 && !clip->in[2].empty()) hi = single(clip->in[2], 0);
    if (lo != 0.0f || hi != 6.0f) return false;
    Node* mul = sole_user(clip->out[0]);
    if (mul == nullptr || mul->op != "Mul" || mul->in.size() != 2 || mul->out.size() != 1) return false;
    if (!((mul->in[0] == x && mul->in[1] == clip->out[0]) || (mul->in[1] == x && mul->in[0] == clip->out[0]))) {
      return false;
    }
    Node* div = sole_user(mul->out[0]);
    // The order of the inputs matters here, unlike for Add and Mul: 6 / y must not match.
    if (div == nullptr || div->op != "Div" || div->in.size() != 2 || div->in[0] != mul->out[0] ||
        single(div->in[1]) != 6.0f || div->out.size() != 1) {
      return false;
    }
    Node hs;
    hs.op = "HardSigmoid";
    hs.in = {x};
    hs.out = {fresh_name(a.out[0])};
    hs.rest = float_attribute("alpha", 1.0f / 6.0f) + float_attribute("beta", 0.5f);
    hs.changed = true;
    mul->in = {x, hs.out[0]};
    mul->out = div->out;
    mul->changed = true;
    clip->dead = true;
    div->dead = true;
    a = std::move(hs);
    return true;
  }

  // Mul(x, s) -> Add(t) -> Conv(W, b)  =>  Conv(s W, b + t sum W) on x when the convolution pads nothing, else
  // x + t / s -> Conv(s W, b) (the padding's zeros stay zeros).
  bool fold_before_conv(std::size_t i) {
    const Node& m = nodes[i];
    if (m.op != "Mul" || m.in.size() != 2 || m.out.size() != 1) return false;
    const int k = single(m.in[1]) ? 1 : single(m.in[0]) ? 0 : -1;
    if (k < 0) return false;
    const float s = *single(m.in[k]);
    const std::size_t s_rank = constant(m.in[k])->dims.size();
    const std::string x = m.in[1 - k];
    // A zero scale is refused because the padded form divides by it.
    if (s == 0.0f || constant(x) != nullptr) return false;
    Node* add = sole_user(m.out[0]);
    if (add == nullptr || add->op != "Add" || add->in.size() != 2 || add->out.size() != 1) return false;
    if (add->in[0] == m.out[0] && add->in[1] == m.out[0]) return false;
    const std::string t_name = add->in[0] == m.out[0] ? add->in[1] : add->in[0];
    const std::optional<float> t = single(t_name);
    // A tiny s can push t / s beyond the float range even though both are finite.
    if (!t || !std::isfinite(*t / s)) return false;
    Node* conv = sole_user(add->out[0]);
    if (conv == nullptr || conv->in.empty() || conv->in[0] != add->out[0]) return false;
    std::size_t mi = i;
    std::size_t ai = static_cast<std::size_t>(add - nodes.data());
    std::size_t ci = static_cast<std::size_t>(conv - nodes.data());
    if (!conv_with_constants(ci)) return false;
    const std::size_t rank = constant(nodes[ci].in[1])->dims.size();
    if (s_rank > rank || constant(t_name)->dims.size() > rank) return false;
    // Padding is inserted as zeros after the Add, so those positions never received t; a bias of t
    // * sum W would wrongly count them at the borders. This is read before own_weights, which may
    // invalidate `conv`.
    const bool no_padding =
        std::all_of(conv->pads.begin(), conv->pads.end(), [](std::int64_t p) { return p == 0; }) &&
        (conv->auto_pad.empty() || conv->auto_pad == "NOTSET" || conv->auto_pad == "VALID");
    own_weights(&ci, &mi, &ai);
    Tensor& w = mutable_constant(nodes[ci].in[1]);
    const std::size_t outs = static_cast<std::size_t>(w.dims[0]);
    const std::size_t per = w.data.size() / outs;
    if (no_padding) {
      Tensor& b = mutable_constant(nodes[ci].in[2]);
      for (std::size_t o = 0; o < outs; ++o) {
        // Summed over the unscaled weights, so this has to run before the scaling below; otherwise
        // s would enter the bias as well.
        double sum = 0.0;
        for (std::size_t j = 0; j < per; ++j) sum += w.data[o * per + j];
        b.data[o] += static_cast<float>(*t * sum);
      }
    }
    for (float& v : w.data) v *= s;
    nodes[ci].changed = true;
    nodes[mi].dead = true;
    if (no_padding) {
      nodes[ci].in[0] = x;
      nodes[ai].dead = true;
    } else {
      // x + t / s as a per-channel 1 x 1 convolution (weight 1, bias t / s; exact in floats): unlike an add of a
      // number it stays in the runtime's blocked layout between the two convolutions.
      const std::int64_t channels = w.dims[1] * nodes[ci].group;
      std::vector<std::int64_t> unit_dims(rank, 1);
      unit_dims[0] = channels;
      const std::size_t c = static_cast<std::size_t>(channels);
      const std::string ones = add_constant(ai, t_name + ".unit", Tensor{unit_dims, std::vector<float>(c, 1.0f)}, {&ai});
      const std::string shift = add_constant(ai, t_name, Tensor{{channels}, std::vector<float>(c, *t / s)}, {&ai});
      // The former Add keeps its output name, so the main convolution goes on reading the same
      // input. Each channel forms its own group and computes 1 * x + t / s; with s = 2 and t = 3,
      // an input of 1 becomes 2.5, which the doubled weights turn into the former 5.
      Node& shift_conv = nodes[ai];
      shift_conv.op = "Conv";
      shift_conv.in = {x, ones, shift};
      shift_conv.rest = int_attribute("group", channels) +
                        ints_attribute("kernel_shape", std::vector<std::int64_t>(rank - 2, 1));
      shift_conv.changed = true;
    }
    return true;
  }
};

}  // namespace

// The returned bytes are a copy of their own, independent of the input buffer.
std::optional<FoldedGraph> fold_graph(std::span<const std::uint8_t> onnx) {
  const std::string_view model(reinterpret_cast<const char*>(onnx.data()), onnx.size());
  std::vector<Field> top;
  if (!split_fields(model, top)) return std::nullopt;
  const Field* graph = nullptr;
  for (const Field& f : top) {
    if (f.number != model_field::kGraph) continue;
    // A repeated graph field would have to be merged with the first, so such a model is refused.
    if (graph != nullptr || f.type != 2) return std::nullopt;
    graph = &f;
  }
  if (graph == nullptr) return std::nullopt;
  std::vector<Field> gf;
  if (!split_fields(graph->data, gf)) return std::nullopt;
  Folder folder;
  std::vector<Field> of;
  for (const Field& f : gf) {
    if (f.number == graph_field::kNode) {
      if (f.type != 2) return std::nullopt;
      Node n;
      if (!read_node(f, n)) return std::nullopt;
      folder.nodes.push_back(std::move(n));
    } else if ((f.number == graph_field::kOutput || f.number == graph_field::kInput ||
                f.number == graph_field::kInitializer) &&
               f.type == 2) {
      // The name: field 1 of a value description, field 8 of a tensor.
      if (!split_fields(f.data, of)) return std::nullopt;
      const std::uint32_t name_field = f.number == graph_field::kInitializer ? 8 : 1;
      for (const Field& o : of) {
        if (o.number != name_field || o.type != 2) continue;
        (f.number == graph_field::kOutput ? folder.graph_outputs : folder.other_names).emplace(o.data);
      }
    }
  }
  FoldedGraph out;
  out.folds = folder.run();
  // Without a fold there is no result, even if run marked unread constants as dead.
  if (out.folds == 0) return std::nullopt;
  std::string g;
  g.reserve(graph->data.size());
  for (const Node& n : folder.nodes) {
    if (!n.dead) put_bytes(g, graph_field::kNode, write_node(n));
  }
  for (const Field& f : gf) {
    // The remaining graph fields follow all the nodes, whatever their place was before; the wire
    // format allows fields with different numbers in any order.
    if (f.number != graph_field::kNode) g.append(f.whole);
  }
  out.bytes.reserve(model.size());
  for (const Field& f : top) {
    if (f.number == model_field::kGraph) {
      put_bytes(out.bytes, model_field::kGraph, g);
    } else {
      out.bytes.append(f.whole);
    }
  }
  return out;
}

}  // namespace ocr_paddle
