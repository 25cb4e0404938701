// What the Windows host tells about a path, and its code pages (see
// platform_win32.cc).
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/file_win32.h"

namespace win32 {

namespace {

// What stands at `path` itself: a reparse point is not followed, a link
// or junction, whatever it leads to.
CPlatform::EReason OwnStatus(const std::string& path, CPlatform::CEntryStatus* status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    // Only a name that is not there is no entry; a name that cannot be
    // looked at (a device, a file the system keeps to itself) stands for
    // something that is no plain file.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      return CPlatform::kMissing;
    }
    status->kind = CPlatform::kOtherEntry;
    return error == ERROR_ACCESS_DENIED ? CPlatform::kDenied : CPlatform::kFailed;
  }
  const DWORD attrs = data.dwFileAttributes;
  status->kind = (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
                     ? CPlatform::kOtherEntry
                 : (attrs & FILE_ATTRIBUTE_DIRECTORY) ? CPlatform::kDirectoryEntry
                                                      : CPlatform::kPlainFile;
  if (status->kind == CPlatform::kPlainFile) {
    status->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  ULARGE_INTEGER written;
  written.LowPart = data.ftLastWriteTime.dwLowDateTime;
  written.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // From 100 ns steps since 1601 to seconds since 1970.
  status->modified = static_cast<std::time_t>(written.QuadPart / 10000000ull - 11644473600ull);
  return CPlatform::kSuccess;
}

// What `path` leads to, as the C runtime's stat tells it.
CPlatform::EReason FollowedStatus(const std::string& path, CPlatform::CEntryStatus* status) {
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0)
    return errno == ENOENT ? CPlatform::kMissing : CPlatform::kFailed;
  status->kind = (st.st_mode & _S_IFDIR) != 0   ? CPlatform::kDirectoryEntry
                 : (st.st_mode & _S_IFREG) != 0 ? CPlatform::kPlainFile
                                                : CPlatform::kOtherEntry;
  if (status->kind == CPlatform::kPlainFile) status->size = static_cast<uint64_t>(st.st_size);
  status->modified = static_cast<std::time_t>(st.st_mtime);
  return CPlatform::kSuccess;
}

// Whether another open holds `path` with sharing denied: an open that
// shares everything is refused then.
bool HeldElsewhere(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
}

}  // namespace

CPlatform::EReason Status(const std::string& path, unsigned fields,
                          CPlatform::CEntryStatus* status) {
  *status = CPlatform::CEntryStatus();
  if ((fields & CPlatform::kAccess) != 0) {
    status->may_read = _access(path.c_str(), 4) == 0;
    status->may_write = _access(path.c_str(), 2) == 0;
  }
  if ((fields & CPlatform::kHeldBy) != 0) status->held = HeldElsewhere(path);
  if ((fields & CPlatform::kVolume) != 0) {
    char volume[MAX_PATH + 1];
    if (!GetVolumePathNameA(path.c_str(), volume, sizeof volume)) return CPlatform::kFailed;
    status->volume = UpperAnsi(volume);
  }
  if ((fields & CPlatform::kKind) == 0) return CPlatform::kSuccess;
  return (fields & CPlatform::kFollowLinks) != 0 ? FollowedStatus(path, status)
                                                 : OwnStatus(path, status);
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

}  // namespace win32
