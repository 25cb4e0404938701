// The whole-file writes of the POSIX host, one system step each: the
// temporary file a list rewrite or a copy goes through, the source of a
// copy, what the new file keeps of the old one, and the renames (see
// posix_file.h).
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

// Gives the temporary file `temp` the name `path` only while that name is
// free: link(2) refuses a taken name in one step.
bool LinkNew(const std::string& temp, const std::string& path) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());  // a kill before this leaves a second name
    return true;
  }
  // A file system without hard links gets a rename, which would replace a
  // file made at `path` since the caller found the name free.
  return (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) &&
         ::rename(temp.c_str(), path.c_str()) == 0;
}

// Renames `from` to `to` only while nothing stands at `to`: one step that
// refuses a target that stands; a file system without it gets a hard link
// and the old name's removal, and one without links a look and then the
// rename (another program could only slip a file in between those two).
CPlatform::EReason RenameNew(const std::string& from, const std::string& to) {
  int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    result = ::link(from.c_str(), to.c_str());
    if (result == 0) {
      if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return CPlatform::kFailed;
      }
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      struct stat st;
      if (::lstat(to.c_str(), &st) == 0) return CPlatform::kExists;
      result = ::rename(from.c_str(), to.c_str());
    }
  }
  if (result == 0) return CPlatform::kSuccess;
  return errno == EEXIST ? CPlatform::kExists : CPlatform::kFailed;
}

}  // namespace

std::unique_ptr<CPlatformFile> OpenTemp(const std::string& path, bool follow, int wait_ms,
                                        CPlatform::EReason* why) {
  CPlatform::EReason reason = CPlatform::kFailed;
  const std::string real = follow ? FollowLink(path) : path;
  std::string temp = real.empty() ? std::string() : TempPath(real, "/");
  struct stat st;
  // A file a killed run left there is taken over; one another run is
  // writing right now is waited for.
  const int fd = temp.empty() ? -1
                              : OpenAndLock(temp, O_RDWR | O_CREAT | O_NOFOLLOW, kTempLook,
                                            DeadlineIn(wait_ms), &st, &reason);
  // What the file becomes (a new list, a copy) is the tree owner's, and so
  // is what a killed run leaves, which the owner's next run takes over.
  if (fd >= 0) GiveDirOwner(temp, fd);
  // Only with the lock held may what a killed run left in the file go.
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    reason = ReasonOf(errno);
    ::close(fd);
  } else if (fd >= 0) {
    if (why != nullptr) *why = CPlatform::kSuccess;
    return std::make_unique<CPosixTemp>(fd, std::move(temp), real, path);
  }
  if (why != nullptr) *why = reason;
  return nullptr;
}

std::unique_ptr<CPlatformFile> OpenSource(const std::string& path, CPlatform::EReason* why) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  struct stat st;
  CPlatform::EReason reason = fd < 0 || ::fstat(fd, &st) != 0             ? ReasonOf(errno)
                              : !S_ISREG(st.st_mode)                      ? CPlatform::kNotPlain
                              : FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 ? ReasonOf(errno)
                                                                          : CPlatform::kSuccess;
  if (why != nullptr) *why = reason;
  if (reason == CPlatform::kSuccess) return std::make_unique<CPosixSource>(fd, st);
  if (fd >= 0) ::close(fd);
  return nullptr;
}

CPlatform::EReason CommitTemp(CPosixTemp* temp, bool replace) {
  const bool done = replace ? ::rename(temp->Path().c_str(), temp->Final().c_str()) == 0
                            : LinkNew(temp->Path(), temp->Final());
  if (!done) return ReasonOf(errno);
  temp->SetCommitted();
  return CPlatform::kSuccess;
}

CPlatform::EReason KeepAttributes(CPosixTemp* temp, const CPosixSource* source) {
  const int fd = temp->Descriptor();
  struct stat old;
  const bool exists = ::stat(temp->Final().c_str(), &old) == 0;
  if (source == nullptr) {
    if (!exists) return CPlatform::kSuccess;
    // The owner changes only where this user may give it; the bits always.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? CPlatform::kSuccess : ReasonOf(errno);
  }
  const struct stat& st = source->Stat();
  // A file is not copied onto itself, nor over a file held elsewhere.
  if (exists && SameFile(st, old)) return CPlatform::kExists;
  if (exists && HeldElsewhere(temp->Final())) return CPlatform::kHeld;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::fchmod(fd, st.st_mode & 07777) == 0 && ::futimens(fd, times) == 0 ? CPlatform::kSuccess
                                                                             : ReasonOf(errno);
}

CPlatform::EReason Rename(const std::string& from, const std::string& to, bool replace) {
  if (!replace) return RenameNew(from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return errno == EXDEV ? CPlatform::kOtherVolume : ReasonOf(errno);
  }
  GiveDirOwner(to);
  return CPlatform::kSuccess;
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
