// Both relocation variants, run through the same scenarios on a real tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "log/log_writer.h"
#include "tests/fault_platform.h"
#include "tests/host.h"
#include "tests/temp_tree.h"
#include "tic/copy_tic_processor.h"
#include "tic/move_tic_processor.h"
#include "tic/tic_processor.h"

namespace {

namespace fs = std::filesystem;

// One way to relocate, as the parameter of the suite. The members are plain function pointers,
// which lambdas without captures convert to, so a Variant can be copied freely. make sees just the
// CPlatform interface; break_relocation needs the fault platform to arm a failure.
struct Variant {
  const char* name;
  std::unique_ptr<CTicProcessor> (*make)(CPlatform* platform);
  // Makes this variant's relocation fail.
  void (*break_relocation)(CFaultPlatform* platform);
};

// gtest names the variant in failure messages.
void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

// The two variants arm different faults, since a fault on a call the variant does not use would
// never fire. Tests that break the relocation check Fired() for that reason.
const Variant kCopy = {"Copy",
                       [](CPlatform* p) -> std::unique_ptr<CTicProcessor> {
                         return std::make_unique<CCopyTicProcessor>(p);
                       },
                       [](CFaultPlatform* p) { p->FailCopy(); }};
const Variant kMove = {"Move",
                       [](CPlatform* p) -> std::unique_ptr<CTicProcessor> {
                         return std::make_unique<CMoveTicProcessor>(p);
                       },
                       [](CFaultPlatform* p) { p->FailMove(); }};

// One run's world: inbound and file-area root in a temporary tree, a real
// log, and one processor of the variant under test.
class CRig {
 public:
  // The settings are filled in before the log is opened, because the log's path comes from them.
  // The processor comes last: it is given the addresses of platform, settings and log, so a rig
  // has to stay where it was built.
  explicit CRig(const Variant& variant) {
    tree.MakeDirs("inbound");
    tree.MakeDirs("files");
    settings.Inbound = tree.Path("inbound");
    settings.Fileecho = tree.Path("files");
    settings.Descfile = "files.bbs";
    settings.Logfile = tree.Path("quarvel.log");
    // The expectations rest on these switches: the transfer shown on the console, "Weekly nodelist
    // diff / zone 2" shortened to "Weekly nodelist diff", and the description in parentheses at
    // the end of the log line.
    settings.OnScreen = 1;
    settings.DescFilter = 1;
    settings.DescInLog = 1;
    log.SetSettings(&settings);
    log.SetTexts({"Quarvel log file", "Running under a test", "=== Start", "=== End"});
    log.SetEnabled(1);
    log.Open();
    processor = variant.make(&platform);
    processor->Attach(&settings, &log);
  }

  // Puts `tic` into the inbound directory as `name` and hands it over as the
  // inbound pass does.
  void Toss(const std::string& tic, const std::string& name = "NODEDIFF.TIC") {
    tree.Write("inbound/" + name, tic);
    TossExisting(name);
  }
  // Runs one TIC that already lies in the inbound, which is also how a test plays a later run over
  // a TIC left behind. The order matters: the path must be set before loading, and the text loaded
  // before it is parsed and committed.
  void TossExisting(const std::string& name) {
    processor->SetTicPath(tree.Path("inbound/" + name));
    processor->LoadTic();
    processor->Parse();
    processor->Commit();
  }

  // The log's lines between the start and the end stamp; closes the log.
  std::vector<std::string> LogBody() {
    // Closing first brings the end stamp and whatever is still buffered into the file before it is
    // read. Call this after the last Toss of a rig, as nothing reopens the log.
    log.Close();
    const std::string bytes = tree.Read("quarvel.log");
    std::vector<std::string> lines;
    bool in_run = false;
    size_t start = 0;
    // Each round takes the text up to the next CR LF and steps two bytes past it; text after the
    // last CR LF is not returned. Comparing rfind at position 0 with 0 is a test for a prefix, so
    // "=== Start" counts only at the start of a line.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = bytes.substr(start, end - start);
      if (line.rfind("=== Start", 0) == 0) {
        in_run = true;
      } else if (line.rfind("=== End", 0) == 0) {
        break;
      } else if (in_run) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // The entries below the file-area root.
  std::vector<std::string> AreaEntries() const {
    // Keeps the order of the tree's listing, and the tests compare whole vectors, so expected
    // entries must be written in that order: upper case before lower, as in NODEDIFF.A23 before
    // files.bbs. Directories end in '/', and the root "files/" itself is left out.
    std::vector<std::string> entries;
    for (const std::string& entry : tree.List()) {
      if (entry.rfind("files/", 0) == 0 && entry != "files/") entries.push_back(entry);
    }
    return entries;
  }

  // The order of these members matters. log is initialised with the address of platform, so
  // platform must come first; and as members are destroyed in reverse, the processor goes before
  // the log, settings and platform it was given, and the tree goes last.
  CTempTree tree;
  CFaultPlatform platform;
  CSettings settings;
  CLogWriter log{&platform};
  std::unique_ptr<CTicProcessor> processor;
};

// Names no sender, password, size or checksum, so a test that needs one of them appends the line.
// The part from " / " on is there for the description filter to drop.
const char kNodediffTic[] =
    "Area NODEDIFF\r\nFile NODEDIFF.A23\r\nDesc Weekly nodelist diff / zone 2\r\n";

class RelocationTest : public ::testing::TestWithParam<Variant> {};

// The complete successful delivery, seen from each side: the file in its area, the inbound emptied
// of file and TIC, the list, the console and the log.
TEST_P(RelocationTest, RelocatesTheFileListsItLogsItAndDeletesTheTic) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  rig.Toss(kNodediffTic);

  EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.A23"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
  // The list and the log both see the filtered description.
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  // The console line ends in a bare newline and has no description, even though DescInLog puts one
  // into the log line.
  EXPECT_EQ("NODEDIFF.A23 ---> NODEDIFF\n", rig.platform.Console());
  EXPECT_EQ(std::vector<std::string>{"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"},
            rig.LogBody());
  EXPECT_EQ((std::vector<std::string>{"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23",
                                      "files/NODEDIFF/files.bbs"}),
            rig.AreaEntries());
}

TEST_P(RelocationTest, OneProcessorServesEveryTicOfTheRun) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  rig.tree.Write("inbound/README.TXT", "read me");
  rig.Toss(kNodediffTic, "A.TIC");
  // This goes through the same processor object as A.TIC. With no Desc line of its own, a
  // description kept from the first TIC would show up in INFO's list and between the parentheses
  // in the log.
  rig.Toss("Area INFO\r\nFile README.TXT\r\n", "B.TIC");

  EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("read me", rig.tree.Read("files/INFO/README.TXT"));
  // The second TIC has no DESC: nothing of the first one's is left over.
  EXPECT_EQ("README.TXT    \r\n", rig.tree.Read("files/INFO/files.bbs"));
  EXPECT_EQ((std::vector<std::string>{"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)",
                                      "README.TXT ---> INFO ()"}),
            rig.LogBody());
}

// An area is listed once a run. What another program changes in it after
// that is met by the move itself: the file and its TIC wait for the next
// run, which lists the area afresh, and nothing is lost.
TEST_P(RelocationTest, AreaChangedSinceItWasListedLetsTheFileWait) {
  // Each change is made between two TICs for the same area. looked_at marks the case in which
  // Windows still delivers, because it sees the area is gone instead of trusting an earlier
  // listing.
  const struct {
    const char* name;
    void (*change)(CTempTree* tree);
    bool looked_at;  // Windows keeps no listing: it looks, and delivers
  } cases[] = {
      {"a directory made at the file's name",
       [](CTempTree* tree) { tree->MakeDirs("files/NODEDIFF/NODEDIFF.A23"); }, false},
      {"the area removed", [](CTempTree* tree) { fs::remove_all(tree->Path("files/NODEDIFF")); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRig rig(GetParam());
    rig.tree.Write("inbound/README.TXT", "read me");
    rig.tree.Write("inbound/NODEDIFF.A23", "diff");
    // Delivering README.TXT makes the run list NODEDIFF. The change has to come after this and
    // before B.TIC; made earlier, it would simply be part of the listing.
    rig.Toss("Area NODEDIFF\r\nFile README.TXT\r\n", "A.TIC");
    c.change(&rig.tree);
    rig.Toss(kNodediffTic, "B.TIC");
    if (HostIsWindows() && c.looked_at) {
      EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
      continue;
    }
    EXPECT_EQ("diff", rig.tree.Read("inbound/NODEDIFF.A23"));
    EXPECT_TRUE(rig.tree.Exists("inbound/B.TIC"));
    // A mark beside the TIC says that its file has already been moved. One left here would make a
    // later run finish a delivery that never took place, while the file still waits in the
    // inbound.
    EXPECT_FALSE(rig.tree.Exists("inbound/B.TIC.moved"));
    EXPECT_EQ(
        (std::vector<std::string>{"README.TXT ---> NODEDIFF ()", "Can't move file NODEDIFF.A23"}),
        rig.LogBody());
  }
}

// Both the file and its line in the list are replaced. The expected list holds one line for
// NODEDIFF.A23, so adding the new description below "Old diff" would fail.
TEST_P(RelocationTest, ReplacesATargetOfTheSameName) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "new");
  rig.tree.Write("files/NODEDIFF/NODEDIFF.A23", "old");
  rig.tree.Write("files/NODEDIFF/files.bbs", "NODEDIFF.A23  Old diff\r\n");
  rig.Toss(kNodediffTic);

  EXPECT_EQ("new", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
}

TEST_P(RelocationTest, ReplacesATargetSpelledInAnotherCase) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "new");
  rig.tree.Write("files/NODEDIFF/nodediff.a23", "old");
  rig.Toss(kNodediffTic);

  // One file remains, new, under the TIC's spelling. On Windows the file
  // system spells an entry it replaces as it likes (Wine keeps the old
  // spelling, whichever way the file came).
  const std::vector<std::string> tic_spelling = {"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23",
                                                 "files/NODEDIFF/files.bbs"};
  // The same three entries in another order, since 'N' sorts before the 'f' of files.bbs and 'n'
  // after it. The vectors are compared as a whole, so each spelling needs its own.
  const std::vector<std::string> old_spelling = {"files/NODEDIFF/", "files/NODEDIFF/files.bbs",
                                                 "files/NODEDIFF/nodediff.a23"};
  const std::vector<std::string> entries = rig.AreaEntries();
  if (HostIsWindows()) {
    EXPECT_TRUE(entries == tic_spelling || entries == old_spelling) << rig.tree.Dump();
  } else {
    EXPECT_EQ(tic_spelling, entries);
  }
  EXPECT_EQ("new", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
}

// Where the two spellings are one file (a file system that ignores case),
// the move replaced it in place: removing "the old spelling" would remove
// the file just delivered.
TEST_P(RelocationTest, TwoSpellingsOfOneFileKeepTheNewBytes) {
  CRig rig(GetParam());
  // Makes the fault platform treat spellings that differ in case as one file when it relocates, so
  // that this case is also reached on a host whose file system tells them apart.
  rig.platform.FoldCaseOnRelocate();
  rig.tree.Write("inbound/NODEDIFF.A23", "new");
  rig.tree.Write("files/NODEDIFF/nodediff.a23", "old");
  rig.Toss(kNodediffTic);

  // The entry on disk keeps its old spelling, while the list below uses the TIC's. The file must
  // still be there with the new bytes: a clean-up that went by the differing names would have left
  // the area without it.
  EXPECT_EQ((std::vector<std::string>{"files/NODEDIFF/", "files/NODEDIFF/files.bbs",
                                      "files/NODEDIFF/nodediff.a23"}),
            rig.AreaEntries());
  EXPECT_EQ("new", rig.tree.Read("files/NODEDIFF/nodediff.a23"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
}

// A TIC that cannot be deleted keeps its mark, so its delivery is finished
// by a later run, not stranded; the entry then replaces itself.
TEST_P(RelocationTest, TicThatCannotBeDeletedKeepsItsMark) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  // Just the removal of the TIC fails. The relocation is untouched, so in the copy variant too the
  // source leaves the inbound, and what remains is a delivered file with its TIC and mark.
  rig.platform.FailRemoveOf(rig.tree.Path("inbound/NODEDIFF.TIC"));
  rig.Toss(kNodediffTic);
  EXPECT_GE(rig.platform.Fired(), 1);
  EXPECT_TRUE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
  EXPECT_TRUE(rig.tree.Exists("inbound/NODEDIFF.TIC.moved"));
  EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));

  rig.platform.FailRemoveOf("");
  // With removal working again, this pass finds no NODEDIFF.A23 in the inbound, and would end like
  // a missing file if the mark did not say the move was done. It finishes the delivery and removes
  // both TIC and mark.
  rig.TossExisting("NODEDIFF.TIC");
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC.moved"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
}

TEST_P(RelocationTest, UsesAnExistingListSpelledInAnotherCase) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  rig.tree.Write("files/NODEDIFF/FILES.BBS", "NODEDIFF.A22  Last week\r\n");
  rig.Toss(kNodediffTic);

  // The line for NODEDIFF.A22 stays and the new one follows it, because the names differ. The list
  // is extended under the spelling it already has, although the settings say files.bbs.
  EXPECT_EQ("NODEDIFF.A22  Last week\r\nNODEDIFF.A23  Weekly nodelist diff\r\n",
            rig.tree.Read("files/NODEDIFF/FILES.BBS"));
  // No second list beside it (the names as stored, whatever the host's case rules).
  EXPECT_EQ((std::vector<std::string>{"files/NODEDIFF/", "files/NODEDIFF/FILES.BBS",
                                      "files/NODEDIFF/NODEDIFF.A23"}),
            rig.AreaEntries());
}

TEST_P(RelocationTest, ResolvesNamesAsWindowsWould) {
  // One delivery, with the names as the TIC gives them and as they must end up on disk. entries
  // includes the directories, so a level made twice in two spellings shows.
  struct Row {
    const char* label;
    std::string area, file;
    std::string inbound_name;              // the announced file as it arrived
    std::vector<std::string> dirs_before;  // below the tree's root
    std::vector<std::string> entries;      // below the file-area root afterwards
    std::string transfer;                  // the log line
  };
  // Names are adapted for the disk but logged as the TIC writes them. AREA "NODEDIFF " lands in
  // files/NODEDIFF, yet its log line has two blanks before the parenthesis, one from the value and
  // one from the format. A directory that exists in another case is used as it is and missing
  // levels take the TIC's spelling: with files/Zone2 present, ZONE2\NODEDIFF becomes
  // files/Zone2/NODEDIFF. The file itself takes the TIC's spelling, not that of the inbound.
  const std::vector<Row> rows = {
      {"trailing blank on AREA",
       "NODEDIFF ",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {},
       {"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23", "files/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> NODEDIFF  (Weekly diff)"},
      {"trailing dot on AREA",
       "NODEDIFF.",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {},
       {"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23", "files/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> NODEDIFF. (Weekly diff)"},
      {"nested, backslash",
       "ZONE2\\NODEDIFF",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {},
       {"files/ZONE2/", "files/ZONE2/NODEDIFF/", "files/ZONE2/NODEDIFF/NODEDIFF.A23",
        "files/ZONE2/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> ZONE2\\NODEDIFF (Weekly diff)"},
      {"nested, slash",
       "ZONE2/NODEDIFF",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {},
       {"files/ZONE2/", "files/ZONE2/NODEDIFF/", "files/ZONE2/NODEDIFF/NODEDIFF.A23",
        "files/ZONE2/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> ZONE2/NODEDIFF (Weekly diff)"},
      {"trailing dot on FILE",
       "NODEDIFF",
       "NODEDIFF.A23.",
       "NODEDIFF.A23",
       {},
       {"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23", "files/NODEDIFF/files.bbs"},
       "NODEDIFF.A23. ---> NODEDIFF (Weekly diff)"},
      {"source in another case",
       "NODEDIFF",
       "NODEDIFF.A23",
       "nodediff.a23",
       {},
       {"files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23", "files/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> NODEDIFF (Weekly diff)"},
      {"target takes the TIC's spelling",
       "NODEDIFF",
       "nodediff.a23",
       "NODEDIFF.A23",
       {},
       {"files/NODEDIFF/", "files/NODEDIFF/files.bbs", "files/NODEDIFF/nodediff.a23"},
       "nodediff.a23 ---> NODEDIFF (Weekly diff)"},
      {"area in another case",
       "NODEDIFF",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {"files/NodeDiff"},
       {"files/NodeDiff/", "files/NodeDiff/NODEDIFF.A23", "files/NodeDiff/files.bbs"},
       "NODEDIFF.A23 ---> NODEDIFF (Weekly diff)"},
      {"first level in another case",
       "ZONE2\\NODEDIFF",
       "NODEDIFF.A23",
       "NODEDIFF.A23",
       {"files/Zone2"},
       {"files/Zone2/", "files/Zone2/NODEDIFF/", "files/Zone2/NODEDIFF/NODEDIFF.A23",
        "files/Zone2/NODEDIFF/files.bbs"},
       "NODEDIFF.A23 ---> ZONE2\\NODEDIFF (Weekly diff)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh rig for each row, so that directories made for one row cannot decide the spelling in
    // the next.
    CRig rig(GetParam());
    for (const std::string& dir : row.dirs_before) rig.tree.MakeDirs(dir);
    rig.tree.Write("inbound/" + row.inbound_name, "diff");
    rig.Toss("Area " + row.area + "\r\nFile " + row.file + "\r\nDesc Weekly diff\r\n");

    EXPECT_EQ(row.entries, rig.AreaEntries());
    EXPECT_FALSE(rig.tree.Exists("inbound/" + row.inbound_name));
    EXPECT_EQ(std::vector<std::string>{row.transfer}, rig.LogBody());
  }
}

TEST_P(RelocationTest, MissingFileKeepsTheTicAndTheList) {
  CRig rig(GetParam());
  // The list ends in a bare newline, which must come back unchanged below; a needless rewrite that
  // turned line ends into CR LF would be noticed.
  rig.tree.Write("files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week\n");
  rig.Toss(kNodediffTic);

  // The area directory is made before the relocation and stays.
  EXPECT_TRUE(rig.tree.Exists("files/NODEDIFF"));
  EXPECT_EQ(kNodediffTic, rig.tree.Read("inbound/NODEDIFF.TIC"));
  EXPECT_EQ("NODEDIFF.A22  Last week\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ("", rig.platform.Console());

  // The file arrives later: the TIC left behind brings it in.
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  // The same TIC succeeds once its file is there, with nothing to clean up in between. The log was
  // open throughout, so it holds the failure first and then the transfer.
  rig.TossExisting("NODEDIFF.TIC");
  EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_FALSE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
  EXPECT_EQ((std::vector<std::string>{"Can't move file NODEDIFF.A23",
                                      "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"}),
            rig.LogBody());
}

TEST_P(RelocationTest, UnusableValuesTouchNothingOutsideTheRoots) {
  struct Row {
    std::string area, file;
  };
  // Stands for a path that is known only once a rig has made its tree; the loop puts the real one
  // in its place.
  const std::string kAbsolute = "(absolute)";  // a directory of the tree, by full path
  // The rows cover names that climb out with "..", areas that start at a drive or a root, and an
  // area with an empty level between two separators. They also cover a FILE that would overwrite
  // the area's own list, where "FILES.BBS." counts as files.bbs because case and the trailing dot
  // do not matter, and names with a tab or a wildcard.
  const std::vector<Row> rows = {
      {"NODEDIFF", "..\\CONFIG.SYS"},
      {"NODEDIFF", "../CONFIG.SYS"},
      {"..\\OUTSIDE", "NODEDIFF.A23"},
      {"../OUTSIDE", "NODEDIFF.A23"},
      {"NODEDIFF\\..\\..\\OUTSIDE", "NODEDIFF.A23"},
      {"C:\\TEMP", "NODEDIFF.A23"},
      {kAbsolute, "NODEDIFF.A23"},
      {"ZONE2\\\\NODEDIFF", "NODEDIFF.A23"},
      {"NODEDIFF", "files.bbs"},
      {"NODEDIFF", "FILES.BBS."},
      {"NODEDIFF", "NODE\tDIFF.A23"},
      {"NODEDIFF", "NODEDIFF.*"},
  };
  for (const Row& given : rows) {
    CRig rig(GetParam());
    Row row = given;
    if (row.area == kAbsolute) row.area = rig.tree.Path("OUTSIDE");
    SCOPED_TRACE("AREA '" + row.area + "' FILE '" + row.file + "'");
    // This file lies one level above the inbound, exactly where "..\CONFIG.SYS" leads from there,
    // so following that name would move or replace it.
    rig.tree.Write("CONFIG.SYS", "DEVICE=HIMEM.SYS\r\n");
    rig.tree.Write("inbound/NODEDIFF.A23", "diff");
    // Where the host can store the name, the announced file is there too
    // (on Windows '\\' separates as '/' does).
    if (row.file.find_first_of(HostIsWindows() ? "/\\" : "/") == std::string::npos) {
      // With a file present under the announced name, the refusal must come from the name itself
      // and not from a missing source.
      rig.tree.Write("inbound/" + row.file, "evil");
    }
    rig.tree.Write("files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week\r\n");
    const std::string tic = "Area " + row.area + "\r\nFile " + row.file + "\r\nDesc d\r\n";
    rig.tree.Write("inbound/NODEDIFF.TIC", tic);
    // Taken after the last preparation and before the TIC is handed over. The comparison below
    // then also catches a new area directory, a mark or a leftover temporary file; as the listing
    // holds names, the contents are checked separately.
    const std::vector<std::string> before = rig.tree.List();
    rig.TossExisting("NODEDIFF.TIC");

    EXPECT_EQ(std::vector<std::string>{"Can't move file " + row.file}, rig.LogBody());
    EXPECT_EQ(before, rig.tree.List()) << rig.tree.Dump();
    EXPECT_EQ("DEVICE=HIMEM.SYS\r\n", rig.tree.Read("CONFIG.SYS"));
    EXPECT_EQ("NODEDIFF.A22  Last week\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
    EXPECT_EQ(tic, rig.tree.Read("inbound/NODEDIFF.TIC"));
    EXPECT_EQ("", rig.platform.Console());
  }
}

TEST_P(RelocationTest, EmptyOrUnreadableTicLogsCantMoveWithNoName) {
  CRig rig(GetParam());
  rig.Toss("", "EMPTY.TIC");
  // A directory whose name ends in .TIC passes for a TIC by name but cannot be read as a file. It
  // is treated like the empty one: no FILE is known, so the log line ends right after its blank.
  rig.tree.MakeDirs("inbound/DIR.TIC");
  rig.TossExisting("DIR.TIC");

  EXPECT_TRUE(rig.tree.Exists("inbound/EMPTY.TIC"));
  EXPECT_EQ((std::vector<std::string>{"Can't move file ", "Can't move file "}), rig.LogBody());
  // An empty AREA stands for the root, as the next test shows, but without a FILE not even the
  // root's list may be made.
  EXPECT_TRUE(rig.AreaEntries().empty()) << rig.tree.Dump();
}

TEST_P(RelocationTest, TicWithoutAreaLandsInTheRootWithTheRootsList) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/README.TXT", "read me");
  rig.Toss("File README.TXT\r\nDesc Read me\r\n");

  EXPECT_EQ((std::vector<std::string>{"files/README.TXT", "files/files.bbs"}), rig.AreaEntries());
  EXPECT_EQ("read me", rig.tree.Read("files/README.TXT"));
  // Names are padded so that descriptions line up: README.TXT has 10 characters and gets 4 blanks,
  // NODEDIFF.A23 has 12 and gets 2, so both descriptions start after 14.
  EXPECT_EQ("README.TXT    Read me\r\n", rig.tree.Read("files/files.bbs"));
  // Two blanks follow the arrow because the empty area name stands between them.
  EXPECT_EQ(std::vector<std::string>{"README.TXT --->  (Read me)"}, rig.LogBody());
}

TEST_P(RelocationTest, KeepsModificationTimeAndPermissionBits) {
  CRig rig(GetParam());
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  const fs::path source = rig.tree.Path("inbound/NODEDIFF.A23");
  // A time 1000 hours back cannot be mistaken for that of a file written during the test, and
  // whole seconds survive where finer parts of a time are not kept. It is set after the write,
  // which would otherwise stamp the file anew.
  const fs::file_time_type when =
      std::chrono::floor<std::chrono::seconds>(fs::last_write_time(source)) -
      std::chrono::hours(1000);
  fs::last_write_time(source, when);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Read back instead of reusing the bits asked for, since a host may not store them all; the
  // target is compared with what the source really had.
  const fs::perms perms = fs::status(source).permissions();
  rig.Toss(kNodediffTic);

  const fs::path target = rig.tree.Path("files/NODEDIFF/NODEDIFF.A23");
  // Must be an ASSERT: the calls below throw when the target does not exist, which would hide the
  // listing that explains the failure.
  ASSERT_TRUE(fs::exists(target)) << rig.tree.Dump();
  EXPECT_EQ(when, fs::last_write_time(target));
  EXPECT_EQ(perms, fs::status(target).permissions());
}

TEST_P(RelocationTest, SymbolicLinkSourceIsNeverFollowed) {
  CRig rig(GetParam());
  rig.tree.Write("secret", "not for the file area");
  std::error_code error;
  // The error code form lets the test skip where the host or the account may not create links,
  // instead of throwing.
  fs::create_symlink(rig.tree.Path("secret"), rig.tree.Path("inbound/NODEDIFF.A23"), error);
  if (error) GTEST_SKIP() << "cannot create a symbolic link here: " << error.message();
  rig.Toss(kNodediffTic);

  EXPECT_EQ("not for the file area", rig.tree.Read("secret"));
  EXPECT_FALSE(fs::is_symlink(rig.tree.Path("secret")));
  // Either the link itself moved, or the relocation failed; never a copy of
  // what it points to.
  const fs::path target = rig.tree.Path("files/NODEDIFF/NODEDIFF.A23");
  const std::vector<std::string> log = rig.LogBody();
  // symlink_status describes the link itself, where status would follow it to "secret". Either
  // outcome is accepted, but each must match its log line, and a regular file at the target fails
  // in the other branch because it exists without being a link.
  if (fs::is_symlink(fs::symlink_status(target))) {
    EXPECT_EQ(std::vector<std::string>{"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"}, log);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << rig.tree.Dump();
    EXPECT_EQ(std::vector<std::string>{"Can't move file NODEDIFF.A23"}, log);
    EXPECT_TRUE(rig.tree.Exists("inbound/NODEDIFF.TIC"));
  }
}

TEST_P(RelocationTest, FailedRelocationKeepsSourceTicAndList) {
  CRig rig(GetParam());
  // The fault is armed before the TIC is handed over, and an older file and list entry are in
  // place, so that a target or list changed ahead of the relocation would be seen.
  GetParam().break_relocation(&rig.platform);
  rig.tree.Write("inbound/NODEDIFF.A23", "new");
  rig.tree.Write("files/NODEDIFF/NODEDIFF.A23", "old");
  rig.tree.Write("files/NODEDIFF/files.bbs", "NODEDIFF.A23  Old diff\r\n");
  rig.Toss(kNodediffTic);

  // Shows that the armed fault was really met; otherwise the failure could have had another cause
  // and the test would prove nothing about the relocation.
  EXPECT_GE(rig.platform.Fired(), 1);
  EXPECT_EQ("new", rig.tree.Read("inbound/NODEDIFF.A23"));
  EXPECT_EQ("old", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ(kNodediffTic, rig.tree.Read("inbound/NODEDIFF.TIC"));
  EXPECT_EQ("NODEDIFF.A23  Old diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ("", rig.platform.Console());
  EXPECT_EQ(std::vector<std::string>{"Can't move file NODEDIFF.A23"}, rig.LogBody());
}

// The old spelling may go only after the new file has arrived. Removing it first would leave the
// area with neither file when the relocation then fails.
TEST_P(RelocationTest, FailedRelocationKeepsATargetSpelledInAnotherCase) {
  CRig rig(GetParam());
  GetParam().break_relocation(&rig.platform);
  rig.tree.Write("inbound/NODEDIFF.A23", "new");
  rig.tree.Write("files/NODEDIFF/nodediff.a23", "old");
  rig.Toss(kNodediffTic);

  EXPECT_GE(rig.platform.Fired(), 1);
  EXPECT_EQ("old", rig.tree.Read("files/NODEDIFF/nodediff.a23"));
  EXPECT_EQ("new", rig.tree.Read("inbound/NODEDIFF.A23"));
}

// Becomes the last part of a test's name, as in
// Variants/RelocationTest.ReplacesATargetOfTheSameName/Copy. gtest accepts only letters, digits
// and underscores here, and the names must differ.
std::string VariantName(const ::testing::TestParamInfo<Variant>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Variants, RelocationTest, ::testing::Values(kCopy, kMove), VariantName);

// Every entry below `root`, with its size (a file's) and its modification
// time: a file or directory made, removed, renamed or written shows.
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // A directory has no portable file size, so 0 stands in for it; its modification time still
    // shows entries made or removed in it.
    const uintmax_t size = e.is_regular_file() ? e.file_size() : 0;
    // The path comes first and a blank ends it. The test below cuts at the first blank to get the
    // path back, so this order must stay and the paths must contain no blank.
    entries.push_back(e.path().string() + " " + std::to_string(size) + " " +
                      std::to_string(e.last_write_time().time_since_epoch().count()));
  }
  // Directory iteration has no fixed order, so two snapshots of an unchanged tree could differ
  // without the sort.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The decision reads the TIC and looks at the directories, and changes
// nothing: not the tree, not the log, for every verdict.
TEST(DecideTest, EachVerdictIsReachedAndNothingChanges) {
  // One tree and one TIC with the verdict they must lead to. The two flags switch on rules that
  // are off in the other cases.
  struct CCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // a path ending in '/' is a directory
    std::string tic;                                         // empty: no TIC at all
    EVerdict verdict;
    bool check_crc;
    bool links;  // a [LINKS] section that lists 2:5020/1 with password PW
  };
  // Longer than the 255 characters that common file systems allow for one name.
  const std::string long_name(300, 'A');
  // Most cases differ from "move" in one respect. In "refused" the sender 2:5020/1 is listed, so
  // the password WRONG against PW decides. In "mismatch" the file "diff" has 4 bytes while Size
  // says 5, which counts because check_crc is set. "file missing" and "finish" both have a file at
  // the target and none in the inbound; the mark NODEDIFF.TIC.moved alone turns the old file into
  // this TIC's delivered one.
  const std::vector<CCase> cases = {
      {"move", {{"inbound/NODEDIFF.A23", "diff"}}, kNodediffTic, EVerdict::kMove, false, false},
      {"unreadable", {}, "", EVerdict::kUnreadable, false, false},
      {"refused",
       {{"inbound/NODEDIFF.A23", "diff"}},
       std::string(kNodediffTic) + "From 2:5020/1\r\nPw WRONG\r\n",
       EVerdict::kRefused,
       false,
       true},
      {"file not usable",
       {},
       "Area NODEDIFF\r\nFile ..\\x\r\n",
       EVerdict::kFileNotUsable,
       false,
       false},
      {"area not usable",
       {},
       "Area ..\\x\r\nFile A.ZIP\r\n",
       EVerdict::kAreaNotUsable,
       false,
       false},
      {"file missing",
       {{"files/NODEDIFF/NODEDIFF.A23", "old"}},
       kNodediffTic,
       EVerdict::kFileMissing,
       false,
       false},
      {"file not plain",
       {{"inbound/NODEDIFF.A23/", ""}},
       kNodediffTic,
       EVerdict::kFileNotPlain,
       false,
       false},
      {"target is a directory",
       {{"inbound/NODEDIFF.A23", "diff"}, {"files/NODEDIFF/NODEDIFF.A23/", ""}},
       kNodediffTic,
       EVerdict::kTargetIsDirectory,
       false,
       false},
      {"area unreachable",
       {{"inbound/NODEDIFF.A23", "diff"}, {"files/NODEDIFF", "a file"}},
       kNodediffTic,
       EVerdict::kAreaUnreachable,
       false,
       false},
      {"name too long",
       {},
       "Area NODEDIFF\r\nFile " + long_name + "\r\n",
       EVerdict::kNameTooLong,
       false,
       false},
      {"mismatch",
       {{"inbound/NODEDIFF.A23", "diff"}},
       std::string(kNodediffTic) + "Size 5\r\n",
       EVerdict::kMismatch,
       true,
       false},
      {"finish",
       {{"inbound/NODEDIFF.TIC.moved", ""}, {"files/NODEDIFF/NODEDIFF.A23", "diff"}},
       kNodediffTic,
       EVerdict::kFinish,
       false,
       false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRig rig(kMove);
    rig.settings.CheckCrc = c.check_crc ? 1 : 0;
    rig.settings.LinksSection = c.links ? 1 : 0;
    if (c.links) rig.settings.Links = {{"2:5020/1", "PW"}};
    // The rig's constructor attached the processor before these settings were made, so it is
    // attached again to take them up.
    rig.processor->Attach(&rig.settings, &rig.log);
    for (const auto& f : c.files) {
      if (f.first.back() == '/') {
        rig.tree.MakeDirs(f.first);
      } else {
        rig.tree.Write(f.first, f.second);
      }
    }
    if (!c.tic.empty()) rig.tree.Write("inbound/NODEDIFF.TIC", c.tic);
    // Every time stamp of the tree lies in the past, so a change shows in it.
    for (const std::string& entry : Snapshot(rig.tree.Path(""))) {
      const std::string path = entry.substr(0, entry.find(' '));
      // (Wine sets no directory's time: its entries still show in the names.)
      std::error_code ignored;
      // Without the shift, a write within the clock's resolution of the set-up could leave the
      // same time stamp and go unnoticed. Setting a file's time does not alter its directory's, so
      // the order of the entries does not matter.
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1), ignored);
    }
    // The log lies in the tree too, so a line written out to it would change its size here and
    // fail the comparison.
    const std::vector<std::string> before = Snapshot(rig.tree.Path(""));
    rig.processor->SetTicPath(rig.tree.Path("inbound/NODEDIFF.TIC"));
    rig.processor->LoadTic();
    // LookupValues and Decide take the place of Parse and Commit, so the run stops at the verdict
    // and nothing is carried out.
    rig.processor->LookupValues();
    const CDelivery d = rig.processor->Decide();
    // As integers the values are readable in a failure message; gtest has no printer for this enum
    // class.
    EXPECT_EQ(static_cast<int>(c.verdict), static_cast<int>(d.verdict));
    EXPECT_EQ(before, Snapshot(rig.tree.Path(""))) << rig.tree.Dump();
    EXPECT_EQ("", rig.platform.Console());
  }
}

// The copy variant relocates by copying and then deleting the source. Once the bytes are in the
// area, a failed deletion must not turn the delivery into "Can't move file": the list and the log
// show it as done.
TEST(CopyTicProcessorTest, SourceThatCannotBeDeletedStillCountsAsRelocated) {
  CRig rig(kCopy);
  rig.platform.FailRemove();
  rig.tree.Write("inbound/NODEDIFF.A23", "diff");
  rig.Toss(kNodediffTic);

  EXPECT_GE(rig.platform.Fired(), 1);
  EXPECT_EQ("diff", rig.tree.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", rig.tree.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ(std::vector<std::string>{"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"},
            rig.LogBody());
}

}  // namespace
