// The maker's support desk and polls. Every call blocks (the commands run them on the blocking pool), builds its own
// HTTP client and sends one request, never retried; nothing is kept between calls. The account key goes trimmed and
// percent-encoded into the queries, as stored into the bodies; no error text carries the request's address.
//
//   tesmir::SupportService service{.base = [] { return origin; }, .version = "0.2.16"};
//   base::Result<json::Value> poll = tesmir::fetch_poll(service, key, "a1");
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

// In namespace tesmir: one namespace for the program's side of the maker's site and service (account, support, logs).
namespace tesmir {

inline constexpr std::string_view kSignInFirst = "اول با حساب تسمیر وارد شوید.";
inline constexpr std::string_view kWriteYourMessage = "پیامتان را بنویسید.";
inline constexpr std::string_view kServiceUnreachable = "به سرور تسمیر وصل نشد؛ اینترنت را بررسی کنید.";
// A build whose service address is a placeholder: every call fails with this before anything is sent.
inline constexpr std::string_view kNoSupportService = "این نسخه سرویس پشتیبانی تسمیر ندارد.";
// The same for the poll, which lives on that service too.
inline constexpr std::string_view kNoPollService = "این نسخه سرویس نظرسنجی ندارد.";

// Where and how the requests go.
struct SupportService {
  // The maker's service base at the moment of each request (no trailing "/"); none: every request fails unanswered.
  std::function<std::string()> base;
  std::string ca_file;                        // extra trust anchors; empty: the system's
  std::string version;                        // the program's version text, trimmed
  std::string device;                         // "Linux x86_64"
  std::chrono::milliseconds timeout{30'000};  // of each request
  const std::atomic<bool>* cancel = nullptr;  // raised: a running request stops unanswered
};

// The support message body: {"device", "diag", "key", "kind": "support", "message", "platform": "pc", "text", "v"}.
json::Value support_body(const SupportService& service, const std::string& key, const std::string& message,
                         const std::string& text, const json::Value& diag);

// POST {base}/report with the body. No answer: kServiceUnreachable; a status outside 200..299:
// "پیام فرستاده نشد (کد {status})؛ دوباره امتحان کنید."; the answer's body is not read.
base::Status send_support(const SupportService& service, const std::string& key, const std::string& message,
                          const std::string& text, const json::Value& diag);

// GET {base}/replies?key={key}&all=1. No answer: the client's error text; a status outside 200..299:
// "تاریخچه نیامد (کد {status})؛ دوباره امتحان کنید."; otherwise the body as JSON, or the decoding error.
base::Result<json::Value> support_history(const SupportService& service, std::string_view key);

// GET {base}/replies?key={key}: the body as JSON whatever the status, or the client's or the decoding error's text.
base::Result<json::Value> support_replies(const SupportService& service, std::string_view key);

// POST {base}/reply-seen with {"id", "key"}; the answer and every failure are ignored.
void mark_reply_seen(const SupportService& service, const std::string& key, std::int64_t id);

// Whether the build has the service: its base names a real host (not empty, not ".invalid").
bool has_service(const SupportService& service);

// Whether a vote goes into the poll's address: not empty, ASCII letters and digits only.
bool vote_sendable(std::string_view vote);

// GET {base}/poll?key={key}&v=pc-{version}, with "&vote={vote}" when the vote is sendable (any other vote is left
// out silently). No answer: the client's error text; a status outside 200..299:
// "نظرسنجی نیامد (کد {status})؛ دوباره امتحان کنید."; otherwise the body as JSON, or the decoding error.
base::Result<json::Value> fetch_poll(const SupportService& service, std::string_view key, std::string_view vote);

}  // namespace tesmir
