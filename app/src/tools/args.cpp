#include "tools/args.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "text/text.h"

namespace app {

std::optional<std::size_t> find_arg(const Args& args, std::string_view name) {
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return std::nullopt;
  return static_cast<std::size_t>(it - args.begin());
}

std::optional<std::string> arg_value(const Args& args, std::string_view name) {
  const auto at = find_arg(args, name);
  if (!at || *at + 1 >= args.size()) return std::nullopt;
  return args[*at + 1];
}

bool has_arg(const Args& args, std::string_view name) { return find_arg(args, name).has_value(); }

std::optional<double> parse_number(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // One sign at most (from_chars would take a second '-').
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range the number still reads, as infinity or as the nearest tiny value (from_chars leaves
    // the value untouched then; strtod rounds it).
    const std::string copy(digits);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

double option_number(const Args& args, std::string_view name, double fallback) {
  const auto value = arg_value(args, name);
  if (!value) return fallback;
  return parse_number(*value).value_or(fallback);
}

std::string area_option(const Args& args) { return arg_value(args, "--area").value_or("subtitles"); }

std::optional<std::array<double, 4>> parse_region(std::string_view value) {
  std::vector<double> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view part =
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto n = parse_number(text::trim(part));
    if (!n) break;
    numbers.push_back(*n);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  return std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace app
