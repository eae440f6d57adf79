/*
 * Checks how an error's chain of causes turns into text, and how a result or a status tells
 * success from failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace {

TEST(BaseError, ChainPrintsOutermostFirst) {
  struct Case {
    base::Error error;
    std::string text;
    std::string cause;
  };
  // caused_by() adds at the inner end of the chain, so a, b, c print in call order, while cause()
  // gives the message one level down: "b", not "c". An empty cause adds no separator.
  const Case cases[] = {
      {base::Error("boom"), "boom", ""},
      {base::Error("network error", "connection refused"), "network error: connection refused", "connection refused"},
      {base::Error("network error", ""), "network error", ""},
      {base::Error("a").caused_by("b").caused_by("c"), "a: b: c", "b"},
      {base::Error("load failed", base::Error("read failed", "No such file")), "load failed: read failed: No such file",
       "read failed"},
      {base::Error("outer").caused_by(base::Error("")), "outer", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.cause(), c.cause) << c.text;
  }
}

TEST(BaseResult, HoldsValueOrError) {
  base::Result<std::unique_ptr<int>> ok = std::make_unique<int>(7);
  ASSERT_TRUE(ok);
  EXPECT_EQ(**ok, 7);
  // A unique_ptr cannot be copied, so the value has to be moved out of an rvalue result.
  std::unique_ptr<int> moved = std::move(ok).value();
  EXPECT_EQ(*moved, 7);

  base::Result<int> bad = base::Error("bad", "worse");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "bad: worse");

  base::Status done;
  EXPECT_TRUE(done.ok());
  base::Status failed = base::Error("write failed");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "write failed");
}

}  // namespace
