// The program's own error: a message and the chain of its causes, outermost first.
//
//   base::Error e = base::Error("network error").caused_by("connection refused");
//   e.text();   // "network error: connection refused"
//
// Every module reports failures with this type through base::Result (result.h). The exceptions are results whose form
// is fixed from outside: the protocol library's C error codes, and readers whose error carries more than a text (the
// JSON reader's position, json::Error), which use base::Result with their own error type.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::string cause) : message_(std::move(message)) {
    if (!cause.empty()) causes_.push_back(std::move(cause));
  }
  Error(std::string message, const Error& cause) : message_(std::move(message)) { append_chain(cause); }

  // This error with one more cause at the end of its chain (an empty text adds nothing).
  Error&& caused_by(std::string cause) && {
    if (!cause.empty()) causes_.push_back(std::move(cause));
    return std::move(*this);
  }
  // This error with the whole chain of `cause` (its message first) at the end of its own.
  Error&& caused_by(const Error& cause) && {
    append_chain(cause);
    return std::move(*this);
  }

  const std::string& message() const noexcept { return message_; }
  // The causes, the direct cause first; empty when there is none.
  const std::vector<std::string>& causes() const noexcept { return causes_; }
  // The direct cause's text, or "" when there is none.
  std::string cause() const { return causes_.empty() ? std::string() : causes_.front(); }
  // The message, then each cause after ": ".
  std::string text() const {
    std::string out = message_;
    for (const auto& c : causes_) {
      out += ": ";
      out += c;
    }
    return out;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  void append_chain(const Error& cause) {
    if (!cause.message_.empty()) causes_.push_back(cause.message_);
    causes_.insert(causes_.end(), cause.causes_.begin(), cause.causes_.end());
  }

  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace base
