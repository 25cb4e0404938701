// The Windows host's files: its opens, the temporary file a whole-file
// write goes through, and the copy (see platform_win32.cc).
#include "platform/file_win32.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/retry.h"

namespace win32 {

namespace {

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

class CWin32File : public CPlatformFile {
 public:
  explicit CWin32File(HANDLE handle) : handle_(handle) {}
  ~CWin32File() override { CloseHandleOnce(); }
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

  int Sync() override {
    return handle_ != INVALID_HANDLE_VALUE && FlushFileBuffers(handle_) ? 1 : 0;
  }

 protected:
  HANDLE Handle() const { return handle_; }
  int CloseHandleOnce() {
    if (handle_ == INVALID_HANDLE_VALUE) return 1;
    BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok ? 1 : 0;
  }

 private:
  HANDLE handle_;
};

// The source of a copy (CPlatform::kReadToCopy), held against every writer;
// what its handle told gives the copy its attributes and times.
class CWin32Source final : public CWin32File {
 public:
  CWin32Source(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) : CWin32File(h), info_(info) {}
  const BY_HANDLE_FILE_INFORMATION& Info() const { return info_; }

 private:
  BY_HANDLE_FILE_INFORMATION info_;
};

// The temporary file that stands for `final_path` while it is written,
// TempName(its name) in its directory. It is held with share mode 0 from
// its open until it is closed, through the rename that gives it the final
// name, so two runs never write one temporary file at once and no run
// renames a file another is still writing. Unless a commit succeeded, it is
// removed when closed.
class CWin32Temp final : public CWin32File {
 public:
  CWin32Temp(HANDLE h, std::string path, std::string final_path)
      : CWin32File(h), path_(std::move(path)), final_(std::move(final_path)) {}
  ~CWin32Temp() override {
    if (Handle() == INVALID_HANDLE_VALUE) return;
    const bool deleting = !committed_ && DeleteOnClose(Handle());
    CloseHandleOnce();
    if (!committed_ && !deleting) DeleteFileA(path_.c_str());
  }
  CWin32Temp(const CWin32Temp&) = delete;
  CWin32Temp& operator=(const CWin32Temp&) = delete;

  HANDLE Handle() const { return CWin32File::Handle(); }
  const std::string& Final() const { return final_; }

  // Flushes the file and renames it through its own handle: over what
  // stands at the final name (never a directory, nor a file another open
  // holds), or only while that name is free, refused in one step.
  CPlatform::EReason Commit(bool replace) {
    if (!FlushFileBuffers(Handle())) return ReasonOf(GetLastError());
    const std::wstring target = WidePath(final_);
    if (target.empty()) return CPlatform::kFailed;
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, target.data(), name_bytes);
    committed_ = SetFileInformationByHandle(Handle(), FileRenameInfo, rename,
                                            static_cast<DWORD>(buffer.size())) != 0;
    return committed_ ? CPlatform::kSuccess : ReasonOf(GetLastError());
  }

 private:
  std::string path_;
  std::string final_;
  bool committed_ = false;
};

// Creates the temporary file `path`, or takes over the one a killed run
// left, empty. A file another run holds is waited for until `deadline`.
HANDLE CreateTemp(const std::string& path, CRetryClock::time_point deadline) {
  bool cleared = false;
  HANDLE h = INVALID_HANDLE_VALUE;
  const ETry opened = RetryUntil(deadline, [&] {
    // OPEN_ALWAYS, then cut: CREATE_ALWAYS refuses an existing hidden file.
    h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return ETry::kDone;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && !cleared) {
      // A killed run's copy of a read-only file is read-only too.
      cleared = true;
      const DWORD attrs = GetFileAttributesA(path.c_str());
      if (IsPlainAttributes(attrs) && (attrs & FILE_ATTRIBUTE_READONLY) &&
          SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        return ETry::kHeld;  // at once again, now that it may be written
      }
    }
    return error == ERROR_SHARING_VIOLATION ? ETry::kHeld : ETry::kFailed;
  });
  return opened == ETry::kDone ? h : INVALID_HANDLE_VALUE;
}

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

namespace {

std::unique_ptr<CPlatformFile> OpenTemp(const std::string& path, bool follow, int wait_ms) {
  std::string final_path = follow ? RealFile(path) : path;
  std::string temp_path = TempPath(final_path, "\\/");
  HANDLE h = CreateTemp(temp_path, DeadlineIn(wait_ms));
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  auto temp = std::make_unique<CWin32Temp>(h, std::move(temp_path), std::move(final_path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsPlainHandle(h, &info) || !SetEndOfFile(h)) return nullptr;
  // What a killed run left behind may carry attributes of its own.
  if ((info.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE) != 0 &&
      !SetBasicInfo(h, FILE_ATTRIBUTE_NORMAL)) {
    return nullptr;
  }
  return temp;
}

std::unique_ptr<CPlatformFile> OpenSource(const std::string& path, CPlatform::EReason* why) {
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  CPlatform::EReason reason =
      in == INVALID_HANDLE_VALUE ? ReasonOf(GetLastError()) : CPlatform::kSuccess;
  BY_HANDLE_FILE_INFORMATION info;
  if (reason == CPlatform::kSuccess && !IsPlainHandle(in, &info)) {
    CloseHandle(in);
    reason = CPlatform::kNotPlain;
  }
  if (why != nullptr) *why = reason;
  return reason == CPlatform::kSuccess ? std::make_unique<CWin32Source>(in, info) : nullptr;
}

}  // namespace

bool IsCopyMode(CPlatform::EOpenMode mode) {
  return mode == CPlatform::kReadToCopy || mode == CPlatform::kTempFor ||
         mode == CPlatform::kTempThroughLink;
}

std::unique_ptr<CPlatformFile> OpenForCopy(const std::string& path, CPlatform::EOpenMode mode,
                                           int wait_ms, CPlatform::EReason* why) {
  if (mode == CPlatform::kReadToCopy) return OpenSource(path, why);
  std::unique_ptr<CPlatformFile> temp =
      OpenTemp(path, mode == CPlatform::kTempThroughLink, wait_ms);
  if (why != nullptr) *why = temp != nullptr ? CPlatform::kSuccess : CPlatform::kFailed;
  return temp;
}

CPlatform::EReason CommitTemp(CPlatformFile* temp, bool replace,
                              std::unique_ptr<CPlatformFile>* held) {
  auto* file = dynamic_cast<CWin32Temp*>(temp);
  // Windows cannot replace a file that is open, the caller's own open
  // included: it is closed at the last moment.
  if (held != nullptr) held->reset();
  return file != nullptr ? file->Commit(replace) : CPlatform::kFailed;
}

CPlatform::EReason KeepAttributes(CPlatformFile* temp, CPlatformFile* source) {
  auto* file = dynamic_cast<CWin32Temp*>(temp);
  const auto* from = dynamic_cast<const CWin32Source*>(source);
  if (file == nullptr || (source != nullptr && from == nullptr)) return CPlatform::kFailed;
  if (from != nullptr) {
    // As CopyFileA would: the attributes, read-only included, and the times.
    const BY_HANDLE_FILE_INFORMATION& info = from->Info();
    const DWORD kept = info.dwFileAttributes & (kKeptAttributes | FILE_ATTRIBUTE_READONLY);
    return SetBasicInfo(file->Handle(), kept, &info.ftLastAccessTime, &info.ftLastWriteTime)
               ? CPlatform::kSuccess
               : CPlatform::kFailed;
  }
  // The old file's attributes go to the new one. Read-only is not among
  // them: Windows refuses to replace a read-only file in any case.
  const DWORD attrs = GetFileAttributesA(file->Final().c_str());
  const DWORD kept = attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs & kKeptAttributes;
  return kept == 0 || SetBasicInfo(file->Handle(), kept) ? CPlatform::kSuccess : CPlatform::kFailed;
}

std::unique_ptr<CPlatformFile> FileOf(HANDLE h) { return std::make_unique<CWin32File>(h); }

}  // namespace win32
