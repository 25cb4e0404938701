// The POSIX host (Linux). What it delivers:
//  - Sharing denied is an exclusive flock(2) taken right after the open and
//    before anything is truncated. A flock belongs to the open file
//    description, so a second open of the same file is refused even within
//    this process, as a share mode of 0 refuses it on Windows. The lock is
//    advisory: only programs that take flocks see it. A file held that way
//    is not copied from, and is not replaced by CopyOver.
//  - FindFiles reads the directory in one pass and orders the names by
//    their upper-cased form byte by byte, ties by their own bytes, so a run
//    is repeatable whatever order readdir gives.
//  - File names tell letter case apart here, so MatchName finds the entry
//    Windows would take for a name. It reads a directory when it is first
//    asked about it and keeps the names, kept current by this object's own
//    changes: each TIC asks about its area's root, its area and its list.
//  - Only a plain file is moved or copied. A move across file systems copies
//    (mode and times kept), flushes, renames into place and then deletes the
//    source.
//  - Temporary files sit beside their final name under TempName(name),
//    locked while they are written, and are gone whether the step succeeds
//    or fails; one that a killed run left is taken over by the next write.
//  - SIGXFSZ is ignored, so a write past a file size limit fails (EFBIG)
//    and takes the ordinary failure path instead of ending the run.
//  - Times are formatted in the "C" locale: English names whatever the
//    process locale.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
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
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/profile_reader.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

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
  long pause_ms = 2;
  while (FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
    struct timespec ts = {0,
                          std::min(pause_ms, static_cast<long>(MsUntil(deadline)) + 1) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    pause_ms = std::min(pause_ms * 2, 10L);
  }
  return true;
}

// `path` with runs of '/' made one and a trailing '/' dropped ("/" stays);
// an empty path is ".".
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

// Splits a path into its directory and its last name.
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  const std::string normal = NormalPath(path);
  const size_t slash = normal.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : normal.substr(0, slash);
  *base = slash == std::string::npos ? normal : normal.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
  return (dir == "/" ? dir : dir + "/") + name;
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
    const std::string target = ReadLink(current);
    if (target.empty()) return std::string();
    const size_t slash = current.rfind('/');
    current = target[0] == '/' || slash == std::string::npos
                  ? target
                  : current.substr(0, slash + 1) + target;
  }
  return std::string();
}

// True when another open holds `path` exclusively.
bool HeldElsewhere(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;

// Opens the temporary file that stands for `base` in `dir`, empty and held
// with sharing denied. A file a killed run left there is taken over; one
// another run is writing right now is waited for, and then it is that run's
// file no more (renamed or linked into place) and a new one is made.
int CreateTemp(const std::string& dir, const std::string& base, std::string* temp_path) {
  *temp_path = Join(dir, TempName(base));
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

// Copies the plain file `from` to a temporary file beside `to` and renames
// it over `to`: nothing at `to` changes unless the copy is whole.
bool CopyFileOver(const std::string& from, const std::string& to) {
  const int in = OpenRetrying(from, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st;
  struct stat target;
  std::string to_dir, to_base, temp;
  SplitPath(to, &to_dir, &to_base);
  bool ok =
      ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && FlockRetrying(in, LOCK_SH | LOCK_NB) == 0;
  // A file is not copied onto itself, nor over a file held elsewhere.
  if (ok && ::stat(to.c_str(), &target) == 0) ok = !SameFile(st, target) && !HeldElsewhere(to);
  const int out = ok ? CreateTemp(to_dir, to_base, &temp) : -1;
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(size_t{256} * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteFully(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 &&
       ::fdatasync(out) == 0;
  ok = ::close(out) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(in);
  return ok;
}

class CPosixFile final : public CPlatformFile {
 public:
  // `opened_size` is the size fstat gave right after the open. The file
  // keeps what it knows of its size and position, so the common read, then
  // append, of a list costs one read and one write.
  CPosixFile(int fd, int64_t opened_size) : fd_(fd), known_size_(opened_size) {}
  ~CPosixFile() override { Close(); }
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;

  int ReadAll(std::string* bytes) override {
    bytes->clear();
    if (fd_ < 0 || (!at_start_ && ::lseek(fd_, 0, SEEK_SET) < 0)) return 0;
    const int64_t expected = Size();
    at_start_ = false;
    at_end_ = false;
    // One byte more than the size: a read that comes back short of what it
    // asked for has met the end of a regular file.
    bytes->resize(static_cast<size_t>(std::max<int64_t>(expected, 0)) + 1);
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
    at_end_ = true;
    return 1;
  }

  int Write(const char* data, size_t size) override {
    at_start_ = at_start_ && size == 0;
    known_size_ = -1;
    if (fd_ >= 0 && WriteFully(fd_, data, size)) return 1;  // still at the end, if it was
    at_end_ = false;
    return 0;
  }

  int SeekToEnd() override {
    if (fd_ < 0) return 0;
    if (at_end_) return 1;
    if (::lseek(fd_, 0, SEEK_END) < 0) return 0;
    at_start_ = false;
    at_end_ = true;
    return 1;
  }

  int Truncate(uint64_t size) override {
    known_size_ = -1;
    at_start_ = false;
    at_end_ = false;
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
      return 0;
    }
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
    const int rc = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    return rc == 0 || errno == EINTR ? 1 : 0;
  }

 private:
  int fd_;
  int64_t known_size_;  // -1 once the file may have changed through this open
  bool at_start_ = true;
  bool at_end_ = false;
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
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
    const bool plain_only = mode == kReadPlainExisting;
    const bool must_exist = mode == kReadExisting || mode == kReadWriteExisting || plain_only;
    const int flags = O_NONBLOCK | (plain_only                   ? O_RDONLY | O_NOFOLLOW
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

  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override {
    return WriteWhole(held, path, bytes, true);
  }

  int CreateWhole(const std::string& path, const std::string& bytes) override {
    return WriteWhole(nullptr, path, bytes, false);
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

  CPathStatus StatusOf(const std::string& path) override {
    CPathStatus status;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return status;
    status.exists = true;
    status.directory = S_ISDIR(st.st_mode);
    status.modified = st.st_mtime;
    return status;
  }

  int MayRead(const std::string& path) override { return ::access(path.c_str(), R_OK) == 0; }
  int MayWrite(const std::string& path) override { return ::access(path.c_str(), W_OK) == 0; }

  int RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return 0;  // a directory refuses by itself
    NoteRemoved(path);
    return 1;
  }

  int CopyOver(const std::string& from, const std::string& to) override {
    if (!CopyFileOver(from, to)) return 0;
    NoteAdded(to);
    return 1;
  }

  int MoveOver(const std::string& from, const std::string& to) override {
    // Within one file system the move is one rename, which replaces the
    // target in one step.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (::rename(from.c_str(), to.c_str()) != 0 &&
        (errno != EXDEV || !CopyFileOver(from, to) || ::unlink(from.c_str()) != 0)) {
      return 0;
    }
    NoteRemoved(from);
    NoteAdded(to);
    return 1;
  }

  int MakeDir(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return 0;
    NoteAdded(path);
    return 1;
  }

  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override {
    names->clear();
    std::vector<std::pair<std::string, std::string>> found;  // (upper-cased, as is)
    if (!ListDir(NormalPath(dir), [&](std::string name) {
          if (name.size() >= suffix.size() &&
              text::EqualsIgnoreCase(name.data() + name.size() - suffix.size(), suffix.size(),
                                     suffix.data(), suffix.size())) {
            found.emplace_back(text::Upper(name), std::move(name));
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
    auto it = names_.find(key);
    if (it == names_.end()) {
      // A directory that cannot be read is taken as empty.
      CNames names;
      ListDir(key, [&](std::string entry) { names.emplace(text::Upper(entry), std::move(entry)); });
      it = names_.emplace(key, std::move(names)).first;
    }
    // An exact match wins, else the first spelling in byte order.
    auto range = it->second.equal_range(text::Upper(name));
    for (auto spelling = range.first; spelling != range.second; ++spelling) {
      if (spelling->second == name) return name;
    }
    if (range.first == range.second) return name;
    return std::min_element(range.first, range.second,
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->second;
  }

  char Separator() const override { return '/'; }

  int IsReservedName(const std::string&) const override { return 0; }

  std::string NativePath(const std::string& path) const override {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
  }

  std::string ExecutablePath() override { return ReadLink("/proc/self/exe"); }

  std::string CurrentDirectory() override {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE || buffer.size() >= (1u << 20)) return ".";
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }

  void QueryOsVersion(COsVersion* version) override {
    *version = COsVersion();
    version->PlatformId = kPlatformIdOther;
    struct utsname names;
    if (::uname(&names) != 0) return;
    const std::string csd = std::string(names.sysname) + " " + names.release;
    const size_t n = std::min(csd.size(), sizeof(version->CsdVersion) - 1);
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
    const int fd = OpenRetrying(file, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      CPosixFile(fd, static_cast<int64_t>(st.st_size)).ReadAll(&contents);
    } else if (fd >= 0) {
      ::close(fd);
    }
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
    const size_t n = ::strftime_l(buffer, sizeof(buffer), format.c_str(), &local, c_locale_);
    return std::string(buffer, n);
  }

 private:
  // The names of one directory, keyed by their upper-cased form.
  using CNames = std::multimap<std::string, std::string>;

  // Hands every entry of `dir` but "." and ".." to `visit`.
  template <typename Visit>
  static bool ListDir(const std::string& dir, Visit visit) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(d);
      if (entry == nullptr) break;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      visit(std::string(n));
    }
    const bool ok = errno == 0;
    ::closedir(d);
    return ok;
  }

  // The new contents go to a temporary file beside the real one, which then
  // replaces it (or, with `replace` off, takes its name only if it is free).
  int WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                 const std::string& bytes, bool replace) {
    const std::string real = FollowLinks(path);
    if (real.empty()) return 0;
    std::string real_dir, real_base, temp;
    SplitPath(real, &real_dir, &real_base);
    const int fd = CreateTemp(real_dir, real_base, &temp);
    if (fd < 0) return 0;
    struct stat old;
    bool ok = WriteFully(fd, bytes.data(), bytes.size());
    if (ok && ::stat(real.c_str(), &old) == 0) {
      // The owner changes only where this user may give it; the bits always.
      if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
          ::fchown(fd, old.st_uid, old.st_gid) != 0) {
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
  // link(2) refuses an existing name in one step; a file system without hard
  // links gets a plain rename.
  static bool PutNew(const std::string& temp, const std::string& path) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    return ::rename(temp.c_str(), path.c_str()) == 0;
  }

  // Keep the names of the directory holding `path`, if they are kept, current.
  void NoteAdded(const std::string& path) {
    std::string dir, base;
    SplitPath(path, &dir, &base);
    auto it = names_.find(dir);
    if (it == names_.end()) return;
    const std::string upper = text::Upper(base);
    auto range = it->second.equal_range(upper);
    for (auto spelling = range.first; spelling != range.second; ++spelling) {
      if (spelling->second == base) return;
    }
    it->second.emplace(upper, base);
  }

  void NoteRemoved(const std::string& path) {
    std::string dir, base;
    SplitPath(path, &dir, &base);
    auto it = names_.find(dir);
    if (it == names_.end()) return;
    auto range = it->second.equal_range(text::Upper(base));
    for (auto spelling = range.first; spelling != range.second; ++spelling) {
      if (spelling->second == base) {
        it->second.erase(spelling);
        return;
      }
    }
  }

  std::unordered_map<std::string, CNames> names_;  // by directory, as MatchName read them
  locale_t c_locale_;
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() {
  ::tzset();
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<CPosixPlatform>();
}
