/*
 * Strict readers that turn a text or a JSON value into a plain result, or into nothing when the
 * input does not fit.
 */
#include "config/routines.h"

#include <charconv>

#include "text/text.h"

namespace config {

// Opening and closing marks need not pair up: "⟦⟦+7⟧" gives 7.
std::optional<std::uint64_t> bracket_number(std::string_view t) {
  static constexpr std::string_view kOpen = "\u27E6";
  static constexpr std::string_view kClose = "\u27E7";
  while (t.starts_with(kOpen)) t.remove_prefix(kOpen.size());
  while (t.ends_with(kClose)) t.remove_suffix(kClose.size());
  // std::from_chars accepts no plus sign, so one is taken off; the second of "++7" fails the digit
  // test.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // With digits assured, this catches overflow: 18446744073709551616 gives nothing.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return n;
}

std::size_t count_letters(std::string_view t) { return ::text::count_chars(t, ::text::is_alphabetic); }

std::optional<std::pair<std::string, std::string>> text_member(std::string_view name, const json::Value& value) {
  const std::string* s = value.as_string();
  if (!s) return std::nullopt;
  return std::make_pair(std::string(name), *s);
}

}  // namespace config
