// The Windows host's own behaviour behind the platform contract: share
// modes held by another handle, the file system's letter-case and
// trailing-blank rules (which is why MatchName can hand names back), the
// search's 8.3 aliases, attributes and times kept by copies, and the
// version record, profile reader and code-page conversion of the real API.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/temp_tree.h"

namespace {

// A handle the test holds on a file, as another program would.
class CHolder {
 public:
  CHolder(const std::string& path, DWORD share)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~CHolder() { Release(); }
  CHolder(const CHolder&) = delete;
  CHolder& operator=(const CHolder&) = delete;
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::string Win(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

class PlatformWin32Test : public ::testing::Test {
 protected:
  std::string P(const std::string& relative) const { return Win(tree_.Path(relative)); }

  std::unique_ptr<CPlatform> platform_ = CreateHostPlatform();
  CTempTree tree_;
};

TEST_F(PlatformWin32Test, FileHeldElsewhereIsRefusedInEveryModeAndKeepsItsBytes) {
  tree_.Write("held.bbs", "old contents\r\n");
  // Even a holder that lets others read and write is refused: our share
  // mode 0 does not admit the holder's own access.
  CHolder holder(P("held.bbs"), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(holder.Held());
  for (CPlatform::EOpenMode mode :
       {CPlatform::kReadExisting, CPlatform::kCreateTruncate, CPlatform::kCreateKeep}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(platform_->OpenExclusive(P("held.bbs"), mode), nullptr);
  }
  EXPECT_EQ(platform_->OpenExclusive(P("held.bbs"), CPlatform::kCreateKeep, 30), nullptr);
  holder.Release();
  EXPECT_EQ(tree_.Read("held.bbs"), "old contents\r\n");
  EXPECT_NE(platform_->OpenExclusive(P("held.bbs"), CPlatform::kReadExisting), nullptr);
}

TEST_F(PlatformWin32Test, HeldTicCannotBeDeletedOrMoved) {
  tree_.Write("in/a.tic", "Area X\r\n");
  tree_.MakeDirs("out");
  auto held = platform_->OpenExclusive(P("in/a.tic"), CPlatform::kReadExisting);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform_->RemoveFile(P("in/a.tic")), 0);
  EXPECT_EQ(platform_->MoveOver(P("in/a.tic"), P("out/a.tic")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/a.tic"), P("out/a.tic")), 0);
  held.reset();
  EXPECT_TRUE(tree_.Exists("in/a.tic"));
  EXPECT_FALSE(tree_.Exists("out/a.tic"));
  EXPECT_EQ(platform_->RemoveFile(P("in/a.tic")), 1);
}

// Windows resolves letter case and trailing blanks and dots itself, so the
// names are used as the TIC gives them.
TEST_F(PlatformWin32Test, FileSystemIgnoresCaseAndTrailingBlanksAndDots) {
  tree_.Write("Files/Area/Files.BBS", "x\r\n");
  EXPECT_EQ(platform_->MatchName(P("Files"), "AREA"), "AREA");
  EXPECT_EQ(platform_->MakeDir(P("FILES/area")), 0);  // already there
  EXPECT_NE(platform_->OpenExclusive(P("files/AREA/files.bbs"), CPlatform::kReadExisting), nullptr);
  EXPECT_EQ(platform_->MakeDir(P("Files/NODEDIFF ")), 1);
  EXPECT_EQ(platform_->MakeDir(P("Files/NODEDIFF")), 0);
  EXPECT_EQ(platform_->MakeDir(P("Files/DOTS...")), 1);
  std::vector<std::string> expected = {"Files/", "Files/Area/", "Files/Area/Files.BBS", "Files/DOTS/",
                                       "Files/NODEDIFF/"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, DeviceNamesAreReservedWithAnyCaseExtensionOrTrailingBlanks) {
  const struct {
    const char* name;
    int reserved;
  } rows[] = {
      {"CON", 1},      {"con", 1},       {"Con.tic", 1},   {"NUL", 1},     {"nul.txt", 1},
      {"AUX ", 1},     {"PRN.", 1},      {"prn .zip", 1},  {"COM1", 1},    {"com9.a23", 1},
      {"LPT1", 1},     {"Lpt9.x.y", 1},  {"CON.tar.gz", 1}, {"COM0", 0},   {"COM10", 0},
      {"LPT", 0},      {"CONX", 0},      {"CONFIG.SYS", 0}, {"NULL", 0},   {"XCON", 0},
      {" CON", 0},     {"AUX1", 0},      {"", 0},          {"NODEDIFF", 0}, {"files.bbs", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("'") + row.name + "'");
    EXPECT_EQ(platform_->IsReservedName(row.name), row.reserved);
  }
  // What the file system does with them: no directory of that name appears.
  EXPECT_EQ(platform_->MakeDir(P("con")), 0);
  std::vector<std::string> empty;
  EXPECT_EQ(tree_.List(), empty) << tree_.Dump();
}

// Names beyond ASCII are in the ANSI code page; the file system folds their
// letters as it folds ASCII ones. Listed through the search itself, which
// gives the names in that code page.
TEST_F(PlatformWin32Test, FileSystemFoldsTheLettersOfTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the names below are in code page 1252, this is " << GetACP();
  ASSERT_EQ(platform_->MakeDir(P("SOCI\xC9T\xC9")), 1);            // SOCI\u00c9T\u00c9
  EXPECT_EQ(platform_->MakeDir(P("Soci\xE9t\xE9")), 0);             // already there
  auto made = platform_->OpenExclusive(P("SOCI\xC9T\xC9/CAF\xC9.ZIP"), CPlatform::kCreateKeep);
  ASSERT_NE(made, nullptr);
  made.reset();
  EXPECT_NE(platform_->OpenExclusive(P("soci\xE9t\xE9/caf\xE9.zip"), CPlatform::kReadExisting), nullptr);
  std::vector<std::string> names;
  ASSERT_EQ(platform_->FindFiles(P("Soci\xE9t\xE9"), ".zip", &names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"CAF\xC9.ZIP"});
}

TEST_F(PlatformWin32Test, PathsKeepTheirTextAndBothSeparatorsWork) {
  EXPECT_EQ(platform_->Separator(), '\\');
  EXPECT_EQ(platform_->NativePath("C:/fido\\in/"), "C:/fido\\in/");
  tree_.Write("a/b/c.txt", "c");
  const std::string mixed = tree_.Root() + "/a\\b/c.txt";
  EXPECT_NE(platform_->OpenExclusive(mixed, CPlatform::kReadExisting), nullptr);
}

TEST_F(PlatformWin32Test, SearchGivesOwnNamesEndingInSuffixFilesAndDirectories) {
  for (const char* name : {"Z1.tic", "a2.TIC", "b3.Tic", ".tic", "a.ticx", "long name.tic", "a.tic.bak",
                           "noext"}) {
    tree_.Write(std::string("in/") + name, "");
  }
  tree_.MakeDirs("in/dir.tic");
  std::vector<std::string> names;
  ASSERT_EQ(platform_->FindFiles(P("in"), ".tic", &names), 1);
  // "a.ticx" matches "*.tic" only through its 8.3 alias and is left out.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected = {".tic", "Z1.tic", "a2.TIC", "b3.Tic", "dir.tic", "long name.tic"};
  EXPECT_EQ(sorted, expected);
}

TEST_F(PlatformWin32Test, SearchOfMissingDirectoryOrFileFailsAndEmptyOneSucceeds) {
  tree_.Write("file.txt", "");
  tree_.MakeDirs("empty");
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(platform_->FindFiles(P("missing"), ".tic", &names), 0);
  EXPECT_EQ(platform_->FindFiles(P("file.txt"), ".tic", &names), 0);
  EXPECT_EQ(platform_->FindFiles(P("empty"), ".tic", &names), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform_->FindFiles(P("empty") + "\\", ".tic", &names), 1);
}

TEST_F(PlatformWin32Test, ReplaceClosesTheHeldListKeepsAttributesAndLeavesNoTemporaryFile) {
  tree_.Write("area/files.bbs", "old\r\n");
  const std::string list = P("area/files.bbs");
  ASSERT_TRUE(SetFileAttributesA(list.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  auto held = platform_->OpenExclusive(list, CPlatform::kCreateKeep);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(platform_->ReplaceContents(&held, list, "old\r\nnew\r\n"), 1);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "old\r\nnew\r\n");
  EXPECT_TRUE(GetFileAttributesA(list.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  std::vector<std::string> expected = {"area/", "area/files.bbs"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, ReplaceOfListHeldElsewhereFailsAndKeepsOldList) {
  tree_.Write("area/files.bbs", "old\r\n");
  // A holder that shares everything still blocks the rename onto its file.
  CHolder holder(P("area/files.bbs"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(platform_->ReplaceContents(nullptr, P("area/files.bbs"), "new\r\n"), 0);
  holder.Release();
  EXPECT_EQ(tree_.Read("area/files.bbs"), "old\r\n");
  std::vector<std::string> expected = {"area/", "area/files.bbs"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, ReplaceCreatesMissingList) {
  tree_.MakeDirs("area");
  EXPECT_EQ(platform_->ReplaceContents(nullptr, P("area/files.bbs"), "first\r\n"), 1);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "first\r\n");
}

FILETIME LastWrite(const std::string& path) {
  FILETIME t = {};
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
  }
  return t;
}

TEST_F(PlatformWin32Test, CopyAndMoveKeepModificationTimeAndReplaceTarget) {
  tree_.Write("in/a.zip", "new bytes");
  tree_.Write("in/b.zip", "moved bytes");
  tree_.Write("out/a.zip", "old");
  tree_.Write("out/b.zip", "old");
  const std::string src = P("in/a.zip");
  SYSTEMTIME st = {2003, 3, 1, 3, 3, 3, 3, 0};
  FILETIME old_time;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &old_time));
  HANDLE h = CreateFileA(src.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old_time));
  CloseHandle(h);

  ASSERT_EQ(platform_->CopyOver(src, P("out/a.zip")), 1);
  EXPECT_EQ(tree_.Read("out/a.zip"), "new bytes");
  FILETIME copied = LastWrite(P("out/a.zip"));
  EXPECT_EQ(CompareFileTime(&old_time, &copied), 0);
  EXPECT_TRUE(tree_.Exists("in/a.zip"));

  ASSERT_EQ(platform_->MoveOver(P("in/b.zip"), P("out/b.zip")), 1);
  EXPECT_EQ(tree_.Read("out/b.zip"), "moved bytes");
  std::vector<std::string> expected = {"in/", "in/a.zip", "out/", "out/a.zip", "out/b.zip"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, FailedCopyLeavesTargetAndNoTemporaryFile) {
  tree_.Write("in/a.zip", "new");
  tree_.Write("out/a.zip", "old");
  CHolder holder(P("out/a.zip"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(platform_->CopyOver(P("in/a.zip"), P("out/a.zip")), 0);
  holder.Release();
  EXPECT_EQ(tree_.Read("out/a.zip"), "old");
  EXPECT_EQ(platform_->CopyOver(P("in/missing.zip"), P("out/m.zip")), 0);
  EXPECT_EQ(platform_->CopyOver(P("in/a.zip"), P("nodir/a.zip")), 0);
  std::vector<std::string> expected = {"in/", "in/a.zip", "out/", "out/a.zip"};
  EXPECT_EQ(tree_.List(), expected) << tree_.Dump();
}

TEST_F(PlatformWin32Test, VersionRecordIsWindows) {
  COsVersion version;
  platform_->QueryOsVersion(&version);
  EXPECT_EQ(version.Size, 148u);
  EXPECT_TRUE(version.PlatformId == kPlatformIdWindows9x || version.PlatformId == kPlatformIdWindowsNt)
      << version.PlatformId;
  EXPECT_GE(version.MajorVersion, 4u);
}

TEST_F(PlatformWin32Test, ExecutablePathIsAbsoluteWithDrive) {
  const std::string exe = platform_->ExecutablePath();
  ASSERT_GE(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_TRUE(exe.size() > 4 && _stricmp(exe.c_str() + exe.size() - 4, ".exe") == 0) << exe;
}

TEST_F(PlatformWin32Test, ProfileStringIsTheWindowsReader) {
  tree_.Write("quarvel.cfg",
              "[quarvel]\r\n"
              "  Inbound  =  C:\\FIDO\\IN  \r\n"
              "Quoted=\"  kept  \"\r\n"
              ";Logfile=commented\r\n"
              "Empty=\r\n"
              "Long=" + std::string(2000, 'x') + "\r\n");
  const std::string cfg = P("quarvel.cfg");
  struct Row {
    const char* key;
    std::string expected;
  } rows[] = {
      {"INBOUND", "C:\\FIDO\\IN"},
      {"Quoted", "  kept  "},
      {"Logfile", "D"},
      {"Empty", ""},
      {"Long", std::string(1023, 'x')},
      {"Missing", "D"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(platform_->ProfileString(cfg, "QUARVEL", row.key, "D"), row.expected);
  }
  EXPECT_EQ(platform_->ProfileString(P("none.cfg"), "QUARVEL", "Inbound", "D"), "D");
}

TEST_F(PlatformWin32Test, ConsoleConversionUsesTheOemCodePage) {
  EXPECT_EQ(platform_->AnsiToConsole("Inbound dir not defined"), "Inbound dir not defined");
  if (GetACP() == 1252 && (GetOEMCP() == 437 || GetOEMCP() == 850)) {
    EXPECT_EQ(platform_->AnsiToConsole("\xE9\xC4"), "\x82\x8E");
  }
}

}  // namespace
