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
// What a reading tool writes to standard error first: the model reader's status line once it has loaded the installed
// models (nothing in a build without the model reader).
#if QV_HAVE_MODEL_READER
inline const std::string kReaderReady = "Game pages' reader ready.\n";
#else
inline const std::string kReaderReady;
#endif

Run run_quorvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

}  // namespace tools_fixture
