// The POSIX host's services below its CPlatform (platform_posix.cc): locked
// opens (posix_file.cc), whole-file writes through a temporary file
// (posix_write.cc), and what it tells about the process (posix_host.cc).
//  - Sharing denied is an exclusive flock(2) taken right after the open and
//    before anything is truncated. A flock belongs to the open file
//    description, so a second open of the same file is refused even within
//    this process, as a share mode of 0 refuses it on Windows. The lock is
//    advisory: only programs that take flocks see it.
//  - Temporary files sit beside their final name under TempName(name),
//    locked while written, and are gone whether the step succeeds or fails;
//    one a killed run left is taken over by the next write.
//  - Only a plain file is copied; its source is held with a shared flock
//    while it is copied.
#ifndef QUARVEL_PLATFORM_POSIX_FILE_H_
#define QUARVEL_PLATFORM_POSIX_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/retry.h"

namespace posix {

// When this process runs as root, gives what it has just made at `path`
// (open as `fd`, or -1 to go by the path, a symbolic link not followed) the
// owner and group of the directory it was made in; as anyone else, nothing.
// A failure leaves the entry as it was made: it is still there, only owned
// by root.
void GiveDirOwner(const std::string& path, int fd = -1);

// Why a call that set `error` (an errno value) failed.
CPlatform::EReason ReasonOf(int error);

// flock(2), retried when interrupted.
int FlockRetrying(int fd, int op);
// write(2) until every byte is written; false on an error.
bool WriteFully(int fd, const char* data, size_t size);
// Whether this process runs as root, whose runs give what they make away
// (GiveDirOwner); the answer cannot change while the program runs.
bool RunsAsRoot();
// Whether `a` and `b` are the fstat of one file.
bool SameFile(const struct stat& a, const struct stat& b);

// An open file of this host, held with an exclusive flock (see above).
class CPosixFile : public CPlatformFile {
 public:
  // `size` is the size fstat gave right after the open. The file keeps its
  // size and position as far as its own calls tell them, so the common read,
  // then append, of a list costs one read and one write.
  CPosixFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~CPosixFile() override { CloseDescriptor(); }
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;

  // A read that comes back short of what it asked for has met the end of
  // the file, which then tells its size.
  int Read(char* data, size_t size, size_t* got) override {
    *got = 0;
    ssize_t n;
    do {
      n = fd_ < 0 ? -1 : ::read(fd_, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      pos_ = -1;
      return 0;
    }
    *got = static_cast<size_t>(n);
    if (pos_ >= 0) pos_ += n;
    if (*got < size) size_ = pos_;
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

  int Seek(uint64_t offset) override {
    if (fd_ < 0) return 0;
    if (pos_ >= 0 && static_cast<uint64_t>(pos_) == offset) return 1;
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    pos_ = at;
    return at >= 0 ? 1 : 0;
  }

  int Truncate(uint64_t size) override {
    const off_t at = static_cast<off_t>(size);
    const bool ok = fd_ >= 0 && ::ftruncate(fd_, at) == 0 && ::lseek(fd_, at, SEEK_SET) >= 0;
    pos_ = size_ = ok ? static_cast<int64_t>(size) : -1;
    return ok ? 1 : 0;
  }

  int64_t Size() override {
    if (size_ >= 0) return size_;
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  int Sync() override { return fd_ >= 0 && ::fdatasync(fd_) == 0 ? 1 : 0; }

  // Closes the file before its owner lets it go.
  int Close() { return CloseDescriptor(); }

  // The descriptor, -1 once closed.
  int Descriptor() const { return fd_; }

 private:
  int CloseDescriptor() {
    if (fd_ < 0) return 1;
    const int rc = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    return rc == 0 || errno == EINTR ? 1 : 0;
  }

  int fd_;
  int64_t size_;     // -1 when not known
  int64_t pos_ = 0;  // -1 when not known
};

// The source of a copy (CPlatform::kReadToCopy), held with a shared flock so
// that no writer takes it while it is copied; its fstat gives the copy its
// permission bits and times.
class CPosixSource final : public CPosixFile {
 public:
  CPosixSource(int fd, const struct stat& st) : CPosixFile(fd, st.st_size), st_(st) {}
  const struct stat& Stat() const { return st_; }

 private:
  struct stat st_;
};

// A temporary file (CPlatform::kTempFor): TempPath(`final_path`), removed
// before it is closed unless it was given its final name.
class CPosixTemp final : public CPosixFile {
 public:
  CPosixTemp(int fd, std::string path, std::string final_path, std::string given)
      : CPosixFile(fd, 0),
        path_(std::move(path)),
        final_(std::move(final_path)),
        given_(std::move(given)) {}
  ~CPosixTemp() override {
    if (!committed_) ::unlink(path_.c_str());
  }
  CPosixTemp(const CPosixTemp&) = delete;
  CPosixTemp& operator=(const CPosixTemp&) = delete;

  const std::string& Path() const { return path_; }
  // The file it becomes, a symbolic link at `Given()` followed.
  const std::string& Final() const { return final_; }
  // The path it was opened for.
  const std::string& Given() const { return given_; }
  void SetCommitted() { committed_ = true; }

 private:
  std::string path_;
  std::string final_;
  std::string given_;
  bool committed_ = false;
};

// What a locked open looks at besides the lock.
enum ELook {
  kTicLook,       // a plain file with a name left once locked
  kFileLook,      // no directory, FIFO or socket, still at its path once locked
  kTempLook,      // a plain file with one name, still at its path once locked
  kUnlockedLook,  // a plain file, not locked
};
// Opens the file that is at `path` now with `flags` and locks it
// exclusively (kUnlockedLook aside), waiting until `deadline` for another
// holder; `*st` gets its fstat. -1 when it cannot be opened, is refused, or
// stays held, with `*why` set.
int OpenAndLock(const std::string& path, int flags, ELook look, CRetryClock::time_point deadline,
                struct stat* st, CPlatform::EReason* why);

// open(2) with O_CLOEXEC and O_NOCTTY, retried when interrupted.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666);

// `path` with runs of '/' made one and a trailing '/' dropped ("/" stays);
// an empty path is ".".
std::string NormalPath(const std::string& path);
// Whether NormalPath would give `path` back as it stands.
bool IsNormal(const std::string& path);
// Splits a path into its directory and its last name.
void SplitPath(const std::string& path, std::string* dir, std::string* base);
// `path` with every symbolic link in it resolved; empty when it leads nowhere.
std::string RealPath(const std::string& path);

// CPlatform::OpenExclusive.
std::unique_ptr<CPlatformFile> OpenLocked(const std::string& path, CPlatform::EOpenMode mode,
                                          int wait_ms, CPlatform::EReason* why);
// Reads the plain file `path` whole, without a lock; false for anything else.
bool ReadPlainFile(const std::string& path, CBytes* contents);
// Reads a file of the kernel's (/proc) to its end: such a file hands out at
// most a page at a time, and tells no size.
bool ReadKernelFile(const std::string& path, std::string* contents);

// CPlatform::kTempFor (`follow` off) and kTempThroughLink: the temporary
// file of the file at `path`, waited for until `wait_ms` have passed.
std::unique_ptr<CPlatformFile> OpenTemp(const std::string& path, bool follow, int wait_ms,
                                        CPlatform::EReason* why);
// CPlatform::kReadToCopy.
std::unique_ptr<CPlatformFile> OpenSource(const std::string& path, CPlatform::EReason* why);
// CPlatform::CommitTemp of `temp`, the caller's open file aside.
CPlatform::EReason CommitTemp(CPosixTemp* temp, bool replace);
// What CPlatform::CommitTemp carries over to `temp` before its rename;
// `source` may be null.
CPlatform::EReason KeepAttributes(CPosixTemp* temp, const CPosixSource* source);
// CPlatform::Rename.
CPlatform::EReason Rename(const std::string& from, const std::string& to, bool replace);
// One syncfs of each file system that holds one of `dirs`.
bool SyncFileSystems(const std::vector<std::string>& dirs);

// CPlatform::kHeldBy: whether another open holds `path` with a flock, told
// from the kernel's table of locks without opening the file.
bool IsHeld(const std::string& path);
// CPlatform::QueryOsVersion: the system name and release from uname(2).
void QueryOsVersion(COsVersion* version);
// CPlatform::ExecutablePath.
std::string ExecutablePath();
// CPlatform::ConsoleWrite: `text` to standard output, unbuffered.
void ConsoleWrite(const std::string& text);

}  // namespace posix

#endif  // QUARVEL_PLATFORM_POSIX_FILE_H_
