/*
 * Hands the arguments and environment to the shared process runner and moves its exit code and
 * both captured streams into a `Run`.
 */
#include "run.h"

#include <utility>

#include "support/child_process.h"

namespace tools_fixture {

Run run_quorvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  test_support::ChildRun r = test_support::run_program(QUORVEL_BIN, args, env);
  return Run{r.exit_code, std::move(r.out), std::move(r.err)};
}

}  // namespace tools_fixture
