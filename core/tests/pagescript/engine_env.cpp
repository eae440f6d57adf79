// The script engine lives for the whole test program, as it lives for the whole main program.
#include <gtest/gtest.h>

#include <memory>

#include "pagescript/engine.h"

namespace {

class EngineEnvironment : public testing::Environment {
 public:
  void SetUp() override { engine_ = std::make_unique<pagescript::ScriptEngine>(); }
  void TearDown() override { engine_.reset(); }

 private:
  std::unique_ptr<pagescript::ScriptEngine> engine_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
