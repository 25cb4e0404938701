// The Windows host, through the Win32 API's own calls.
//
// What it delivers, and how:
// - Sharing denied is the file system's own: every OpenExclusive is a
//   CreateFileA with share mode 0, so a second open (in this process or any
//   other) fails with ERROR_SHARING_VIOLATION. That error alone is retried
//   when the caller is willing to wait.
// - Letter case, trailing blanks and dots, and the mixed separators of a
//   path are resolved by Windows itself: MatchName hands the name back, and
//   NativePath keeps the text as it stands ('/' and '\' both separate).
// - FindFiles is one FindFirstFileA/FindNextFileA search for dir\*<suffix>.
//   Names come in the order the search gives them (NTFS: close to the
//   upper-cased name order; FAT: directory-slot order). A name the search
//   matched only through its 8.3 alias ("a.ticx" for "*.tic") is left out:
//   an entry is handed on only when its own name ends in the suffix.
// - The names Windows keeps for devices (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
//   with any extension) are reported by IsReservedName, so no TIC can name
//   one as its file or as a level of its area.
// - The executable path is GetModuleFileNameA's; the profile reader is
//   GetPrivateProfileStringA (1024-byte buffer); the version record is
//   GetVersionExA's (148 bytes, platform 1 on Windows 95/98, 2 on NT).
// - Creating the platform turns off the system's critical-error and
//   file-open message boxes, so a failing call only fails.
// - Console text goes through the C runtime's stdout, opened in text mode, so
//   every '\n' reaches the console, a file or a pipe as CR LF.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr DWORD kProfileBufferSize = 1024;
constexpr size_t kTimeBufferSize = 128;
constexpr int kRetryPauseMs = 10;
constexpr int kTempNameTries = 100;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part of `path` with its trailing separator ("" for a bare
// name, which then lives in the current directory).
std::string DirectoryOf(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return path.substr(0, i);
}

// A name in `dir` that no file of this process has used yet; the caller
// creates it with a call that fails when it exists (CREATE_NEW, CopyFileA's
// bFailIfExists) and asks again for the next one when it does.
std::string TempNameIn(const std::string& dir) {
  static unsigned counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "~qv%lx-%x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                ++counter);
  return dir + name;
}

// Upper-cases by the ANSI code page's own letter rules.
std::string UpperAnsi(std::string s) {
  if (!s.empty()) CharUpperBuffA(&s[0], static_cast<DWORD>(s.size()));
  return s;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  return UpperAnsi(name.substr(name.size() - suffix.size())) == UpperAnsi(suffix);
}

bool IsDirectory(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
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
    WIN32_FIND_DATAA found;
    if (path.find_first_of("*?") != std::string::npos) return path;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return path;
    FindClose(search);
    return DirectoryOf(path) + found.cFileName;
  }
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  char buffer[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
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
  ~CWin32File() override { Close(); }
  CWin32File(const CWin32File&) = delete;
  CWin32File& operator=(const CWin32File&) = delete;

  using CPlatformFile::Write;

  int ReadAll(std::string* bytes) override {
    bytes->clear();
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (size > bytes->max_size()) return 0;
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) return 0;
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes->size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - got, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(handle_, &(*bytes)[got], chunk, &read, nullptr) || read == 0) break;
      got += read;
    }
    bytes->resize(got);
    return got == size ? 1 : 0;
  }

  int Write(const char* data, size_t size) override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    while (size > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return 0;
      data += written;
      size -= written;
    }
    return 1;
  }

  int SeekToEnd() override {
    LARGE_INTEGER zero = {};
    return handle_ != INVALID_HANDLE_VALUE && SetFilePointerEx(handle_, zero, nullptr, FILE_END) ? 1 : 0;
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
                                               int wait_ms) override {
    // The writing modes read too, as the POSIX layer's do, so a caller may
    // read what a file it holds already has; with share mode 0 that gives
    // nobody else anything.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
      case kReadExisting:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
        break;
      case kCreateTruncate:
        // CREATE_ALWAYS empties the file only once the open has been granted,
        // so a file held elsewhere keeps its contents.
        disposition = CREATE_ALWAYS;
        break;
      case kCreateKeep:
        disposition = OPEN_ALWAYS;
        break;
      case kReadWriteExisting:
        disposition = OPEN_EXISTING;
        break;
    }
    ULONGLONG start = GetTickCount64();
    for (;;) {
      HANDLE h = CreateFileA(path.c_str(), access, 0, nullptr, disposition, flags, nullptr);
      if (h != INVALID_HANDLE_VALUE) return std::make_unique<CWin32File>(h);
      if (GetLastError() != ERROR_SHARING_VIOLATION) return nullptr;
      if (wait_ms <= 0 || GetTickCount64() - start >= static_cast<ULONGLONG>(wait_ms)) return nullptr;
      Sleep(kRetryPauseMs);
    }
  }

  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override {
    return WriteWhole(held, path, bytes, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  int CreateWhole(const std::string& path, const std::string& bytes) override {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when anything has
    // taken the name meanwhile.
    return WriteWhole(nullptr, path, bytes, MOVEFILE_WRITE_THROUGH);
  }

  int RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) ? 1 : 0; }

  int CopyOver(const std::string& from, const std::string& to) override {
    DWORD attrs = GetFileAttributesA(from.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      return 0;
    }
    // CopyFileA keeps the modification time and the attributes; the copy
    // takes the target's name only once it is whole.
    const std::string dir = DirectoryOf(to);
    for (int i = 0; i < kTempNameTries; ++i) {
      std::string temp = TempNameIn(dir);
      if (!CopyFileA(from.c_str(), temp.c_str(), TRUE)) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        DeleteFileA(temp.c_str());
        return 0;
      }
      if (MoveFileExA(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
      // A read-only copy (the source was read-only) must lose that to go.
      SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(temp.c_str());
      return 0;
    }
    return 0;
  }

  int MoveOver(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? 1 : 0;
  }

  int MakeDir(const std::string& path) override { return CreateDirectoryA(path.c_str(), nullptr) ? 1 : 0; }

  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override {
    names->clear();
    std::string pattern = dir;
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    pattern += suffix;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // No match in a directory that is there is an empty result; anything
      // else (no such directory, a file in its place) is a failure.
      return GetLastError() == ERROR_FILE_NOT_FOUND && IsDirectory(dir.empty() ? "." : dir) ? 1 : 0;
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

  char Separator() const override { return '\\'; }

  std::string NativePath(const std::string& path) const override { return path; }

  int IsReservedName(const std::string& name) const override {
    // Windows reads the name up to its first dot, trailing blanks dropped,
    // as the device; "CON.tic" and "con " are the console.
    size_t end = name.find('.');
    if (end == std::string::npos) end = name.size();
    while (end > 0 && name[end - 1] == ' ') --end;
    const std::string base = UpperAnsi(name.substr(0, end));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return 1;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        base[3] >= '1' && base[3] <= '9') {
      return 1;
    }
    return 0;
  }

  std::string ExecutablePath() override {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
      DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::string();
      if (n < buffer.size()) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 2);  // cut: try a larger buffer
    }
  }

  void QueryOsVersion(COsVersion* version) override {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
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

  void ConsoleWrite(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::string AnsiToConsole(const std::string& text) override {
    std::vector<char> converted(text.size() + 1);
    if (!CharToOemA(text.c_str(), converted.data())) return text;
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
  // The bytes go to a temporary file beside the real one (written with
  // sharing denied and flushed), which then takes its name by MoveFileExA
  // with `move_flags`. On any failure the temporary file goes and the file
  // at `path` is as it was.
  int WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                 const std::string& bytes, DWORD move_flags) {
    const std::string real = RealFile(path);
    const std::string dir = DirectoryOf(real);
    std::string temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < kTempNameTries && h == INVALID_HANDLE_VALUE; ++i) {
      temp = TempNameIn(dir);
      h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
      if (held) held->reset();
      return 0;
    }
    CWin32File file(h);
    int ok = file.Write(bytes) && file.Sync();
    ok = file.Close() && ok;
    // The old file's attributes go to the new one. Read-only is not among
    // them: Windows refuses to replace a read-only file in any case, and a
    // read-only temporary file could not be removed after that refusal.
    DWORD attrs = GetFileAttributesA(real.c_str());
    if (ok && attrs != INVALID_FILE_ATTRIBUTES) {
      const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if (attrs & kept) SetFileAttributesA(temp.c_str(), attrs & kept);
    }
    // Windows cannot replace a file that is open, the caller's own open
    // included: it is closed at the last moment.
    if (held) held->reset();
    if (ok && MoveFileExA(temp.c_str(), real.c_str(), move_flags)) return 1;
    DeleteFileA(temp.c_str());
    return 0;
  }
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() { return std::make_unique<CWin32Platform>(); }
