/*
 * Drives CDescFileUpdater against a temporary directory tree and compares the list it leaves byte
 * for byte, with and without injected faults. One table of cases is walked twice, once normally
 * and once with replacing the list made to fail, so a new row has to hold in both walks. The
 * fixture shares tree, platform, settings and continuation lines: a case is put in place first,
 * then a fresh updater is configured and run, and the list is read back. A wrapper platform that
 * creates and removes the list between opens plays another run racing this one.
 */
#include "desclist/desc_file_updater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

const char kList[] = "area/files.bbs";

// Read in binary mode so that CR LF pairs and 0x1A bytes arrive as they lie on disk; the expected
// lists are cut from these bytes by position.
std::string Sample(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_SAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `list` without the one whole line `line` (given without its CR LF).
std::string Without(const std::string& list, const std::string& line) {
  // The leading CR LF ties the match to a line start, so the tail of a longer line does not count.
  // It also means that the first line of a list cannot be found this way.
  const std::string whole = "\r\n" + line + "\r\n";
  const size_t at = list.find(whole);
  EXPECT_NE(at, std::string::npos) << "line '" << line << "' not in the list";
  // Searching on from at + 1, not from behind the match, also finds a duplicate directly below,
  // because the two matches share the CR LF between them.
  EXPECT_EQ(list.find(whole, at + 1), std::string::npos) << "line '" << line << "' twice";
  // The EXPECTs above do not stop the function, and the offsets below make no sense for npos.
  if (at == std::string::npos) return list;
  // Keeps the CR LF that ends the line before. For "A\r\nB\r\nC\r\n" without "B", at is 1 and
  // whole is 5 bytes long: the first 3 bytes "A\r\n" stay, and the copy goes on at byte 6 with
  // "C\r\n".
  return list.substr(0, at + 2) + list.substr(at + whole.size());
}

// One update and the list it has to leave. The last two fields have defaults, so rows that run
// with LongDesc off leave them out.
struct CListCase {
  std::string label;
  bool exists;  // false: there is no list before the update
  std::string old_list;
  std::string file;
  std::string description;
  std::string expected;  // the list afterwards, byte for byte
  // With LongDesc on: the TIC's LDesc lines.
  bool long_desc = false;
  std::vector<std::string> continuation = {};
};

std::vector<CListCase> ListCases() {
  // Names are padded by bytes, not characters: README.TXT (10 bytes) gets 2 + 2 blanks and its
  // text starts in column 15, while the Cyrillic name, 8 bytes of letters plus ".ZIP", counts as
  // 12 and gets two. An entry whose description filters down to nothing is still written, blanks
  // included. The literals with a mark inside a line are split after \x1a because a following b
  // would be read as another hex digit.
  std::vector<CListCase> rows = {
      {"ten-byte name padded to column 15", true, "FIRST.ZIP     First\r\n", "README.TXT",
       "Read me", "FIRST.ZIP     First\r\nREADME.TXT    Read me\r\n"},
      {"twelve-byte name gets two spaces", true, "", "NODEDIFF.A23", "Weekly diff",
       "NODEDIFF.A23  Weekly diff\r\n"},
      {"thirteen-byte name gets two spaces", true, "", "NODEDIFF.A234", "Weekly diff",
       "NODEDIFF.A234  Weekly diff\r\n"},
      {"entry in other letter case replaced", true,
       "readme.txt  Old text\r\nOTHER.ZIP     Other\r\n", "README.TXT", "New text",
       "OTHER.ZIP     Other\r\nREADME.TXT    New text\r\n"},
      {"LF list comes back CR LF without blank lines", true, "A.ZIP  a\n\nB.ZIP  b\n\n\n", "C.ZIP",
       "c", "A.ZIP  a\r\nB.ZIP  b\r\nC.ZIP         c\r\n"},
      {"shorter new contents end after the entry", true,
       "LONG.ZIP      A very long description that goes on and on\r\nX.ZIP  x\r\n", "LONG.ZIP",
       "Short", "X.ZIP  x\r\nLONG.ZIP      Short\r\n"},
      {"empty list", true, "", "A.ZIP", "a", "A.ZIP         a\r\n"},
      {"empty filtered description", true, "A.ZIP  a\r\n", "EMPTY.ZIP", "*NEW* tools",
       "A.ZIP  a\r\nEMPTY.ZIP     \r\n"},
      {"no list yet", false, "", "README.TXT", "Read me", "README.TXT    Read me\r\n"},
      {"name-only line is never replaced", true, "README.TXT\r\n", "README.TXT", "Read me",
       "README.TXT\r\nREADME.TXT    Read me\r\n"},
      {"DOS end-of-file mark dropped", true, "A.ZIP  a\r\n\x1a", "B.ZIP", "b",
       "A.ZIP  a\r\nB.ZIP         b\r\n"},
      {"end-of-file marks and line ends after them dropped", true, "A.ZIP  a\r\n\x1a\x1a\r\n\r\n",
       "B.ZIP", "b", "A.ZIP  a\r\nB.ZIP         b\r\n"},
      {"end-of-file mark right after the text dropped", true, "A.ZIP  a\x1a", "B.ZIP", "b",
       "A.ZIP  a\r\nB.ZIP         b\r\n"},
      {"end-of-file mark inside a line stays", true,
       "A.ZIP  a\x1a"
       "b\r\n",
       "B.ZIP", "b",
       "A.ZIP  a\x1a"
       "b\r\nB.ZIP         b\r\n"},
      {"only an end-of-file mark", true, "\x1a", "B.ZIP", "b", "B.ZIP         b\r\n"},
      {"lone CR list", true, "A.ZIP  a\rB.ZIP  b\r", "C.ZIP", "c",
       "A.ZIP  a\r\nB.ZIP  b\r\nC.ZIP         c\r\n"},
      {"lone CR at the very end", true, "A.ZIP  a\r", "C.ZIP", "c",
       "A.ZIP  a\r\nC.ZIP         c\r\n"},
      {"last line without line end", true, "A.ZIP  a", "C.ZIP", "c",
       "A.ZIP  a\r\nC.ZIP         c\r\n"},
      {"mixed line ends", true, "A  a\r\nB  b\nC  c\rD  d\n\rE  e", "F.ZIP", "f",
       "A  a\r\nB  b\r\nC  c\r\nD  d\r\nE  e\r\nF.ZIP         f\r\n"},
      {"continuation lines under a replaced entry kept", true,
       "OLD.ZIP  old text\r\n  continued\r\n  | more\r\nNEXT.ZIP  n\r\n", "OLD.ZIP", "new",
       "  continued\r\n  | more\r\nNEXT.ZIP  n\r\nOLD.ZIP       new\r\n"},
      {"every entry for the name replaced", true, "A.ZIP  one\r\nB.ZIP  b\r\na.zip  two\r\n",
       "A.ZIP", "three", "B.ZIP  b\r\nA.ZIP         three\r\n"},
      {"names that only begin like the file stay", true,
       "README.TXT.BAK  backup\r\nREADME.TX  short\r\n", "README.TXT", "Read me",
       "README.TXT.BAK  backup\r\nREADME.TX  short\r\nREADME.TXT    Read me\r\n"},
      {"name ends at the first space only", true, "README.TXT\tRead me\r\n", "README.TXT", "x",
       "README.TXT\tRead me\r\nREADME.TXT    x\r\n"},
      {"name holding a space never matches: the line's name ends at its first space", true,
       "MY FILE.ZIP  old\r\n", "MY FILE.ZIP", "new", "MY FILE.ZIP  old\r\nMY FILE.ZIP   new\r\n"},
      {"UTF-8 names compared without regard to case", true,
       "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.zip  old\r\nX.ZIP  x\r\n",
       "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.ZIP", "new",
       "X.ZIP  x\r\n\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.ZIP  new\r\n"},
      {"ASCII letters in another case, then a UTF-8 letter in another case", true,
       "readme\xC3\xA4.txt  old\r\nX.ZIP  x\r\n", "README\xC3\x84.TXT", "new",
       "X.ZIP  x\r\nREADME\xC3\x84.TXT  new\r\n"},
      {"entry written again unchanged", true, "X.ZIP  x\r\nA.ZIP         a\r\n", "A.ZIP", "a",
       "X.ZIP  x\r\nA.ZIP         a\r\n"},
      {"identical entries for the name collapse to one", true,
       "B.ZIP         b\r\nB.ZIP         b\r\n", "B.ZIP", "b", "B.ZIP         b\r\n"},
      {"list of blank lines only", true, "\r\n\r\n\n", "A.ZIP", "a", "A.ZIP         a\r\n"},

      // With LongDesc: the lines below an entry that start with a blank or a
      // TAB are its continuation lines, and a replaced entry takes them with
      // it; a blank line ends them, so an indented line after it stays.
      {"LongDesc: continuation lines follow the entry, filtered, blank ones dropped",
       true,
       "A.ZIP  a\r\n",
       "B.ZIP",
       "b",
       "A.ZIP  a\r\nB.ZIP         b\r\n              Second\r\n",
       true,
       {"Second / part", " * ", ""}},
      {"LongDesc: a replaced entry takes its continuation lines", true,
       "OLD.ZIP  old\r\n  continued\r\n\tby a TAB\r\nNEXT.ZIP  n\r\n  its own\r\n", "OLD.ZIP",
       "new", "NEXT.ZIP  n\r\n  its own\r\nOLD.ZIP       new\r\n", true},
      {"LongDesc: an indented line after a blank line stays when another entry is added", true,
       "A.ZIP  a\r\n\r\n  indented\r\nB.ZIP  b\r\n", "C.ZIP", "c",
       "A.ZIP  a\r\n  indented\r\nB.ZIP  b\r\nC.ZIP         c\r\n", true},
      {"LongDesc: an indented line after a blank line stays when the entry above is replaced", true,
       "OLD.ZIP  old\r\n  continued\r\n\r\n  stays\r\n", "OLD.ZIP", "new",
       "  stays\r\nOLD.ZIP       new\r\n", true},
  };

  // The first ten bytes of this sample are its blank lines. The rest is expected back unchanged,
  // so it must already be free of blank lines and end its lines in CR LF.
  const std::string aminet = Sample("ansibbs-files_bbs-aminet_amiga_cdrom-walnut_creek.bbs");
  rows.push_back({"sample: leading blank lines dropped", true, aminet, "NEWBBS.LHA", "A new BBS",
                  aminet.substr(10) + "NEWBBS.LHA    A new BBS\r\n"});
  // The given name differs from the listed one in case only. The old line goes, and the new entry
  // comes last, spelled as given.
  const std::string cpm = Sample("ansibbs-files_bbs-cpm_cdrom-walnut_creek-1994.bbs");
  rows.push_back({"sample: entry replaced", true, cpm, "advent1.ark", "Adventure, part 1",
                  Without(cpm, "ADVENT1.ARK  No description available") +
                      "advent1.ark   Adventure, part 1\r\n"});
  // LongDesc is off in this row, so the lines below the replaced one stay where they are. The old
  // line has four blanks after the name, which does not matter for the match: the name ends at the
  // first.
  const std::string wolfe = Sample("ansibbs-files_bbs-expanding_your_bbs-david_wolfe-1995.bbs");
  rows.push_back({"sample: multi-line entry loses only its first line", true, wolfe, "4CAST104.ZIP",
                  "Forecast",
                  Without(wolfe,
                          "4CAST104.ZIP    237011  12-05-93  No ID File Found For This "
                          "Archive File.") +
                      "4CAST104.ZIP  Forecast\r\n"});
  // The old bytes are a prefix of the expected ones, so this row also succeeds when replacing
  // fails.
  const std::string gus = Sample("ansibbs-files_bbs-gus_archive-toastednet_org.bbs");
  rows.push_back({"sample: appended", true, gus, "GUSNEW.ZIP", "New patches",
                  gus + "GUSNEW.ZIP    New patches\r\n"});
  // The last byte of the sample is the mark. Dropping it changes the old bytes, so this is a
  // rewrite although no entry is replaced.
  const std::string owl = Sample("ansibbs-files_bbs-night_owl_7-1992.bbs");
  rows.push_back({"sample: end-of-file mark dropped", true, owl, "OWLNEW.ZIP", "Night news",
                  owl.substr(0, owl.size() - 1) + "OWLNEW.ZIP    Night news\r\n"});
  // The last two bytes are the CR LF of the blank line at the end; they are cut off before the
  // replaced line is taken out.
  const std::string unknown = Sample("ansibbs-files_bbs-unknown1.bbs");
  rows.push_back({"sample: trailing blank line dropped", true, unknown, "3kids.zip", "Kids",
                  Without(unknown.substr(0, unknown.size() - 2),
                          "3KIDS.ZIP     03/02/93 Images, PCX and BMP of two kids.") +
                      "3kids.zip     Kids\r\n"});
  return rows;
}

class DescFileUpdaterTest : public testing::Test {
 protected:
  DescFileUpdaterTest() {
    // Filter on is the default for the tests here; the one that wants descriptions passed through
    // turns it off itself.
    settings_.DescFilter = 1;
    // The updater does not make directories, so the one for the list has to be there beforehand.
    tree_.MakeDirs("area");
  }

  // Call before Run, which hands continuation_ to the updater. Both LongDesc and the lines are set
  // anew for each row, so nothing carries over from the row before.
  void PutList(const CListCase& row) {
    settings_.LongDesc = row.long_desc ? 1 : 0;
    continuation_ = row.continuation;
    if (row.exists) {
      tree_.Write(kList, row.old_list);
    } else {
      // The rows share one tree, so the list left by the row before has to go.
      platform_.RemoveFile(tree_.Path(kList));
    }
  }

  // Builds a new updater per call: successive calls share nothing but the list on disk, the
  // platform and the settings, as separate runs would.
  int32_t Run(const std::string& file, const std::string& description,
              std::string* filtered_out = nullptr) {
    CDescFileUpdater updater(&platform_);
    updater.Configure(&settings_, tree_.Path(kList));
    // Far below the default of 10000 ms, so that the test with a held list gives up quickly.
    updater.SetLockWaitMs(50);
    updater.SetContinuation(continuation_);
    std::string filtered;
    const int32_t result = updater.Update(file, description, &filtered);
    if (filtered_out != nullptr) *filtered_out = filtered;
    return result;
  }

  CTempTree tree_;
  CFaultPlatform platform_;
  CSettings settings_;
  std::vector<std::string> continuation_;  // the LDesc lines of the row being run
};

TEST_F(DescFileUpdaterTest, ListsComeOutByteForByte) {
  for (const CListCase& row : ListCases()) {
    SCOPED_TRACE(row.label);
    PutList(row);
    EXPECT_EQ(Run(row.file, row.description), 1);
    EXPECT_EQ(tree_.Read(kList), row.expected);
    // Also shows that no temporary file stays behind: the tree holds the directory and the list
    // alone.
    EXPECT_EQ(tree_.List(), (std::vector<std::string>{"area/", kList})) << tree_.Dump();
  }
}

// Fault: the list cannot be replaced. Contents that extend the old ones are
// appended and still arrive; every other update leaves the old list
// (or no list) exactly as it was.
TEST_F(DescFileUpdaterTest, FailedReplaceLeavesListUntouchedUnlessAppended) {
  // Set once for the whole walk; the expectations below count on it for creating a missing list as
  // well as for rewrites.
  platform_.FailReplace();
  for (const CListCase& row : ListCases()) {
    SCOPED_TRACE(row.label);
    PutList(row);
    // An update is an append when the old list is a prefix of the expected one. "A.ZIP  a" without
    // a line end qualifies, since CR LF and the entry just follow; "A.ZIP  a\r\n\x1a" does not,
    // since its last byte gives way to the B of the new entry. An entry written again unchanged
    // counts too, with nothing to add. The test of exists is needed because a missing list has an
    // empty old_list, which is a prefix of anything.
    const bool appends =
        row.exists && row.expected.compare(0, row.old_list.size(), row.old_list) == 0;
    EXPECT_EQ(Run(row.file, row.description), appends ? 1 : 0);
    if (appends) {
      EXPECT_EQ(tree_.Read(kList), row.expected);
    } else if (row.exists) {
      EXPECT_EQ(tree_.Read(kList), row.old_list);
    } else {
      EXPECT_FALSE(tree_.Exists(kList));
    }
    // Two names are the directory and the list, one is the directory alone; a leftover temporary
    // file would raise the count.
    EXPECT_EQ(tree_.List().size(), row.exists ? 2u : 1u) << tree_.Dump();
  }
  EXPECT_GE(platform_.Fired(), 1);
}

// Fault: the append to the held list fails.
TEST_F(DescFileUpdaterTest, FailedAppendLeavesListUntouched) {
  const std::string old_list = "A.ZIP  a\r\nB.ZIP  b\r\n";
  tree_.Write(kList, old_list);
  // C.ZIP is not in the list, so the update only extends it and writes to the list itself. That is
  // why the fault is set on the list's own path.
  platform_.FailWrite(tree_.Path(kList), 1);
  EXPECT_EQ(Run("C.ZIP", "c"), 0);
  EXPECT_EQ(tree_.Read(kList), old_list);
  // Without this check a 0 returned for some other reason would pass as the injected fault.
  EXPECT_GE(platform_.Fired(), 1);
}

// Fault: another run holds the list for longer than the wait.
TEST_F(DescFileUpdaterTest, ListHeldPastTheWaitStaysUntouched) {
  const std::string old_list = "A.ZIP  a\r\n";
  tree_.Write(kList, old_list);
  // The other run is played by a second open in this same process, so the test relies on the lock
  // excluding two opens of one process too.
  std::unique_ptr<CPlatformFile> held =
      platform_.OpenExclusive(tree_.Path(kList), CPlatform::kReadWriteExisting, 0);
  ASSERT_NE(held, nullptr);
  std::string filtered;
  EXPECT_EQ(Run("B.ZIP", " New / tools", &filtered), 0);
  // The filtered description is handed out even though the update failed.
  EXPECT_EQ(filtered, "New");
  // Let go before reading: on a host that enforces denied sharing, the read could be refused.
  held.reset();
  EXPECT_EQ(tree_.Read(kList), old_list);
}

// Fault: the list cannot be opened, as if another process held it. It is not
// taken for missing and created afresh.
TEST_F(DescFileUpdaterTest, RefusedOpenLeavesListUntouched) {
  const std::string old_list = "A.ZIP  a\r\n";
  tree_.Write(kList, old_list);
  platform_.RefuseOpen(tree_.Path(kList));
  EXPECT_EQ(Run("B.ZIP", "b"), 0);
  EXPECT_EQ(tree_.Read(kList), old_list);
  EXPECT_GE(platform_.Fired(), 1);
}

TEST_F(DescFileUpdaterTest, ListInMissingDirectoryIsNotCreated) {
  // Run is tied to kList, so a path elsewhere needs an updater of its own.
  CDescFileUpdater updater(&platform_);
  updater.Configure(&settings_, tree_.Path("nowhere/files.bbs"));
  std::string filtered;
  EXPECT_EQ(updater.Update("A.ZIP", "Tools_v2", &filtered), 0);
  EXPECT_EQ(filtered, "Tools");
  EXPECT_FALSE(tree_.Exists("nowhere"));
}

TEST_F(DescFileUpdaterTest, FilterSwitchOffPassesDescriptionUnchanged) {
  settings_.DescFilter = 0;
  std::string filtered;
  EXPECT_EQ(Run("A.ZIP", " *NEW* tools ", &filtered), 1);
  EXPECT_EQ(filtered, " *NEW* tools ");
  // Nine blanks pad the five-byte name to 14 bytes; the tenth is the description's own leading
  // blank, and its trailing one is kept as well.
  EXPECT_EQ(tree_.Read(kList), "A.ZIP          *NEW* tools \r\n");
}

TEST_F(DescFileUpdaterTest, SuccessiveUpdatesKeepOneEntryPerName) {
  EXPECT_EQ(Run("A.ZIP", "first"), 1);
  EXPECT_EQ(Run("B.ZIP", "b"), 1);
  EXPECT_EQ(Run("a.zip", "second"), 1);
  EXPECT_EQ(Run("C.ZIP", "c"), 1);
  // The third update takes A.ZIP out of first place and puts a.zip last; C.ZIP then lands behind
  // it.
  EXPECT_EQ(tree_.Read(kList), "B.ZIP         b\r\na.zip         second\r\nC.ZIP         c\r\n");
}

// Another run creates the list between this run's failed open and its own
// creation, each time a round gets that far (here twice: the list vanishes
// once more in between). The creation then finds the name taken, and the
// list that is there gets the entry: none is given up.
class CListAppearsMeanwhile : public CPlatformWrapper {
 public:
  CListAppearsMeanwhile(std::string path, int times)
      : CPlatformWrapper(CreateHostPlatform()), path_(std::move(path)), times_(times) {}

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    // This mode marks the updater's attempt to create the list. With times 2: the first open finds
    // nothing, the creation meets list one, the next open removes it, the second creation meets
    // list two, and the open after that succeeds because created_ is then 2. With times 1 the
    // first list stays.
    if (path == path_ && mode == kTempThroughLink) {
      // The other run creates the list just as this one begins to.
      if (created_ < times_) {
        ++created_;
        // Goes straight to the wrapped platform, so that this creation does not come back through
        // the override and get counted.
        target()->CreateWhole(path, "OTHER.ZIP     From the other run\r\n");
      }
    } else if (path == path_ && created_ == 1 && times_ > 1) {
      // The first list the other run made is gone again before the next open.
      target()->RemoveFile(path);
    }
    // The call still goes ahead after the interference, so the updater meets the changed state
    // through the real platform.
    return CPlatformWrapper::OpenExclusive(path, mode, wait_ms, why);
  }

  // Read by the test to prove that the planned number of collisions took place.
  int created_ = 0;

 private:
  std::string path_;
  int times_;
};

TEST(DescFileUpdaterRaceTest, ListCreatedMeanwhileByAnotherRunGetsTheEntry) {
  for (int times : {1, 2}) {
    SCOPED_TRACE(times);
    // Tree and platform are made anew in each pass, since created_ only counts up and the list
    // must be missing at the start.
    CTempTree tree;
    tree.MakeDirs("area");
    CListAppearsMeanwhile platform(tree.Path(kList), times);
    CSettings settings;
    CDescFileUpdater updater(&platform);
    updater.Configure(&settings, tree.Path(kList));
    std::string filtered;
    EXPECT_EQ(1, updater.Update("NEW.ZIP", "Ours", &filtered));
    EXPECT_EQ(times, platform.created_);
    // The other run's line comes first and unchanged: the entry was added to the list found, not
    // written over it.
    EXPECT_EQ("OTHER.ZIP     From the other run\r\nNEW.ZIP       Ours\r\n", tree.Read(kList));
  }
}

}  // namespace
