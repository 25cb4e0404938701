// The POSIX host (Linux). What it delivers:
//  - Sharing denied is an exclusive flock(2) taken right after the open and
//    before anything is truncated. A flock belongs to the open file
//    description, so a second open of the same file is refused even within
//    this process, as a share mode of 0 refuses it on Windows. The lock is
//    advisory: only programs that take flocks see it. As on Windows, a file
//    held that way (by any open, this program's own included) also refuses
//    to be removed, moved or copied from, and to be replaced by CopyOver or
//    MoveOver; ReplaceContents alone replaces a held file, by rename.
//  - "*.tic" is FindFiles(dir, ".tic"): every name ending in ".tic" without
//    regard to case ("A.TIC", "b.Tic", ".tic"; not "a.ticx", as there are no
//    short-name aliases here), files and directories alike, from one pass of
//    readdir, ordered by the upper-cased name byte by byte and ties by the
//    name's own bytes, so a run is repeatable whatever order readdir gives.
//  - The executable path is /proc/self/exe, which the kernel keeps resolved.
//  - File names tell letter case apart here, so MatchName finds the entry
//    that Windows would take for a name: each directory is read once per
//    platform object and then kept current by this object's own changes.
//  - A move across file systems copies (mode and times kept), flushes and
//    then deletes the source. Only a plain file moves or is copied: a
//    symbolic link, a directory, a FIFO or a device does not.
//  - Temporary files (for ReplaceContents and copies) sit beside their final
//    name under TempName(name), locked while they are written, and are gone
//    whether the step succeeds or fails; one a killed run left is taken over
//    by the next write of the same name.
//  - SIGXFSZ is ignored, so a write past a file size limit fails (EFBIG)
//    and takes the ordinary failure path instead of ending the run.
//  - Times are formatted in the "C" locale, so weekday and month names are
//    English whatever the process locale.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/profile_reader.h"
#include "platform/text.h"

namespace {

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SleepMs(long ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (ms % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `path` with runs of '/' made one and a trailing '/' dropped ("/" stays);
// an empty path is ".".
std::string NormalPath(const std::string& path) {
  // Most paths are normal already: they are handed back as they are.
  if (path.find("//") == std::string::npos && (path.size() < 2 || path.back() != '/') &&
      !path.empty()) {
    return path;
  }
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = ".";
  return out;
}

// Splits a normalised path into its directory and its last name.
void SplitPath(const std::string& normal, std::string* dir, std::string* base) {
  size_t slash = normal.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = normal;
  } else if (slash == 0) {
    *dir = "/";
    *base = normal.substr(1);
  } else {
    *dir = normal.substr(0, slash);
    *base = normal.substr(slash + 1);
  }
}

std::string ReadLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// The path of the file a chain of symbolic links at `path` ends in (`path`
// itself when it is no link); empty when the chain does not end.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target = ReadLink(current);
    if (target.empty()) return std::string();
    if (target[0] == '/') {
      current = target;
    } else {
      size_t slash = current.rfind('/');
      current = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
  }
  return std::string();
}

// True when someone holds `path` with sharing denied in a way that refuses
// `op` (LOCK_SH: any exclusive holder; LOCK_EX: any holder at all).
bool HeldElsewhere(const std::string& path, int op) {
  int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = FlockRetrying(fd, op | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the probe's own lock
  return held;
}

// Takes an exclusive lock on `fd`, waiting up to `wait_ms` for another
// holder to let go. False when it is still held then, or cannot be locked.
bool LockWaiting(int fd, int wait_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  long pause_ms = 2;
  for (;;) {
    if (FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    SleepMs(std::max(1L, std::min(pause_ms, left)));
    pause_ms = std::min(pause_ms * 2, 10L);
  }
}

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;

// Opens the temporary file that stands for `base` in `dir`, empty and held
// with sharing denied. A file a killed run left there is taken over; one
// another run is writing right now is waited for, and then it is that run's
// file no more (renamed or linked into place) and a new one is made.
int CreateTemp(const std::string& dir, const std::string& base, std::string* temp_path) {
  *temp_path = (dir == "/" ? std::string("/") : dir + "/") + TempName(base);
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

// Copies every byte of `in` (a regular file of `size` bytes when opened) to
// `out` at its position: in the kernel where it can, else by reading.
bool CopyBytes(int in, int out, off_t size) {
  enum { kCopyRange, kSendfile, kReadWrite } method = kCopyRange;
  off_t offset = 0;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n;
    if (method == kCopyRange) {
      n = ::copy_file_range(in, &offset, out, nullptr, 1 << 30, 0);
      if ((n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                     errno == EOPNOTSUPP || errno == EPERM)) ||
          (n == 0 && offset < size)) {
        method = kSendfile;
        continue;
      }
    } else if (method == kSendfile) {
      n = ::sendfile(out, in, &offset, 1 << 30);
      if ((n < 0 && (errno == EINVAL || errno == ENOSYS)) || (n == 0 && offset < size)) {
        method = kReadWrite;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(size_t{64} * 1024);
      n = ::pread(in, buffer.data(), buffer.size(), offset);
      if (n > 0) {
        if (!WriteFully(out, buffer.data(), static_cast<size_t>(n))) return false;
        offset += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
  }
}

class CPosixFile final : public CPlatformFile {
 public:
  // `opened_size` is the size fstat gave right after the open, or -1. The
  // file keeps what it knows of its position, so the common read-then-append
  // of a list costs one read and one write.
  explicit CPosixFile(int fd, int64_t opened_size = -1)
      : fd_(fd), known_size_(opened_size), at_start_(true) {}
  ~CPosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;

  int ReadAll(std::string* bytes) override {
    bytes->clear();
    if (fd_ < 0) return 0;
    if (!at_start_ && ::lseek(fd_, 0, SEEK_SET) < 0) return 0;
    size_t expected = 0;
    if (known_size_ >= 0) {
      expected = static_cast<size_t>(known_size_);
    } else {
      struct stat st;
      expected = (::fstat(fd_, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
    }
    at_start_ = false;
    at_end_ = false;
    // One byte more than the size: a read that comes back short of what it
    // asked for has met the end of a regular file, so no further read is
    // needed to see it.
    bytes->resize(expected + 1);
    size_t have = 0;
    for (;;) {
      if (have == bytes->size()) bytes->resize(bytes->size() * 2);
      const size_t want = bytes->size() - have;
      ssize_t n = ::read(fd_, &(*bytes)[have], want);
      if (n < 0) {
        if (errno == EINTR) continue;
        bytes->clear();
        return 0;
      }
      have += static_cast<size_t>(n);
      if (n == 0 || static_cast<size_t>(n) < want) break;
    }
    bytes->resize(have);
    at_end_ = true;
    return 1;
  }

  int Write(const char* data, size_t size) override {
    at_start_ = at_start_ && size == 0;
    known_size_ = -1;
    if (fd_ < 0 || !WriteFully(fd_, data, size)) {
      at_end_ = false;
      return 0;
    }
    return 1;  // a write at the end leaves the position at the end
  }

  int SeekToEnd() override {
    if (fd_ < 0) return 0;
    if (at_end_) return 1;  // a whole read or an append left it there
    if (::lseek(fd_, 0, SEEK_END) < 0) return 0;
    at_start_ = false;
    at_end_ = true;
    return 1;
  }

  int Truncate(uint64_t size) override {
    if (fd_ < 0) return 0;
    known_size_ = -1;
    at_start_ = false;
    at_end_ = false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return 0;
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return 0;
    at_start_ = size == 0;
    at_end_ = true;
    return 1;
  }

  int64_t Size() override {
    if (known_size_ >= 0) return known_size_;
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  int Sync() override { return fd_ >= 0 && ::fdatasync(fd_) == 0 ? 1 : 0; }

  int Close() override {
    if (fd_ < 0) return 1;
    int rc = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    return rc == 0 || errno == EINTR ? 1 : 0;
  }

 private:
  int fd_;
  int64_t known_size_;  // -1 once the file may have changed through this open
  bool at_start_;       // the position is 0
  bool at_end_ = false; // the position is the end of the file
};

class CPosixPlatform final : public CPlatform {
 public:
  // (locale_t)0 is how POSIX spells "no locale"; locale_t need not be a
  // pointer, so it is not written as nullptr.
  // NOLINTNEXTLINE(modernize-use-nullptr)
  CPosixPlatform() : c_locale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
  ~CPosixPlatform() override {
    // NOLINTNEXTLINE(modernize-use-nullptr)
    if (c_locale_ != static_cast<locale_t>(0)) ::freelocale(c_locale_);
  }
  CPosixPlatform(const CPosixPlatform&) = delete;
  CPosixPlatform& operator=(const CPosixPlatform&) = delete;

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms) override {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    // A plain file (a TIC) is checked once it is locked: a file deleted
    // meanwhile has no name left, and one of another kind is refused.
    const bool plain_only = mode == kReadPlainExisting;
    const bool must_exist = mode == kReadExisting || mode == kReadWriteExisting || plain_only;
    const int flags = O_NONBLOCK | (plain_only ? O_RDONLY | O_NOFOLLOW
                                    : mode == kReadExisting      ? O_RDONLY
                                    : mode == kReadWriteExisting ? O_RDWR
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
      if (plain_only) return HoldPlain(fd, deadline);
      if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) ||
          S_ISSOCK(st.st_mode) || (plain_only && !S_ISREG(st.st_mode))) {
        ::close(fd);
        return nullptr;
      }
      // O_NONBLOCK only kept the open from hanging on a device; it changes
      // nothing for a regular file, which is what a run opens.
      if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      const long left = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (!LockWaiting(fd, static_cast<int>(std::max(0L, left)))) {
        ::close(fd);
        return nullptr;  // a sharing violation
      }
      struct stat at_path;
      if (::stat(path.c_str(), &at_path) != 0 || !SameFile(st, at_path)) {
        ::close(fd);
        continue;
      }
      // Only now, with the lock held, may the old contents go.
      if (mode == kCreateTruncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
      }
      return std::make_unique<CPosixFile>(
          fd, mode == kCreateTruncate ? 0 : static_cast<int64_t>(st.st_size));
    }
    return nullptr;
  }

  static std::unique_ptr<CPlatformFile> HoldPlain(
      int fd, std::chrono::steady_clock::time_point deadline) {
    const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
    struct stat st;
    if (!LockWaiting(fd, static_cast<int>(std::max(0L, left))) || ::fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_nlink == 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<CPosixFile>(fd, static_cast<int64_t>(st.st_size));
  }

  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override {
    return WriteWhole(held, path, bytes, true);
  }

  int CreateWhole(const std::string& path, const std::string& bytes) override {
    return WriteWhole(nullptr, path, bytes, false);
  }

  // The new contents go to a temporary file beside the real one, which then
  // replaces it (or, with `replace` off, takes its name only if it is free).
  int WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                 const std::string& bytes, bool replace) {
    const std::string real = FollowLinks(path);
    if (real.empty()) return 0;
    std::string real_dir, real_base;
    SplitPath(NormalPath(real), &real_dir, &real_base);
    std::string temp;
    int fd = CreateTemp(real_dir, real_base, &temp);
    if (fd < 0) return 0;
    struct stat old;
    bool ok = WriteFully(fd, bytes.data(), bytes.size());
    if (ok && ::stat(real.c_str(), &old) == 0) {
      if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
          ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only the owner changes then; the list itself is what matters.
      }
      ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && ::fdatasync(fd) == 0;
    // The old file stays locked through the rename, so a waiting run gets
    // the new file only once it is complete.
    if (ok) ok = replace ? ::rename(temp.c_str(), real.c_str()) == 0 : PutNew(temp, real);
    if (!ok) {
      ::close(fd);
      ::unlink(temp.c_str());
      return 0;
    }
    if (held != nullptr) held->reset();
    ::close(fd);
    NoteAdded(real);
    if (real != path) NoteAdded(path);
    return 1;
  }

  // Puts the complete file `temp` at `path` only if nothing stands there:
  // a list another run created a moment ago is not replaced unseen. link(2)
  // refuses an existing name in one step; a file system without hard links
  // gets a plain rename.
  static bool PutNew(const std::string& temp, const std::string& path) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    return ::rename(temp.c_str(), path.c_str()) == 0;
  }

  int CreateEmpty(const std::string& path) override {
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) return 0;
    ::close(fd);
    NoteAdded(path);
    return 1;
  }

  EEntryKind EntryKind(const std::string& path, uint64_t* size) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return kNoEntry;
    if (S_ISDIR(st.st_mode)) return kDirectoryEntry;
    if (!S_ISREG(st.st_mode)) return kOtherEntry;
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return kPlainFile;
  }

  int RemoveFile(const std::string& path) override {
    // unlink refuses a directory by itself; no probe before it, as a run
    // deletes one TIC per file and every system call counts.
    if (::unlink(path.c_str()) != 0) return 0;
    NoteRemoved(path);
    return 1;
  }

  int CopyOver(const std::string& from, const std::string& to) override {
    if (!CopyFileOver(from, to)) return 0;
    NoteAdded(to);
    return 1;
  }

  int MoveOver(const std::string& from, const std::string& to) override {
    // Within one file system the move is this one rename, which replaces the
    // target in one step.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      if (errno != EXDEV || !CopyFileOver(from, to) || ::unlink(from.c_str()) != 0) return 0;
    }
    NoteRemoved(from);
    NoteAdded(to);
    // A directory moved takes what is known of it along; a file, the
    // usual case, is known by no picture of its own.
    const std::string from_key = NormalPath(from);
    const std::string to_key = NormalPath(to);
    if (pictures_.count(from_key) != 0 || existing_dirs_.count(from_key) != 0) ForgetTree(from);
    if (pictures_.count(to_key) != 0 || existing_dirs_.count(to_key) != 0) ForgetTree(to);
    return 1;
  }

  int MakeDir(const std::string& path) override {
    // Every TIC asks for every level of its area, the file-area root's
    // included; a level this run has made or found already is not asked of
    // the kernel again.
    std::string key = NormalPath(path);
    if (existing_dirs_.count(key) != 0) return 0;
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) existing_dirs_.insert(std::move(key));
      return 0;
    }
    NoteAdded(path);
    // A new directory is known to be empty; no need to read it later.
    pictures_[key] = CDirPicture();
    existing_dirs_.insert(std::move(key));
    return 1;
  }

  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override {
    names->clear();
    const std::string key = NormalPath(dir);
    std::vector<std::pair<std::string, std::string>> found;  // (upper-cased, as is)
    // No picture of the inbound is kept: a run's files are found by their
    // exact names (see MatchName), and a picture of every entry would cost
    // memory in proportion to the inbound.
    if (!ListDir(key, nullptr, [&](const std::string& name) {
          if (name.size() >= suffix.size() &&
              text::EqualsIgnoreCase(name.data() + name.size() - suffix.size(), suffix.size(),
                                     suffix.data(), suffix.size())) {
            found.emplace_back(text::Upper(name), name);
          }
        })) {
      return 0;
    }
    std::sort(found.begin(), found.end());
    names->reserve(found.size());
    for (auto& entry : found) names->push_back(std::move(entry.second));
    return 1;
  }

  std::string MatchName(const std::string& dir, const std::string& name) override {
    const std::string key = NormalPath(dir);
    auto it = pictures_.find(key);
    if (it != pictures_.end() && !it->second.complete && it->second.Has(name)) return name;
    if (it == pictures_.end() || !it->second.complete) {
      // An exact match wins anyway, so where the name exists as given the
      // directory need not be read at all; the name is remembered, so the
      // next question about it costs nothing either.
      struct stat st;
      const std::string exact = (key == "/" ? key : key + "/") + name;
      if (!name.empty() && ::lstat(exact.c_str(), &st) == 0) {
        if (it == pictures_.end()) it = pictures_.emplace(key, CDirPicture(false)).first;
        it->second.Add(name);
        return name;
      }
      CDirPicture picture(true);
      // A directory that cannot be read is taken as empty, and not read again.
      ListDir(key, &picture, [](const std::string&) {});
      it = pictures_.insert_or_assign(key, std::move(picture)).first;
    }
    auto spellings = it->second.by_upper.find(text::Upper(name));
    if (spellings == it->second.by_upper.end() || spellings->second.count(name) != 0) return name;
    return *spellings->second.begin();
  }

  char Separator() const override { return '/'; }

  int IsReservedName(const std::string&) const override { return 0; }

  std::string NativePath(const std::string& path) const override {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
  }

  std::string ExecutablePath() override { return ReadLink("/proc/self/exe"); }

  void QueryOsVersion(COsVersion* version) override {
    *version = COsVersion();
    version->PlatformId = kPlatformIdOther;
    struct utsname names;
    if (::uname(&names) != 0) return;
    std::string csd = std::string(names.sysname) + " " + names.release;
    size_t n = std::min(csd.size(), sizeof(version->CsdVersion) - 1);
    std::memcpy(version->CsdVersion, csd.data(), n);
    version->CsdVersion[n] = '\0';
    // "6.1.0-18-amd64": major 6, minor 1, build 0.
    uint32_t* parts[3] = {&version->MajorVersion, &version->MinorVersion, &version->BuildNumber};
    const char* p = names.release;
    for (uint32_t* part : parts) {
      if (*p < '0' || *p > '9') break;
      char* next = nullptr;
      *part = static_cast<uint32_t>(std::strtoul(p, &next, 10));
      p = next;
      if (*p != '.') break;
      ++p;
    }
  }

  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override {
    std::string contents;
    if (!ReadWholeFile(file, &contents)) contents.clear();
    return profile::ProfileValue(contents, section, key, fallback);
  }

  void ConsoleWrite(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::string AnsiToConsole(const std::string& text) override { return text; }

  std::time_t Now() override { return std::time(nullptr); }

  std::string FormatLocalTime(const std::string& format, std::time_t when) override {
    // NOLINTNEXTLINE(modernize-use-nullptr)
    if (c_locale_ == static_cast<locale_t>(0)) return std::string();
    struct tm local;
    if (::localtime_r(&when, &local) == nullptr) return std::string();
    char buffer[128];
    size_t n = ::strftime_l(buffer, sizeof(buffer), format.c_str(), &local, c_locale_);
    return std::string(buffer, n);
  }

 private:
  // What this object knows of one directory: its names, grouped by their
  // upper-cased form; each group's spellings in byte order.
  // What a run knows of one directory's names: every entry once it has been
  // read (`complete`), or only the names found to exist so far.
  struct CDirPicture {
    explicit CDirPicture(bool is_complete = true) : complete(is_complete) {}
    std::unordered_map<std::string, std::set<std::string>> by_upper;
    bool complete;
    void Add(const std::string& name) { by_upper[text::Upper(name)].insert(name); }
    bool Has(const std::string& name) const {
      auto group = by_upper.find(text::Upper(name));
      return group != by_upper.end() && group->second.count(name) != 0;
    }
  };

  // Reads every entry of `dir` into `picture`, handing each name to `visit`.
  template <typename Visit>
  static bool ListDir(const std::string& dir, CDirPicture* picture, Visit visit) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(d);
      if (entry == nullptr) break;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      std::string name(n);
      if (picture != nullptr) picture->Add(name);
      visit(name);
    }
    bool ok = errno == 0;
    ::closedir(d);
    return ok;
  }

  static bool ReadWholeFile(const std::string& path, std::string* contents) {
    int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    CPosixFile file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return file.ReadAll(contents) == 1;
  }

  // Copies the regular file `from` to a temporary file beside `to` and
  // renames it over `to`. Nothing at `to` changes unless the copy is whole.
  static bool CopyFileOver(const std::string& from, const std::string& to) {
    int in = OpenRetrying(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);  // a link is refused
    if (in < 0) return false;
    struct stat st;
    struct stat target;
    std::string to_dir, to_base, temp;
    SplitPath(NormalPath(to), &to_dir, &to_base);
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) &&
              FlockRetrying(in, LOCK_SH | LOCK_NB) == 0;
    if (ok && ::stat(to.c_str(), &target) == 0) {
      // A file is not copied onto itself, nor over a file held elsewhere.
      ok = !SameFile(st, target) && !HeldElsewhere(to, LOCK_SH);
    }
    int out = ok ? CreateTemp(to_dir, to_base, &temp) : -1;
    if (out < 0) {
      ::close(in);
      return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = CopyBytes(in, out, st.st_size) && ::fchmod(out, st.st_mode & 07777) == 0 &&
         ::futimens(out, times) == 0 && ::fdatasync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ::close(in);
    return ok;
  }

  // Keeps the picture of the directory holding `path`, if there is one, current.
  void NoteAdded(const std::string& path) {
    std::string dir, base;
    SplitPath(NormalPath(path), &dir, &base);
    auto it = pictures_.find(dir);
    if (it != pictures_.end()) it->second.Add(base);
  }

  void NoteRemoved(const std::string& path) {
    std::string dir, base;
    SplitPath(NormalPath(path), &dir, &base);
    auto it = pictures_.find(dir);
    if (it == pictures_.end()) return;
    auto group = it->second.by_upper.find(text::Upper(base));
    if (group == it->second.by_upper.end()) return;
    group->second.erase(base);
    if (group->second.empty()) it->second.by_upper.erase(group);
  }

  // Drops the pictures of `path` and of every directory below it.
  void ForgetTree(const std::string& path) {
    const std::string key = NormalPath(path);
    const std::string below = key + "/";
    for (auto it = pictures_.begin(); it != pictures_.end();) {
      if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
        it = pictures_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = existing_dirs_.begin(); it != existing_dirs_.end();) {
      if (*it == key || it->compare(0, below.size(), below) == 0) {
        it = existing_dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::unordered_map<std::string, CDirPicture> pictures_;
  std::unordered_set<std::string> existing_dirs_;  // made or found by MakeDir
  locale_t c_locale_;
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() {
  ::tzset();
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<CPosixPlatform>();
}
