// The message a user reads for a failed PS5 link: the known English errors of the link and the PSN account become
// Persian advice, anything else stays as it is.
//
//   reply_error(tesmir_ps5::link_error_text(linked.error().text()));
#pragma once

#include <string>
#include <string_view>

namespace tesmir_ps5 {

// The advice of the first known phrase that occurs anywhere in `error` (plain, case-sensitive search, in the order
// of the table in link_text.cpp); `error` unchanged when none does, so an empty text gives an empty text.
std::string link_error_text(std::string_view error);

}  // namespace tesmir_ps5
