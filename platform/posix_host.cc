// What the POSIX host tells about the process and the host: the table of
// locks, the system's version, the executable's path, the console.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix_file.h"

namespace posix {

namespace {

// Whether the table of locks `locks` holds a FLOCK lock on the file `st`.
bool HoldsFlock(const std::string& locks, const struct stat& st) {
  // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1835011 0 EOF"; a waiter's line
  // has "->" after the number.
  size_t pos = 0;
  while (pos < locks.size()) {
    size_t end = locks.find('\n', pos);
    if (end == std::string::npos) end = locks.size();
    const std::string line = locks.substr(pos, end - pos);
    pos = end + 1;
    char kind[16];
    unsigned dev_major = 0, dev_minor = 0;
    unsigned long long inode = 0;
    if (line.find("->") != std::string::npos ||
        std::sscanf(line.c_str(), "%*d: %15s %*s %*s %*d %x:%x:%llu", kind, &dev_major, &dev_minor,
                    &inode) != 4) {
      continue;
    }
    if (std::string(kind) == "FLOCK" && dev_major == major(st.st_dev) &&
        dev_minor == minor(st.st_dev) && inode == static_cast<unsigned long long>(st.st_ino)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsHeld(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // The table comes a page at a time, and locks taken and let go between
  // two pages can move a line from one page into the one already read:
  // a lock not seen in one reading is looked for in a second.
  std::string locks;
  for (int reading = 0; reading < 2; ++reading) {
    if (!ReadKernelFile("/proc/locks", &locks)) return false;
    if (HoldsFlock(locks, st)) return true;
  }
  return false;
}

void QueryOsVersion(COsVersion* version) {
  *version = COsVersion();
  version->PlatformId = kPlatformIdOther;
  struct utsname names;
  if (::uname(&names) != 0) return;
  // Plain copies and digits rather than formatted I/O, whose code a run
  // would touch for this alone.
  const std::string csd = std::string(names.sysname) + " " + names.release;
  csd.copy(version->CsdVersion, sizeof(version->CsdVersion) - 1);  // the record ends in zeros
  // "6.1.0-18-amd64": major 6, minor 1, build 0.
  unsigned parts[3] = {0, 0, 0};
  const char* p = names.release;
  for (unsigned& part : parts) {
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    part = static_cast<unsigned>(std::strtoul(p, &end, 10));
    if (*end != '.') break;
    p = end + 1;
  }
  version->MajorVersion = parts[0];
  version->MinorVersion = parts[1];
  version->BuildNumber = parts[2];
}

// The kernel's link names the executable by its full path with every
// symbolic link resolved; it is read once instead of resolved level by level.
// Empty without /proc (a chroot that lacks it): then there is no
// configuration file to read.
std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) == sizeof path) return RealPath("/proc/self/exe");
  return std::string(path, static_cast<size_t>(n));
}

void ConsoleWrite(const std::string& text) {
  // Straight to the descriptor: nothing else writes to standard output,
  // so a stream buffer would only cost its own set-up.
  WriteFully(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace posix
