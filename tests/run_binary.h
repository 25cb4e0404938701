// Runs the built executable as a sysop would: copied into a temporary tree
// with its quarvel.cfg beside it.
#ifndef QUARVEL_TESTS_RUN_BINARY_H_
#define QUARVEL_TESTS_RUN_BINARY_H_

#include <string>

struct CRunResult {
  int exit_code = -1;     // -1 when it did not exit normally
  std::string out;        // standard output
  std::string err;        // standard error
};

// Copies the built executable (QUARVEL_BINARY) to `dir`/quarvel (made
// executable) and returns its path.
std::string InstallBinary(const std::string& dir);

// Runs `exe` with `cwd` as the current directory and returns what it did.
CRunResult RunBinary(const std::string& exe, const std::string& cwd);

#endif  // QUARVEL_TESTS_RUN_BINARY_H_
