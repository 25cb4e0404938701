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
//   separators: Listed and NativePath hand the text back as it stands, and
//   no other spelling of a name is looked for.
// - FindFiles is one FindFirstFileA/FindNextFileA search for dir\*<suffix>,
//   in the order the search gives (NTFS: close to the upper-cased name order;
//   FAT: directory-slot order). A name the search matched only through its
//   8.3 alias ("a.ticx" for "*.tic") is left out.
// - A device name opens the device, whatever its extension ("nul.tic"): the
//   plain-file checks and kCreateNew want a handle on a disk, and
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

#include "platform/file_win32.h"
#include "platform/platform.h"
#include "platform/retry.h"
#include "platform/text.h"

namespace {

using win32::IsPlainAttributes;
using win32::IsPlainHandle;
using win32::Narrow;
using win32::ReasonOf;
using win32::UpperAnsi;
using win32::Widened;

constexpr DWORD kProfileBufferSize = 1024;
constexpr size_t kTimeBufferSize = 128;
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

// The keys of `section` in `file`, each once (the first spelling met);
// false when the file has no such section.
bool SectionKeys(const std::string& file, const std::string& section,
                 std::vector<std::string>* keys) {
  // The key list cannot tell an empty section from a missing one; the
  // list of section names can.
  std::vector<char> names = ProfileList(nullptr, file);
  bool there = false;
  const std::string wanted = TrimmedProfileName(section);
  for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
    if (text::EqualsIgnoreCase(TrimmedProfileName(name), wanted)) there = true;
  }
  if (!there) return false;
  std::vector<char> list = ProfileList(section.c_str(), file);
  std::set<std::string> seen;  // upper-cased
  for (const char* key = list.data(); *key != '\0'; key += std::strlen(key) + 1) {
    if (seen.insert(text::Upper(key)).second) keys->emplace_back(key);
  }
  return true;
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

class CWin32Platform : public CPlatform {
 public:
  CWin32Platform() : CPlatform(WindowsPathRules()) {
    // No "insert a disk" or "cannot open" boxes: a missing drive or a file
    // that cannot be opened is an ordinary failed call.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    if (win32::IsCopyMode(mode)) return win32::OpenForCopy(path, mode, wait_ms, why);
    // The writing modes read too, as the POSIX layer's do, so a caller may
    // read what a file it holds already has; with share mode 0 that gives
    // nobody else anything.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = 0;
    DWORD disposition = mode == kCreateKeep  ? OPEN_ALWAYS
                        : mode == kCreateNew ? CREATE_NEW
                                             : OPEN_EXISTING;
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
    EReason reason = kSuccess;
    RetryUntil(DeadlineIn(wait_ms), [&] {
      h = CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
      reason = h != INVALID_HANDLE_VALUE ? kSuccess : ReasonOf(GetLastError());
      return reason == kSuccess ? ETry::kDone : reason == kHeld ? ETry::kHeld : ETry::kFailed;
    });
    // A directory refuses an open for its bytes as a denied access.
    const DWORD attrs = reason == kDenied ? GetFileAttributesA(path.c_str()) : 0;
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) reason = kNotPlain;
    // A device name ("nul") opens the device and creates nothing.
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && mode != kCreateKeep && mode != kReadWriteExisting &&
        !IsPlainHandle(h, &info)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      reason = kNotPlain;
    }
    if (why != nullptr) *why = reason;
    return h == INVALID_HANDLE_VALUE ? nullptr : win32::FileOf(h);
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

  EReason Rename(const std::string& from, const std::string& to, bool replace) override {
    // MoveFileExA would move a directory or a link as readily as a file.
    if (replace && !IsPlainAttributes(GetFileAttributesA(from.c_str()))) return kNotPlain;
    // Within a volume, one rename replaces the target in one step. Without
    // MOVEFILE_COPY_ALLOWED, as Windows would copy across volumes straight
    // onto the target and leave it cut short when the copy fails; without
    // MOVEFILE_REPLACE_EXISTING a name that stands is never replaced.
    if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
      return kSuccess;
    }
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SAME_DEVICE                                ? kOtherVolume
           : error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kExists
           : replace                                                     ? ReasonOf(error)
                                                                         : kFailed;
  }

  EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                     std::unique_ptr<CPlatformFile>* held) override {
    const EReason kept = win32::KeepAttributes(temp, source);
    return kept != kSuccess ? kept : win32::CommitTemp(temp, replace, held);
  }

  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    return win32::Status(path, fields, status);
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

  // Names ignore letter case here: a name is its own spelling, and no
  // listing is kept, so no kind comes from one.
  int Listed(const std::string&, const std::string& name, std::string* spelling,
             EEntryKind* kind) override {
    if (spelling != nullptr) *spelling = name;
    return kind == nullptr ? 1 : 0;
  }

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

  int ReadProfile(const std::string& file, const std::string& section, const std::string* key,
                  const std::string& fallback, std::vector<std::string>* found) override {
    found->clear();
    if (key == nullptr) return SectionKeys(file, section, found) ? 1 : 0;
    char buffer[kProfileBufferSize];
    DWORD n = GetPrivateProfileStringA(section.c_str(), key->c_str(), fallback.c_str(), buffer,
                                       kProfileBufferSize, file.c_str());
    found->emplace_back(buffer, n);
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
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() { return std::make_unique<CWin32Platform>(); }
