// The client of the maker's snapshot service: the screenshot and the numbered English texts of its blocks go to
// {service base}/snap with the user's sign-in token; one translation a number comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "translate/context.h"

namespace snapshot {

// The time limit of one whole request to the service.
inline constexpr std::chrono::milliseconds kServiceTimeout{90'000};

inline constexpr std::string_view kNotSignedIn = "اول با حساب تسمیر وارد شوید.";
inline constexpr std::string_view kServiceSilent =
    "سرور تسمیر جواب نداد؛ اینترنت را بررسی کنید یا «محلی» را انتخاب کنید.";
inline constexpr std::string_view kServiceFailed = "ترجمهٔ عکس انجام نشد؛ دوباره امتحان کنید.";

// (block number, English text), numbers counted from 1 in block order.
using NumberedTexts = std::vector<std::pair<std::uint64_t, std::string>>;

// Sends the picture (Base64 of a JPEG) and the texts with the trimmed key as one POST of JSON, through a new client
// with the given time limit, and gives the number -> translation map of a 2xx answer's "lines" object. A blank key
// fails before anything is sent; a request that gets no answer asks the context for an early re-check of the service
// hosts and fails with the "no answer" text (the transport error is not shown); a refusal fails with the answer's
// "error" text, or the general failure text when it has none.
base::Result<std::map<std::uint64_t, std::string>> ask_service(translate::Context& context, std::string_view key,
                                                               std::string_view image, const NumberedTexts& lines,
                                                               std::chrono::milliseconds timeout = kServiceTimeout);

}  // namespace snapshot
