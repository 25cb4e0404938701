// Runs the built quarvel.exe as a child process with its standard output
// and standard error read through pipes, as a console would receive them
// when redirected (text mode: every line ends in CR LF).
#include <windows.h>

#include <string>

#include "tests/run_binary.h"

namespace {

// The child gets this long before it counts as hung and is ended.
constexpr DWORD kRunTimeoutMs = 60000;

struct CPipeReader {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  std::string bytes;
};

DWORD WINAPI ReadPipe(LPVOID arg) {
  CPipeReader* reader = static_cast<CPipeReader*>(arg);
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(reader->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
    reader->bytes.append(buffer, n);
  return 0;
}

// An anonymous pipe whose write end the child inherits.
bool MakePipe(HANDLE* read_end, HANDLE* write_end) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  if (!CreatePipe(read_end, write_end, &sa, 0)) return false;
  return SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

std::string InstallBinary(const std::string& dir) {
  std::string exe = dir;
  if (!exe.empty() && exe.back() != '\\' && exe.back() != '/') exe += '\\';
  exe += "quarvel.exe";
  if (!CopyFileA(QUARVEL_BINARY, exe.c_str(), FALSE)) return std::string();
  return exe;
}

namespace {

// One start of `exe`. `*died_unstarted` tells whether it could not be
// started, or ended with an exception status before writing a byte.
CRunResult RunOnce(const std::string& exe, const std::string& cwd,
                   const std::vector<std::string>& args, bool* died_unstarted) {
  CRunResult result;
  *died_unstarted = false;
  HANDLE out_read, out_write, err_read, err_write;
  if (!MakePipe(&out_read, &out_write)) return result;
  if (!MakePipe(&err_read, &err_write)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi = {};
  // The arguments the tests give hold no blanks or quotes of their own.
  std::string command_line = "\"" + exe + "\"";
  for (const std::string& arg : args) command_line += " " + arg;
  BOOL started = CreateProcessA(exe.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                cwd.c_str(), &si, &pi);
  // Only the child holds the write ends now, so the reads end when it does.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);

  // A start that fails has run nothing.
  *died_unstarted = !started;
  CPipeReader out_reader{out_read, {}};
  CPipeReader err_reader{err_read, {}};
  if (started) {
    // Both pipes are drained at once, so a child filling one never waits on
    // the other; the wait on the child itself is what may time out.
    HANDLE readers[2] = {CreateThread(nullptr, 0, ReadPipe, &out_reader, 0, nullptr),
                         CreateThread(nullptr, 0, ReadPipe, &err_reader, 0, nullptr)};
    const bool exited = WaitForSingleObject(pi.hProcess, kRunTimeoutMs) == WAIT_OBJECT_0;
    if (!exited) TerminateProcess(pi.hProcess, 1);
    for (HANDLE reader : readers) {
      if (!reader) continue;
      WaitForSingleObject(reader, INFINITE);
      CloseHandle(reader);
    }
    if (!readers[0]) ReadPipe(&out_reader);
    if (!readers[1]) ReadPipe(&err_reader);
    DWORD code = 0;
    // An exception status (0xC0000005 and the like) is no normal exit.
    if (exited && GetExitCodeProcess(pi.hProcess, &code) && code < 0xC0000000u) {
      result.exit_code = static_cast<int>(code);
    }
    *died_unstarted = exited && code >= 0xC0000000u;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  result.out = out_reader.bytes;
  result.err = err_reader.bytes;
  *died_unstarted = *died_unstarted && result.out.empty() && result.err.empty();
  return result;
}

// Wine now and then fails to set up a new process ("failed to map the shared
// user data"): the start fails, or the child ends with an exception status,
// before any of its own code runs, so it has written and changed nothing. Such a start is made
// again. Both programs write their first line before they touch a file, and a
// program that crashes by itself does so every time and still fails its test.
constexpr int kStartAttempts = 3;

}  // namespace

CRunResult RunStarted(const std::string& exe, const std::string& cwd, const CStart& start) {
  CRunResult result;
  bool died_unstarted = true;
  for (int attempt = 0; attempt < kStartAttempts && died_unstarted; ++attempt) {
    result = RunOnce(exe, cwd, start.args, &died_unstarted);
  }
  return result;
}

CRunResult RunBinary(const std::string& exe, const std::string& cwd, ELimit, uint64_t) {
  return RunStarted(exe, cwd, CStart());
}

bool TestsRunAsRoot() { return false; }

bool GiveTree(const std::string&, int, int) { return false; }
