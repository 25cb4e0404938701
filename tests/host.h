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

// `path` with each '/' turned into the host's separator.
std::string HostPath(const std::string& path);

#endif  // QUARVEL_TESTS_HOST_H_
