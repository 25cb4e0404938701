/*
 * Drives the processor over real directories in a temporary tree: TIC bytes are written to a file,
 * loaded and then either looked up by key or sent through Parse and Commit. What comes back is
 * checked through the getters, through the directories the platform recorded as made, and through
 * the tree itself. The usability tests skip the loading and set FILE and AREA directly. Parse
 * takes its values from the bytes of the last LoadTic, and the directories from the last Attach,
 * so the order SetTicPath, LoadTic, Parse, Commit matters throughout.
 */
#include "tic/tic_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "tests/fault_platform.h"
#include "tests/host.h"
#include "tests/temp_tree.h"
#include "tic/move_tic_processor.h"

namespace {

// `paths` in the host's separators only: Windows takes a path whatever mix
// of '/' and '\' it holds, so only the levels are compared.
std::vector<std::string> HostPaths(std::vector<std::string> paths) {
  // The vector was passed by value, so rewriting it in place leaves the caller's list as it was.
  for (std::string& path : paths) path = HostPath(path);
  return paths;
}

// The run's processor; a test may give it FILE and AREA values a TIC line
// could not carry.
class CProbeTicProcessor : public CMoveTicProcessor {
 public:
  using CMoveTicProcessor::CMoveTicProcessor;
  // Writes the protected fields directly, past LoadTic and LookupValues, so a value with a line
  // end or a NUL in it can be judged too. The values last only until the next Parse or
  // LookupValues, which overwrites both fields.
  void SetValues(const std::string& area, const std::string& file) {
    Area = area;
    File = file;
  }
};

// GoogleTest builds a new fixture for every test, so each starts with its own tree, an empty
// record of made directories and the load counter at 0.
class TicProcessorTest : public ::testing::Test {
 protected:
  // Both directories exist before Attach, so a directory the platform records later was made by
  // handling a TIC. The log is null, so nothing here checks log lines.
  void SetUp() override {
    tree_.MakeDirs("inbound");
    tree_.MakeDirs("files");
    settings_.Inbound = tree_.Path("inbound");
    settings_.Fileecho = tree_.Path("files");
    settings_.Descfile = "files.bbs";
    // Attach copies the directories and the description list's name out of the settings. A test
    // that changes one of these afterwards must call Attach again for it to count.
    processor_.Attach(&settings_, nullptr);
  }

  // Makes `bytes` the current TIC; the result of LoadTic.
  // Each TIC under a name of its own: the processor keeps the last one it
  // read open, and on Windows no other open of it is let in.
  int32_t Load(const std::string& bytes) {
    // The counter is raised before use, so the first TIC of a test is inbound/t1.tic and the
    // second inbound/t2.tic.
    const std::string name = "inbound/t" + std::to_string(++loads_) + ".tic";
    tree_.Write(name, bytes);
    processor_.SetTicPath(tree_.Path(name));
    return processor_.LoadTic();
  }
  int loads_ = 0;

  // Members are destroyed in reverse order. The processor, which may still hold a TIC open,
  // therefore goes before the settings and platform it points to, and before the tree that
  // contains the file.
  CTempTree tree_;
  CFaultPlatform platform_;
  CSettings settings_;
  CProbeTicProcessor processor_{&platform_};
};

// Goes through Lookup alone, without Parse, so nothing is decided or delivered and the rows test
// only how lines are matched.
TEST_F(TicProcessorTest, LookupFindsTheFirstMatchingKeyword) {
  struct Row {
    const char* label;
    std::string tic;
    std::string key;
    std::string expected;
  };
  // The blank after the keyword is what makes a match. "FILE" without one is passed over and the
  // search goes on to "File readme.txt", while "FILE " matches and ends the search with an empty
  // value. An empty result can therefore mean an empty value or no matching line at all.
  const std::vector<Row> rows = {
      {"lower-case keyword, two blanks", "area  NODEDIFF\r\n", "AREA", "NODEDIFF"},
      {"lower-case key", "AREA NODEDIFF\r\n", "area", "NODEDIFF"},
      {"mixed-case keyword", "aReA NODEDIFF", "AREA", "NODEDIFF"},
      {"keyword without a space is no match", "FILE\r\nFile readme.txt\r\n", "FILE", "readme.txt"},
      {"keyword and one space: empty value wins", "FILE \r\nFILE later.zip\r\n", "FILE", ""},
      {"first of two", "DESC first\r\nDESC second\r\n", "DESC", "first"},
      {"trailing blank kept", "AREA NODEDIFF \r\n", "AREA", "NODEDIFF "},
      {"inner blanks kept", "DESC   Weekly  nodelist diff\r\n", "DESC", "Weekly  nodelist diff"},
      {"leading space never matches", " AREA WRONG\r\nAREA RIGHT\r\n", "AREA", "RIGHT"},
      {"leading space only", " AREA WRONG\r\n", "AREA", ""},
      {"tab is no separator", "AREA\tWRONG\r\nAREA RIGHT\r\n", "AREA", "RIGHT"},
      {"longer keyword", "AREADESC General files\r\nAREA GENERAL\r\n", "AREA", "GENERAL"},
      {"shorter keyword", "ARE X\r\n", "AREA", ""},
      {"missing key", "AREA NODEDIFF\r\nDESC d\r\n", "FILE", ""},
      {"empty TIC", "", "AREA", ""},
      {"blank lines skipped", "\r\n\r\n\nFILE a.zip", "FILE", "a.zip"},
      {"LF only, last line", "AREA A\nDESC d\nFILE f.zip\n", "FILE", "f.zip"},
      {"LF only, middle line", "AREA A\nDESC d\nFILE f.zip\n", "DESC", "d"},
      {"CR only, last line", "AREA A\rDESC d\rFILE f.zip", "FILE", "f.zip"},
      {"CR only, first line", "AREA A\rDESC d\rFILE f.zip", "AREA", "A"},
      {"final CR", "AREA A\r", "AREA", "A"},
      {"value to the end without terminator", "FILE f.zip", "FILE", "f.zip"},
      {"non-ASCII value kept", "DESC \xD0\x9F\xD1\x80\xD0\xB8\r\n", "DESC",
       "\xD0\x9F\xD1\x80\xD0\xB8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // ASSERT rather than EXPECT: after a failed load the lookup would run on no contents, and rows
    // that expect an empty text would pass for the wrong reason.
    ASSERT_EQ(1, Load(row.tic));
    EXPECT_EQ(row.expected, processor_.Lookup(row.key));
  }
}

// Parse reads AREA, DESC and FILE in one pass: each is what Lookup gives,
// whatever the line ends.
TEST_F(TicProcessorTest, ParseTakesEachValueAsLookupDoes) {
  struct Row {
    const char* tic;
    const char* area;
    const char* desc;
    const char* file;
  };
  // The keywords come in differing orders, so a value stored in the wrong field shows. In the
  // fourth row AREA follows FILE and appears twice: "Area FIRST" wins over "area second", and DESC
  // loses both blanks before its value.
  const Row rows[] = {
      {"Area NODEDIFF\nFile NODEDIFF.A23\nDesc Weekly diff\n", "NODEDIFF", "Weekly diff",
       "NODEDIFF.A23"},
      {"Area NODEDIFF\rFile NODEDIFF.A23\rDesc Weekly diff\r", "NODEDIFF", "Weekly diff",
       "NODEDIFF.A23"},
      {"Area NODEDIFF\r\nFile NODEDIFF.A23\r\nDesc Weekly diff\r\n", "NODEDIFF", "Weekly diff",
       "NODEDIFF.A23"},
      {"File A.ZIP\r\nArea FIRST\r\narea second\r\nDESC  two blanks\r\n", "FIRST", "two blanks",
       "A.ZIP"},
      // A keyword alone is no value.
      {"AREA\r\nArea X\r\nfile B.ZIP\r\nFile C.ZIP\r\n", "X", "", "B.ZIP"},
      {"Areas NO\r\nDescription no\r\n", "", "", ""},  // none of the three
      {"Desc d\rArea a\nFile f", "a", "d", "f"},       // mixed line ends, no last one
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tic);
    ASSERT_EQ(1, Load(row.tic));
    processor_.Parse();
    // Carries out whatever Parse handed over before the next row loads its TIC, so no delivery
    // stays pending from one row to another.
    processor_.Commit();
    EXPECT_EQ(row.area, processor_.GetArea());
    EXPECT_EQ(row.desc, processor_.GetDesc());
    EXPECT_EQ(row.file, processor_.GetFile());
    // Lookup scans the loaded bytes again, one key at a time, so it checks the single pass of
    // Parse independently of the expected values in the table.
    EXPECT_EQ(processor_.Lookup("AREA"), processor_.GetArea());
    EXPECT_EQ(processor_.Lookup("DESC"), processor_.GetDesc());
    EXPECT_EQ(processor_.Lookup("FILE"), processor_.GetFile());
  }
}

TEST_F(TicProcessorTest, ParseReadsRealTics) {
  struct Row {
    const char* file;
    std::string area, name, desc;
  };
  const std::vector<Row> rows = {
      {"wwiv-sample.tic", "AREANAME", "sample.zip", ""},
      {"wwiv-fsxinfo.tic", "fsx_info", "fsxinfo.zip", "Weekly infopack for fsxNet"},
      {"wwiv-hobbynet-pxtic.tic", "[HNET] INFO", "HOBBYNET.ZIP", ""},
      {"enigma-inbound-htick-lfile.tic", "FSX_GEN", "NODELIST.Z21", "fsxNet nodelist for day 241"},
      {"enigma-unknown-keywords.tic", "FSX_GEN", "A.ZIP", ""},
      {"enigma-fullname-alias.tic", "A", "A.ZIP", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // The samples are read where they lie, outside the inbound: LoadTic opens whatever path it was
    // given, while a delivery looks for the announced file in the inbound directory from the
    // settings.
    processor_.SetTicPath(std::string(QUARVEL_SAMPLES_DIR) + "/" + row.file);
    ASSERT_EQ(1, processor_.LoadTic());
    processor_.Parse();
    processor_.Commit();
    EXPECT_EQ(row.area, processor_.GetArea());
    EXPECT_EQ(row.name, processor_.GetFile());
    EXPECT_EQ(row.desc, processor_.GetDesc());
    EXPECT_EQ(1, processor_.IsAreaUsable());
    EXPECT_EQ(1, processor_.IsFileUsable());
  }
}

TEST_F(TicProcessorTest, FileIsUsableOnlyAsAPlainName) {
  struct Row {
    std::string file;
    int32_t usable;
  };
  // The expected answer for device names depends on the host: 0 on Windows, 1 elsewhere. One table
  // can then serve both.
  const int32_t device = HostIsWindows() ? 0 : 1;
  // The row with a NUL gives its length, 7, because a string built from the bare literal would
  // stop at the NUL and become "a", a usable name. The files.bbs rows are refused because SetUp
  // made that the description list's name; they show the comparison ignoring letter case and
  // trailing blanks and dots.
  const std::vector<Row> rows = {
      {"NODEDIFF.A23", 1},
      {"sample.zip", 1},
      {"name with blanks.zip", 1},
      {"[HNET].ZIP", 1},
      {"NODEDIFF.A23 ", 1},  // stored as NODEDIFF.A23
      {"files.bbs.zip", 1},
      {"descript.ion", 1},
      {"\xD0\x9F\xD1\x80\xD0\xB8.zip", 1},
      {"", 0},
      {".", 0},
      {"..", 0},
      {"...", 0},
      {" ", 0},
      {". .", 0},
      {"..\\CONFIG.SYS", 0},
      {"../CONFIG.SYS", 0},
      {"dir\\a.zip", 0},
      {"dir/a.zip", 0},
      {"C:CONFIG.SYS", 0},
      {"a\tb.zip", 0},
      {"a\x1b[2J.zip", 0},
      {std::string("a\0b.zip", 7), 0},
      {"a\x1f.zip", 0},
      {"a<b", 0},
      {"a>b", 0},
      {"a\"b", 0},
      {"a|b", 0},
      {"a?b", 0},
      {"a*b", 0},
      {"files.bbs", 0},
      {"FILES.BBS ", 0},
      {"Files.Bbs.", 0},
      // Device names are files on POSIX and never files on Windows.
      {"CON", device},
      {"con.tic", device},
      {"Nul.zip", device},
      {"AUX ", device},
      {"prn.", device},
      {"COM1", device},
      {"lpt9.txt", device},
      {"CON.tar.gz", device},
      {"COM0.zip", 1},
      {"LPT10.zip", 1},
      {"CONFIG.SYS", 1},
      {"NULL.ZIP", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("FILE '" + row.file + "'");
    // AREA stays at one harmless value, so the FILE text is the only thing that changes between
    // rows.
    processor_.SetValues("NODEDIFF", row.file);
    EXPECT_EQ(row.usable, processor_.IsFileUsable());
  }
}

TEST_F(TicProcessorTest, AreaIsUsableWhenEmptyOrARelativePathOfNames) {
  struct Row {
    std::string area;
    int32_t usable;
  };
  const int32_t device = HostIsWindows() ? 0 : 1;
  const std::vector<Row> rows = {
      {"", 1},
      {"NODEDIFF", 1},
      {"ZONE2\\NODEDIFF", 1},
      {"ZONE2/NODEDIFF", 1},
      {"[HNET] INFO", 1},
      {"NODEDIFF ", 1},
      {"AREA.", 1},
      {"fsx_info", 1},
      {"..\\OUTSIDE", 0},
      {"../OUTSIDE", 0},
      {"ZONE2\\..\\..\\OUTSIDE", 0},
      {"ZONE2\\.", 0},
      {"...", 0},
      {"ZONE2\\ .", 0},
      {"C:\\TEMP", 0},
      {"C:TEMP", 0},
      {"\\TEMP", 0},
      {"/tmp", 0},
      {"a\\\\b", 0},
      {"a//b", 0},
      {"a\\", 0},
      {"a/", 0},
      {"a\tb", 0},
      {"a\x1b", 0},
      {std::string("a\0b", 3), 0},
      {"<", 0},
      {"a>b", 0},
      {"a\"b", 0},
      {"a|b", 0},
      {"a?b", 0},
      {"a*b", 0},
      // A device name in any level: a directory on POSIX, none on Windows.
      {"CON", device},
      {"ZONE2\\nul", device},
      {"aux.dir\\NODEDIFF", device},
      {"Com3/NODEDIFF", device},
      {"LPT1 \\NODEDIFF", device},
      {"CONX\\NUL0", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("AREA '" + row.area + "'");
    processor_.SetValues(row.area, "NODEDIFF.A23");
    EXPECT_EQ(row.usable, processor_.IsAreaUsable());
  }
}

TEST_F(TicProcessorTest, ParseMakesEveryLevelOfTheAreaInOrder) {
  struct Row {
    const char* label;
    std::string area;
    std::vector<std::string> levels;  // below the root, in order
  };
  const std::vector<Row> rows = {
      {"one level", "NODEDIFF", {"NODEDIFF"}},
      {"nested, backslash", "ZONE2\\NODEDIFF", {"ZONE2", "ZONE2/NODEDIFF"}},
      {"nested, slash", "ZONE2/NODEDIFF", {"ZONE2", "ZONE2/NODEDIFF"}},
      {"trailing blank and dot dropped", "ZONE2 \\NODEDIFF.", {"ZONE2", "ZONE2/NODEDIFF"}},
      {"no AREA: the root", "", {}},
  };
  // How the sysop wrote the root: each is the same directory.
  enum ERootForm { kPlain, kTrailingSlash, kTrailingBackslash, kBackslashes };
  // Each of the 20 pairs of root form and area gets its own tree, platform and processor, so the
  // record of made directories starts empty and no level is left from an earlier pair.
  for (const ERootForm form : {kPlain, kTrailingSlash, kTrailingBackslash, kBackslashes}) {
    for (const Row& row : rows) {
      CTempTree tree;
      tree.MakeDirs("files");
      tree.MakeDirs("inbound");
      CFaultPlatform platform;
      CSettings settings;
      settings.Inbound = tree.Path("inbound");
      // A root already ending in a separator gets no second one.
      settings.Fileecho = tree.Path("files");
      if (form == kTrailingSlash) settings.Fileecho += "/";
      if (form == kTrailingBackslash) settings.Fileecho += "\\";
      if (form == kBackslashes)
        std::replace(settings.Fileecho.begin(), settings.Fileecho.end(), '/', '\\');
      settings.Descfile = "files.bbs";
      CProbeTicProcessor processor(&platform);
      processor.Attach(&settings, nullptr);
      SCOPED_TRACE(std::string(row.label) + ", root '" + settings.Fileecho + "'");
      // A TIC whose file has not come: its area is made all the same.
      tree.Write("inbound/a.tic", "AREA " + row.area + "\r\nFILE NODEDIFF.A23\r\n");
      // Both runs use the same TIC path. LoadTic lets go of any hold the processor still has
      // before it reads, so the second run is not kept out by the first.
      const auto run = [&] {
        processor.SetTicPath(tree.Path("inbound/a.tic"));
        processor.LoadTic();
        processor.Parse();
        processor.Commit();
      };
      run();

      // Only the levels that are missing are made; an area that is there
      // already (the root itself) makes nothing.
      const std::string root = tree.Path("files");
      std::vector<std::string> expected;
      for (const std::string& level : row.levels) {
        // Parents come before children, as they must be made: "ZONE2 \NODEDIFF." gives root/ZONE2
        // and then root/ZONE2/NODEDIFF.
        expected.push_back(root + "/" + level);
        EXPECT_TRUE(tree.Exists("files/" + level)) << level;
      }
      EXPECT_EQ(HostPaths(expected), HostPaths(platform.MadeDirs()));
      // A second TIC for the same area finds it there.
      run();
      // The record still contains the first run's directories, so an unchanged list means the
      // second run made none.
      EXPECT_EQ(HostPaths(expected), HostPaths(platform.MadeDirs()));
    }
  }
}

TEST_F(TicProcessorTest, ParseMakesTheMissingLevelsOfTheRootFirst) {
  settings_.Fileecho = tree_.Path("files/deep/root");
  // Needed for the new root to take effect, since the processor still has the copy from SetUp.
  processor_.Attach(&settings_, nullptr);
  ASSERT_EQ(1, Load("AREA ZONE2\\NODEDIFF\r\nFILE NODEDIFF.A23\r\n"));
  processor_.Parse();
  processor_.Commit();
  // Only "files" exists at the start, so four directories are made: two for the root and two for
  // the area.
  const std::vector<std::string> expected = {
      tree_.Path("files/deep"), tree_.Path("files/deep/root"), tree_.Path("files/deep/root/ZONE2"),
      tree_.Path("files/deep/root/ZONE2/NODEDIFF")};
  EXPECT_EQ(HostPaths(expected), HostPaths(platform_.MadeDirs()));
  EXPECT_TRUE(tree_.Exists("files/deep/root/ZONE2/NODEDIFF")) << tree_.Dump();
}

TEST_F(TicProcessorTest, ParseReusesALevelThatExistsInAnotherCase) {
  tree_.MakeDirs("files/Zone2");
  ASSERT_EQ(1, Load("AREA ZONE2\\NODEDIFF\r\nFILE NODEDIFF.A23\r\n"));
  processor_.Parse();
  processor_.Commit();

  // POSIX names the level as it is spelled; Windows passes the TIC's
  // spelling on, and its file system finds the level itself.
  const std::string level = HostIsWindows() ? "files/ZONE2" : "files/Zone2";
  // One entry only: Zone2 is found and reused, so just the level below it is made.
  const std::vector<std::string> expected = {tree_.Path(level + "/NODEDIFF")};
  EXPECT_EQ(HostPaths(expected), HostPaths(platform_.MadeDirs()));
  std::vector<std::string> made;
  for (const std::string& entry : tree_.List()) {
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    if (entry.rfind("files/", 0) == 0) made.push_back(entry);
  }
  EXPECT_EQ((std::vector<std::string>{"files/", "files/Zone2/", "files/Zone2/NODEDIFF/"}), made)
      << tree_.Dump();
}

TEST_F(TicProcessorTest, ParseMakesNoDirectoryForAnUnusableArea) {
  for (const std::string area : {"..\\OUTSIDE", "../OUTSIDE", "C:\\TEMP", "a\\\\b", "a\\", "...",
                                 "a\tb", "ZONE2\\..\\..\\OUTSIDE"}) {
    SCOPED_TRACE("AREA '" + area + "'");
    ASSERT_EQ(1, Load("AREA " + area + "\r\nFILE NODEDIFF.A23\r\n"));
    processor_.Parse();
    processor_.Commit();
    // The record is never cleared between rows, so a directory made for an earlier area would show
    // here as well.
    EXPECT_TRUE(platform_.MadeDirs().empty());
  }
  // An absolute path that leads into the tree. Had it been followed, the directory would appear
  // where the last check looks, as it would for the "..\OUTSIDE" rows, which also lead from files
  // to that place.
  ASSERT_EQ(1, Load("AREA " + tree_.Path("OUTSIDE") + "\r\nFILE NODEDIFF.A23\r\n"));
  processor_.Parse();
  processor_.Commit();
  EXPECT_TRUE(platform_.MadeDirs().empty());
  EXPECT_FALSE(tree_.Exists("OUTSIDE")) << tree_.Dump();
}

TEST_F(TicProcessorTest, LoadTicThatCannotBeOpenedGivesNoContents) {
  // Each case follows a good TIC, so stale values would show.
  struct Row {
    const char* label;
    std::string path;
  };
  tree_.MakeDirs("inbound/dir.tic");
  tree_.Write("inbound/held.tic", "AREA HELD\r\nFILE held.zip\r\n");
  const std::vector<Row> rows = {
      {"missing", tree_.Path("inbound/missing.tic")},
      {"a directory", tree_.Path("inbound/dir.tic")},
      {"held open by another open", tree_.Path("inbound/held.tic")},
  };
  // The hold lasts as long as this pointer does, so it has to outlive the loop for the third row
  // to fail.
  std::unique_ptr<CPlatformFile> held =
      platform_.OpenExclusive(tree_.Path("inbound/held.tic"), CPlatform::kReadWriteExisting, 0);
  ASSERT_NE(nullptr, held);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The good TIC is loaded but not parsed, so what could show through is its bytes, if the
    // failed load left them for the next Parse to find.
    ASSERT_EQ(1, Load("AREA NODEDIFF\r\nFILE NODEDIFF.A23\r\nDESC Weekly diff\r\n"));
    processor_.SetTicPath(row.path);
    EXPECT_EQ(0, processor_.LoadTic());
    // Parse runs even after a failed load: it finds no lines, which empties the three values
    // instead of leaving older ones.
    processor_.Parse();
    processor_.Commit();
    EXPECT_EQ("", processor_.GetArea());
    EXPECT_EQ("", processor_.GetFile());
    EXPECT_EQ("", processor_.GetDesc());
    // FILE is checked because an empty one is unusable, whereas an empty AREA is usable and means
    // the root.
    EXPECT_EQ(0, processor_.IsFileUsable());
  }
  // Once the hold is gone the same path loads, so it was the hold that stopped it, and a failed
  // load does not spoil the next one.
  held.reset();
  processor_.SetTicPath(tree_.Path("inbound/held.tic"));
  EXPECT_EQ(1, processor_.LoadTic());
  EXPECT_EQ("HELD", processor_.Lookup("AREA"));
}

}  // namespace
