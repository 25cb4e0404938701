// The Windows host's files: its opens, the temporary file a whole-file
// write goes through, and the copy (see platform_win32.cc).
#include "platform/file_win32.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/retry.h"

namespace win32 {

namespace {

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;
constexpr DWORD kCopyChunk = 1u << 20;

// The directory of `path` with its trailing separator. A bare name (npos + 1
// is 0) lives in the current directory.
std::string DirectoryOf(const std::string& path) {
  return path.substr(0, path.find_last_of("\\/") + 1);
}

// Attributes of something that is no plain file: a directory, a reparse
// point (a symbolic link or junction, never followed here) or a device.
constexpr DWORD kNotPlainAttributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// What a copy or rewrite carries over to the new file, besides read-only.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

  // Reads until `size` bytes arrived or the file ends.
  int Read(char* data, size_t size, size_t* got) override {
    *got = 0;
    while (*got < size) {
      DWORD read = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - *got, 1u << 30));
      if (handle_ == INVALID_HANDLE_VALUE ||
          !ReadFile(handle_, data + *got, chunk, &read, nullptr)) {
        return 0;
      }
      if (read == 0) break;
      *got += read;
    }
    return 1;
  }

  int Write(const char* data, size_t size) override {
    return handle_ != INVALID_HANDLE_VALUE && WriteFully(handle_, data, size) ? 1 : 0;
  }

  int Seek(uint64_t offset) override {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return handle_ != INVALID_HANDLE_VALUE && SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)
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

}  // namespace

// Why a call that failed with `error` (GetLastError) failed.
CPlatform::EReason ReasonOf(DWORD error) {
  using P = CPlatform;
  static const CErrorReason kReasons[] = {
      {ERROR_FILE_NOT_FOUND, P::kMissing},  {ERROR_PATH_NOT_FOUND, P::kMissing},
      {ERROR_INVALID_NAME, P::kMissing},    {ERROR_SHARING_VIOLATION, P::kHeld},
      {ERROR_LOCK_VIOLATION, P::kHeld},     {ERROR_FILE_EXISTS, P::kExists},
      {ERROR_ALREADY_EXISTS, P::kExists},   {ERROR_ACCESS_DENIED, P::kDenied},
      {ERROR_WRITE_PROTECT, P::kDenied},    {ERROR_DISK_FULL, P::kNoSpace},
      {ERROR_HANDLE_DISK_FULL, P::kNoSpace}};
  return ReasonIn(kReasons, sizeof kReasons / sizeof kReasons[0], static_cast<long>(error));
}

bool IsPlainAttributes(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & kNotPlainAttributes);
}

// Whether `h` (opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is the
// link itself) is a plain file on a disk; "nul.tic" opens the NUL device.
bool IsPlainHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) &&
         !(info->dwFileAttributes & kNotPlainAttributes);
}

// Copies the plain file `from` to `to` through a CTempFile: bytes, last
// write and last access times, and attributes (read-only included), as
// CopyFileA would, but with the target's old file intact until the copy is
// whole and flushed. With `remove_source`, `from` is then deleted (the move
// to another volume). The source is held against every writer throughout,
// so the copy is of one state of it.
CPlatform::EReason CopyThrough(const std::string& from, const std::string& to, bool remove_source,
                               const uint32_t* crc) {
  const DWORD access = GENERIC_READ | (remove_source ? DELETE | FILE_WRITE_ATTRIBUTES : 0);
  HANDLE in = CreateFileA(from.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return ReasonOf(GetLastError());
  const std::unique_ptr<void, decltype(&CloseHandle)> in_closer(in, &CloseHandle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsPlainHandle(in, &info)) return CPlatform::kNotPlain;
  CTempFile temp(to);
  if (!temp.Open()) return CPlatform::kFailed;
  std::vector<char> buffer(kCopyChunk);
  uint32_t copied = 0;  // the CRC-32 of the bytes copied so far
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, buffer.data(), kCopyChunk, &read, nullptr)) return ReasonOf(GetLastError());
    if (read == 0) break;
    if (!WriteFully(temp.Handle(), buffer.data(), read)) return ReasonOf(GetLastError());
    if (crc != nullptr) copied = Crc32(copied, buffer.data(), read);
  }
  // A copy that is not the file its TIC announced never takes the target's place.
  if (crc != nullptr && copied != *crc) return CPlatform::kCrcDiffers;
  const DWORD kept = info.dwFileAttributes & (kKeptAttributes | FILE_ATTRIBUTE_READONLY);
  if (!SetBasicInfo(temp.Handle(), kept, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
    return CPlatform::kFailed;
  }
  // The source is still held, so a copy onto itself (the same file by
  // another spelling) is refused here and the file stays as it is.
  if (!temp.CommitReplace()) return ReasonOf(GetLastError());
  // The copy is in place: the source may go, never before. When it cannot
  // (it goes when `in` is closed), the move has failed, as a rename would
  // have, though the target already holds the new file.
  return !remove_source || DeleteOnClose(in) ? CPlatform::kSuccess : CPlatform::kFailed;
}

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

std::unique_ptr<CPlatformFile> FileOf(HANDLE h) { return std::make_unique<CWin32File>(h); }

}  // namespace win32
