// Running the signing programs the suites rely on (osslsigncode, webinstaller-sign,
// webinstaller-verify) without a shell.
#pragma once

#include <string>
#include <vector>

namespace testtools {

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

RunResult run(const std::vector<std::string>& argv);
bool haveProgram(const std::string& name);

}  // namespace testtools
