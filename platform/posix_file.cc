#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/retry.h"

namespace posix {

CPlatform::EReason ReasonOf(int error) {
  using P = CPlatform;
  static const CErrorReason kReasons[] = {
      {ENOENT, P::kMissing}, {ENOTDIR, P::kMissing}, {EWOULDBLOCK, P::kHeld}, {EEXIST, P::kExists},
      {ELOOP, P::kNotPlain}, {EISDIR, P::kNotPlain}, {EACCES, P::kDenied},    {EPERM, P::kDenied},
      {EROFS, P::kDenied},   {ENOSPC, P::kNoSpace},  {EDQUOT, P::kNoSpace}};
  return ReasonIn(kReasons, sizeof kReasons / sizeof kReasons[0], error);
}
int FlockRetrying(int fd, int op) {
  int rc = 0;
  while ((rc = ::flock(fd, op)) != 0 && errno == EINTR) continue;
  return rc;
}

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool RunsAsRoot() {
  static const bool root = ::geteuid() == 0;
  return root;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// Takes an exclusive lock on `fd`, waiting until `deadline` for another
// holder to let go. kHeld when it is still held then, kFailed when it cannot
// be locked.
CPlatform::EReason LockWaiting(int fd, CRetryClock::time_point deadline) {
  const ETry locked = RetryUntil(deadline, [fd] {
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) return ETry::kDone;
    return errno == EWOULDBLOCK ? ETry::kHeld : ETry::kFailed;
  });
  return locked == ETry::kDone   ? CPlatform::kSuccess
         : locked == ETry::kHeld ? CPlatform::kHeld
                                 : CPlatform::kFailed;
}

// Another run replaces or removes the file at a path only while it writes
// it; a path whose file changes under this many locks in a row is given up,
// not chased for ever.
constexpr int kMaxReopens = 100;
enum ERound { kLocked, kAgain, kRefused };

// Why the file open as `st` is refused for `look`, or kSuccess.
CPlatform::EReason Refusal(const struct stat& st, ELook look) {
  if (look != kFileLook && !S_ISREG(st.st_mode)) return CPlatform::kNotPlain;
  return S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? CPlatform::kNotPlain
                                                                             : CPlatform::kSuccess;
}

ERound LockRound(int fd, const std::string& path, ELook look, CRetryClock::time_point deadline,
                 struct stat* st, CPlatform::EReason* why) {
  // A TIC is examined once it is locked: one deleted while its lock was
  // awaited has no name left.
  if (look == kTicLook && (*why = LockWaiting(fd, deadline)) != CPlatform::kSuccess)
    return kRefused;
  *why = ::fstat(fd, st) != 0 ? CPlatform::kFailed : Refusal(*st, look);
  if (*why == CPlatform::kSuccess && look == kTicLook && st->st_nlink == 0)
    *why = CPlatform::kMissing;
  if (*why != CPlatform::kSuccess) return kRefused;
  if (look == kTicLook || look == kUnlockedLook) return kLocked;
  // A run killed between linking a new file into place and removing its
  // temporary name left a second name, which goes; the file is the real one.
  if (look == kTempLook && st->st_nlink > 1) {
    if (::unlink(path.c_str()) == 0) return kAgain;
    *why = ReasonOf(errno);
    return kRefused;
  }
  *why = LockWaiting(fd, deadline);
  if (*why != CPlatform::kSuccess) return kRefused;
  // The file was replaced or removed while its lock was awaited.
  struct stat at_path;
  const int rc = (look == kTempLook ? ::lstat : ::stat)(path.c_str(), &at_path);
  return rc == 0 && SameFile(*st, at_path) ? kLocked : kAgain;
}

}  // namespace

int OpenAndLock(const std::string& path, int flags, ELook look, CRetryClock::time_point deadline,
                struct stat* st, CPlatform::EReason* why) {
  *why = CPlatform::kFailed;  // a file that changes under every lock
  for (int round = 0; round < kMaxReopens; ++round) {
    int fd = OpenRetrying(path, flags | O_NONBLOCK);
    // A file this user may write but not read (a log) is opened to write.
    if (fd < 0 && look == kFileLook && (flags & O_CREAT) != 0 && errno == EACCES) {
      fd = OpenRetrying(path, O_NONBLOCK | O_WRONLY | O_CREAT);
    }
    // A symbolic link at a temporary name goes, not what it points to.
    if (fd < 0 && look == kTempLook && errno == ELOOP && ::unlink(path.c_str()) == 0) continue;
    if (fd < 0) {
      *why = ReasonOf(errno);
      return -1;
    }
    const ERound result = LockRound(fd, path, look, deadline, st, why);
    if (result == kLocked) return fd;
    ::close(fd);
    if (result == kRefused) return -1;
  }
  return -1;
}

namespace {

// CPlatform::kCreateNew.
std::unique_ptr<CPlatformFile> CreateNew(const std::string& path, CPlatform::EReason* why) {
  const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (why != nullptr) *why = fd < 0 ? ReasonOf(errno) : CPlatform::kSuccess;
  if (fd < 0) return nullptr;
  GiveDirOwner(path, fd);
  return std::make_unique<CPosixFile>(fd, 0);
}

}  // namespace

void GiveDirOwner(const std::string& path, int fd) {
  if (!RunsAsRoot()) return;
  std::string dir, base;
  SplitPath(path, &dir, &base);
  struct stat parent;
  if (::stat(dir.c_str(), &parent) != 0 || (parent.st_uid == 0 && parent.st_gid == 0)) return;
  const int rc = fd >= 0 ? ::fchown(fd, parent.st_uid, parent.st_gid)
                         : ::lchown(path.c_str(), parent.st_uid, parent.st_gid);
  static_cast<void>(rc);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsNormal(const std::string& path) {
  if (path.empty() || (path.size() > 1 && path.back() == '/')) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && path[i - 1] == '/') return false;
  }
  return true;
}

std::string NormalPath(const std::string& path) {
  if (IsNormal(path)) return path;
  std::string out;
  for (char c : path) {
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  const std::string made = IsNormal(path) ? std::string() : NormalPath(path);
  const std::string& normal = made.empty() ? path : made;  // a copy only when it differs
  const size_t slash = normal.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : normal.substr(0, slash);
  *base = slash == std::string::npos ? normal : normal.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::unique_ptr<CPlatformFile> OpenLocked(const std::string& path, CPlatform::EOpenMode mode,
                                          int wait_ms, CPlatform::EReason* why) {
  if (mode == CPlatform::kCreateNew) return CreateNew(path, why);
  if (mode == CPlatform::kReadToCopy) return OpenSource(path, why);
  if (mode == CPlatform::kTempFor || mode == CPlatform::kTempThroughLink) {
    return OpenTemp(path, mode == CPlatform::kTempThroughLink, wait_ms, why);
  }
  const int flags = mode == CPlatform::kReadPlainExisting || mode == CPlatform::kReadUnlocked
                        ? O_RDONLY | O_NOFOLLOW
                    : mode == CPlatform::kReadWriteExisting ? O_RDWR
                                                            : O_RDWR | O_CREAT;
  const ELook look = mode == CPlatform::kReadPlainExisting ? kTicLook
                     : mode == CPlatform::kReadUnlocked    ? kUnlockedLook
                                                           : kFileLook;
  struct stat st;
  // Only a file this open makes changes hands (a log that is new); one that
  // stands keeps its owner.
  const bool makes = RunsAsRoot() && (flags & O_CREAT) != 0 && ::lstat(path.c_str(), &st) != 0;
  CPlatform::EReason reason;
  const int fd = OpenAndLock(path, flags, look, DeadlineIn(wait_ms), &st, &reason);
  if (why != nullptr) *why = fd < 0 ? reason : CPlatform::kSuccess;
  if (fd < 0) return nullptr;
  if (makes) GiveDirOwner(path, fd);
  return std::make_unique<CPosixFile>(fd, static_cast<int64_t>(st.st_size));
}

bool ReadPlainFile(const std::string& path, CBytes* contents) {
  contents->clear();
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  return CPosixFile(fd, static_cast<int64_t>(st.st_size)).ReadAll(contents) != 0;
}

bool ReadKernelFile(const std::string& path, std::string* contents) {
  contents->clear();
  const int fd = OpenRetrying(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[16384];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    contents->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return n == 0;
}

}  // namespace posix
