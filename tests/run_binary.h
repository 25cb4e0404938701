// Runs the built executable as a sysop would: copied into a temporary tree
// with its quarvel.cfg beside it.
#ifndef QUARVEL_TESTS_RUN_BINARY_H_
#define QUARVEL_TESTS_RUN_BINARY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CRunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Copies the built executable (QUARVEL_BINARY) to `dir`/quarvel (made
// executable; `dir`\quarvel.exe on Windows) and returns its path.
std::string InstallBinary(const std::string& dir);

// A limit the run is started under (POSIX hosts only; Windows runs take none).
enum class ELimit { kNone, kFileSize, kMemory };

// Runs `exe` with `cwd` as the current directory and returns what it did;
// with a limit, no file it writes may grow beyond `bytes` (kFileSize), or
// its address space beyond `bytes` (kMemory). The limit is all it gets: a
// write past a file size limit kills it unless it has made such writes fail.
CRunResult RunBinary(const std::string& exe, const std::string& cwd, ELimit limit = ELimit::kNone,
                     uint64_t bytes = 0);

// How RunStarted starts the program: the arguments after its name, and on
// POSIX, where the tests run as root, the user and group it runs as (-1:
// the tests' own). Windows takes the arguments only.
struct CStart {
  std::vector<std::string> args;
  int uid = -1;
  int gid = -1;
};
CRunResult RunStarted(const std::string& exe, const std::string& cwd, const CStart& start);

// Whether the tests run as root (POSIX), who writes where permissions say no.
bool TestsRunAsRoot();
// Gives every entry below and at `root` (links not followed) the owner
// `uid` and group `gid`. False when one cannot be given, and on Windows.
bool GiveTree(const std::string& root, int uid, int gid);

// Runs `body` in a child process in which no file may grow beyond
// `max_file_bytes` (a write past it fails instead of killing the process),
// so a test sees a real "no room" failure. Returns what `body` returned, or
// -1 when the child did not end normally. `body` must not use test
// assertions; it reports through its result. POSIX hosts only: tests that
// use it are named *_posix_test.cc.
int RunWithFileSizeLimit(uint64_t max_file_bytes, const std::function<int()>& body);

#endif  // QUARVEL_TESTS_RUN_BINARY_H_
