// The Windows host, through the Win32 API's own calls.
//
// - Sharing denied is the file system's own: every OpenExclusive is a
//   CreateFileA with share mode 0, so a second open (in this process or any
//   other) fails with ERROR_SHARING_VIOLATION, the one error retried for a
//   caller willing to wait. kReadPlainExisting shares delete alone.
// - A copy, the move to another volume and the rewrite of a list write a
//   CTempFile, held with share mode 0 from its creation until it has been
//   flushed and renamed into place through that same handle.
// - Within a volume a move is one MoveFileExA. Across volumes Windows itself
//   would copy straight onto the target (a full volume then leaves a cut file
//   under the real name), so the copy is made here and the source deleted.
// - Windows itself resolves letter case, trailing blanks and dots, and both
//   separators: MatchName and NativePath hand the text back as it stands.
// - FindFiles is one FindFirstFileA/FindNextFileA search for dir\*<suffix>,
//   in the order the search gives (NTFS: close to the upper-cased name order;
//   FAT: directory-slot order). A name the search matched only through its
//   8.3 alias ("a.ticx" for "*.tic") is left out.
// - A device name opens the device, whatever its extension ("nul.tic"): the
//   plain-file checks and CreateEmpty want a handle on a disk, and
//   IsReservedName reads a name as Windows does.
// - Names are bytes in the code page of the "A" calls (ANSI, or OEM when the
//   file calls are switched to it). Console text is converted to the OEM code
//   page and goes through the C runtime's stdout, opened in text mode, so
//   every '\n' reaches the console, a file or a pipe as CR LF.
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/retry.h"
#include "platform/text.h"

namespace {

constexpr DWORD kProfileBufferSize = 1024;
constexpr size_t kTimeBufferSize = 128;
// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;
constexpr DWORD kCopyChunk = 1u << 20;

// Why a call that failed with `error` (GetLastError) failed.
CPlatform::EReason ReasonOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return CPlatform::kMissing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return CPlatform::kHeld;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return CPlatform::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return CPlatform::kDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return CPlatform::kNoSpace;
    default:
      return CPlatform::kFailed;
  }
}


// The names GetPrivateProfileStringA lists for a null key (the keys of
// `section`) or, for a null section, the section names of `file`: each
// ending in a NUL, the list ending in a second one.
std::vector<char> ProfileList(const char* section, const std::string& file) {
  std::vector<char> list(kProfileBufferSize);
  for (;;) {
    const DWORD n = section == nullptr
                        ? GetPrivateProfileSectionNamesA(
                              list.data(), static_cast<DWORD>(list.size()), file.c_str())
                        : GetPrivateProfileStringA(section, nullptr, "", list.data(),
                                                   static_cast<DWORD>(list.size()), file.c_str());
    // A list cut short comes back two bytes short of the buffer.
    if (n + 2 < list.size()) {
      list.resize(n + 2);
      list[n] = list[n + 1] = '\0';
      return list;
    }
    list.resize(list.size() * 2);
  }
}

// A section name as the profile reader compares it: without blanks around it.
std::string TrimmedProfileName(const std::string& name) {
  const size_t begin = name.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return name.substr(begin, name.find_last_not_of(" \t") - begin + 1);
}

// The directory of `path` with its trailing separator. A bare name (npos + 1
// is 0) lives in the current directory.
std::string DirectoryOf(const std::string& path) {
  return path.substr(0, path.find_last_of("\\/") + 1);
}

// Attributes of something that is no plain file: a directory, a reparse
// point (a symbolic link or junction, never followed here) or a device.
constexpr DWORD kNotPlain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// What a copy or rewrite carries over to the new file, besides read-only.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsPlainAttributes(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & kNotPlain);
}

// Whether `h` (opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is the
// link itself) is a plain file on a disk; "nul.tic" opens the NUL device.
bool IsPlainHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) &&
         !(info->dwFileAttributes & kNotPlain);
}

bool WriteFully(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    // A write to a full volume may first report a part of the bytes as
    // written; the next one then fails.
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}


// `size` bytes at `bytes` in UTF-16, read in the code page `cp`.
std::wstring Widened(UINT cp, const char* bytes, size_t size) {
  const int n = MultiByteToWideChar(cp, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes, static_cast<int>(size), &wide[0], n);
  return wide;
}

// `wide` in the code page `cp`, a character it lacks by its best fit, into
// the `size` bytes at `out`: as many whole characters as fit there.
void Narrow(UINT cp, const std::wstring& wide, char* out, size_t size) {
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out,
                      static_cast<int>(size), nullptr, nullptr);
}

// `path` in UTF-16, read in the code page the "A" file calls use.
std::wstring WidePath(const std::string& path) {
  return Widened(AreFileApisANSI() ? CP_ACP : CP_OEMCP, path.data(), path.size());
}

// Sets `attrs` (and the two times, when given) through `h`.
bool SetBasicInfo(HANDLE h, DWORD attrs, const FILETIME* access = nullptr,
                  const FILETIME* write = nullptr) {
  FILE_BASIC_INFO basic = {};  // a zero time or attribute word changes nothing
  auto as_large = [](const FILETIME& t) {
    LARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = static_cast<LONG>(t.dwHighDateTime);
    return v;
  };
  if (access) basic.LastAccessTime = as_large(*access);
  if (write) basic.LastWriteTime = as_large(*write);
  basic.FileAttributes = attrs;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Deletes the file `h` is open on once `h` is closed; a read-only file
// loses that first, as Windows deletes no read-only file.
bool DeleteOnClose(HANDLE h) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const auto mark = [&] {
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  };
  if (mark()) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  const DWORD attrs = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
  return SetBasicInfo(h, attrs ? attrs : FILE_ATTRIBUTE_NORMAL) && mark();
}

// The temporary file that stands for `final_path` while it is written,
// TempName(its name) in its directory. It is held with share mode 0 from
// Open until it is destroyed, through the rename that gives it the final
// name, so two runs never write one temporary file at once and no run
// renames a file another is still writing. Unless a commit succeeded, it is
// removed when destroyed.
class CTempFile {
 public:
  explicit CTempFile(const std::string& final_path)
      : final_(final_path), path_(TempPath(final_path, "\\/")) {}
  ~CTempFile() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    const bool deleting = !committed_ && DeleteOnClose(handle_);
    CloseHandle(handle_);
    if (!committed_ && !deleting) DeleteFileA(path_.c_str());
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  // Creates the file, or takes over the one a killed run left, empty. A
  // file another run holds is waited for, up to kTempWaitMs.
  bool Open() {
    bool cleared = false;
    const ETry opened = RetryUntil(DeadlineIn(kTempWaitMs), [&] {
      // OPEN_ALWAYS, then cut: CREATE_ALWAYS refuses an existing hidden file.
      handle_ = CreateFileA(path_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return ETry::kDone;
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED && !cleared) {
        // A killed run's copy of a read-only file is read-only too.
        cleared = true;
        const DWORD attrs = GetFileAttributesA(path_.c_str());
        if (IsPlainAttributes(attrs) && (attrs & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL)) {
          return ETry::kHeld;  // at once again, now that it may be written
        }
      }
      return error == ERROR_SHARING_VIOLATION ? ETry::kHeld : ETry::kFailed;
    });
    if (opened != ETry::kDone) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsPlainHandle(handle_, &info) || !SetEndOfFile(handle_)) return false;
    // What a killed run left behind may carry attributes of its own.
    return (info.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE) == 0 ||
           SetBasicInfo(handle_, FILE_ATTRIBUTE_NORMAL);
  }

  HANDLE Handle() const { return handle_; }

  // Flushes the file and gives it the final name over what stands there
  // (never a directory, nor a file another open holds).
  bool CommitReplace() { return Rename(true); }
  // The same, only while the final name is free: the rename refuses a name
  // taken meanwhile in one step.
  bool CommitCreate() { return Rename(false); }

 private:
  // Flushes the file and renames it through its own handle.
  bool Rename(bool replace) {
    if (!FlushFileBuffers(handle_)) return false;
    const std::wstring target = WidePath(final_);
    if (target.empty()) return false;
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, target.data(), name_bytes);
    committed_ = SetFileInformationByHandle(handle_, FileRenameInfo, rename,
                                            static_cast<DWORD>(buffer.size())) != 0;
    return committed_;
  }

  std::string final_;
  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool committed_ = false;
};

// Copies the plain file `from` to `to` through a CTempFile: bytes, last
// write and last access times, and attributes (read-only included), as
// CopyFileA would, but with the target's old file intact until the copy is
// whole and flushed. With `remove_source`, `from` is then deleted (the move
// to another volume). The source is held against every writer throughout,
// so the copy is of one state of it.
int CopyThrough(const std::string& from, const std::string& to, bool remove_source,
                const uint32_t* crc) {
  const DWORD access = GENERIC_READ | (remove_source ? DELETE | FILE_WRITE_ATTRIBUTES : 0);
  HANDLE in = CreateFileA(from.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 0;
  const std::unique_ptr<void, decltype(&CloseHandle)> in_closer(in, &CloseHandle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsPlainHandle(in, &info)) return 0;
  CTempFile temp(to);
  if (!temp.Open()) return 0;
  std::vector<char> buffer(kCopyChunk);
  uint32_t copied = 0;  // the CRC-32 of the bytes copied so far
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, buffer.data(), kCopyChunk, &read, nullptr)) return 0;
    if (read == 0) break;
    if (!WriteFully(temp.Handle(), buffer.data(), read)) return 0;
    if (crc != nullptr) copied = Crc32(copied, buffer.data(), read);
  }
  // A copy that is not the file its TIC announced never takes the target's place.
  if (crc != nullptr && copied != *crc) return 0;
  const DWORD kept = info.dwFileAttributes & (kKeptAttributes | FILE_ATTRIBUTE_READONLY);
  if (!SetBasicInfo(temp.Handle(), kept, &info.ftLastAccessTime, &info.ftLastWriteTime)) return 0;
  // The source is still held, so a copy onto itself (the same file by
  // another spelling) is refused here and the file stays as it is.
  if (!temp.CommitReplace()) return 0;
  // The copy is in place: the source may go, never before. When it cannot
  // (it goes when `in` is closed), the move has failed, as a rename would
  // have, though the target already holds the new file.
  return !remove_source || DeleteOnClose(in) ? 1 : 0;
}

// Upper-cases by the ANSI code page's own letter rules, through Unicode and
// back in place: an upper-case letter that no longer fits (a lone DBCS lead
// byte at the end) leaves the bytes it would take as they were.
std::string UpperAnsi(std::string s) {
  std::wstring wide = Widened(CP_ACP, s.data(), s.size());
  if (wide.empty()) return s;
  const int n = static_cast<int>(wide.size());
  LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, &wide[0], n, &wide[0], n);
  Narrow(CP_ACP, wide, &s[0], s.size());
  return s;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  return UpperAnsi(name.substr(name.size() - suffix.size())) == UpperAnsi(suffix);
}

// The text a call such as GetModuleFileNameA puts into a buffer of the size
// it is given, the buffer grown until the text fits (a call whose text does
// not fit cuts it or tells the size it needs); empty when the call fails.
template <typename Fill>
std::string FilledBuffer(Fill fill) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(std::max<size_t>(n, buffer.size() * 2));
  }
}

// The file a symbolic link (or another reparse point) at `path` leads to;
// `path` itself when it is an ordinary file or missing. An existing file is
// named as it is spelled in its directory, so replacing it keeps that spelling
// ("FILES.BBS" stays so when "files.bbs" is rewritten). Opening with no access
// rights is never refused by another holder's share mode.
std::string RealFile(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return path;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (path.find_first_of("*?") != std::string::npos) return path;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return path;
    FindClose(search);
    return DirectoryOf(path) + found.cFileName;
  }
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  char buffer[MAX_PATH * 4];
  DWORD n =
      GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return path;
  std::string real(buffer, n);
  if (real.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + real.substr(8);
  if (real.compare(0, 4, "\\\\?\\") == 0) return real.substr(4);
  return real;
}

class CWin32File final : public CPlatformFile {
 public:
  explicit CWin32File(HANDLE handle) : handle_(handle) {}
  ~CWin32File() override { Close(); }
  CWin32File(const CWin32File&) = delete;
  CWin32File& operator=(const CWin32File&) = delete;

  using CPlatformFile::Write;

  int ReadAll(CBytes* bytes) override {
    bytes->clear();
    const int64_t size = Size();
    LARGE_INTEGER zero = {};
    if (size < 0 || static_cast<uint64_t>(size) > bytes->max_size() ||
        !SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) {
      return 0;
    }
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes->size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - got, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(handle_, bytes->data() + got, chunk, &read, nullptr) || read == 0) break;
      got += read;
    }
    bytes->resize(got);
    return got == static_cast<size_t>(size) ? 1 : 0;
  }

  int Read(char* data, size_t size, size_t* got) override {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    const bool ok = handle_ != INVALID_HANDLE_VALUE && ReadFile(handle_, data, chunk, &read, nullptr);
    *got = ok ? read : 0;
    return ok ? 1 : 0;
  }

  int Write(const char* data, size_t size) override {
    return handle_ != INVALID_HANDLE_VALUE && WriteFully(handle_, data, size) ? 1 : 0;
  }

  int SeekToEnd() override {
    LARGE_INTEGER zero = {};
    return handle_ != INVALID_HANDLE_VALUE && SetFilePointerEx(handle_, zero, nullptr, FILE_END)
               ? 1
               : 0;
  }

  int Truncate(uint64_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle_) ? 1 : 0;
  }

  int64_t Size() override {
    LARGE_INTEGER size;
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) return -1;
    return size.QuadPart;
  }

  int Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 1;
    BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok ? 1 : 0;
  }

 private:
  HANDLE handle_;
};

class CWin32Platform : public CPlatform {
 public:
  CWin32Platform() {
    // No "insert a disk" or "cannot open" boxes: a missing drive or a file
    // that cannot be opened is an ordinary failed call.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms, EReason* why) override {
    // The writing modes read too, as the POSIX layer's do, so a caller may
    // read what a file it holds already has; with share mode 0 that gives
    // nobody else anything.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = 0;
    DWORD disposition = mode == kCreateKeep ? OPEN_ALWAYS : OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (mode == kReadPlainExisting || mode == kReadUnlocked) {
      // Delete sharing alone: nobody else can open the TIC, yet the run
      // that holds it can delete it, and it goes when the handle closes.
      // A link is opened as itself, and then refused.
      access = GENERIC_READ;
      share = mode == kReadUnlocked ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                    : FILE_SHARE_DELETE;
      flags |= FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    EReason reason = kOk;
    RetryUntil(DeadlineIn(wait_ms), [&] {
      h = CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
      reason = h != INVALID_HANDLE_VALUE ? kOk : ReasonOf(GetLastError());
      return reason == kOk ? ETry::kDone : reason == kHeld ? ETry::kHeld : ETry::kFailed;
    });
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && mode != kCreateKeep && mode != kReadWriteExisting &&
        !IsPlainHandle(h, &info)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      reason = kNotPlain;
    }
    if (why != nullptr) *why = reason;
    return h == INVALID_HANDLE_VALUE ? nullptr : std::make_unique<CWin32File>(h);
  }

  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override {
    return WriteWhole(held, path, bytes, true);
  }

  int CreateWhole(const std::string& path, const std::string& bytes) override {
    // Without replacing, the rename fails when anything has taken the name
    // meanwhile.
    return WriteWhole(nullptr, path, bytes, false);
  }

  int RemoveFile(const std::string& path) override {
    if (DeleteFileA(path.c_str())) return 1;
    // A read-only attribute refuses DeleteFileA, not a delete on close; it
    // is lifted for the deletion and put back when the file stays after all.
    if (GetLastError() != ERROR_ACCESS_DENIED) return 0;
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (!IsPlainAttributes(attrs) || !(attrs & FILE_ATTRIBUTE_READONLY)) return 0;
    const DWORD lifted = attrs & ~FILE_ATTRIBUTE_READONLY;
    if (!SetFileAttributesA(path.c_str(), lifted ? lifted : FILE_ATTRIBUTE_NORMAL)) return 0;
    if (DeleteFileA(path.c_str())) return 1;
    SetFileAttributesA(path.c_str(), attrs);
    return 0;
  }

  // Names ignore letter case here: MatchName never gives another spelling,
  // and a listing never shows two spellings of one name.
  int RemoveOtherSpellings(const std::string&, const std::string&) override { return 1; }

  int IsHeld(const std::string& path) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return 0;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
  }

  int CreateEmpty(const std::string& path) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    // A device name ("nul") opens the device and creates nothing.
    const bool made = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return made ? 1 : 0;
  }

  ERenameResult RenameNew(const std::string& from, const std::string& to) override {
    // Without MOVEFILE_REPLACE_EXISTING a name that stands is never replaced.
    if (MoveFileExA(from.c_str(), to.c_str(), 0)) return kRenamed;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kTargetExists
                                                                       : kRenameFailed;
  }

  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    *status = CEntryStatus();
    if ((fields & kAccess) != 0) {
      status->may_read = _access(path.c_str(), 4) == 0;
      status->may_write = _access(path.c_str(), 2) == 0;
    }
    if ((fields & kVolume) != 0) {
      char volume[MAX_PATH + 1];
      if (!GetVolumePathNameA(path.c_str(), volume, sizeof volume)) return kFailed;
      status->volume = UpperAnsi(volume);
    }
    if ((fields & kKind) == 0) return kOk;
    return (fields & kFollowLinks) != 0 ? FollowedStatus(path, status) : OwnStatus(path, status);
  }

  int CopyOver(const std::string& from, const std::string& to, const uint32_t* crc) override {
    return CopyThrough(from, to, false, crc);
  }

  int MoveOver(const std::string& from, const std::string& to, const uint32_t* crc,
               bool* source_kept) override {
    if (source_kept != nullptr) *source_kept = false;
    // MoveFileExA would move a directory or a link as readily as a file.
    if (!IsPlainAttributes(GetFileAttributesA(from.c_str()))) return 0;
    if (RenameCarriesOtherBytes(from, to, crc)) return 0;
    // Within a volume, one rename replaces the target in one step. Without
    // MOVEFILE_COPY_ALLOWED, as Windows would copy across volumes straight
    // onto the target and leave it cut short when the copy fails.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return 0;
    if (source_kept == nullptr) return CopyThrough(from, to, true, crc);
    if (!CopyThrough(from, to, false, crc)) return 0;
    *source_kept = true;
    return 1;
  }

  int MakeDurable(const std::vector<std::string>&, const std::vector<std::string>& files) override {
    // A copy or a rewrite was flushed before its rename; an append to a list
    // is flushed here.
    for (const std::string& file : files) {
      HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) return 0;
      const BOOL flushed = FlushFileBuffers(h);
      CloseHandle(h);
      if (!flushed) return 0;
    }
    return 1;
  }

  int MakeDir(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) ? 1 : 0;
  }

  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override {
    names->clear();
    std::string pattern = dir;
    if (!pattern.empty() && !IsAnySeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    pattern += suffix;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // No match in a directory that is there is an empty result; anything
      // else (no such directory, a file in its place) is a failure.
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return 0;
      const DWORD attrs = GetFileAttributesA(dir.empty() ? "." : dir.c_str());
      return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    }
    do {
      const char* name = found.cFileName;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (!EndsWithIgnoringCase(name, suffix)) continue;  // matched by its 8.3 alias only
      names->push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return 1;
  }

  std::string MatchName(const std::string&, const std::string& name) override { return name; }
  int ListedKind(const std::string&, const std::string&, EEntryKind*) override { return 0; }

  const CPathRules& PathRules() const override { return WindowsPathRules(); }

  // An administrator's files keep the rights they inherit; there is no owner to hand on.
  int IsSuperUser() override { return 0; }

  std::string CurrentDirectory() override {
    const std::string dir =
        FilledBuffer([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
    return dir.empty() ? "." : dir;
  }

  std::string ExecutablePath() override {
    return FilledBuffer(
        [](char* buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); });
  }

  std::string ResolvedPath(const std::string& path) override { return path; }

  void QueryOsVersion(COsVersion* version) override {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record is 148 bytes");
    *version = COsVersion();
    if (!GetVersionExA(&info)) return;
    version->Size = info.dwOSVersionInfoSize;
    version->MajorVersion = info.dwMajorVersion;
    version->MinorVersion = info.dwMinorVersion;
    version->BuildNumber = info.dwBuildNumber;
    version->PlatformId = info.dwPlatformId;
    static_assert(sizeof version->CsdVersion == sizeof info.szCSDVersion, "CSD text sizes match");
    std::memcpy(version->CsdVersion, info.szCSDVersion, sizeof version->CsdVersion);
    version->CsdVersion[sizeof version->CsdVersion - 1] = '\0';
  }

  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override {
    char buffer[kProfileBufferSize];
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer,
                                       kProfileBufferSize, file.c_str());
    return std::string(buffer, n);
  }

  int ProfileKeys(const std::string& file, const std::string& section,
                  std::vector<std::string>* keys) override {
    keys->clear();
    // The key list cannot tell an empty section from a missing one; the
    // list of section names can.
    std::vector<char> names = ProfileList(nullptr, file);
    bool there = false;
    const std::string wanted = TrimmedProfileName(section);
    for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
      if (text::EqualsIgnoreCase(TrimmedProfileName(name), wanted)) there = true;
    }
    if (!there) return 0;
    std::vector<char> list = ProfileList(section.c_str(), file);
    std::set<std::string> seen;  // upper-cased
    for (const char* key = list.data(); *key != '\0'; key += std::strlen(key) + 1) {
      if (seen.insert(text::Upper(key)).second) keys->emplace_back(key);
    }
    return 1;
  }

  void ConsoleWrite(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // The text as far as its first NUL, read in the ANSI code page and put in
  // the OEM one, a character the OEM page lacks by its best fit.
  std::string AnsiToConsole(const std::string& text) override {
    const size_t size = std::strlen(text.c_str()) + 1;  // with the NUL
    // One byte more for a NUL the conversion may leave out: a lone DBCS lead
    // byte at the end becomes a whole character that takes the NUL's place.
    std::vector<char> converted(size + 1);
    Narrow(CP_OEMCP, Widened(CP_ACP, text.c_str(), size), converted.data(), size);
    return std::string(converted.data());
  }

  std::time_t Now() override { return std::time(nullptr); }

  std::string FormatLocalTime(const std::string& format, std::time_t when) override {
    // The program never calls setlocale, so the C runtime stays in the "C"
    // locale and names weekdays and months in English.
    const std::tm* local = std::localtime(&when);
    if (!local) return std::string();
    char buffer[kTimeBufferSize];
    size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), local);
    return std::string(buffer, n);
  }

 private:
  // What stands at `path` itself: a reparse point is not followed, a link
  // or junction, whatever it leads to.
  static EReason OwnStatus(const std::string& path, CEntryStatus* status) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
      // Only a name that is not there is no entry; a name that cannot be
      // looked at (a device, a file the system keeps to itself) stands for
      // something that is no plain file.
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_INVALID_NAME) {
        return kMissing;
      }
      status->kind = kOtherEntry;
      return error == ERROR_ACCESS_DENIED ? kDenied : kFailed;
    }
    const DWORD attrs = data.dwFileAttributes;
    status->kind = (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ? kOtherEntry
                   : (attrs & FILE_ATTRIBUTE_DIRECTORY)                             ? kDirectoryEntry
                                                                                    : kPlainFile;
    if (status->kind == kPlainFile) {
      status->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    ULARGE_INTEGER written;
    written.LowPart = data.ftLastWriteTime.dwLowDateTime;
    written.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // From 100 ns steps since 1601 to seconds since 1970.
    status->modified = static_cast<std::time_t>(written.QuadPart / 10000000ull - 11644473600ull);
    return kOk;
  }

  // What `path` leads to, as the C runtime's stat tells it.
  static EReason FollowedStatus(const std::string& path, CEntryStatus* status) {
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) != 0) return errno == ENOENT ? kMissing : kFailed;
    status->kind = (st.st_mode & _S_IFDIR) != 0   ? kDirectoryEntry
                   : (st.st_mode & _S_IFREG) != 0 ? kPlainFile
                                                  : kOtherEntry;
    if (status->kind == kPlainFile) status->size = static_cast<uint64_t>(st.st_size);
    status->modified = static_cast<std::time_t>(st.st_mtime);
    return kOk;
  }

  // The bytes go to a CTempFile beside the real file, which then takes its
  // name, replacing a file there only when `replace` is set.
  int WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                 const std::string& bytes, bool replace) {
    const std::string real = RealFile(path);
    CTempFile temp(real);
    bool ok = temp.Open() && WriteFully(temp.Handle(), bytes.data(), bytes.size());
    // The old file's attributes go to the new one. Read-only is not among
    // them: Windows refuses to replace a read-only file in any case.
    const DWORD attrs = GetFileAttributesA(real.c_str());
    if (ok && attrs != INVALID_FILE_ATTRIBUTES) {
      const DWORD kept = attrs & kKeptAttributes;
      if (kept) ok = SetBasicInfo(temp.Handle(), kept);
    }
    // Windows cannot replace a file that is open, the caller's own open
    // included: it is closed at the last moment.
    if (held) held->reset();
    return ok && (replace ? temp.CommitReplace() : temp.CommitCreate()) ? 1 : 0;
  }
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() { return std::make_unique<CWin32Platform>(); }
