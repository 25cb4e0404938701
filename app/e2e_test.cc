// The built program run as a sysop runs it: copied into a temporary tree with
// its quarvel.cfg beside it, started from another current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/application.h"
#include "app/e2e_fixture.h"
#include "platform/platform.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

using e2e::Banner;
using e2e::CItem;
using e2e::CScenario;
using e2e::kDirs;
using e2e::kLog;
using e2e::kPosixOnly;
using e2e::kWindowsOnly;
using e2e::LogHead;
using e2e::Out;
using e2e::RunLog;
using e2e::Tic;

// A TIC for `file` in area NODEDIFF with the given lines (Size, Crc,
// LDesc...) after its Desc line ("Checked", none when `desc` is null).
std::string CrcTic(const std::string& file, const std::string& lines,
                   const char* desc = "Checked") {
  return "Area NODEDIFF\r\nFile " + file + "\r\n" +
         (desc == nullptr ? std::string() : "Desc " + std::string(desc) + "\r\n") + lines;
}

class E2eTest : public e2e::CE2eTest {
 protected:
  // A configuration with the given "Key=value" lines in section QUARVEL.
  static std::string Config(const std::string& lines) { return "[QUARVEL]\r\n" + lines; }
};

TEST_F(E2eTest, NoConfigurationReportsMissingInbound) {
  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "Inbound dir not defined\n"), r.out) << tree_.Dump();
  EXPECT_EQ(0u, r.out.find(Out("Quarvel ver 3.5\n")));
}

TEST_F(E2eTest, MissingFileechoStopsBeforeTheLog) {
  tree_.MakeDirs("in");
  // A relative log would land in the current directory.
  WriteConfig("Inbound=" + tree_.Path("in") + "\r\nLogfile=quarvel.log\r\n");
  tree_.Write("in/a.tic", "Area TEST\r\nFile A.ZIP\r\n");
  const std::vector<std::string> before = tree_.List();
  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "Fileecho dir not defined\n"), r.out) << tree_.Dump();
  // Nothing appeared, nothing went: no log, the TIC untouched.
  EXPECT_EQ(before, tree_.List());
  EXPECT_EQ("Area TEST\r\nFile A.ZIP\r\n", tree_.Read("in/a.tic"));
}

TEST_F(E2eTest, ConfigurationInTheCurrentDirectoryIsNotRead) {
  tree_.Write("work/quarvel.cfg", Config("Inbound=" + tree_.Path("in") + "\r\nFileecho=" +
                                         tree_.Path("files") + "\r\nLogfile=quarvel.log\r\n"));
  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "Inbound dir not defined\n"), r.out) << tree_.Dump();
  EXPECT_FALSE(tree_.Exists("work/quarvel.log")) << tree_.Dump();
}

TEST_F(E2eTest, LinkToTheExecutableReadsTheConfigurationBesideTheRealFile) {
  WriteConfig("Inbound=" + tree_.Path("in") + "\r\n");
  tree_.MakeDirs("links");
  const std::string link = tree_.Path("links/quarvel");
  std::error_code ec;
  std::filesystem::create_symlink(exe_, link, ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const CRunResult r = RunExe(link, tree_.Path("work"));
  EXPECT_EQ(Out(Banner() + "Fileecho dir not defined\n"), r.out) << tree_.Dump();
}

// --- Whole runs over one inbound ---------------------------------------------

// Each row is one run in a fresh tree (see CScenario): the tree before, the
// configuration, and the console output, tree, lists and log it leaves.
std::vector<CScenario> Scenarios() {
  const std::string diff_tic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");
  const std::string list_tic = Tic("NODEDIFF", "NODELIST.Z23", "Nodelist for zone 2 / weekly");
  const std::string dirs_log = std::string(kDirs) + kLog;
  // A TIC and its file in the inbound, and what tossing it leaves.
  const std::vector<CItem> one_tic = {{"in/a.tic", diff_tic}, {"in/NODEDIFF.A23", "diff"}};
  const std::vector<CItem> one_tossed = {
      {"files/", ""},
      {"files/NODEDIFF/", ""},
      {"files/NODEDIFF/NODEDIFF.A23", "diff"},
      {"files/NODEDIFF/files.bbs", "NODEDIFF.A23  Weekly nodelist diff\r\n"},
      {"in/", ""}};
  auto with_log = [](std::vector<CItem> items) {
    items.push_back({"quarvel.log", ""});
    return items;
  };
  const std::string tossed_log =
      LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"});
  const std::string nothing_log = LogHead() + RunLog({"Nothing to toss"});
  const std::string old_list = "NODELIST.Z22  Last week's nodelist\r\n";
  const std::string crc_log = dirs_log + "CheckCrc=yes\r\n";
  const std::string long_log = dirs_log + "LongDesc=yes\r\n";
  const std::string old_long_list =
      "NODELIST.Z22  Last week's nodelist\r\n"
      "              its second line\r\n"
      "NODEDIFF.A23  Old diff\r\n"
      "              old continuation\r\n"
      "\told tab line\r\n";
  // A run killed after the move (the mark is still there, the file is in its area),
  // and what finishing that delivery leaves.
  const std::vector<CItem> cut_after_move = {{"in/a.tic", diff_tic},
                                             {"in/a.tic.moved", ""},
                                             {"files/NODEDIFF/NODEDIFF.A23", "diff"},
                                             {"files/NODEDIFF/files.bbs", old_list}};
  const std::vector<CItem> cut_after_move_finished = {
      {"files/", ""},
      {"files/NODEDIFF/", ""},
      {"files/NODEDIFF/NODEDIFF.A23", "diff"},
      {"files/NODEDIFF/files.bbs", old_list + "NODEDIFF.A23  Weekly nodelist diff\r\n"},
      {"in/", ""},
      {"quarvel.log", ""}};
  // A hatch of NEWS.ZIP whose bytes are "two!", and what delivering a
  // second copy of the mailer's for it leaves beside the wrong file.
  const std::string second_hatch = CrcTic("NEWS.ZIP", "Size 4\r\nCrc 3AABF134\r\n", "Second hatch");
  auto second_copy_taken = [](const std::string& wrong) {
    return std::vector<CItem>{{"files/", ""},
                              {"files/NODEDIFF/", ""},
                              {"files/NODEDIFF/NEWS.ZIP", "two!"},
                              {"files/NODEDIFF/files.bbs", "NEWS.ZIP      Second hatch\r\n"},
                              {"in/", ""},
                              {wrong, "one!"},
                              {"quarvel.log", ""}};
  };
  const std::string second_hatch_log =
      LogHead() + RunLog({"NEWS.ZIP ---> NODEDIFF (Second hatch)"});
  // Valid from its first line; only its size keeps it from being read.
  const std::string huge_tic = diff_tic + std::string(1024 * 1024, 'x') + "\r\n";

  std::vector<CScenario> rows = {
      // Names compare upper-cased: 'a.tic' goes before 'B.TIC', although 'B'
      // is the smaller byte. (On Windows the order is the directory search's;
      // NTFS and Wine list names so.) Both entries follow the list's old lines.
      {"TwoTicsInNameOrder",
       dirs_log,
       {{"in/B.TIC", diff_tic},
        {"in/a.tic", list_tic},
        {"in/NODEDIFF.A23", "diff"},
        {"in/NODELIST.Z23", "list"},
        {"files/NODEDIFF/files.bbs", "NODELIST.Z22  Last week's nodelist\r\n"}},
       "NODELIST.Z23 ---> NODEDIFF\nNODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/NODELIST.Z23", "list"},
        {"files/NODEDIFF/files.bbs",
         "NODELIST.Z22  Last week's nodelist\r\n"
         "NODELIST.Z23  Nodelist for zone 2\r\n"
         "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODELIST.Z23 ---> NODEDIFF (Nodelist for zone 2)",
                           "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"})},

      {"NestedAreaIsMadeLevelByLevel",
       dirs_log,
       {{"in/a.tic", Tic("ZONE2\\NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/NODEDIFF.A23", "diff"}},
       "NODEDIFF.A23 ---> ZONE2\\NODEDIFF\n",
       {{"files/", ""},
        {"files/ZONE2/", ""},
        {"files/ZONE2/NODEDIFF/", ""},
        {"files/ZONE2/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/ZONE2/NODEDIFF/files.bbs", "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> ZONE2\\NODEDIFF (Weekly nodelist diff)"})},

      {"TicWithoutAreaLandsInTheRoot",
       dirs_log,
       {{"in/a.tic", Tic(nullptr, "README.TXT", "Read me")}, {"in/README.TXT", "text"}},
       "README.TXT ---> \n",
       {{"files/", ""},
        {"files/README.TXT", "text"},
        {"files/files.bbs", "README.TXT    Read me\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"README.TXT --->  (Read me)"})},

      // The LF-only sample has no Desc: the entry is the name and blanks.
      {"TicWithLfLineEnds",
       dirs_log,
       {{"in/sample.tic", "@sample:wwiv-sample.tic"}, {"in/sample.zip", "zip"}},
       "sample.zip ---> AREANAME\n",
       {{"files/", ""},
        {"files/AREANAME/", ""},
        {"files/AREANAME/files.bbs", "sample.zip    \r\n"},
        {"files/AREANAME/sample.zip", "zip"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"sample.zip ---> AREANAME ()"})},

      {"EmptyInboundHasNothingToToss",
       dirs_log,
       {{"in/", ""}},
       "Nothing to toss\n",
       {{"in/", ""}, {"quarvel.log", ""}},
       nothing_log},

      {"MissingInboundHasNothingToToss",
       dirs_log,
       {},
       "Nothing to toss\n",
       {{"quarvel.log", ""}},
       nothing_log},

      // Only names ending in ".tic" are TICs; the rest of the inbound is left alone.
      {"InboundWithoutTicsHasNothingToToss",
       dirs_log,
       {{"in/NODEDIFF.A23", "diff"}, {"in/a.ticx", "x"}, {"in/tic", "y"}, {"in/a.tic.bak", "z"}},
       "Nothing to toss\n",
       {{"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/a.tic.bak", "z"},
        {"in/a.ticx", "x"},
        {"in/tic", "y"},
        {"quarvel.log", ""}},
       nothing_log},

      // Each area directory is made all the same; each TIC stays for a later
      // run; the existing list keeps its bytes.
      {"MissingFilesKeepTheirTics",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/b.tic", Tic("ZONE2\\NODELIST", "NODELIST.Z23", "Nodelist")},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week's diff\n"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week's diff\n"},
        {"files/ZONE2/", ""},
        {"files/ZONE2/NODELIST/", ""},
        {"in/", ""},
        {"in/a.tic", diff_tic},
        {"in/b.tic", Tic("ZONE2\\NODELIST", "NODELIST.Z23", "Nodelist")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file NODEDIFF.A23", "Can't move file NODELIST.Z23"})},

      // A FILE that names anything but a plain name in the inbound moves
      // nothing; its area is still made, and its TIC stays.
      {"FileOutsideTheInboundIsNeverTouched",
       dirs_log,
       {{"CONFIG.SYS", "DEVICE=HIMEM.SYS\r\n"},
        {"in/a.tic", Tic("NODEDIFF", "..\\CONFIG.SYS", "Take this")},
        {"in/b.tic", Tic("NODEDIFF", "../CONFIG.SYS", "Take this")},
        {"in/c.tic", Tic("NODEDIFF", "{root}/CONFIG.SYS", "Take this")},
        {"in/d.tic", Tic("NODEDIFF", "C:\\CONFIG.SYS", "Take this")},
        {"in/e.tic", Tic("NODEDIFF", "..", "Take this")}},
       "",
       {{"CONFIG.SYS", "DEVICE=HIMEM.SYS\r\n"},
        {"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/a.tic", Tic("NODEDIFF", "..\\CONFIG.SYS", "Take this")},
        {"in/b.tic", Tic("NODEDIFF", "../CONFIG.SYS", "Take this")},
        {"in/c.tic", Tic("NODEDIFF", "{root}/CONFIG.SYS", "Take this")},
        {"in/d.tic", Tic("NODEDIFF", "C:\\CONFIG.SYS", "Take this")},
        {"in/e.tic", Tic("NODEDIFF", "..", "Take this")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file ..\\CONFIG.SYS", "Can't move file ../CONFIG.SYS",
                           "Can't move file {root}/CONFIG.SYS", "Can't move file C:\\CONFIG.SYS",
                           "Can't move file .."})},

      // An AREA that is not a relative path of names makes no directory and
      // moves nothing, not even a first level inside the root.
      {"AreaOutsideTheRootIsNeverMade",
       dirs_log,
       {{"in/a.tic", Tic("..\\OUTSIDE", "A.ZIP", "Escape")},
        {"in/b.tic", Tic("ZONE2/../../OUTSIDE", "B.ZIP", "Escape")},
        {"in/c.tic", Tic("{root}/OUTSIDE", "C.ZIP", "Escape")},
        {"in/d.tic", Tic("C:\\OUTSIDE", "D.ZIP", "Escape")},
        {"in/A.ZIP", "a"},
        {"in/B.ZIP", "b"},
        {"in/C.ZIP", "c"},
        {"in/D.ZIP", "d"}},
       "",
       {{"in/", ""},
        {"in/A.ZIP", "a"},
        {"in/B.ZIP", "b"},
        {"in/C.ZIP", "c"},
        {"in/D.ZIP", "d"},
        {"in/a.tic", Tic("..\\OUTSIDE", "A.ZIP", "Escape")},
        {"in/b.tic", Tic("ZONE2/../../OUTSIDE", "B.ZIP", "Escape")},
        {"in/c.tic", Tic("{root}/OUTSIDE", "C.ZIP", "Escape")},
        {"in/d.tic", Tic("C:\\OUTSIDE", "D.ZIP", "Escape")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file A.ZIP", "Can't move file B.ZIP",
                           "Can't move file C.ZIP", "Can't move file D.ZIP"})},

      // A sender's file named like the list would replace the area's list.
      {"FileNamedLikeTheListIsRefused",
       dirs_log,
       {{"in/a.tic", Tic("NODEDIFF", "FILES.BBS", "Our list now")},
        {"in/FILES.BBS", "EVIL.EXE      Run me\r\n"},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week's diff\r\n"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week's diff\r\n"},
        {"in/", ""},
        {"in/FILES.BBS", "EVIL.EXE      Run me\r\n"},
        {"in/a.tic", Tic("NODEDIFF", "FILES.BBS", "Our list now")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file FILES.BBS"})},

      {"TargetAlreadyPresentIsReplaced",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/NODEDIFF.A23", "new diff"},
        {"files/NODEDIFF/NODEDIFF.A23", "old diff, longer than the new one"},
        {"files/NODEDIFF/files.bbs",
         "NODEDIFF.A23  Old diff\r\n"
         "NODELIST.Z23  Nodelist\r\n"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "new diff"},
        {"files/NODEDIFF/files.bbs",
         "NODELIST.Z23  Nodelist\r\n"
         "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       tossed_log},

      // The source, each area level, the list and the old copy of the file
      // exist in other letter cases: they are the ones meant. The file takes
      // the TIC's spelling (Windows's file system keeps the spelling of the
      // entry it replaces, as Wine shows it); the texts stay as the TIC gave
      // them.
      {"OtherLetterCasesAreTheSameNames",
       dirs_log,
       {{"in/X.TIC", Tic("nodediff\\Zone2", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/nodediff.a23", "new diff"},
        {"files/NodeDiff/ZONE2/FILES.BBS",
         "nodediff.a23  Old diff\r\n"
         "OTHER.ZIP     Other\r\n"},
        {"files/NodeDiff/ZONE2/NodeDiff.A23", "old diff"}},
       "NODEDIFF.A23 ---> nodediff\\Zone2\n",
       {{"files/", ""},
        {"files/NodeDiff/", ""},
        {"files/NodeDiff/ZONE2/", ""},
        {"files/NodeDiff/ZONE2/FILES.BBS",
         "OTHER.ZIP     Other\r\n"
         "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"files/NodeDiff/ZONE2/NODEDIFF.A23", "new diff", kPosixOnly},
        {"files/NodeDiff/ZONE2/NodeDiff.A23", "new diff", kWindowsOnly},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> nodediff\\Zone2 (Weekly nodelist diff)"})},

      // The names Windows keeps for devices are ordinary names on POSIX; on
      // Windows no FILE or AREA level can name one, in any letter case or
      // with any extension, and the TIC stays.
      {"DeviceNamesAreOrdinaryNamesOnPosix",
       dirs_log,
       {{"in/a.tic", Tic("NODEDIFF", "con.txt", "Console")},
        {"in/con.txt", "con"},
        {"in/b.tic", Tic("AUX\\NODES", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/NODEDIFF.A23", "diff"}},
       "con.txt ---> NODEDIFF\nNODEDIFF.A23 ---> AUX\\NODES\n",
       {{"files/", ""},
        {"files/AUX/", ""},
        {"files/AUX/NODES/", ""},
        {"files/AUX/NODES/NODEDIFF.A23", "diff"},
        {"files/AUX/NODES/files.bbs", "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/con.txt", "con"},
        {"files/NODEDIFF/files.bbs", "con.txt       Console\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"con.txt ---> NODEDIFF (Console)",
                           "NODEDIFF.A23 ---> AUX\\NODES (Weekly nodelist diff)"}),
       kPosixOnly},
      {"DeviceNamesAreNeverFilesOnWindows",
       dirs_log,
       {{"in/a.tic", Tic("NODEDIFF", "con.txt", "Console")},
        {"in/b.tic", Tic("AUX\\NODES", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/NODEDIFF.A23", "diff"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/a.tic", Tic("NODEDIFF", "con.txt", "Console")},
        {"in/b.tic", Tic("AUX\\NODES", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file con.txt", "Can't move file NODEDIFF.A23"}),
       kWindowsOnly},

      // The directory is handed over like a TIC that cannot be read: nothing
      // to move, "Can't move file " with no name, and the pass goes on.
      {"DirectoryNamedLikeATicStays",
       dirs_log,
       {{"in/x.tic/inner.txt", "inside"}, {"in/y.tic", diff_tic}, {"in/NODEDIFF.A23", "diff"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"in/x.tic/", ""},
        {"in/x.tic/inner.txt", "inside"},
        {"quarvel.log", ""}},
       LogHead() +
           RunLog({"Can't move file ", "NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)"})},

      // Relative directories are taken from the current directory (work/),
      // and '\' separates levels as '/' does.
      {"RelativePathsFromTheCurrentDirectory",
       "Inbound=../in\r\nFileecho=..\\files\r\nLogfile=..\\quarvel.log\r\n", one_tic,
       "NODEDIFF.A23 ---> NODEDIFF\n", with_log(one_tossed), tossed_log},

      // Only "no" switches the echo off ("off" switches it on); the log is
      // independent of it.
      {"EchoOnLogOn", dirs_log + "OnScreen=off\r\n", one_tic, "NODEDIFF.A23 ---> NODEDIFF\n",
       with_log(one_tossed), tossed_log},
      {"EchoOnLogOff", std::string(kDirs) + "OnScreen=yes\r\n", one_tic,
       "NODEDIFF.A23 ---> NODEDIFF\n", one_tossed, ""},
      {"EchoOffLogOn", dirs_log + "OnScreen=No\r\n", one_tic, "", with_log(one_tossed), tossed_log},
      {"EchoOffLogOff", std::string(kDirs) + "OnScreen=NO\r\nLogfile=\r\n", one_tic, "", one_tossed,
       ""},
      {"NothingToTossWithoutLog",
       std::string(kDirs) + "OnScreen=no\r\n",
       {{"in/", ""}},
       "Nothing to toss\n",
       {{"in/", ""}},
       ""},

      // The remaining keys reach the list and the log.
      {"ListNameFilterAndCutFromTheConfiguration",
       dirs_log + "Descfile=FILES.LST\r\nDescFilter=no\r\nCutSymbols=6\r\n",
       {{"in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly diff / zone 2")},
        {"in/NODEDIFF.A23", "diff"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/FILES.LST", "NODEDIFF.A23  Weekly diff / zone 2\r\n"},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (Weekly)"})},
      {"DescriptionLeftOutOfTheLog", dirs_log + "DescInLog=no\r\n", one_tic,
       "NODEDIFF.A23 ---> NODEDIFF\n", with_log(one_tossed),
       LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF"})},

      // --- A bad day: deliveries cut short, lists that cannot be written,
      // names that are not plain files.

      // A run was killed after the move (the mark is still there, the file is
      // in its area): this run writes the entry, then removes the TIC and the mark.
      {"DeliveryCutShortAfterTheMoveIsFinished", dirs_log, cut_after_move,
       "NODEDIFF.A23 ---> NODEDIFF\n", cut_after_move_finished, tossed_log},

      // Killed after the entry: written again in its place, not twice.
      {"DeliveryCutShortAfterTheEntryIsFinished",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/a.tic.moved", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", old_list + "NODEDIFF.A23  Weekly nodelist diff\r\n"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", old_list + "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       tossed_log},

      // Killed before the file left (or it was sent again): the file in the
      // inbound is the one delivered, over the copy in the area.
      {"MarkWithTheFileInTheInboundDeliversIt",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/a.tic.moved", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/NODEDIFF.A23", "half"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       with_log(one_tossed),
       tossed_log},

      // A mark whose file is neither in the inbound nor in its area says
      // nothing: it is removed, and the TIC waits for its file.
      {"MarkWithoutItsFileIsRemoved",
       dirs_log,
       {{"in/a.tic", diff_tic}, {"in/a.tic.moved", ""}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/a.tic", diff_tic},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file NODEDIFF.A23"})},

      // Without a mark, a file of the name in the area is an older one: the
      // TIC waits for its own file, and the old one stays as it is.
      {"OlderFileInTheAreaIsNoDelivery",
       dirs_log,
       {{"in/a.tic", diff_tic}, {"files/NODEDIFF/NODEDIFF.A23", "old diff"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "old diff"},
        {"in/", ""},
        {"in/a.tic", diff_tic},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file NODEDIFF.A23"})},

      // A mark whose TIC is gone (killed between the two deletions) is removed; a
      // file that only ends in ".moved" is no mark: marks are empty.
      {"MarksWithoutTheirTicsAreRemoved",
       dirs_log,
       {{"in/gone.tic.moved", ""}, {"in/news.tic.moved", "an announced file"}},
       "Nothing to toss\n",
       {{"in/", ""}, {"in/news.tic.moved", "an announced file"}, {"quarvel.log", ""}},
       nothing_log},

      // A TIC's name in capitals makes its mark's name too ("A.TIC.moved"):
      // one whose TIC is gone is removed, and one whose file is still in the
      // inbound is swept before the file is delivered.
      {"MarksOfTicsNamedInCapitals",
       dirs_log,
       {{"in/GONE.TIC.moved", ""},
        {"in/A.TIC", diff_tic},
        {"in/A.TIC.moved", ""},
        {"in/NODEDIFF.A23", "diff"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       with_log(one_tossed),
       tossed_log},

      // The mark cannot be made (a directory has its name): the file does
      // not leave the inbound.
      {"MarkThatCannotBeMadeKeepsTheFile",
       dirs_log,
       {{"in/a.tic", diff_tic}, {"in/a.tic.moved/", ""}, {"in/NODEDIFF.A23", "diff"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/a.tic", diff_tic},
        {"in/a.tic.moved/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file NODEDIFF.A23"})},

      // The list cannot be written (a directory has its name): the file is
      // in its area, its TIC and mark stay for a later run, and no transfer
      // is logged or echoed. The next TIC is delivered as usual.
      {"ListThatCannotBeWrittenKeepsTheTicAndTheMark",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs/", ""},
        {"in/b.tic", Tic(nullptr, "README.TXT", "Read me")},
        {"in/README.TXT", "text"}},
       "README.TXT ---> \n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs/", ""},
        {"files/README.TXT", "text"},
        {"files/files.bbs", "README.TXT    Read me\r\n"},
        {"in/", ""},
        {"in/a.tic", diff_tic},
        {"in/a.tic.moved", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't update description list for NODEDIFF.A23",
                           "README.TXT --->  (Read me)"})},

      // FILE names a directory in the inbound: it is no file to deliver.
      {"FileThatIsADirectoryStays",
       dirs_log,
       {{"in/a.tic", Tic("NODEDIFF", "bad", "A directory")}, {"in/bad/x.txt", "x"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/a.tic", Tic("NODEDIFF", "bad", "A directory")},
        {"in/bad/", ""},
        {"in/bad/x.txt", "x"},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file bad"})},

      // The area holds a directory of the file's name, in another letter case.
      {"TargetNameTakenByADirectoryStays",
       dirs_log,
       {{"in/a.tic", Tic("ZONE2", "nodediff", "Diff")},
        {"in/nodediff", "diff"},
        {"files/ZONE2/NODEDIFF/", ""}},
       "",
       {{"files/", ""},
        {"files/ZONE2/", ""},
        {"files/ZONE2/NODEDIFF/", ""},
        {"in/", ""},
        {"in/a.tic", Tic("ZONE2", "nodediff", "Diff")},
        {"in/nodediff", "diff"},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file nodediff"})},

      // A TIC over 1 MiB is not read: it is an unreadable TIC, and stays.
      {"HugeTicIsNotRead",
       dirs_log,
       {{"in/a.tic", huge_tic}, {"in/NODEDIFF.A23", "diff"}},
       "",
       {{"files/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/a.tic", huge_tic},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file "})},

      // A TIC that announces itself is its own file: it moves into its area,
      // and its mark is removed with it.
      {"TicThatAnnouncesItselfLeavesNoMark",
       dirs_log,
       {{"in/a.tic", CrcTic("a.tic", "")}},
       "a.tic ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/a.tic", CrcTic("a.tic", "")},
        {"files/NODEDIFF/files.bbs", "a.tic         Checked\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"a.tic ---> NODEDIFF (Checked)"})},

      // Exactly 1 MiB is the most a TIC may hold, and is read.
      {"TicOfExactly1MiBIsRead",
       dirs_log,
       {{"in/a.tic", diff_tic + std::string(1024 * 1024 - diff_tic.size(), 'x')},
        {"in/NODEDIFF.A23", "diff"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       with_log(one_tossed),
       tossed_log},

      // Only a TIC's name followed by ".moved" can be a mark: an announced
      // empty flag file of that ending is delivered, other files that end so
      // stay, whatever their size.
      {"FilesEndingInMovedAreNoMarks",
       dirs_log,
       {{"in/a.tic", Tic("FLAGS", "flag.moved", "Flag")},
        {"in/flag.moved", ""},
        {"in/notes.MOVED", ""},
        {"in/x.moved", ""}},
       "flag.moved ---> FLAGS\n",
       {{"files/", ""},
        {"files/FLAGS/", ""},
        {"files/FLAGS/files.bbs", "flag.moved    Flag\r\n"},
        {"files/FLAGS/flag.moved", ""},
        {"in/", ""},
        {"in/notes.MOVED", ""},
        {"in/x.moved", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"flag.moved ---> FLAGS (Flag)"})},

      // b.tic's run was killed after its mark and before its move; a.tic,
      // taken first, takes the same file to another area. b.tic's mark
      // belongs to no move, so the older file in AREA2 is no delivery of
      // it: b.tic waits, and AREA2 and its list stay as they were.
      {"StaleMarkNeverFinishesAnotherFile",
       dirs_log,
       {{"in/a.tic", Tic("AREA1", "readme.txt", "From A")},
        {"in/b.tic", Tic("AREA2", "readme.txt", "From B new")},
        {"in/b.tic.moved", ""},
        {"in/readme.txt", "A's file"},
        {"files/AREA2/readme.txt", "older"},
        {"files/AREA2/files.bbs", "readme.txt    Older\r\n"}},
       "readme.txt ---> AREA1\n",
       {{"files/", ""},
        {"files/AREA1/", ""},
        {"files/AREA1/files.bbs", "readme.txt    From A\r\n"},
        {"files/AREA1/readme.txt", "A's file"},
        {"files/AREA2/", ""},
        {"files/AREA2/files.bbs", "readme.txt    Older\r\n"},
        {"files/AREA2/readme.txt", "older"},
        {"in/", ""},
        {"in/b.tic", Tic("AREA2", "readme.txt", "From B new")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"readme.txt ---> AREA1 (From A)", "Can't move file readme.txt"})},

      // --- What arrived, held against its TIC (CheckCrc), and long
      // descriptions (LongDesc).

      // One byte changed on the way: the file stays, so does the TIC.
      {"DamagedFileIsRefused",
       crc_log,
       {{"in/a.tic", diff_tic}, {"in/NODEDIFF.A23", "dizf"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "dizf"},
        {"in/a.tic", diff_tic},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NODEDIFF.A23 does not match its TIC"})},

      // Cut short: the size tells, without reading the file.
      {"ShortFileIsRefused",
       crc_log,
       {{"in/a.tic", diff_tic}, {"in/NODEDIFF.A23", "di"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "di"},
        {"in/a.tic", diff_tic},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NODEDIFF.A23 does not match its TIC"})},

      // A Size line alone is checked alone.
      {"WrongSizeAloneIsRefused",
       crc_log,
       {{"in/a.tic", CrcTic("NODEDIFF.A23", "Size 5\r\n")}, {"in/NODEDIFF.A23", "diff"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/a.tic", CrcTic("NODEDIFF.A23", "Size 5\r\n")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NODEDIFF.A23 does not match its TIC"})},

      // Hex digits in any case, leading zeros left out; a Crc line that is
      // no number is no Crc, and the Size still counts.
      {"CrcInAnyFormAndUnreadableCrc",
       crc_log,
       {{"in/a.tic", CrcTic("F1021.TXT", "Size 5\r\nCrc 25bef\r\n")},
        {"in/F1021.TXT", "f1021"},
        {"in/b.tic", CrcTic("NODEDIFF.A23", "Size 4\r\nCrc not-a-crc\r\n")},
        {"in/NODEDIFF.A23", "dizf"}},
       "F1021.TXT ---> NODEDIFF\nNODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/F1021.TXT", "f1021"},
        {"files/NODEDIFF/NODEDIFF.A23", "dizf"},
        {"files/NODEDIFF/files.bbs",
         "F1021.TXT     Checked\r\n"
         "NODEDIFF.A23  Checked\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() +
           RunLog({"F1021.TXT ---> NODEDIFF (Checked)", "NODEDIFF.A23 ---> NODEDIFF (Checked)"})},

      // Two hatches of one name, one file (the second overwrote the first on
      // the way): each TIC is held against it, and only the second's matches.
      {"TwoTicsOneFileGiveTheFileItsOwnTic",
       crc_log,
       {{"in/a.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 54AB51DF\r\n", "First hatch")},
        {"in/b.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 3AABF134\r\n", "Second hatch")},
        {"in/NEWS.ZIP", "two!"}},
       "NEWS.ZIP ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NEWS.ZIP", "two!"},
        {"files/NODEDIFF/files.bbs", "NEWS.ZIP      Second hatch\r\n"},
        {"in/", ""},
        {"in/a.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 54AB51DF\r\n", "First hatch")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NEWS.ZIP does not match its TIC",
                           "NEWS.ZIP ---> NODEDIFF (Second hatch)"})},

      // The mailer stored the second copy as NEWS.ZIP.1: each TIC takes the
      // copy that matches it, under the announced name.
      {"MailersSecondCopyGoesWithItsTic",
       crc_log,
       {{"in/a.tic", second_hatch}, {"in/NEWS.ZIP", "one!"}, {"in/NEWS.ZIP.1", "two!"}},
       "NEWS.ZIP ---> NODEDIFF\n",
       second_copy_taken("in/NEWS.ZIP"),
       second_hatch_log},

      // The mailer's second copy is found whatever the letter case of its
      // name: the file of the TIC's name in another case is the wrong one.
      {"SecondCopyInAnotherLetterCaseGoesWithItsTic",
       crc_log,
       {{"in/a.tic", second_hatch}, {"in/news.zip", "one!"}, {"in/news.zip.1", "two!"}},
       "NEWS.ZIP ---> NODEDIFF\n",
       second_copy_taken("in/news.zip"),
       second_hatch_log},

      // Only the name followed by a dot and digits is a second copy: other
      // files of that beginning stay, even when their bytes match the TIC.
      {"OnlyADotAndDigitsMakeASecondCopy",
       crc_log,
       {{"in/a.tic", second_hatch},
        {"in/NEWS.ZIP", "one!"},
        {"in/NEWS.ZIP.old", "two!"},
        {"in/NEWS.ZIP.1a", "two!"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/NEWS.ZIP", "one!"},
        {"in/NEWS.ZIP.old", "two!"},
        {"in/NEWS.ZIP.1a", "two!"},
        {"in/a.tic", second_hatch},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NEWS.ZIP does not match its TIC"})},

      // A run killed after the move: the file is gone from the inbound, so
      // there is nothing to hold against the TIC, and the delivery is
      // finished with CheckCrc on as well.
      {"DeliveryCutShortIsFinishedWithCheckCrc", crc_log, cut_after_move,
       "NODEDIFF.A23 ---> NODEDIFF\n", cut_after_move_finished, tossed_log},

      // A file another TIC announces under its own name is that TIC's, never
      // the mailer's second copy of another.
      {"FileAnotherTicAnnouncesIsNoSecondCopy",
       crc_log,
       {{"in/a.tic", CrcTic("DISK.ARJ", "Size 4\r\n", "Disk")},
        {"in/DISK.ARJ", "one"},
        {"in/b.tic", CrcTic("DISK.ARJ.001", "Size 4\r\n", "Part one")},
        {"in/DISK.ARJ.001", "two!"}},
       "DISK.ARJ.001 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/DISK.ARJ.001", "two!"},
        {"files/NODEDIFF/files.bbs", "DISK.ARJ.001  Part one\r\n"},
        {"in/", ""},
        {"in/DISK.ARJ", "one"},
        {"in/a.tic", CrcTic("DISK.ARJ", "Size 4\r\n", "Disk")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File DISK.ARJ does not match its TIC",
                           "DISK.ARJ.001 ---> NODEDIFF (Part one)"})},

      // A Size is a decimal number of any length: leading zeros count for
      // nothing, and one too large for any file matches none.
      {"SizeOfAnyLength",
       crc_log,
       {{"in/a.tic", CrcTic("F1021.TXT", "Size 00000000000000000005\r\n")},
        {"in/F1021.TXT", "f1021"},
        {"in/b.tic", CrcTic("NODEDIFF.A23", "Size 123456789012345678901234\r\n")},
        {"in/NODEDIFF.A23", "diff"}},
       "F1021.TXT ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/F1021.TXT", "f1021"},
        {"files/NODEDIFF/files.bbs", "F1021.TXT     Checked\r\n"},
        {"in/", ""},
        {"in/NODEDIFF.A23", "diff"},
        {"in/b.tic", CrcTic("NODEDIFF.A23", "Size 123456789012345678901234\r\n")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"F1021.TXT ---> NODEDIFF (Checked)",
                           "File NODEDIFF.A23 does not match its TIC"})},

      // A run cut short after it moved the mailer's second copy (and began
      // the list), or after an ordinary move, before another file of the
      // name arrived: the file in the area is the TIC's, and it is finished.
      {"CutShortDeliveryFinishesBesideAnotherFileOfTheName",
       crc_log,
       {{"in/a.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 3AABF134\r\n", "Second hatch")},
        {"in/a.tic.moved", ""},
        {"in/NEWS.ZIP", "one!"},
        {"files/NODEDIFF/NEWS.ZIP", "two!"},
        {"files/NODEDIFF/.files.bbs.tmp", "NEWS.ZIP  Sec"}},
       "NEWS.ZIP ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NEWS.ZIP", "two!"},
        {"files/NODEDIFF/files.bbs", "NEWS.ZIP      Second hatch\r\n"},
        {"in/", ""},
        {"in/NEWS.ZIP", "one!"},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NEWS.ZIP ---> NODEDIFF (Second hatch)"})},

      // The same mark beside a file of the area that is not the TIC's (a run
      // killed before its move, an older file there): nothing is finished.
      {"StaleMarkWithCheckCrcNeverFinishesAnotherFile",
       crc_log,
       {{"in/a.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 3AABF134\r\n", "Second hatch")},
        {"in/a.tic.moved", ""},
        {"in/NEWS.ZIP", "one!"},
        {"files/NODEDIFF/NEWS.ZIP", "old!"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NEWS.ZIP", "old!"},
        {"in/", ""},
        {"in/NEWS.ZIP", "one!"},
        {"in/a.tic", CrcTic("NEWS.ZIP", "Size 4\r\nCrc 3AABF134\r\n", "Second hatch")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"File NEWS.ZIP does not match its TIC"})},

      // A power cut after an append left the list's new length without its
      // bytes: the delivery it cut short removes the tail of NUL bytes and
      // writes its entry once, every other line kept.
      {"TornListIsMendedByTheDeliveryItCutShort",
       dirs_log,
       {{"in/a.tic", diff_tic},
        {"in/a.tic.moved", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs",
         old_list + "NODEDIFF.A23  Weekly nodelist diff\r\n" + std::string(40, '\0')}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", old_list + "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       tossed_log},

      // Without the key the file is delivered whatever its TIC says.
      {"WithoutCheckCrcADamagedFileIsDelivered",
       dirs_log,
       {{"in/a.tic", diff_tic}, {"in/NODEDIFF.A23", "dizf"}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "dizf"},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A23  Weekly nodelist diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       tossed_log},

      // LDesc lines follow the entry, indented to the description column,
      // each filtered, a blank one dropped; without Desc the first is
      // the entry line's description.
      {"LongDescriptionsBecomeContinuationLines",
       long_log,
       {{"in/a.tic",
         CrcTic("NODEDIFF.A23", "LDesc Zone 2 / weekly\r\nLDesc  *\r\nLDesc Second line\r\n",
                "Weekly diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"in/b.tic", CrcTic("NODELIST.Z23", "LDesc Nodelist\r\nLDesc For zone 2\r\n", nullptr)},
        {"in/NODELIST.Z23", "list"}},
       "NODEDIFF.A23 ---> NODEDIFF\nNODELIST.Z23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/NODELIST.Z23", "list"},
        {"files/NODEDIFF/files.bbs",
         "NODEDIFF.A23  Weekly diff\r\n"
         "              Zone 2\r\n"
         "              Second line\r\n"
         "NODELIST.Z23  Nodelist\r\n"
         "              For zone 2\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (Weekly diff)",
                           "NODELIST.Z23 ---> NODEDIFF (Nodelist)"})},

      // A replaced entry takes its continuation lines with it...
      {"ReplacedEntryTakesItsContinuationLines",
       long_log,
       {{"in/a.tic", CrcTic("NODEDIFF.A23", "LDesc New text\r\n", "New diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", old_long_list}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs",
         "NODELIST.Z22  Last week's nodelist\r\n"
         "              its second line\r\n"
         "NODEDIFF.A23  New diff\r\n"
         "              New text\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (New diff)"})},

      // ...and without LongDesc they stay, as they always have.
      {"WithoutLongDescContinuationLinesStay",
       dirs_log,
       {{"in/a.tic", CrcTic("NODEDIFF.A23", "LDesc New text\r\n", "New diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs", old_long_list}},
       "NODEDIFF.A23 ---> NODEDIFF\n",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs",
         "NODELIST.Z22  Last week's nodelist\r\n"
         "              its second line\r\n"
         "              old continuation\r\n"
         "\told tab line\r\n"
         "NODEDIFF.A23  New diff\r\n"},
        {"in/", ""},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"NODEDIFF.A23 ---> NODEDIFF (New diff)"})},

      // A file named like a temporary file would be taken over by the next
      // rewrite of the list.
      {"TemporaryFileNameIsRefused",
       dirs_log,
       {{"in/a.tic", Tic("NODEDIFF", ".files.bbs.tmp", "Ours")}, {"in/.files.bbs.tmp", "x"}},
       "",
       {{"files/", ""},
        {"files/NODEDIFF/", ""},
        {"in/", ""},
        {"in/.files.bbs.tmp", "x"},
        {"in/a.tic", Tic("NODEDIFF", ".files.bbs.tmp", "Ours")},
        {"quarvel.log", ""}},
       LogHead() + RunLog({"Can't move file .files.bbs.tmp"})},
  };

  // A request for the usage or the version is answered instead of a run,
  // wherever it is among the arguments: nothing is tossed, made or
  // logged. Every other argument is ignored.
  const std::string usage = kQuarvelUsage;
  const std::string banner = LoadMessage(kMsgBanner);
  const std::string version = banner.substr(0, banner.find('\n') + 1);
  struct CRequest {
    const char* name;
    std::vector<std::string> args;
    const std::string& out;
  };
  const CRequest requests[] = {{"Help", {"--help"}, usage},
                               {"ShortHelp", {"-h"}, usage},
                               {"QuestionMark", {"-?"}, usage},
                               {"SlashQuestionMark", {"/?"}, usage},
                               {"Version", {"--version"}, version},
                               {"ShortVersion", {"-V"}, version},
                               {"HelpAfterATicName", {"a.tic", "--help"}, usage}};
  for (const CRequest& request : requests) {
    CScenario row{std::string(request.name) + "IsAnsweredWithoutARun",
                  dirs_log,
                  one_tic,
                  request.out,
                  {{"in/", ""}, {"in/a.tic", diff_tic}, {"in/NODEDIFF.A23", "diff"}},
                  ""};
    row.args = request.args;
    rows.push_back(row);
  }
  CScenario ignored{"OtherArgumentsAreIgnored",
                    dirs_log,
                    one_tic,
                    e2e::Banner() + "NODEDIFF.A23 ---> NODEDIFF\n",
                    with_log(one_tossed),
                    tossed_log};
  ignored.args = {"*.tic", "--helpme", "-x"};
  rows.push_back(ignored);
  return rows;
}

class E2eScenarioTest : public e2e::CScenarioTest {};

TEST_P(E2eScenarioTest, LeavesTheTreeTheListsAndTheLog) { RunScenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, E2eScenarioTest, ::testing::ValuesIn(e2e::OnThisHost(Scenarios())),
                         e2e::ScenarioName);

// A new log names the system as the host reports it: "Windows NT 6.1 Build
// 7601 Service Pack 1" (Wine's default) or "Windows 98  A" on Windows, the
// system's name and release ("Linux 6.1.0-18-amd64") on POSIX.
TEST_F(E2eTest, NewLogNamesTheHostSystem) {
  WriteConfig(StandardConfig());
  Run();
  COsVersion version;
  CreateHostPlatform()->QueryOsVersion(&version);
  const std::string head = "Quarvel log file\r\n" + OsLine(version) + "\r\n\r\n=== Start  ";
  EXPECT_EQ(head, tree_.Read("quarvel.log").substr(0, head.size()));
}

// --- Files held by another program -----------------------------------------

// A second copy of the program finds the log held by the first: it runs
// without a log, leaving it untouched, but still tosses and echoes.
TEST_F(E2eTest, LogHeldByAnotherRunIsLeftAloneAndTheFilesStillMove) {
  WriteConfig(StandardConfig());
  const std::string old_log = LogHead() + RunLog({"Nothing to toss"});
  tree_.Write("quarvel.log", old_log);
  tree_.Write("in/a.tic", Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff"));
  tree_.Write("in/NODEDIFF.A23", "diff");
  {
    CHeldFile other_run(tree_.Path("quarvel.log"));
    ASSERT_TRUE(other_run.Held());
    const CRunResult r = Run();
    EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  }
  EXPECT_EQ(old_log, tree_.Read("quarvel.log"));
  EXPECT_EQ("diff", tree_.Read("files/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", tree_.Read("files/NODEDIFF/files.bbs"));
  EXPECT_EQ((std::vector<std::string>{"files/", "files/NODEDIFF/", "files/NODEDIFF/NODEDIFF.A23",
                                      "files/NODEDIFF/files.bbs", "in/", "quarvel.log"}),
            Listing());
}

// A TIC the mailer still holds open cannot be read: like a directory, it
// gives "Can't move file " and nothing moves; once it is let go, the next
// run tosses it.
TEST_F(E2eTest, TicHeldByTheMailerWaitsForTheNextRun) {
  WriteConfig(StandardConfig());
  const std::string tic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff");
  {
    CHeldFile mailer(tree_.Path("in/a.tic"));
    ASSERT_TRUE(mailer.Held());
    const CRunResult r = Run();
    EXPECT_EQ(Out(Banner()), r.out);
  }
  EXPECT_EQ(tic, tree_.Read("in/a.tic"));
  EXPECT_EQ("diff", tree_.Read("in/NODEDIFF.A23"));
  EXPECT_EQ(LogHead() + RunLog({"Can't move file "}), Log());

  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  EXPECT_FALSE(tree_.Exists("in/a.tic"));
  EXPECT_EQ("diff", tree_.Read("files/NODEDIFF/NODEDIFF.A23"));
}

// A TIC another run holds is that run's, mark and all: its mark stays beside
// it, and the file already in its area is left to that run.
TEST_F(E2eTest, TicHeldByAnotherRunKeepsItsMark) {
  WriteConfig(StandardConfig());
  const std::string tic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/a.tic.moved", "");
  tree_.Write("files/NODEDIFF/NODEDIFF.A23", "diff");
  {
    CHeldFile other_run(tree_.Path("in/a.tic"));
    ASSERT_TRUE(other_run.Held());
    const CRunResult r = Run();
    EXPECT_EQ(Out(Banner()), r.out);
  }
  EXPECT_TRUE(tree_.Exists("in/a.tic.moved")) << tree_.Dump();
  EXPECT_EQ(tic, tree_.Read("in/a.tic"));
  EXPECT_FALSE(tree_.Exists("files/NODEDIFF/files.bbs"));

  // Let go, the delivery is finished.
  const CRunResult r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> NODEDIFF\n"), r.out);
  EXPECT_FALSE(tree_.Exists("in/a.tic.moved"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", tree_.Read("files/NODEDIFF/files.bbs"));
}

// --- Runs that build on each other ---------------------------------------------

// A file that has not arrived keeps its TIC; the next run, once the file is
// there, tosses it and appends to the log without a second title; a third
// run finds nothing.
TEST_F(E2eTest, MissingFileIsTossedByALaterRun) {
  WriteConfig(StandardConfig());
  const std::string tic = Tic("ZONE2\\NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");
  tree_.Write("in/NODEDIFF.TIC", tic);

  CRunResult r = Run();
  EXPECT_EQ(Out(Banner()), r.out);
  EXPECT_EQ(tic, tree_.Read("in/NODEDIFF.TIC"));
  EXPECT_TRUE(tree_.Exists("files/ZONE2/NODEDIFF/"));
  EXPECT_FALSE(tree_.Exists("files/ZONE2/NODEDIFF/files.bbs"));
  const std::string first = LogHead() + RunLog({"Can't move file NODEDIFF.A23"});
  EXPECT_EQ(first, Log());

  tree_.Write("in/NODEDIFF.A23", "diff");
  r = Run();
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> ZONE2\\NODEDIFF\n"), r.out);
  EXPECT_FALSE(tree_.Exists("in/NODEDIFF.TIC"));
  EXPECT_EQ("diff", tree_.Read("files/ZONE2/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ("NODEDIFF.A23  Weekly nodelist diff\r\n", tree_.Read("files/ZONE2/NODEDIFF/files.bbs"));
  const std::string second =
      first + RunLog({"NODEDIFF.A23 ---> ZONE2\\NODEDIFF (Weekly nodelist diff)"});
  EXPECT_EQ(second, Log());

  r = Run();
  EXPECT_EQ(Out(Banner() + "Nothing to toss\n"), r.out);
  EXPECT_EQ(second + RunLog({"Nothing to toss"}), Log());
  EXPECT_EQ((std::vector<std::string>{"files/", "files/ZONE2/", "files/ZONE2/NODEDIFF/",
                                      "files/ZONE2/NODEDIFF/NODEDIFF.A23",
                                      "files/ZONE2/NODEDIFF/files.bbs", "in/", "quarvel.log"}),
            Listing());
}

// --- The sample data ---------------------------------------------------------

// examples/ as scripts/run-sample.sh runs it: copied whole, the program beside
// its quarvel.cfg, started from that directory with the relative paths the
// configuration names.
TEST_F(E2eTest, SampleDataRunsAsShown) {
  const std::string examples = std::string(QUARVEL_SOURCE_DIR) + "/examples";
  const std::string dir = tree_.Path("sample");
  std::filesystem::copy(examples, dir, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/quarvel.cfg.example");
  const std::string exe = InstallBinary(dir);
  auto source = [&](const std::string& name) { return ReadFileBytes(examples + "/" + name); };

  const CRunResult r = RunExe(exe, dir);
  EXPECT_EQ(Out(Banner() + "NODEDIFF.A23 ---> ZONE2\\NODEDIFF\n"
                           "QVTOOLS.ZIP ---> UTILS\n"
                           "Z2INFO.ZIP ---> Z2_INFO\n"),
            r.out);
  auto sorted = [](std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  EXPECT_EQ(sorted({"sample/", "sample/files/", "sample/files/NODELIST/", "sample/files/UTILS/",
                    "sample/files/UTILS/QVTOOLS.ZIP", "sample/files/UTILS/files.bbs",
                    "sample/files/Z2_INFO/", "sample/files/Z2_INFO/Z2INFO.ZIP",
                    "sample/files/Z2_INFO/files.bbs", "sample/files/ZONE2/",
                    "sample/files/ZONE2/NODEDIFF/", "sample/files/ZONE2/NODEDIFF/NODEDIFF.A23",
                    "sample/files/ZONE2/NODEDIFF/files.bbs", "sample/inbound/",
                    "sample/inbound/5f3a0003.tic",
                    HostIsWindows() ? "sample/quarvel.exe" : "sample/quarvel", "sample/quarvel.cfg",
                    "sample/quarvel.log"}),
            Listing());
  EXPECT_EQ(source("inbound/NODEDIFF.A23"), tree_.Read("sample/files/ZONE2/NODEDIFF/NODEDIFF.A23"));
  EXPECT_EQ(source("inbound/QVTOOLS.ZIP"), tree_.Read("sample/files/UTILS/QVTOOLS.ZIP"));
  EXPECT_EQ(source("inbound/Z2INFO.ZIP"), tree_.Read("sample/files/Z2_INFO/Z2INFO.ZIP"));
  EXPECT_EQ(source("inbound/5f3a0003.tic"), tree_.Read("sample/inbound/5f3a0003.tic"));
  // The old entry for QVTOOLS.ZIP is replaced; the continuation line stays in place.
  EXPECT_EQ(
      "PKTVIEW.ZIP   Packet viewer for the console\r\n"
      "NLCHECK.ZIP   Nodelist checker\r\n"
      "              Reports doubled numbers and bad flags.\r\n"
      "QVTOOLS.ZIP   Sysop tools for file echoes, v1.1\r\n",
      tree_.Read("sample/files/UTILS/files.bbs"));
  EXPECT_EQ("Z2INFO.ZIP    Zone 2 info pack, week 23\r\n",
            tree_.Read("sample/files/Z2_INFO/files.bbs"));
  EXPECT_EQ(LogHead() + RunLog({"NODEDIFF.A23 ---> ZONE2\\NODEDIFF (Zone 2 nodelist difference "
                                "for day 023)",
                                "QVTOOLS.ZIP ---> UTILS (Sysop tools for file echoes, v1.1)",
                                "Can't move file NODELIST.Z23",
                                "Z2INFO.ZIP ---> Z2_INFO (Zone 2 info pack, week 23)"}),
            e2e::NormaliseLog(tree_.Read("sample/quarvel.log")));
}

}  // namespace
