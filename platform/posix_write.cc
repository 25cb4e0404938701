// The whole-file writes of the POSIX host: a list rewritten or created, a
// file copied or moved, each through a temporary file beside its final name
// (see posix_file.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix_file.h"
#include "platform/retry.h"

namespace posix {

namespace {

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;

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

// Opens the temporary file that stands for `final_path`, empty and held
// with sharing denied. A file a killed run left there is taken over; one
// another run is writing right now is waited for.
int CreateTemp(const std::string& final_path, std::string* temp_path) {
  *temp_path = TempPath(final_path, "/");
  struct stat st;
  CPlatform::EReason why;
  const int fd = OpenAndLock(*temp_path, O_RDWR | O_CREAT | O_NOFOLLOW, kTempLook,
                             DeadlineIn(kTempWaitMs), &st, &why);
  // What the file becomes (a new list, a copy) is the tree owner's, and so
  // is what a killed run leaves, which the owner's next run takes over.
  if (fd >= 0) GiveDirOwner(*temp_path, fd);
  // Only with the lock held may what a killed run left in the file go.
  if (fd < 0 || ::ftruncate(fd, 0) == 0) return fd;
  ::close(fd);
  return -1;
}

// Gives the flushed temporary file the name `path` over what stands there.
bool CommitReplace(const std::string& temp, const std::string& path) {
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

// Gives the flushed temporary file the name `path` only while that name is
// free: link(2) refuses a taken name in one step.
bool CommitCreate(const std::string& temp, const std::string& path) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());  // a kill before this leaves a second name
    return true;
  }
  // A file system without hard links gets a rename, which would replace a
  // file made at `path` since the caller found the name free.
  return (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) &&
         ::rename(temp.c_str(), path.c_str()) == 0;
}

// Ends the temporary file `fd` at `temp`: committed to `path` when `ok` (it
// holds what it should), flushed first with `flush`; otherwise, or when that
// fails, it goes.
bool EndTemp(int fd, const std::string& temp, const std::string& path, bool replace, bool flush,
             bool ok) {
  ok = ok && (!flush || ::fdatasync(fd) == 0) &&
       (replace ? CommitReplace(temp, path) : CommitCreate(temp, path));
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  return ok;
}

}  // namespace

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
  // The bytes of a file that replaces another reach the disk before its
  // name does, so a power cut leaves the old file or the new one. A new
  // file, whose loss loses nothing, is synced with the run's other writes.
  return EndTemp(fd, temp, real, replace, /*flush=*/replace, ok);
}

namespace {

// Why the source open as `in` (its fstat `st`) cannot be copied to `to`, or
// kSuccess: it must be a plain file, held against writers, and neither the
// target itself nor a file held elsewhere stand at `to`.
CPlatform::EReason CopyRefusal(int in, const struct stat& st, const std::string& to) {
  struct stat target;
  if (!S_ISREG(st.st_mode)) return CPlatform::kNotPlain;
  if (FlockRetrying(in, LOCK_SH | LOCK_NB) != 0) return ReasonOf(errno);
  // A file is not copied onto itself, nor over a file held elsewhere.
  if (::stat(to.c_str(), &target) != 0) return CPlatform::kSuccess;
  return SameFile(st, target) ? CPlatform::kExists
         : HeldElsewhere(to)  ? CPlatform::kHeld
                              : CPlatform::kSuccess;
}

// Copies the bytes of `in` to `out`; `*crc` (when not null) gets their CRC-32.
CPlatform::EReason CopyBytes(int in, int out, uint32_t* crc) {
  constexpr size_t kBuffer = size_t{256} * 1024;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);  // read into, never zeroed
  ssize_t n;
  while ((n = ::read(in, buffer.get(), kBuffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !WriteFully(out, buffer.get(), static_cast<size_t>(n))) return ReasonOf(errno);
    if (crc != nullptr) *crc = Crc32(*crc, buffer.get(), static_cast<size_t>(n));
  }
  return CPlatform::kSuccess;
}

}  // namespace

CPlatform::EReason CopyFileOver(const std::string& from, const std::string& to,
                                const uint32_t* crc) {
  const int in = OpenRetrying(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (in < 0) return ReasonOf(errno);
  struct stat st;
  std::string temp;
  CPlatform::EReason reason = ::fstat(in, &st) != 0 ? ReasonOf(errno) : CopyRefusal(in, st, to);
  const int out = reason == CPlatform::kSuccess ? CreateTemp(to, &temp) : -1;
  if (out < 0) {
    ::close(in);
    return reason == CPlatform::kSuccess ? CPlatform::kFailed : reason;
  }
  uint32_t copied = 0;  // the CRC-32 of the bytes copied
  reason = CopyBytes(in, out, crc != nullptr ? &copied : nullptr);
  // A copy that is not the file its TIC announced never takes the target's place.
  if (reason == CPlatform::kSuccess && crc != nullptr && copied != *crc) {
    reason = CPlatform::kCrcDiffers;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (reason == CPlatform::kSuccess &&
      (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0)) {
    reason = ReasonOf(errno);
  }
  ::close(in);
  // Synced with the run's other writes, before the source may go.
  const bool committed =
      EndTemp(out, temp, to, true, /*flush=*/false, reason == CPlatform::kSuccess);
  return committed || reason != CPlatform::kSuccess ? reason : CPlatform::kFailed;
}

CPlatform::EReason MoveFileOver(const std::string& from, const std::string& to, const uint32_t* crc,
                                bool* source_kept) {
  if (source_kept != nullptr) *source_kept = false;
  // Within one file system one rename, which replaces the target in one step.
  // The caller has just found `from` a plain file; a second look right
  // before the rename would close no window the first one leaves open.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    GiveDirOwner(to);
    return CPlatform::kSuccess;
  }
  if (errno != EXDEV) return ReasonOf(errno);
  const CPlatform::EReason copied = CopyFileOver(from, to, crc);
  if (copied != CPlatform::kSuccess) return copied;
  if (source_kept != nullptr) {
    *source_kept = true;
    return CPlatform::kSuccess;
  }
  // The source goes only once its copy is on the disk.
  const int fd = OpenRetrying(to, O_RDONLY | O_NOFOLLOW);
  const bool flushed = fd >= 0 && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return flushed && ::unlink(from.c_str()) == 0 ? CPlatform::kSuccess : ReasonOf(errno);
}

bool SyncFileSystems(const std::vector<std::string>& paths) {
  std::vector<dev_t> synced;
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    if (!ok) return false;
    synced.push_back(st.st_dev);
  }
  return true;
}

}  // namespace posix
