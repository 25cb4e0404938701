// Whole runs of the built program that need the Windows host: files held
// open by another process (share modes are the system's own, so the test
// process holding a file is "another program" to quarvel.exe), the
// relocation variant that the reported Windows version picks, and a file
// area on another volume than the inbound.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/e2e_fixture.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"
#include "tests/win32_volume.h"

namespace {

using e2e::Banner;
using e2e::LogHead;
using e2e::Out;
using e2e::RunLog;
using e2e::Tic;

// The volume's number for the file at `path` (0 when it cannot be opened):
// a move keeps it, a copy is a new file with a number of its own.
ULONGLONG FileIndex(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok ? (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine, the Windows version one program is told can be chosen in the
// registry; the choice is removed again when this ends.
class CWineVersionFor {
 public:
  CWineVersionFor(const char* exe, const char* version)
      : key_(std::string("Software\\Wine\\AppDefaults\\") + exe) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    set_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                          static_cast<DWORD>(std::strlen(version) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~CWineVersionFor() { RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }
  CWineVersionFor(const CWineVersionFor&) = delete;
  CWineVersionFor& operator=(const CWineVersionFor&) = delete;
  bool Set() const { return set_; }

 private:
  std::string key_;
  bool set_ = false;
};

class E2eWin32Test : public e2e::CE2eTest {
 protected:
  // The standard configuration with the file areas below `fileecho`.
  std::string ConfigWithAreas(const std::string& fileecho) const {
    return "Inbound=" + tree_.Path("in") + "\r\nFileecho=" + fileecho +
           "\r\nLogfile=" + tree_.Path("quarvel.log") + "\r\n";
  }
};

// An announced file the mailer still holds stays where it is, with its TIC,
// for a later run; the area directory is made all the same.
TEST_F(E2eWin32Test, AnnouncedFileHeldByTheMailerKeepsItsTic) {
  WriteConfig(StandardConfig());
  const std::string tic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff");
  {
    CHeldFile mailer(tree_.Path("in/NODEDIFF.A23"));
    ASSERT_TRUE(mailer.Held());
    const CRunResult r = Run();
    EXPECT_EQ(Out(Banner()), r.out);
  }
  EXPECT_EQ(tic, tree_.Read("in/a.tic"));
  EXPECT_EQ("diff", tree_.Read("in/NODEDIFF.A23"));
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODEDIFF/", "in/", "in/NODEDIFF.A23",
                                      "in/a.tic", "quarvel.log"}),
            Listing());
  EXPECT_EQ(LogHead() + RunLog({"Can't move file NODEDIFF.A23"}), Log());
}

// A read-only TIC is deleted once its delivery is complete, as a delete on
// close would delete it: its delivery is not left without its mark.
TEST_F(E2eWin32Test, ReadOnlyTicGoesOnceDelivered) {
  WriteConfig(StandardConfig());
  tree_.Write("in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));
  tree_.Write("in/NODEDIFF.A23", "diff");
  ASSERT_TRUE(SetFileAttributesA(tree_.Path("in/a.tic").c_str(), FILE_ATTRIBUTE_READONLY));
  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23",
                                      "files/NODEDIFF/files.bbs", "in/", "quarvel.log"}),
            Listing());
  EXPECT_EQ(LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"}), Log());
}

// The version Windows reports picks the variant: NT and later move the file
// (the inbound's file becomes the area's), Windows 95/98 copy it and delete
// the original. Wine is told to report Windows 98 to the program alone.
TEST_F(E2eWin32Test, NtMovesTheFileAndWindows98CopiesIt) {
  if (!UnderWine()) GTEST_SKIP() << "only Wine lets a test choose the Windows version";
  WriteConfig(StandardConfig());
  const std::string tic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");

  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff one");
  const ULONGLONG before_move = FileIndex(tree_.Path("in/NODEDIFF.A23"));
  ASSERT_NE(0u, before_move);
  CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  EXPECT_EQ(before_move, FileIndex(tree_.Path("files/NODEDIFF/NODEDIFF.A23")));
  const std::string nt_log = tree_.Read("quarvel.log");
  EXPECT_EQ(0u, nt_log.find("Quarvel log file\r\nRunning under Windows NT ")) << nt_log;

  CWineVersionFor win98("quarvel.exe", "win98");
  ASSERT_TRUE(win98.Set());
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff two");
  const ULONGLONG before_copy = FileIndex(tree_.Path("in/NODEDIFF.A23"));
  r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  EXPECT_EQ("diff two", tree_.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_NE(before_copy, FileIndex(tree_.Path("files/NODEDIFF/NODEDIFF.A23")));
  EXPECT_FALSE(tree_.Exists("in/NODEDIFF.A23"));
  EXPECT_FALSE(tree_.Exists("in/a.tic"));
  // The log already exists, so the second run's version shows only in how
  // the file went; a new log names it.
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff three");
  WriteConfig(StandardConfig(false) + "Logfile=" + tree_.Path("win98.log") + "\r\n");
  r = Run();
  const std::string log98 = tree_.Read("win98.log");
  EXPECT_EQ(0u, log98.find("Quarvel log file\r\nRunning under Windows 98 ")) << log98;
}

// The file area is on another volume than the inbound, so the move is a
// copy there, which reaches the file's name only once it is whole. While a
// reader holds the area's old readme.txt open, the copy cannot take its
// name: the old file keeps every byte, no temporary file is left, and the
// TIC stays. The next run, the file let go, delivers it.
TEST_F(E2eWin32Test, AreaOnAnotherVolumeGetsTheFileOnlyWhole) {
  tree_.MakeDirs("in");
  CVolumeDir files(OtherVolumeBase(), tree_.Path("in"));
  if (files.Root().empty()) GTEST_SKIP() << files.Why();
  WriteConfig(ConfigWithAreas(files.Root()));
  const std::string tic = Tic("NODEDIFF", "readme.txt", "Read me first");
  const std::string readme(61440 + 20000, 'r');
  const std::string old_readme = "20 bytes, older one.";
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/readme.txt", readme);
  ASSERT_TRUE(CreateDirectoryA(files.Path("NODEDIFF").c_str(), nullptr));
  {
    HANDLE h = CreateFileA(files.Path("NODEDIFF\\readme.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, old_readme.data(), static_cast<DWORD>(old_readme.size()), &n, nullptr);
    CloseHandle(h);
  }
  {
    HANDLE reader = CreateFileA(files.Path("NODEDIFF\\readme.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const CRunResult r = Run();
    CloseHandle(reader);
    EXPECT_EQ(Out(Banner()), r.out);
  }
  EXPECT_TRUE(HoldsBytes(files.Path("NODEDIFF\\readme.txt"), old_readme));
  EXPECT_EQ((std::vector<std::string>{"NODEDIFF/", "NODEDIFF/readme.txt"}), files.List());
  EXPECT_EQ((std::vector<std::string>{"in/", "in/a.tic", "in/readme.txt", "quarvel.log"}),
            Listing());
  EXPECT_TRUE(HoldsBytes(tree_.Path("in/readme.txt"), readme));
  EXPECT_EQ(LogHead() + RunLog({"Can't move file readme.txt"}), Log());

  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "readme.txt ---> NODEDIFF\n"), r.out);
  EXPECT_TRUE(HoldsBytes(files.Path("NODEDIFF\\readme.txt"), readme));
  EXPECT_EQ("readme.txt    Read me first\r\n", ReadFileBytes(files.Path("NODEDIFF\\files.bbs")));
  EXPECT_EQ((std::vector<std::string>{"NODEDIFF/", "NODEDIFF/files.bbs", "NODEDIFF/readme.txt"}),
            files.List());
  EXPECT_EQ((std::vector<std::string>{"in/", "quarvel.log"}), Listing());
}

// The fault as it was seen: the area's volume is full. The copy runs out of
// room under its temporary name; the area's readme.txt keeps its 20 bytes,
// the cut copy goes, and the TIC and its file stay for a later run. Runs
// only where QUARVEL_SMALL_VOLUME names a directory on a volume with less
// than 1 MiB free (a small tmpfs mapped as a drive of the Wine prefix).
TEST_F(E2eWin32Test, AreaOnAFullVolumeKeepsItsOldFile) {
  tree_.MakeDirs("in");
  const char* small = std::getenv("QUARVEL_SMALL_VOLUME");
  CVolumeDir files(small ? small : "", tree_.Path("in"));
  if (files.Root().empty()) GTEST_SKIP() << files.Why() << " (QUARVEL_SMALL_VOLUME)";
  ULARGE_INTEGER free_bytes;
  ASSERT_TRUE(GetDiskFreeSpaceExA(files.Root().c_str(), &free_bytes, nullptr, nullptr));
  if (free_bytes.QuadPart > (1u << 20)) GTEST_SKIP() << files.Root() << " has more than 1 MiB free";
  WriteConfig(ConfigWithAreas(files.Root()));
  const std::string tic = Tic("NODEDIFF", "readme.txt", "Read me first");
  const std::string readme(static_cast<size_t>(free_bytes.QuadPart) + 65536, 'r');
  const std::string old_readme = "20 bytes, older one.";
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/readme.txt", readme);
  ASSERT_TRUE(CreateDirectoryA(files.Path("NODEDIFF").c_str(), nullptr));
  HANDLE h = CreateFileA(files.Path("NODEDIFF\\readme.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(h, old_readme.data(), static_cast<DWORD>(old_readme.size()), &n, nullptr);
  CloseHandle(h);

  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner()), r.out);
  EXPECT_TRUE(HoldsBytes(files.Path("NODEDIFF\\readme.txt"), old_readme));
  EXPECT_EQ((std::vector<std::string>{"NODEDIFF/", "NODEDIFF/readme.txt"}), files.List());
  EXPECT_EQ((std::vector<std::string>{"in/", "in/a.tic", "in/readme.txt", "quarvel.log"}),
            Listing());
  EXPECT_TRUE(HoldsBytes(tree_.Path("in/readme.txt"), readme));
  EXPECT_EQ(tic, tree_.Read("in/a.tic"));
  EXPECT_EQ(LogHead() + RunLog({"Can't move file readme.txt"}), Log());
}

}  // namespace
