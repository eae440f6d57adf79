#pragma once
// The argument rules the developer tools share. The argument list is the process's arguments as texts, the program
// path first. A flag or option matches only an argument exactly equal to it; where one stands more than once, its
// first occurrence counts; its value is the argument right after it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using Args = std::vector<std::string>;

// The position of the first argument equal to `name`.
std::optional<std::size_t> find_arg(const Args& args, std::string_view name);

// The positions of the tools' own flags: "--area", "--read-chat", "--read-phone", "--read-lines", "--test-image".
inline std::optional<std::size_t> find_arg_area(const Args& args) { return find_arg(args, "--area"); }
inline std::optional<std::size_t> find_arg_read_chat(const Args& args) { return find_arg(args, "--read-chat"); }
inline std::optional<std::size_t> find_arg_read_phone(const Args& args) { return find_arg(args, "--read-phone"); }
inline std::optional<std::size_t> find_arg_read_lines(const Args& args) { return find_arg(args, "--read-lines"); }
inline std::optional<std::size_t> find_arg_test_image(const Args& args) { return find_arg(args, "--test-image"); }

// The argument after the first occurrence of `name`; none when the name is absent or the last argument.
std::optional<std::string> arg_value(const Args& args, std::string_view name);

// Whether an argument equal to `name` stands anywhere on the line.
bool has_arg(const Args& args, std::string_view name);

// A decimal floating-point number as the whole text: an optional sign, digits with an optional point and exponent,
// or inf, infinity and nan in any case. No white space, no hexadecimal form. None for anything else.
std::optional<double> parse_number(std::string_view text);

// The number after the first `name` when it parses; `fallback` in every other case (name absent, name last, value
// not a number). Later occurrences of the name are never looked at.
double option_number(const Args& args, std::string_view name, double fallback);

// The area id: the argument after the first "--area" when there is one, else "subtitles".
std::string area_option(const Args& args);

// A "--region" value "x,y,w,h": split at commas, each part trimmed and read as a number, stopping at the first part
// that is not one. The four numbers when exactly four result, else none.
std::optional<std::array<double, 4>> parse_region(std::string_view value);

}  // namespace app
