#include "folders/order.h"

#include "order/total_order.h"

namespace app {
namespace {

// The components of a path: the root ("/") when it has one, then its names without empty and "." names (a "."
// at the very start stays).
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back(p.substr(0, 1));
    while (i < p.size() && p[i] == '/') ++i;
  }
  bool first = out.empty();
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view name = p.substr(i, j - i);
    if (!name.empty() && (name != "." || first)) out.push_back(name);
    first = false;
    i = j;
    while (i < p.size() && p[i] == '/') ++i;
  }
  return out;
}

// Kinds rank root, leading ".", "..", then names.
int kind(std::string_view c, std::size_t index) {
  if (c == "/" && index == 0) return 0;
  if (c == "." && index == 0) return 1;
  if (c == "..") return 2;
  return 3;
}

}  // namespace

std::strong_ordering path_compare(std::string_view a, std::string_view b) {
  const auto ca = components(a), cb = components(b);
  const std::size_t n = std::min(ca.size(), cb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ka = kind(ca[i], i), kb = kind(cb[i], i);
    if (ka != kb) return ka <=> kb;
    if (const auto c = order::bytes_compare(ca[i], cb[i]); c != 0) return c;
  }
  return ca.size() <=> cb.size();
}

void sort_paths(std::vector<std::filesystem::path>& paths) { std::stable_sort(paths.begin(), paths.end(), path_less); }

void sort_floats(std::vector<double>& values) {
  std::stable_sort(values.begin(), values.end(), [](double a, double b) { return order::total_less(a, b); });
}

}  // namespace app
