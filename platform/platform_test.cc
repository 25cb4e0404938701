// The platform contract, tested through CreateHostPlatform() on real files,
// so it covers whichever host file was built. What only one host can show
// (other processes, permission bits, links, letter case) is in the host's
// own test file.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_wrapper.h"
#include "tests/platform_fixture.h"
#include "tests/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Checks the host platform by laying out real files in a temporary tree, calling the platform on
// them and reading the tree back for contents, times and leftover names. The fixture supplies the
// tree, the platform object and a shorthand for opening files in the tree. The tests of temporary
// names and path rules need no files, so they stand outside the fixture. For failures that real
// files can't easily cause, a wrapper around the host makes one chosen step of a whole-file write
// fail. Many tests end by comparing the full tree listing, which also exposes stray temporary
// files.
class PlatformTest : public CPlatformFixture {
 protected:
  // Sets the modification time of `rel` well into the past; returns it.
  fs::file_time_type Age(const std::string& rel) {
    const fs::path p = tree_.Path(rel);
    // 4000 days is about eleven years, so a file stamped at the moment of copying can't match this
    // time by chance.
    fs::file_time_type old = fs::last_write_time(p) - std::chrono::hours(24 * 4000);
    fs::last_write_time(p, old);
    // The time is read back instead of returning `old`, because a file system may store it more
    // coarsely than it was given, and the callers compare for exact equality.
    return fs::last_write_time(p);
  }
  fs::file_time_type TimeOf(const std::string& rel) {
    return fs::last_write_time(fs::path(tree_.Path(rel)));
  }
};

// --- OpenExclusive --------------------------------------------------------

// A TIC is read with kReadPlainExisting: held against every other open, yet
// the holder may delete it (the run deletes a TIC it still holds).
TEST_F(PlatformTest, PlainReadOpenLetsOnlyItsHolderDelete) {
  tree_.Write("a.tic", "File A.ZIP\r\n");
  tree_.MakeDirs("dir.tic");
  EXPECT_EQ(Open("dir.tic", CPlatform::kReadPlainExisting), nullptr);
  EXPECT_EQ(Open("missing.tic", CPlatform::kReadPlainExisting), nullptr);
  std::unique_ptr<CPlatformFile> tic = Open("a.tic", CPlatform::kReadPlainExisting);
  ASSERT_NE(tic, nullptr);
  CBytes bytes;
  EXPECT_EQ(tic->ReadAll(&bytes), 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "File A.ZIP\r\n");
  // The second open goes through another platform object, so the hold must be seen beyond the
  // object that took it.
  EXPECT_EQ(CreateHostPlatform()->OpenExclusive(tree_.Path("a.tic"), CPlatform::kReadWriteExisting),
            nullptr);
  // The file is still open in `tic` here. Whether the name is gone is asked only after the reset
  // below, since a host may keep a deleted name visible until its last handle closes.
  EXPECT_EQ(platform_->RemoveFile(tree_.Path("a.tic")), 1);
  tic.reset();
  EXPECT_FALSE(tree_.Exists("a.tic"));
}

TEST_F(PlatformTest, EntryKindAndCreateEmpty) {
  tree_.Write("file", "four");
  tree_.MakeDirs("dir");
  // 99 is the size of no file here, so reading 4 below proves that the call wrote the value. The
  // later check for 0 works the same way, as `size` still holds 4 by then.
  uint64_t size = 99;
  EXPECT_EQ(platform_->EntryKind(tree_.Path("file"), &size), CPlatform::kPlainFile);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(platform_->EntryKind(tree_.Path("dir")), CPlatform::kDirectoryEntry);
  EXPECT_EQ(platform_->EntryKind(tree_.Path("none")), CPlatform::kNoEntry);

  EXPECT_EQ(platform_->CreateEmpty(tree_.Path("mark")), 1);
  EXPECT_EQ(platform_->EntryKind(tree_.Path("mark"), &size), CPlatform::kPlainFile);
  EXPECT_EQ(size, 0u);
  // Only a free name is taken: nothing that stands there is emptied.
  EXPECT_EQ(platform_->CreateEmpty(tree_.Path("mark")), 0);
  EXPECT_EQ(platform_->CreateEmpty(tree_.Path("file")), 0);
  EXPECT_EQ(platform_->CreateEmpty(tree_.Path("dir")), 0);
  // This fails for another reason than the lines before it: the parent directory is missing, and
  // CreateEmpty does not make one.
  EXPECT_EQ(platform_->CreateEmpty(tree_.Path("none/mark")), 0);
  EXPECT_EQ(tree_.Read("file"), "four");
}

// A write a killed run cut short left its temporary file under the one name
// that stands for the file; the next write of that file takes it over, and
// no temporary file is left.
TEST_F(PlatformTest, WritesTakeOverTheTemporaryFileAKilledRunLeft) {
  tree_.Write("area/files.bbs", "old list\r\n");
  // The leftover is planted under the exact name the next write of files.bbs will use,
  // .files.bbs.tmp in the same directory. The two below do the same for a copy and for a creation.
  tree_.Write("area/" + TempName("files.bbs"), "half a rewrite");
  tree_.Write("in/A.ZIP", "new file");
  tree_.Write("area/" + TempName("A.ZIP"), "half a copy");
  tree_.Write("area/" + TempName("new.bbs"), "half a creation");
  EXPECT_EQ(platform_->ReplaceContents(nullptr, tree_.Path("area/files.bbs"), "new list\r\n"), 1);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/A.ZIP"), tree_.Path("area/A.ZIP")), 1);
  EXPECT_EQ(platform_->CreateWhole(tree_.Path("area/new.bbs"), "entry\r\n"), 1);
  // Three leftovers were planted and none may be listed. A writer that picked a fresh temporary
  // name instead of taking over the old one would leave its leftover here.
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/A.ZIP", "area/files.bbs",
                                                    "area/new.bbs", "in/", "in/A.ZIP"}))
      << tree_.Dump();
  EXPECT_EQ(tree_.Read("area/files.bbs"), "new list\r\n");
  EXPECT_EQ(tree_.Read("area/A.ZIP"), "new file");
}

// The temporary name is worked out from the final name alone, as a dot, the name and .tmp. That is
// what lets a later run find what an earlier one left, so the result must be the same on every
// call.
TEST(TempNameTest, OneNameForEachFinalName) {
  EXPECT_EQ(TempName("files.bbs"), ".files.bbs.tmp");
  EXPECT_EQ(TempPath("/srv/files/AREA/files.bbs", "/"), "/srv/files/AREA/.files.bbs.tmp");
  EXPECT_EQ(TempPath("files.bbs", "/"), ".files.bbs.tmp");
  // The second argument is the set of separators. With both kinds in one path the last one of
  // either kind decides where the name begins, and the directory part is kept as it was spelled.
  EXPECT_EQ(TempPath("C:\\files/AREA\\files.bbs", "\\/"), "C:\\files/AREA\\.files.bbs.tmp");
  EXPECT_TRUE(IsTempName(".files.bbs.tmp"));
  EXPECT_TRUE(IsTempName(".X.TMP"));
  // A temporary name needs at least one character between the leading dot and .tmp. In "..tmp"
  // that middle is empty, and in ".tmp" one dot would have to serve twice.
  for (const char* name : {"files.bbs", ".tmp", "..tmp", "a.tmp", ".profile"}) {
    EXPECT_FALSE(IsTempName(name)) << name;
  }
  // 250 characters plus the five added ones make 255, the longest name allowed. One more character
  // would give 256, so the name has to be shortened, yet it must still differ from its neighbour's
  // and be recognised as temporary.
  const std::string long_name(250, 'n');
  EXPECT_EQ(TempName(long_name), TempName(long_name));
  EXPECT_NE(TempName(long_name), TempName(long_name + "x"));
  EXPECT_LE(TempName(long_name + "x").size(), 255u);
  EXPECT_TRUE(IsTempName(TempName(long_name + "x")));
}

// The rules of both hosts, read here on whichever host runs the tests.
TEST(PathRulesTest, SeparatorsLengthsAndDeviceNamesOfEachHost) {
  // The rules are plain values passed to each function, not something fixed by the build, which is
  // how one host can check both sets.
  const CPathRules& posix = PosixPathRules();
  const CPathRules& windows = WindowsPathRules();
  // Only the POSIX rules rewrite backslashes. Under the Windows rules both separators are valid,
  // so a mixed path comes back unchanged.
  EXPECT_EQ(NativePath(posix, "C:\\FIDO\\IN\\"), "C:/FIDO/IN/");
  EXPECT_EQ(NativePath(windows, "C:/fido\\in/"), "C:/fido\\in/");
  const std::string name255(255, 'n');
  const std::string name256(256, 'n');
  std::string many_levels;
  // 2047 times "/d" is 4094 bytes. The last two rows add one and two characters to reach 4095,
  // which POSIX accepts, and 4096, which it refuses, while every single level stays short.
  for (int i = 0; i < 2047; ++i) many_levels += "/d";
  // Each row separates the limit on one level from the limit on the whole path. "/srv/" with 256
  // characters is only 261 bytes but fails on POSIX for its one long level. With 255 characters
  // and "/x" it is 262 bytes, which POSIX takes and Windows refuses for the total. A backslash
  // does not divide levels under the POSIX rules, so the "C:\" rows count there as one long name.
  const struct {
    std::string path;
    bool posix_problem;
    bool windows_problem;
  } paths[] = {
      {"/srv/" + name255 + "/x", false, true},  // 262 bytes
      {"/srv/" + name256, true, true},
      {"C:\\" + std::string(252, 'n') + "\\x", true, false},  // one level of 258 on POSIX
      {std::string(259, 'p'), true, true},
      {"C:\\" + std::string(255, 'p'), true, false},
      {"/" + std::string(16, 'd') + "/" + name255 + "/" + name255, false, true},
      {many_levels + "d", false, true},  // 4095 bytes
      {many_levels + "dd", true, true},
  };
  for (const auto& row : paths) {
    SCOPED_TRACE(row.path.substr(0, 40) + " (" + std::to_string(row.path.size()) + " bytes)");
    // PathProblem returns null for a usable path and a non-null pointer otherwise. Only its
    // presence is compared, so the wording of the problem can change freely.
    EXPECT_EQ(PathProblem(posix, row.path) != nullptr, row.posix_problem);
    EXPECT_EQ(PathProblem(windows, row.path) != nullptr, row.windows_problem);
  }
  // The rows fix what counts: the part before the first dot, without trailing spaces and in any
  // letter case. "prn .zip" comes down to "prn" and is reserved, as is "Lpt9.x.y". COM and LPT
  // need exactly one digit from 1 to 9, so COM0, COM10 and a bare LPT are free. A leading space is
  // part of the name, which keeps " CON" free.
  const struct {
    const char* name;
    bool reserved;
  } names[] = {
      {"CON", true},        {"con", true},         {"Con.tic", true}, {"NUL", true},
      {"nul.txt", true},    {"AUX ", true},        {"PRN.", true},    {"prn .zip", true},
      {"COM1", true},       {"com9.a23", true},    {"LPT1", true},    {"Lpt9.x.y", true},
      {"CON.tar.gz", true}, {"COM0", false},       {"COM10", false},  {"LPT", false},
      {"CONX", false},      {"CONFIG.SYS", false}, {"NULL", false},   {"XCON", false},
      {" CON", false},      {"AUX1", false},       {"", false},       {"NODEDIFF", false},
      {"files.bbs", false},
  };
  for (const auto& row : names) {
    SCOPED_TRACE(std::string("'") + row.name + "'");
    EXPECT_EQ(IsReservedName(windows, row.name), row.reserved);
    EXPECT_FALSE(IsReservedName(posix, row.name));
  }
}

TEST(PathRulesTest, ParentAndStrippedSeparatorKeepTheRoots) {
  // The root keeps its separator: the parent of "C:\a.tic" is "C:\", because "C:" alone means the
  // current directory of that drive. A trailing separator ends the parent, so "/srv/in/" gives
  // "/srv/in" and not "/srv". A bare name has "." as its parent, so the result can always be used
  // as a directory.
  const struct {
    const char* path;
    const char* parent;
    const char* stripped;
  } rows[] = {
      {"/srv/in/a.tic", "/srv/in", "/srv/in/a.tic"},
      {"/srv/in/", "/srv/in", "/srv/in"},
      {"C:\\FIDO\\IN\\", "C:\\FIDO\\IN", "C:\\FIDO\\IN"},
      {"C:\\FIDO/in", "C:\\FIDO", "C:\\FIDO/in"},
      {"/a.tic", "/", "/a.tic"},
      {"/", "/", "/"},
      {"C:\\a.tic", "C:\\", "C:\\a.tic"},
      {"C:\\", "C:\\", "C:\\"},
      {"a.tic", ".", "a.tic"},
      {"", ".", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ParentDir(row.path), row.parent);
    EXPECT_EQ(StripSeparator(row.path), row.stripped);
  }
}

TEST_F(PlatformTest, SecondOpenIsRefusedWhileTheFileIsHeld) {
  tree_.Write("log.txt", "old");
  std::unique_ptr<CPlatformFile> first = Open("log.txt", CPlatform::kCreateKeep);
  ASSERT_NE(first, nullptr);
  std::unique_ptr<CPlatform> other = CreateHostPlatform();
  // Every mode is tried through the same platform object and through a second one. The 20 ms wait
  // must simply run out, since the holder lives in this same thread and can't let go meanwhile.
  for (CPlatform::EOpenMode mode : kAllOpenModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Open("log.txt", mode), nullptr);
    EXPECT_EQ(other->OpenExclusive(tree_.Path("log.txt"), mode, 20), nullptr);
  }
  first.reset();
  // The old text shows that none of the refused opens emptied or changed the file, whatever its
  // mode would do to a free one.
  EXPECT_EQ(tree_.Read("log.txt"), "old");
  // The returned file is a temporary that closes at the end of this statement, so the name is free
  // again for the holder below.
  EXPECT_NE(Open("log.txt", CPlatform::kReadWriteExisting), nullptr);

  CHeldFile held(tree_.Path("log.txt"));
  // Without this check a holder that failed to take the file would make the refusal below prove
  // nothing.
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(Open("log.txt", CPlatform::kCreateKeep), nullptr);
  held.Release();
  EXPECT_NE(Open("log.txt", CPlatform::kCreateKeep), nullptr);
}

TEST_F(PlatformTest, OpenModesCreateAndKeep) {
  EXPECT_EQ(Open("missing", CPlatform::kReadWriteExisting), nullptr);
  // A mode for existing files must not leave an empty file behind when it fails.
  EXPECT_FALSE(tree_.Exists("missing"));
  EXPECT_EQ(Open("no/such/dir/file", CPlatform::kCreateKeep), nullptr);
  {
    std::unique_ptr<CPlatformFile> created = Open("new.log", CPlatform::kCreateKeep);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Size(), 0);
  }
  EXPECT_TRUE(tree_.Exists("new.log"));

  tree_.Write("keep.log", "kept\n");
  {
    std::unique_ptr<CPlatformFile> keep = Open("keep.log", CPlatform::kCreateKeep);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->Size(), 5);
    // The seek puts the write after the 5 kept bytes; kCreateKeep keeps the contents, and adding
    // to them is left to the caller.
    EXPECT_EQ(keep->SeekToEnd(), 1);
    EXPECT_EQ(keep->Write("more\n"), 1);
  }
  EXPECT_EQ(tree_.Read("keep.log"), "kept\nmore\n");

  std::unique_ptr<CPlatformFile> reader = Open("keep.log", CPlatform::kReadPlainExisting);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Write("x"), 0);  // opened for reading only
}

TEST_F(PlatformTest, DirectoryRefusesToOpen) {
  tree_.MakeDirs("x.tic");
  for (CPlatform::EOpenMode mode : kAllOpenModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Open("x.tic", mode), nullptr);
  }
}

TEST_F(PlatformTest, OpenFileReadsWritesCutsAndCloses) {
  std::string big(200000, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats. Zeros, line ends
  // and other control bytes are among them, and any translation of text would show up as a
  // difference.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  tree_.Write("big.bin", big);
  std::unique_ptr<CPlatformFile> file = Open("big.bin", CPlatform::kCreateKeep);
  ASSERT_NE(file, nullptr);
  CBytes bytes(5, 's');  // what the buffer held before is read over
  EXPECT_EQ(file->ReadAll(&bytes), 1);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  EXPECT_EQ(file->ReadAll(&bytes), 1);  // always from the start
  EXPECT_EQ(bytes.size(), big.size());
  EXPECT_EQ(file->Size(), 200000);
  // After ReadAll the position stood at the end of 200000 bytes. The cut must bring it back to 10,
  // or the next write would land far beyond the new end and leave a gap. The result is 10 old
  // bytes and "END", 13 in all.
  EXPECT_EQ(file->Truncate(10), 1);
  EXPECT_EQ(file->Size(), 10);
  EXPECT_EQ(file->Write("END"), 1);  // at the cut
  file.reset();
  EXPECT_EQ(tree_.Read("big.bin"), big.substr(0, 10) + "END");
  EXPECT_NE(Open("big.bin", CPlatform::kReadWriteExisting), nullptr);  // closing let go of the lock
}

// --- ReplaceContents ------------------------------------------------------

TEST_F(PlatformTest, ReplaceContentsReplacesAndLetsGoOfTheHeldFile) {
  tree_.Write("area/files.bbs", "old\n");
  std::unique_ptr<CPlatformFile> held = Open("area/files.bbs", CPlatform::kCreateKeep);
  ASSERT_NE(held, nullptr);
  // The holder is passed by address, so the call itself can close the file and clear the pointer.
  // The caller must not use the old file after success; the open below shows that the name is free
  // again.
  EXPECT_EQ(platform_->ReplaceContents(&held, tree_.Path("area/files.bbs"), "new\n"), 1);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "new\n");
  EXPECT_NE(Open("area/files.bbs", CPlatform::kReadWriteExisting), nullptr);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/files.bbs"})) << tree_.Dump();
}

TEST_F(PlatformTest, ReplaceContentsCreatesAMissingFile) {
  tree_.MakeDirs("area");
  EXPECT_EQ(platform_->ReplaceContents(nullptr, tree_.Path("area/files.bbs"), "first\n"), 1);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "first\n");
  // A missing directory is an error and is not created. The listing below also shows that no
  // temporary file ended up elsewhere.
  EXPECT_EQ(platform_->ReplaceContents(nullptr, tree_.Path("nodir/files.bbs"), "x"), 0);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/files.bbs"})) << tree_.Dump();
}

TEST_F(PlatformTest, CreateWholeNeverReplacesAFileThatIsThere) {
  tree_.MakeDirs("area");
  EXPECT_EQ(platform_->CreateWhole(tree_.Path("area/files.bbs"), "first\n"), 1);
  // Another run's list appeared first: it is left as it is.
  EXPECT_EQ(platform_->CreateWhole(tree_.Path("area/files.bbs"), "second\n"), 0);
  EXPECT_EQ(tree_.Read("area/files.bbs"), "first\n");
  EXPECT_EQ(platform_->CreateWhole(tree_.Path("nodir/files.bbs"), "x"), 0);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/files.bbs"})) << tree_.Dump();
}

// --- The steps of a whole-file write ---------------------------------------

// The host with one step of the whole-file writes failing: the open of the
// temporary file, a write to it, its flush, or CommitTemp.
enum class EStep { kOpenTemp, kWrite, kSync, kCommit };
// It overrides the two calls that a whole-file write passes through. The test relies on
// ReplaceContents, CreateWhole and CopyOver, when called on this object, coming back to these
// overrides instead of going straight to the host inside.
class CFailingStep : public CPlatformWrapper {
 public:
  explicit CFailingStep(EStep step) : CPlatformWrapper(CreateHostPlatform()), step_(step) {}

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    // The host's open really takes place first, so a failure injected afterwards has an actual
    // temporary file to clean up.
    std::unique_ptr<CPlatformFile> file = CPlatformWrapper::OpenExclusive(path, mode, wait_ms, why);
    // Only the two modes for temporary files are tampered with. Opens of sources and targets pass
    // through untouched, so a failure can be put down to the chosen step.
    if (file == nullptr || (mode != kTempFor && mode != kTempThroughLink)) return file;
    if (step_ == EStep::kOpenTemp) return nullptr;  // the temporary file closed (and gone)
    return std::make_unique<CTemp>(std::move(file), step_);
  }
  EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                     std::unique_ptr<CPlatformFile>* held) override {
    // The host is not called, so neither the target nor the held file has been touched when the
    // caller learns of the failure.
    if (step_ == EStep::kCommit) return kFailed;
    // The host gets back the file it made itself, not the wrapper, which it knows nothing about.
    return CPlatformWrapper::CommitTemp(Inner(temp), source, replace, held);
  }

 private:
  // The host's temporary file, with its write or flush failing.
  class CTemp final : public CPlatformFile {
   public:
    CTemp(std::unique_ptr<CPlatformFile> inner, EStep step)
        : inner_(std::move(inner)), step_(step) {}
    int Read(char* data, size_t size, size_t* got) override {
      return inner_->Read(data, size, got);
    }
    int Write(const char* data, size_t size) override {
      // The test of the step comes first, so on the failing step no byte reaches the real file.
      // Otherwise any non-zero result from the inner file is passed on as 1.
      return step_ != EStep::kWrite && inner_->Write(data, size) != 0 ? 1 : 0;
    }
    int Seek(uint64_t offset) override { return inner_->Seek(offset); }
    int Truncate(uint64_t size) override { return inner_->Truncate(size); }
    int Sync() override { return step_ != EStep::kSync && inner_->Sync() != 0 ? 1 : 0; }
    int64_t Size() override { return inner_->Size(); }
    // The pointer is only lent: the wrapper keeps ownership, and the pointer is good no longer
    // than the wrapper.
    CPlatformFile* Inner() const { return inner_.get(); }

   private:
    std::unique_ptr<CPlatformFile> inner_;
    EStep step_;
  };
  static CPlatformFile* Inner(CPlatformFile* temp) {
    // A file that was never wrapped, or a null pointer, makes the cast give null and is then
    // returned as it came.
    auto* wrapped = dynamic_cast<CTemp*>(temp);
    return wrapped != nullptr ? wrapped->Inner() : temp;
  }

  EStep step_;
};

// Whichever step of a list rewrite, a list creation or a copy fails, the
// old file is as it was, nothing is made and no temporary file is left.
// A new list and a copy are not flushed one by one: their Sync never fails.
TEST_F(PlatformTest, AWholeFileWriteThatFailsAtAnyStepLeavesEverythingAsItWas) {
  struct Row {
    EStep step;
    bool replace_fails, create_fails, copy_fails;
  };
  // The kSync row is the only one with mixed results. The rewrite of an existing list is flushed
  // and so fails, while the creation and the copy never call Sync and succeed.
  const Row rows[] = {
      {EStep::kOpenTemp, true, true, true},
      {EStep::kWrite, true, true, true},
      {EStep::kSync, true, false, false},
      {EStep::kCommit, true, true, true},
  };
  const std::vector<std::string> before = {"area/", "area/A.ZIP", "area/files.bbs", "in/",
                                           "in/A.ZIP"};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.step));
    // The files are written afresh for every row, because in the kSync row the copy succeeds and
    // leaves "new file" in area/A.ZIP.
    tree_.Write("area/files.bbs", "old list\r\n");
    tree_.Write("area/A.ZIP", "old file");
    tree_.Write("in/A.ZIP", "new file");
    CFailingStep platform(row.step);
    // The list is held through the fixture's platform, so this open is not subject to the failing
    // step.
    std::unique_ptr<CPlatformFile> held = Open("area/files.bbs", CPlatform::kCreateKeep);
    EXPECT_EQ(platform.ReplaceContents(&held, tree_.Path("area/files.bbs"), "new list\r\n"),
              row.replace_fails ? 0 : 1);
    // The rewrite fails in every row and may leave the file held. Letting go here keeps the hold
    // from getting in the way of the reads below and of the next row.
    held.reset();
    EXPECT_EQ(platform.CreateWhole(tree_.Path("area/new.bbs"), "entry\r\n"),
              row.create_fails ? 0 : 1);
    EXPECT_EQ(platform.CopyOver(tree_.Path("in/A.ZIP"), tree_.Path("area/A.ZIP")),
              row.copy_fails ? 0 : 1);
    if (!row.create_fails) {
      EXPECT_EQ(tree_.Read("area/new.bbs"), "entry\r\n");
      // A list that was created is taken away again, so that one expected listing serves every
      // row.
      EXPECT_EQ(platform.RemoveFile(tree_.Path("area/new.bbs")), 1);
    }
    EXPECT_EQ(tree_.List(), before) << tree_.Dump();
    EXPECT_EQ(tree_.Read("area/files.bbs"), "old list\r\n");
    EXPECT_EQ(tree_.Read("area/A.ZIP"), row.copy_fails ? "old file" : "new file");
  }
}

// --- RenameNew ------------------------------------------------------------

// A refused TIC is set aside under a new name, never over another file.
TEST_F(PlatformTest, RenameNewNeverReplacesAFile) {
  tree_.Write("in/a.tic", "tic");
  tree_.Write("in/a.tic.bad", "earlier");
  // A taken name has its own result, apart from a plain failure, so a caller can go on to another
  // name such as a.tic.bad.1. Both files must be intact after the refusal.
  EXPECT_EQ(CPlatform::kTargetExists,
            platform_->RenameNew(tree_.Path("in/a.tic"), tree_.Path("in/a.tic.bad")));
  EXPECT_EQ("tic", tree_.Read("in/a.tic"));
  EXPECT_EQ("earlier", tree_.Read("in/a.tic.bad"));
  EXPECT_EQ(CPlatform::kRenamed,
            platform_->RenameNew(tree_.Path("in/a.tic"), tree_.Path("in/a.tic.bad.1")));
  // The source was moved away by the call before, so this is a failure and not a taken target.
  EXPECT_EQ(CPlatform::kRenameFailed,
            platform_->RenameNew(tree_.Path("in/a.tic"), tree_.Path("in/a.tic.bad.2")));
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"in/", "in/a.tic.bad", "in/a.tic.bad.1"}))
      << tree_.Dump();
  EXPECT_EQ("tic", tree_.Read("in/a.tic.bad.1"));
}

// --- RemoveFile -----------------------------------------------------------

TEST_F(PlatformTest, RemoveFileTakesOnlyAFile) {
  tree_.Write("in/a.tic", "a");
  tree_.MakeDirs("in/dir.tic");
  EXPECT_EQ(platform_->RemoveFile(tree_.Path("in/a.tic")), 1);
  EXPECT_EQ(platform_->RemoveFile(tree_.Path("in/a.tic")), 0);  // missing now
  // The directory is empty, so a call that removes any kind of entry would have succeeded here.
  EXPECT_EQ(platform_->RemoveFile(tree_.Path("in/dir.tic")), 0);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"in/", "in/dir.tic/"})) << tree_.Dump();
}

// --- CopyOver and MoveOver ------------------------------------------------

TEST_F(PlatformTest, CopyOverReplacesTheTargetKeepingItsTime) {
  tree_.Write("in/file.zip", "payload");
  const fs::file_time_type written = Age("in/file.zip");
  // The old target has 25 bytes and the new contents 7. Writing over it in place without cutting
  // would leave a tail, which the comparison below would catch.
  tree_.Write("area/file.zip", "older and longer contents");

  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip")), 1);
  EXPECT_EQ(tree_.Read("area/file.zip"), "payload");
  EXPECT_EQ(tree_.Read("in/file.zip"), "payload");
  EXPECT_TRUE(TimeOf("area/file.zip") == written);

  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/file.zip"), tree_.Path("area/new.zip")), 1);
  EXPECT_EQ(tree_.Read("area/new.zip"), "payload");
  EXPECT_TRUE(TimeOf("area/new.zip") == written);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/file.zip", "area/new.zip", "in/",
                                                    "in/file.zip"}))
      << tree_.Dump();
}

TEST_F(PlatformTest, CopyOverFailsWithoutTouchingTheTarget) {
  tree_.Write("in/file.zip", "payload");
  tree_.Write("in/held.zip", "held");
  tree_.Write("area/file.zip", "old");
  tree_.Write("area/held.zip", "old");
  tree_.MakeDirs("in/dir.zip");
  CHeldFile source_held(tree_.Path("in/held.zip"));
  CHeldFile target_held(tree_.Path("area/held.zip"));
  struct Row {
    const char* label;
    std::string from, to;
  };
  // Each row has one thing wrong and is otherwise able to succeed, so a 0 can't come from a second
  // cause.
  const Row rows[] = {
      {"missing source", "in/none.zip", "area/file.zip"},
      {"directory source", "in/dir.zip", "area/file.zip"},
      {"source held", "in/held.zip", "area/file.zip"},
      {"target held", "in/file.zip", "area/held.zip"},
      {"missing target directory", "in/file.zip", "none/file.zip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(platform_->CopyOver(tree_.Path(row.from), tree_.Path(row.to)), 0);
  }
  // A copy whose bytes are not those announced never takes the target's place.
  const uint32_t wrong = Crc32(0, "payloaD", 7);
  // "payloaD" differs from the source only in the case of its last letter. The lengths are equal,
  // so only the CRC can tell the two apart.
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip"), &wrong), 0);
  // Both holds are released before the contents are read, since a held file may refuse the read.
  source_held.Release();
  target_held.Release();
  EXPECT_EQ(tree_.Read("area/file.zip"), "old");
  EXPECT_EQ(tree_.Read("area/held.zip"), "old");
  EXPECT_EQ(tree_.List(),
            (std::vector<std::string>{"area/", "area/file.zip", "area/held.zip", "in/",
                                      "in/dir.zip/", "in/file.zip", "in/held.zip"}))
      << tree_.Dump();
}

// Each failure says why, so no caller has to look again to guess.
TEST_F(PlatformTest, FailuresSayWhy) {
  tree_.Write("in/file.zip", "payload");
  tree_.Write("in/held.zip", "held");
  tree_.MakeDirs("area");
  CHeldFile held(tree_.Path("in/held.zip"));
  ASSERT_TRUE(held.Held());
  const struct {
    const char* path;
    CPlatform::EOpenMode mode;
    CPlatform::EReason reason;
  } opens[] = {
      {"in/none.tic", CPlatform::kReadPlainExisting, CPlatform::kMissing},
      {"in/held.zip", CPlatform::kReadWriteExisting, CPlatform::kHeld},
      {"area", CPlatform::kReadPlainExisting, CPlatform::kNotPlain},
      {"in/file.zip", CPlatform::kCreateNew, CPlatform::kExists},
  };
  // Starting from kSuccess shows that the first failure really sets the reason. It is not reset in
  // the loop, but each row expects another reason than the row before, so a stale one would be
  // noticed.
  CPlatform::EReason why = CPlatform::kSuccess;
  for (const auto& row : opens) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Open(row.path, row.mode, 0, &why), nullptr);
    EXPECT_EQ(why, row.reason);
  }
  uint32_t crc = 0;
  uint64_t size = 0;
  EXPECT_EQ(platform_->FileCrcOf(tree_.Path("in/none.zip"), &crc, &size), CPlatform::kMissing);
  const uint32_t wrong = Crc32(0, "other", 5);
  const std::string from = tree_.Path("in/file.zip");
  const std::string to = tree_.Path("area/file.zip");
  EXPECT_EQ(platform_->CopyOver(from, to, &wrong, &why), 0);
  EXPECT_EQ(why, CPlatform::kCrcDiffers);
  // The copy has just left kCrcDiffers here, so without the reset the check after the move would
  // pass even if the move set nothing.
  why = CPlatform::kSuccess;
  EXPECT_EQ(platform_->MoveOver(from, to, &wrong, nullptr, &why), 0);
  EXPECT_EQ(why, CPlatform::kCrcDiffers);
  // A move refused for its CRC must leave the source where it was, as it may be the only copy.
  EXPECT_EQ(tree_.Read("in/file.zip"), "payload");
  EXPECT_FALSE(tree_.Exists("area/file.zip"));
}

TEST_F(PlatformTest, CopyOverWithItsCrcAndFileCrc) {
  tree_.Write("in/file.zip", "payload");
  tree_.MakeDirs("area");
  const uint32_t crc = Crc32(0, "payload", 7);
  uint32_t read = 0;
  uint64_t size = 0;
  EXPECT_EQ(platform_->FileCrc(tree_.Path("in/file.zip"), &read, &size), 1);
  EXPECT_EQ(crc, read);
  EXPECT_EQ(7u, size);
  EXPECT_EQ(0xCBF43926u, Crc32(0, "123456789", 9));  // the check value of CRC-32
  EXPECT_EQ(platform_->FileCrc(tree_.Path("in"), &read, &size), 0);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip"), &crc), 1);
  EXPECT_EQ(tree_.Read("area/file.zip"), "payload");

  // Over two blocks of either loop (256 KiB each), and not a multiple of one:
  // the CRC runs on over every block.
  const std::string big(600 * 1024 + 5, 'b');
  // The 614405 bytes make two full blocks of 262144 and a rest of 90117, so both the carry from
  // block to block and a short last block are covered.
  tree_.Write("in/big.zip", big);
  const uint32_t big_crc = Crc32(0, big.data(), big.size());
  EXPECT_EQ(platform_->FileCrc(tree_.Path("in/big.zip"), &read, &size), 1);
  EXPECT_EQ(big_crc, read);
  EXPECT_EQ(big.size(), size);
  EXPECT_EQ(platform_->CopyOver(tree_.Path("in/big.zip"), tree_.Path("area/big.zip"), &big_crc), 1);
  // A plain comparison is used so that a failure doesn't print two strings of 600 KiB.
  EXPECT_TRUE(tree_.Read("area/big.zip") == big) << "copied bytes differ";
}

TEST_F(PlatformTest, MoveOverReplacesTheTarget) {
  tree_.Write("in/file.zip", "payload");
  const fs::file_time_type written = Age("in/file.zip");
  tree_.Write("area/file.zip", "old");
  EXPECT_EQ(platform_->MoveOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip")), 1);
  EXPECT_EQ(tree_.Read("area/file.zip"), "payload");
  EXPECT_TRUE(TimeOf("area/file.zip") == written);
  // The first move took the source away, so repeating it fails, and the listing shows that the
  // target survives this.
  EXPECT_EQ(platform_->MoveOver(tree_.Path("in/file.zip"), tree_.Path("area/file.zip")), 0);
  EXPECT_EQ(platform_->MoveOver(tree_.Path("area/file.zip"), tree_.Path("none/file.zip")), 0);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", "area/file.zip", "in/"}))
      << tree_.Dump();
}

// --- Directories ----------------------------------------------------------

TEST_F(PlatformTest, MakeDirCreatesOneLevel) {
  EXPECT_EQ(platform_->MakeDir(tree_.Path("AREA")), 1);
  EXPECT_EQ(platform_->MakeDir(tree_.Path("AREA")), 0);
  EXPECT_EQ(platform_->MakeDir(tree_.Path("NOPARENT/SUB")), 0);
  tree_.Write("file", "f");
  EXPECT_EQ(platform_->MakeDir(tree_.Path("file")), 0);
  // One trailing separator is accepted, and the parent now exists, unlike in the NOPARENT case.
  EXPECT_EQ(platform_->MakeDir(tree_.Path("AREA/SUB/")), 1);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"AREA/", "AREA/SUB/", "file"})) << tree_.Dump();
}

TEST_F(PlatformTest, FindFilesMatchesTheSuffixIgnoringCaseInRunOrder) {
  // Made in an order unlike the one expected back.
  const char* const files[] = {"Z1.tic", "m2.TIC",    "A3.tic", "b4.tic", "_5.tic", "95.tic",
                               "~6.tic", "a7.tic",    "B8.tic", "c9.tic", "A.TIC",  ".tic",
                               "b.Tic",  "a.tic.bak", "tic",    "noext"};
  for (const char* name : files) tree_.Write(std::string("in/") + name, "x");
  tree_.MakeDirs("in/x.tic");
  tree_.MakeDirs("in/dir");
  // The stale entry must be gone afterwards: the call replaces the list and does not add to it.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(platform_->FindFiles(tree_.Path("in"), ".tic", &names), 1);
  // Letters compare as capitals, which puts Z1 before _5, since "Z" is 5A and "_" is 5F in ASCII;
  // compared as small letters, "_" would come before them all. The directory x.tic is listed too,
  // because only names are matched, so a caller must expect that an entry found here may refuse to
  // open as a plain file.
  const std::vector<std::string> expected = {".tic",  "95.tic", "A.TIC",  "A3.tic", "a7.tic",
                                             "b.Tic", "b4.tic", "B8.tic", "c9.tic", "m2.TIC",
                                             "x.tic", "Z1.tic", "_5.tic", "~6.tic"};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(platform_->FindFiles(tree_.Path("in/"), ".TIC", &names), 1);
  EXPECT_EQ(names, expected);

  tree_.MakeDirs("empty");
  // An empty directory is a success with an empty list, while a missing one is a failure. Callers
  // have to check the result and not just the list.
  EXPECT_EQ(platform_->FindFiles(tree_.Path("empty"), ".tic", &names), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform_->FindFiles(tree_.Path("missing"), ".tic", &names), 0);
}

// Another spelling of a name goes only when one listing shows it beside the
// name itself, and only when it is a plain file; a capital of another length
// in bytes ("l\xC4\xB1st" is "LIST") is another spelling too.
TEST_F(PlatformTest, RemoveOtherSpellingsTakesOnlyPlainFilesListedBesideTheName) {
  tree_.Write("d/list.zip", "kept");
  tree_.Write("d/other.zip", "o");
  tree_.Write("lone/LONE.ZIP", "l");
  // On such a host LIST.ZIP and list.zip are the same file, so removing the "other" spelling would
  // destroy the one to be kept.
  if (platform_->PathRules().names_ignore_case) {
    // One name is one file here: nothing is listed.
    EXPECT_EQ(platform_->RemoveOtherSpellings(tree_.Path("d"), "LIST.ZIP"), 1);
    EXPECT_EQ(tree_.List(), (std::vector<std::string>{"d/", "d/list.zip", "d/other.zip", "lone/",
                                                      "lone/LONE.ZIP"}));
    return;
  }
  // This is written only past the early return, because on a host that ignores case it would
  // overwrite list.zip.
  tree_.Write("d/LIST.ZIP", "gone");
  tree_.Write("d/l\xC4\xB1st.zip", "gone");
  tree_.MakeDirs("d/List.Zip");
  const std::string d = tree_.Path("d");
  EXPECT_EQ(platform_->MatchName(d, "LIST.ZIP"), "LIST.ZIP");  // the listing is read and kept
  // Of the three other spellings the two plain files go, and the directory List.Zip stays. The
  // call still returns 1, so a spelling it passes over is not a failure.
  EXPECT_EQ(platform_->RemoveOtherSpellings(d, "list.zip"), 1);
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"d/", "d/List.Zip/", "d/list.zip",
                                                    "d/other.zip", "lone/", "lone/LONE.ZIP"}));
  EXPECT_EQ(tree_.Read("d/list.zip"), "kept");
  // The kept listing follows the removals.
  EXPECT_EQ(platform_->MatchName(d, "LIST.ZIP"), "List.Zip");
  // Without the name itself in the listing nothing goes.
  EXPECT_EQ(platform_->RemoveOtherSpellings(tree_.Path("lone"), "lone.zip"), 1);
  // A missing directory also gives 1: there is nothing to remove, and that is no error.
  EXPECT_EQ(platform_->RemoveOtherSpellings(tree_.Path("missing"), "lone.zip"), 1);
  EXPECT_EQ(tree_.Read("lone/LONE.ZIP"), "l");
}

// --- Clock ----------------------------------------------------------------

TEST_F(PlatformTest, NowIsTheCurrentTime) {
  // Taking the time on both sides lets the test pass even when a second ticks over between the
  // calls. The bounds include equality because all three are usually the same second.
  std::time_t before = std::time(nullptr);
  std::time_t now = platform_->Now();
  std::time_t after = std::time(nullptr);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
