// A value or an error: the one result template of the program.
//
//   base::Result<Config> load(...);
//   auto r = load(path);
//   if (!r) log(r.error().text());
//   use(*r);
//
// E is base::Error unless a reader's error carries more than a text (json::Result uses json::Error with its position).
// base::Status (Result<void>) is the result of an operation that gives no value.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace base {

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT: implicit on purpose
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT: implicit on purpose

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// The result of an operation that gives no value: success, or its error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E e) : error_(std::move(e)), failed_(true) {}  // NOLINT: implicit on purpose

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace base
