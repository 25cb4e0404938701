// What the Windows tests share: a byte comparison that reports briefly, the
// Windows path of a Unix path under Wine, and a directory of the test's own
// on another volume.
#ifndef QUARVEL_TESTS_WIN32_VOLUME_H_
#define QUARVEL_TESTS_WIN32_VOLUME_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/temp_tree.h"

// Whether the file at `path` holds exactly `expected`. A failure gives the
// sizes and the first byte that differs, not megabytes of text.
inline ::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& expected) {
  const std::string actual = ReadFileBytes(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  const size_t common = std::min(actual.size(), expected.size());
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << path << " holds " << actual.size() << " bytes, not the " << expected.size()
         << " expected; they differ from byte " << at;
}

// Under Wine, the Windows path of a Unix path; empty elsewhere.
inline std::string WineDosName(const char* unix_path) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  FARPROC proc = kernel32 ? GetProcAddress(kernel32, "wine_get_dos_file_name") : nullptr;
  if (!proc) return std::string();
  typedef WCHAR*(CDECL * DosName)(const char*);
  DosName dos_name;
  static_assert(sizeof dos_name == sizeof proc, "one function pointer for another");
  std::memcpy(&dos_name, &proc, sizeof dos_name);
  WCHAR* wide = dos_name(unix_path);
  if (!wide) return std::string();
  char narrow[MAX_PATH * 2];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  return n > 0 ? std::string(narrow) : std::string();
}

// A directory of the test's own below `base`, removed when the test ends,
// that is on another volume than `here`: a file moved from `here` to it
// gets ERROR_NOT_SAME_DEVICE. Root() is empty when there is no such
// directory; Why() then says why.
class CVolumeDir {
 public:
  CVolumeDir(const std::string& base, const std::string& here) {
    if (base.empty()) {
      why_ = "no directory on another volume was named";
      return;
    }
    const std::string dir = base + "\\quarvel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount64());
    if (!CreateDirectoryA(dir.c_str(), nullptr)) {
      why_ = "cannot make a directory in " + base;
      return;
    }
    root_ = dir;
    const std::string probe = here + "\\volume.probe";
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    const BOOL moved =
        MoveFileExA(probe.c_str(), Path("volume.probe").c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD error = GetLastError();
    DeleteFileA(probe.c_str());
    if (moved || error != ERROR_NOT_SAME_DEVICE) {
      why_ = base + " is on the same volume as " + here;
      Remove();
    }
  }
  ~CVolumeDir() { Remove(); }
  CVolumeDir(const CVolumeDir&) = delete;
  CVolumeDir& operator=(const CVolumeDir&) = delete;

  const std::string& Root() const { return root_; }
  const std::string& Why() const { return why_; }
  std::string Path(const std::string& name) const { return root_ + "\\" + name; }
  // Every entry below the root, '/'-separated and sorted, directories ending in '/'.
  std::vector<std::string> List() const {
    std::vector<std::string> entries;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root_, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string rel = it->path().lexically_relative(root_).generic_string();
      if (it->is_directory()) rel += "/";
      entries.push_back(rel);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  void Remove() {
    if (root_.empty()) return;
    // The moves under test may leave files read-only.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end;
         it.increment(ec)) {
      SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(root_, ec);
    root_.clear();
  }

  std::string root_;
  std::string why_;
};

// Another volume for the tests: the directory QUARVEL_OTHER_VOLUME names,
// else, under Wine, /dev/shm (when it is another Unix file system than the
// tree's, Wine reports rename(2)'s EXDEV as ERROR_NOT_SAME_DEVICE).
inline std::string OtherVolumeBase() {
  const char* named = std::getenv("QUARVEL_OTHER_VOLUME");
  if (named && *named) return named;
  return WineDosName("/dev/shm");
}

// A volume with little room left: the directory QUARVEL_SMALL_VOLUME names
// (a small tmpfs mapped as a drive of the Wine prefix will do), or none.
inline std::string SmallVolumeBase() {
  const char* named = std::getenv("QUARVEL_SMALL_VOLUME");
  return named ? named : "";
}

#endif  // QUARVEL_TESTS_WIN32_VOLUME_H_
