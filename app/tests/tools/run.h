#pragma once
// Runs the real `quorvel` program as a child process with extra environment variables and collects what it wrote.

#include <map>
#include <string>
#include <vector>

namespace tools_fixture {

struct Run {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string out;
  std::string err;
};

// Runs the program with the arguments (program path excluded). `env` entries are added to the environment, or
// replace variables of the same name; a value "<unset>" removes the variable.
Run run_quorvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

}  // namespace tools_fixture
