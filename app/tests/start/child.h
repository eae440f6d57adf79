// Runs a program as a child process with changes to the environment and collects how it ended and what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace start_test {

struct Child {
  int exit_code = -1;  // -1 when it did not end normally
  int signal = 0;      // the signal that ended it, 0 when none
  std::string out;
  std::string err;
};

// `env` entries are added or replace variables of the same name; a value "<unset>" removes the variable.
Child run_child(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});

// Waits up to `seconds` for `path` to exist.
bool wait_for_file(const std::string& path, int seconds = 20);

}  // namespace start_test
