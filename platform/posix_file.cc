#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace posix {
namespace {

using Clock = std::chrono::steady_clock;

int FlockRetrying(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int MsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Takes an exclusive lock on `fd`, waiting up to `wait_ms` for another
// holder to let go. False when it is still held then, or cannot be locked.
bool LockWaiting(int fd, int wait_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  int pause_ms = 2;
  while (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min(pause_ms, MsUntil(deadline) + 1)));
    pause_ms = std::min(pause_ms * 2, 10);
  }
  return true;
}

// True when another open holds `path` exclusively.
bool HeldElsewhere(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The file `path` names, a symbolic link there followed: a list reached
// through a link is written where it lies, and one the link points to but
// that is not made yet is made there. Empty when the link leads nowhere.
std::string FollowLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string real = RealPath(path);
  if (!real.empty() || errno != ENOENT) return real;
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) == sizeof target) return std::string();
  std::string dir, base, to_dir, to_base;
  SplitPath(path, &dir, &base);
  const std::string to(target, static_cast<size_t>(n));
  SplitPath(to[0] == '/' ? to : dir + "/" + to, &to_dir, &to_base);
  const std::string real_dir = RealPath(to_dir);
  return real_dir.empty() ? real_dir : (real_dir == "/" ? "/" : real_dir + "/") + to_base;
}

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;

// Opens the temporary file that stands for `final_path`, empty and held
// with sharing denied. A file a killed run left there is taken over; one
// another run is writing right now is waited for, and then it is that run's
// file no more (renamed or linked into place) and a new one is made.
int CreateTemp(const std::string& final_path, std::string* temp_path) {
  *temp_path = TempPath(final_path, "/");
  for (int round = 0; round < 100; ++round) {
    const int fd = OpenRetrying(*temp_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP && ::unlink(temp_path->c_str()) == 0) continue;  // a link
    if (fd < 0) return -1;
    struct stat st;
    struct stat at_path;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    // A second name of the file: a run killed between putting a new file in
    // place by link(2) and removing its temporary name. The name goes; the
    // file itself is the real one now and must not be emptied.
    if (st.st_nlink > 1) {
      ::close(fd);
      if (::unlink(temp_path->c_str()) != 0) return -1;
      continue;
    }
    if (!LockWaiting(fd, kTempWaitMs)) {
      ::close(fd);
      return -1;
    }
    if (::lstat(temp_path->c_str(), &at_path) != 0 || !SameFile(st, at_path)) {
      ::close(fd);
      continue;
    }
    // Only now, with the lock held and the file still the temporary one,
    // may what a killed run left in it go.
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// Ends the temporary file `fd` at `temp`. When `ok` (it holds what it
// should) it is flushed and takes the name `path`: over what stands there,
// or with `replace` off only while the name is free (link(2) refuses a
// taken name in one step; a file system without hard links gets a plain
// rename). Otherwise, or when that fails, it goes.
bool EndTemp(int fd, const std::string& temp, const std::string& path, bool replace, bool ok) {
  ok = ok && ::fdatasync(fd) == 0;
  if (ok && replace) {
    ok = ::rename(temp.c_str(), path.c_str()) == 0;
  } else if (ok && ::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
  } else if (ok) {
    ok = (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) &&
         ::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  return ok;
}

class CPosixFile final : public CPlatformFile {
 public:
  // `size` is the size fstat gave right after the open. The file keeps its
  // size and position as far as its own calls tell them, so the common read,
  // then append, of a list costs one read and one write.
  CPosixFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~CPosixFile() override { Close(); }
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;

  int ReadAll(std::string* bytes) override {
    bytes->clear();
    if (fd_ < 0 || (pos_ != 0 && ::lseek(fd_, 0, SEEK_SET) < 0)) return 0;
    pos_ = -1;
    // One byte more than the size: a read that comes back short of what it
    // asked for has met the end of a regular file.
    bytes->resize(static_cast<size_t>(std::max<int64_t>(Size(), 0)) + 1);
    size_t have = 0;
    for (;;) {
      if (have == bytes->size()) bytes->resize(bytes->size() * 2);
      const size_t want = bytes->size() - have;
      const ssize_t n = ::read(fd_, &(*bytes)[have], want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes->clear();
        return 0;
      }
      have += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < want) break;
    }
    bytes->resize(have);
    pos_ = size_ = static_cast<int64_t>(have);
    return 1;
  }

  int Write(const char* data, size_t size) override {
    if (fd_ < 0 || !WriteFully(fd_, data, size)) {
      pos_ = size_ = -1;  // a part may have been written
      return 0;
    }
    if (pos_ >= 0) pos_ += static_cast<int64_t>(size);
    size_ = pos_ < 0 || size_ < 0 ? -1 : std::max(size_, pos_);
    return 1;
  }

  int SeekToEnd() override {
    if (fd_ < 0) return 0;
    if (pos_ >= 0 && pos_ == size_) return 1;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return 0;
    pos_ = size_ = end;
    return 1;
  }

  int Truncate(uint64_t size) override {
    pos_ = size_ = -1;
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
      return 0;
    }
    pos_ = size_ = static_cast<int64_t>(size);
    return 1;
  }

  int64_t Size() override {
    if (size_ >= 0) return size_;
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  int Close() override {
    if (fd_ < 0) return 1;
    const int rc = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    return rc == 0 || errno == EINTR ? 1 : 0;
  }

 private:
  int fd_;
  int64_t size_;     // -1 when not known
  int64_t pos_ = 0;  // -1 when not known
};

}  // namespace

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string NormalPath(const std::string& path) {
  if (!path.empty() && path.find("//") == std::string::npos &&
      (path.size() == 1 || path.back() != '/')) {
    return path;
  }
  std::string out;
  for (char c : path) {
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  const std::string normal = NormalPath(path);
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
                                          int wait_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  const bool plain_only = mode == CPlatform::kReadPlainExisting;
  const bool must_exist =
      mode == CPlatform::kReadExisting || mode == CPlatform::kReadWriteExisting || plain_only;
  const int flags = O_NONBLOCK | (plain_only                              ? O_RDONLY | O_NOFOLLOW
                                  : mode == CPlatform::kReadExisting      ? O_RDONLY
                                  : mode == CPlatform::kReadWriteExisting ? O_RDWR
                                                                          : (O_RDWR | O_CREAT));
  // Each round opens the file now at `path`; a round ends early when that
  // file was replaced or removed while the lock was awaited.
  for (int round = 0; round < 100; ++round) {
    int fd = OpenRetrying(path, flags);
    if (fd < 0 && !must_exist && errno == EACCES) {
      fd = OpenRetrying(path, O_NONBLOCK | O_WRONLY | O_CREAT);  // write-only file
    }
    if (fd < 0) return nullptr;
    struct stat st;
    struct stat at_path;
    // A plain file (a TIC) is checked once it is locked: one deleted
    // meanwhile has no name left, one of another kind is refused.
    if (plain_only) {
      if (!LockWaiting(fd, MsUntil(deadline)) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_nlink == 0) {
        ::close(fd);
        return nullptr;
      }
      return std::make_unique<CPosixFile>(fd, static_cast<int64_t>(st.st_size));
    }
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) ||
        S_ISSOCK(st.st_mode) || !LockWaiting(fd, MsUntil(deadline))) {
      ::close(fd);
      return nullptr;  // not a file, or a sharing violation
    }
    if (::stat(path.c_str(), &at_path) != 0 || !SameFile(st, at_path)) {
      ::close(fd);
      continue;
    }
    return std::make_unique<CPosixFile>(fd, static_cast<int64_t>(st.st_size));
  }
  return nullptr;
}

bool ReadPlainFile(const std::string& path, std::string* contents) {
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

bool WriteWhole(const std::string& path, const std::string& bytes, bool replace,
                std::string* real_path) {
  const std::string real = FollowLink(path);
  std::string temp;
  const int fd = real.empty() ? -1 : CreateTemp(real, &temp);
  if (fd < 0) return false;
  struct stat old;
  bool ok = WriteFully(fd, bytes.data(), bytes.size());
  if (ok && ::stat(real.c_str(), &old) == 0) {
    // The owner changes only where this user may give it; the bits always.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  // The caller still holds the old file through the rename, so a run that
  // waits for its lock gets the new file only once it is complete.
  *real_path = real;
  return EndTemp(fd, temp, real, replace, ok);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  const int in = OpenRetrying(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st;
  struct stat target;
  std::string temp;
  bool ok =
      ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && FlockRetrying(in, LOCK_SH | LOCK_NB) == 0;
  // A file is not copied onto itself, nor over a file held elsewhere.
  if (ok && ::stat(to.c_str(), &target) == 0) ok = !SameFile(st, target) && !HeldElsewhere(to);
  const int out = ok ? CreateTemp(to, &temp) : -1;
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(size_t{256} * 1024);
  ssize_t n;
  while ((n = ::read(in, buffer.data(), buffer.size())) != 0) {
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && WriteFully(out, buffer.data(), static_cast<size_t>(n));
    if (!ok) break;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
  ::close(in);
  return EndTemp(out, temp, to, true, ok);
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  // Within one file system the move is one rename, which replaces the
  // target in one step.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0 ||
         (errno == EXDEV && CopyFileOver(from, to) && ::unlink(from.c_str()) == 0);
}

}  // namespace posix
