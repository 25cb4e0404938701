// What a test needs to know about the host it runs on, for the few
// expectations that differ between hosts. Asked of the host's platform, so no
// test needs an #ifdef.
#ifndef QUARVEL_TESTS_HOST_H_
#define QUARVEL_TESTS_HOST_H_

#include <string>

struct COsVersion;

// True on Windows: '\' is the separator, the file system ignores letter case
// and keeps an existing entry's spelling when it is replaced, device names
// (CON, NUL, ...) are never files, a file held open cannot be read by anyone
// else, and console lines end in CR LF.
bool HostIsWindows();

// `text` with each LF as the host's console writes it: unchanged on POSIX,
// CR LF on Windows (the C runtime's text mode).
std::string ConsoleText(const std::string& text);

// The operating-system line a new log gets for `version`: "Running under
// Windows NT 6.1 Build 7601 Service Pack 1" or "Running under Windows 98  A"
// as Windows reports itself, "Running under Linux 6.1.0-18-amd64" elsewhere.
std::string OsLine(const COsVersion& version);

// `path` with each '/' turned into the host's separator.
std::string HostPath(const std::string& path);

#endif  // QUARVEL_TESTS_HOST_H_
