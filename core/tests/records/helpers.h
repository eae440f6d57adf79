// Shared helpers of the record tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/codec.h"
#include "json/reader.h"

namespace rt {

// "ok", or the error message (without position) of reading `text` as T.
template <class T>
std::string message(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("ok") : r.error().message;
}

// "ok", or the full error text (with position).
template <class T>
std::string error_text(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("ok") : r.error().text();
}

template <class T>
T read_ok(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return r ? *r : T{};
}

// Reads `text` first parsed into a value.
template <class T>
json::Result<T> via_value(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  if (!v) return v.error();
  return json::from_value<T>(*v);
}

struct Case {
  std::string_view text;
  std::string_view message;  // "ok" when the text reads
};

template <class T>
void expect_messages(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(message<T>(c.text), c.message) << c.text;
}

}  // namespace rt
