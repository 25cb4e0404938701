// quarvel-check run as a sysop runs it: installed in bin/ beside quarvel and
// its quarvel.cfg, started from work/. Each tree of the table is checked, is
// found unchanged by the check, and is then run through quarvel, which must
// do what the check said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/e2e_fixture.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using e2e::CItem;
using e2e::Tic;

// One tree and what the check says of it.
struct CCheckCase {
  std::string name;
  const char* config;  // the lines of section QUARVEL; null: no quarvel.cfg at all
  std::vector<CItem> before;
  std::string lines;  // the check's whole output; "{root}" stands for the tree
  int status;
  // A file another program holds during the check and the run.
  std::string held = std::string();
  // A directory made read-only; the row is skipped where that does not stop
  // this user from writing it.
  std::string read_only = std::string();
  e2e::EHost host = e2e::kAnyHost;  // a tree only one host can make
  // How long ago every file in the inbound was last changed: well inside
  // the whole hour the check names, so the time the check takes to start
  // never changes what it says.
  std::chrono::minutes inbound_age = std::chrono::minutes(3 * 60 + 30);
};

// `c` with every file in its inbound dated `hours` (and half an hour) ago.
CCheckCase Aged(CCheckCase c, int hours) {
  c.inbound_age = std::chrono::minutes(hours * 60 + 30);
  return c;
}

// Who the check runs as where the tests run as root and a row needs a
// directory this user cannot write: the tree is given to this user first.
constexpr int kNobody = 65534;

// GoogleTest finds this by its name and uses it to print the parameter. Without it a failure would
// show the raw bytes of the structure.
void PrintTo(const CCheckCase& c, std::ostream* os) { *os << c.name; }

// Replaces the running index GoogleTest would otherwise append, so a single row can be picked with
// a filter by its name.
std::string CaseName(const ::testing::TestParamInfo<CCheckCase>& row) { return row.param.name; }

// Whether a run takes `path` for a TIC: its name ends in ".tic", letter case ignored.
bool IsTic(const std::string& path) {
  // Must come before the subtraction below: for a path of three characters, size() - 4 wraps round
  // to a huge position and substr throws.
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return end == ".tic";
}

// Sets just the two directories and the log. Every other key is left out on purpose, so kHead can
// list their defaults. A key added here changes its line in kHead and with it every row built on
// the pair.
constexpr char kStandard[] =
    "Inbound={root}/in\r\nFileecho={root}/files\r\nLogfile={root}/quarvel.log\r\n";

// The lines a check of kStandard starts with, with a new log.
constexpr char kHead[] =
    "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
    "ok: Inbound={root}/in\n"
    "ok: Fileecho={root}/files\n"
    "ok: Descfile is not set (default: files.bbs)\n"
    "ok: Logfile={root}/quarvel.log\n"
    "ok: OnScreen is not set (default: on)\n"
    "ok: DescFilter is not set (default: on)\n"
    "ok: DescInLog is not set (default: on)\n"
    "ok: CutSymbols is not set (default: 0, no limit)\n"
    "ok: CheckCrc is not set (default: off)\n"
    "ok: LongDesc is not set (default: off)\n"
    "ok: Inbound directory {root}/in: readable and writable\n"
    "ok: Fileecho directory {root}/files: readable and writable\n"
    "ok: log {root}/quarvel.log: a run creates it\n";

// The TIC most rows share. Its FILE is NODEDIFF.A23 and its AREA is NODEDIFF, so a row that also
// has in/NODEDIFF.A23 describes a delivery that can go through, and a row without it describes a
// TIC that waits.
const std::string kDiffTic = Tic("NODEDIFF", "NODEDIFF.A23", "Weekly nodelist diff");

std::vector<CCheckCase> Cases() {
  const std::string head = kHead;
  const std::string one_waits = "warning: a run would deliver 0 of 1 TIC\n";
  std::string with_check_crc = head;
  const std::string check_crc_unset = "ok: CheckCrc is not set (default: off)\n";
  with_check_crc.replace(with_check_crc.find(check_crc_unset), check_crc_unset.size(),
                         "ok: CheckCrc=yes (on)\n");
  return {
      // --- The configuration ---------------------------------------------------
      {"NoConfigurationSaysWhereItLooked",
       nullptr,
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}},
       "error: no configuration file {root}{/}bin{/}quarvel.cfg (looked beside "
       "{root}{/}bin{/}quarvel-check{.exe}): every key takes its default\n"
       "error: Inbound is not set: a run stops with \"Inbound dir not defined\"\n"
       "error: Fileecho is not set: a run stops\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n",
       2},

      {"MissingFileechoStopsARun",
       "Inbound={root}/in\r\nFileecho=\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "error: Fileecho= is empty: a run stops with \"Fileecho dir not defined\"\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n",
       2},

      // A run would only say "Nothing to toss".
      {"MisspeltInboundIsAnError",
       "Inbound={root}/inbox\r\nFileecho={root}/files\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/inbox\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "error: Inbound directory {root}/inbox does not exist: a run prints \"Nothing to toss\"\n"
       "ok: Fileecho directory {root}/files: readable and writable\n",
       2},

      // A run would make the misspelt tree and deliver into it.
      {"MisspeltFileechoIsMadeByARun",
       "Inbound={root}/in\r\nFileecho={root}/filse\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/filse\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "warning: Fileecho directory {root}/filse does not exist yet: a run makes it, and "
       "every missing level above it, for its first TIC\n"
       "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
       "ok: a run would deliver 1 of 1 TIC\n",
       1},

      {"MissingLogDirectoryTurnsTheLogOff",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nLogfile={root}/logs/quarvel.log\r\n",
       {{"in/", ""}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile={root}/logs/quarvel.log\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "ok: Fileecho directory {root}/files: readable and writable\n"
       "warning: log directory {root}/logs does not exist: a run writes no log, and says "
       "nothing of it\n"
       "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      {"LogThatIsADirectory",
       kStandard,
       {{"in/", ""}, {"files/", ""}, {"quarvel.log/", ""}},
       head.substr(0, head.rfind("ok: log")) +
           "warning: log {root}/quarvel.log is a directory: a run writes no log\n"
           "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      {"SwitchesAndLimitAsARunReadsThem",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nDescfile=FILES.BBS\r\nLogfile=\r\n"
       "OnScreen=off\r\nDescFilter=No\r\nDescInLog=\r\nCutSymbols=-1\r\nCheckCrc=No\r\n"
       "LongDesc=yes\r\n",
       {{"in/", ""}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile=FILES.BBS\n"
       "ok: Logfile= (no log)\n"
       "warning: OnScreen=off switches it on: only \"no\" switches it off\n"
       "ok: DescFilter=No (off)\n"
       "warning: DescInLog= (empty) switches it on: only \"no\" switches it off\n"
       "warning: CutSymbols=-1 is read as 65535, descriptions in the log cut to 65535 bytes "
       "(only its low 16 bits count)\n"
       "ok: CheckCrc=No (off)\n"
       "ok: LongDesc=yes (on)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "ok: Fileecho directory {root}/files: readable and writable\n"
       "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      {"LimitsThatAreNotWhatTheySay",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nOnScreen=yes\r\nDescFilter=on\r\n"
       "DescInLog=no\r\nCutSymbols=70000\r\n",
       {{"in/", ""}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen=yes (on)\n"
       "ok: DescFilter=on (on)\n"
       "ok: DescInLog=no (off)\n"
       "warning: CutSymbols=70000 is read as 4464, descriptions in the log cut to 4464 bytes "
       "(only its low 16 bits count)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "ok: Fileecho directory {root}/files: readable and writable\n"
       "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      {"NonNumberLimitIsNoLimit",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nCutSymbols=40 bytes\r\n",
       {{"in/", ""}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "warning: CutSymbols=40 bytes is read as 40, descriptions in the log cut to 40 bytes "
       "(reading stops at the first character that is not a digit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "ok: Fileecho directory {root}/files: readable and writable\n"
       "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      // The comment becomes part of the directory's name.
      {"SemicolonAfterAValueIsPartOfIt",
       "Inbound={root}/in ;the inbound\r\nFileecho={root}/files\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "warning: Inbound=\"{root}/in ;the inbound\" holds ';': it is part of the value (only a "
       "line that starts with ';' is a comment)\n"
       "ok: Fileecho={root}/files\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "error: Inbound directory {root}/in ;the inbound does not exist: a run prints "
       "\"Nothing to toss\"\n"
       "ok: Fileecho directory {root}/files: readable and writable\n",
       2},

      {"RelativePathsComeFromTheCurrentDirectory",
       "Inbound=../in\r\nFileecho=../files\r\nLogfile=quarvel.log\r\n",
       {{"in/", ""}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "warning: Inbound=../in is a relative path: a run takes it from the directory it is "
       "started in (now {root}{/}work; under cron, the home directory)\n"
       "warning: Fileecho=../files is a relative path: a run takes it from the directory it is "
       "started in (now {root}{/}work; under cron, the home directory)\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "warning: Logfile=quarvel.log is a relative path: a run takes it from the directory it "
       "is started in (now {root}{/}work; under cron, the home directory)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory ../in: readable and writable\n"
       "ok: Fileecho directory ../files: readable and writable\n"
       "ok: log quarvel.log: a run creates it\n"
       "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1},

      // The file would move, but its entry has nowhere to go: the TIC stays.
      {"EmptyDescfileCompletesNoDelivery",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nDescfile=\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}, {"files/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/files\n"
       "error: Descfile= is empty: no description list can be written, so no delivery "
       "completes\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "ok: Fileecho directory {root}/files: readable and writable\n"
       "warning: a.tic: NODEDIFF.A23 ---> NODEDIFF cannot be delivered: there is no list name "
       "(Descfile is empty); the TIC stays\n" +
           one_waits,
       2},

      {"InboundThatCannotBeWritten",
       kStandard,
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}, {"files/", ""}},
       head.substr(0, head.find("ok: Inbound directory")) +
           "error: Inbound directory {root}/in cannot be written by this user\n"
           "ok: Fileecho directory {root}/files: readable and writable\n"
           "ok: log {root}/quarvel.log: a run creates it\n"
           "warning: a.tic: NODEDIFF.A23 ---> NODEDIFF cannot be delivered: the inbound cannot "
           "be written; the TIC stays\n" +
           one_waits,
       2,
       "",
       "in"},

      // --- The inbound: each verdict ---------------------------------------------
      {"EmptyInboundHasNothingToToss",
       kStandard,
       {{"in/", ""}, {"files/", ""}},
       head + "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       0},

      {"EveryTicWouldBeDelivered",
       kStandard,
       {{"in/b.tic", kDiffTic},
        {"in/a.tic", Tic("ZONE2\\NODELIST", "NODELIST.Z23", "Nodelist")},
        {"in/NODEDIFF.A23", "diff"},
        {"in/nodelist.z23", "diff"},
        {"files/NODEDIFF/files.bbs", "NODEDIFF.A22  Last week's diff\r\n"},
        {"quarvel.log", "old\r\n"}},
       head.substr(0, head.rfind("ok: log")) +
           "ok: log {root}/quarvel.log: a run appends to it\n"
           "ok: a.tic: would be delivered: NODELIST.Z23 ---> ZONE2\\NODELIST\n"
           "ok: b.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
           "ok: a run would deliver 2 of 2 TICs\n",
       0},

      {"TicWaitsForItsFile",
       kStandard,
       {{"in/a.tic", kDiffTic}, {"files/", ""}},
       head + "ok: a.tic: waits for NODEDIFF.A23, which is not in the inbound (the TIC is 3 "
              "hours old)\n"
              "ok: a run would deliver 0 of 1 TIC\n",
       0},

      // A run killed before it removed the mark is told by the mark alone.
      {"StaleMarkOfAWaitingTic",
       kStandard,
       {{"in/a.tic", kDiffTic}, {"in/a.tic.moved", ""}, {"files/", ""}},
       head + "ok: a.tic: waits for NODEDIFF.A23, which is not in the inbound (the TIC is 3 "
              "hours old); a run removes its mark\n"
              "ok: a run would deliver 0 of 1 TIC\n",
       0},

      // Up to two days the age is told in hours.
      {"TicWaitingOverADayIsHoursOld",
       kStandard,
       {{"in/a.tic", kDiffTic}, {"files/", ""}},
       head +
           "warning: a.tic: waits for NODEDIFF.A23, which is not in the inbound (the TIC is 30 "
           "hours old): it has waited more than a day\n" +
           one_waits,
       1,
       "",
       "",
       e2e::kAnyHost,
       std::chrono::minutes(30 * 60 + 30)},

      // With CheckCrc off a file that does not match its TIC is delivered
      // anyway, and the check warns of it.
      {"DamagedFileWithCheckCrcOffIsDeliveredWithAWarning",
       kStandard,
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "dizf"}, {"files/", ""}},
       head + "warning: a.tic: NODEDIFF.A23 does not match its TIC (Size 4, file 4; Crc 457047AB, "
              "file A3071AF6): a run delivers it anyway: CheckCrc is off\n"
              "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
              "ok: a run would deliver 1 of 1 TIC\n",
       1},

      // With CheckCrc on it stays; both CRCs are shown with all eight digits.
      {"DamagedFileWithCheckCrcOnStays",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nLogfile={root}/quarvel.log\r\n"
       "CheckCrc=yes\r\n",
       {{"in/a.tic", "Area NODEDIFF\r\nFile F1021.TXT\r\nSize 5\r\nCrc BAD\r\n"},
        {"in/F1021.TXT", "f1021"},  // its CRC is 00025BEF
        {"files/", ""}},
       with_check_crc +
           "warning: a.tic: F1021.TXT does not match its TIC (Size 5, file 5; Crc 00000BAD, file "
           "00025BEF): a run leaves it, and the TIC stays\n" +
           one_waits,
       1},

      {"UnreadableTicsSayWhy",
       kStandard,
       {{"in/a.tic/", ""},
        {"in/b.tic", kDiffTic},
        {"in/c.tic", kDiffTic + std::string(1024 * 1024, 'x')},
        {"in/NODEDIFF.A23", "diff"},
        {"files/", ""}},
       head + "warning: a.tic: cannot be read (it is a directory): a run leaves it where it is\n"
              "warning: b.tic: cannot be read (another program holds it): a run leaves it where it "
              "is\n"
              "warning: c.tic: cannot be read (it is over 1 MiB): a run leaves it where it is\n"
              "warning: a run would deliver 0 of 3 TICs\n",
       1,
       "in/b.tic"},

      // The first directory of a relative path is the sysop's: a run
      // never makes it, so no area below it can be made.
      {"RelativeFileechoWhoseFirstLevelIsMissing",
       "Inbound={root}/in\r\nFileecho=nosuch/files\r\n",
       {{"in/a.tic", kDiffTic}, {"in/NODEDIFF.A23", "diff"}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "warning: Fileecho=nosuch/files is a relative path: a run takes it from the directory it "
       "is started in (now {root}{/}work; under cron, the home directory)\n"
       "ok: Descfile is not set (default: files.bbs)\n"
       "ok: Logfile is not set (default: no log)\n"
       "ok: OnScreen is not set (default: on)\n"
       "ok: DescFilter is not set (default: on)\n"
       "ok: DescInLog is not set (default: on)\n"
       "ok: CutSymbols is not set (default: 0, no limit)\n"
       "ok: CheckCrc is not set (default: off)\n"
       "ok: LongDesc is not set (default: off)\n"
       "ok: Inbound directory {root}/in: readable and writable\n"
       "error: Fileecho directory nosuch/files does not exist, and no run can make it: nosuch "
       "does not exist, and a run never makes the first directory of a relative path\n"
       "warning: a.tic: not delivered: its area directory cannot be made: nosuch does not "
       "exist, and a run never makes the first directory of a relative path; the TIC stays\n"
       "warning: a run would deliver 0 of 1 TIC\n",
       2},

      // Names the host cannot store: an area level of 303 bytes, and a TIC
      // whose mark would be longer than a name may be.
      {"NamesLongerThanTheHostStores",
       kStandard,
       {{"in/a.tic", Tic(std::string(303, 'L').c_str(), "NODEDIFF.A23", "Long area")},
        {"in/" + std::string(251, 'm') + ".tic", Tic("NODEDIFF", "NODELIST.Z23", "Long TIC")},
        {"in/NODEDIFF.A23", "diff"},
        {"in/NODELIST.Z23", "list"},
        {"files/", ""}},
       head +
           "warning: a.tic: not delivered: a name in it is longer than the host stores (255 "
           "bytes) ({root}/files{/}" +
           std::string(303, 'L') +
           "); the TIC stays\n"
           "warning: " +
           std::string(251, 'm') +
           ".tic: not delivered: a name in it is longer than the host stores (255 bytes) "
           "({root}/in{/}" +
           std::string(251, 'm') +
           ".tic.moved); the TIC stays\n"
           "warning: a run would deliver 0 of 2 TICs\n",
       1,
       "",
       "",
       e2e::kPosixOnly},

      // b.tic's run was killed after its mark and before its move; a.tic
      // takes the file first, and b.tic then waits.
      {"StaleMarkIsSweptFirst",
       kStandard,
       {{"in/a.tic", Tic("AREA1", "readme.txt", "From A")},
        {"in/b.tic", Tic("AREA2", "readme.txt", "From B new")},
        {"in/b.tic.moved", ""},
        {"in/readme.txt", "diff"},
        {"files/AREA2/readme.txt", "older"}},
       head + "ok: b.tic.moved: a mark left before its file moved (the file is still in the "
              "inbound); the next run removes it\n"
              "ok: a.tic: would be delivered: readme.txt ---> AREA1\n"
              "ok: b.tic: waits for readme.txt, which a TIC before it takes\n"
              "ok: a run would deliver 1 of 2 TICs\n",
       0},

      // Only a TIC's name followed by ".moved" is a mark.
      {"FilesEndingInMovedAreNoMarks",
       kStandard,
       {{"in/a.tic", Tic("FLAGS", "flag.moved", "Flag")},
        {"in/flag.moved", "diff"},
        {"in/notes.MOVED", ""},
        {"files/", ""}},
       head + "ok: a.tic: would be delivered: flag.moved ---> FLAGS\n"
              "ok: a run would deliver 1 of 1 TIC\n",
       0},

      {"NamesThatCannotBeUsed",
       kStandard,
       {{"in/a.tic", Tic("NODEDIFF", "..\\CONFIG.SYS", "Not for us")},
        {"in/b.tic", Tic("/etc", "NODEDIFF.A23", "Not for us")},
        {"in/c.tic", Tic("NODEDIFF", "files.bbs", "Not for us")},
        {"in/d.tic", Tic("NODEDIFF", "SUBDIR", "A directory")},
        {"in/e.tic", kDiffTic},
        {"in/NODEDIFF.A23", "diff"},
        {"in/SUBDIR/", ""},
        {"files/NODEDIFF/NODEDIFF.A23/", ""}},
       head +
           "warning: a.tic: not delivered: FILE holds a directory separator (FILE ..\\CONFIG.SYS, "
           "AREA NODEDIFF); the TIC stays\n"
           "warning: b.tic: not delivered: AREA starts with a directory separator (FILE "
           "NODEDIFF.A23, AREA /etc); the TIC stays\n"
           "warning: c.tic: not delivered: FILE is the name of the description list (FILE "
           "files.bbs, AREA NODEDIFF); the TIC stays\n"
           "warning: d.tic: not delivered: SUBDIR in the inbound is not a plain file (a "
           "directory, link, FIFO or device); the TIC stays\n"
           "warning: e.tic: not delivered: the area NODEDIFF holds a directory named "
           "NODEDIFF.A23; the TIC stays\n"
           "warning: a run would deliver 0 of 5 TICs\n",
       1},

      // The file moves all the same, so the next TIC for it waits.
      {"ListThatIsADirectory",
       kStandard,
       {{"in/a.tic", kDiffTic},
        {"in/b.tic", Tic("OTHER", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/files.bbs/", ""}},
       head + "warning: a.tic: NODEDIFF.A23 ---> NODEDIFF cannot be delivered: its list "
              "{root}/files{/}NODEDIFF{/}files.bbs is a directory; the TIC stays\n"
              "ok: b.tic: waits for NODEDIFF.A23, which a TIC before it takes\n"
              "warning: a run would deliver 0 of 2 TICs\n",
       1},

      // The first TIC takes the file; the second waits for another copy.
      {"TwoTicsForOneFile",
       kStandard,
       {{"in/a.tic", kDiffTic},
        {"in/b.tic", Tic("OTHER", "NODEDIFF.A23", "Weekly nodelist diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"files/", ""}},
       head + "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
              "ok: b.tic: waits for NODEDIFF.A23, which a TIC before it takes\n"
              "ok: a run would deliver 1 of 2 TICs\n",
       0},

      // A TIC that waits for its file, and what lies in the inbound without
      // one, need the sysop only after a day.
      Aged({"TicWaitingMoreThanADay",
            kStandard,
            {{"in/a.tic", kDiffTic}, {"files/", ""}},
            head +
                "warning: a.tic: waits for NODEDIFF.A23, which is not in the inbound (the TIC is 2 "
                "days old): it has waited more than a day\n" +
                one_waits,
            1},
           50),

      Aged(
          {"RefusedTicAndAFileNoTicNames",
           kStandard,
           {{"in/a.tic", kDiffTic},
            {"in/NODEDIFF.A23", "diff"},
            {"in/b.tic.bad", kDiffTic},
            {"in/STRAY.ZIP", "stray"},
            {"files/", ""}},
           head + "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
                  "warning: STRAY.ZIP: no TIC names it, and it has lain in the inbound for 2 days\n"
                  "warning: b.tic.bad: a TIC a run set aside; the links now take it: renamed "
                  "back to b.tic, it waits for NODEDIFF.A23, which is not in the inbound (the "
                  "TIC is 2 days old)\n"
                  "ok: a run would deliver 1 of 1 TIC\n",
           1},
          50),

      // What no run as this user can make is an error, named by the
      // directory that stops it.
      {"FileechoThatCannotBeMade",
       "Inbound={root}/in\r\nFileecho={root}/ro/files\r\nLogfile={root}/quarvel.log\r\n",
       {{"in/", ""}, {"ro/", ""}},
       "ok: configuration {root}{/}bin{/}quarvel.cfg\n"
       "ok: Inbound={root}/in\n"
       "ok: Fileecho={root}/ro/files\n" +
           head.substr(head.find("ok: Descfile"),
                       head.find("ok: Fileecho directory") - head.find("ok: Descfile")) +
           "error: Fileecho directory {root}/ro/files does not exist, and this user cannot make "
           "it: {root}/ro cannot be written\n"
           "ok: log {root}/quarvel.log: a run creates it\n"
           "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       2,
       "",
       "ro"},

      {"AreaThatCannotBeMade",
       kStandard,
       {{"in/a.tic", Tic("ZONE2\\NODEDIFF", "NODEDIFF.A23", "Diff")},
        {"in/NODEDIFF.A23", "diff"},
        {"files/ZONE2/", ""}},
       head +
           "error: a.tic: NODEDIFF.A23 ---> ZONE2\\NODEDIFF cannot be delivered: its area "
           "{root}/files{/}ZONE2{/}NODEDIFF does not exist, and this user cannot make it: "
           "{root}/files{/}ZONE2 cannot be written; the TIC stays\n" +
           one_waits,
       2,
       "",
       "files/ZONE2"},

      // With CheckCrc a TIC sent twice with its file twice: the first takes
      // the file, the second the mailer's second copy.
      {"TicSentTwiceWithItsFileTwice",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nLogfile={root}/quarvel.log\r\n"
       "CheckCrc=yes\r\n",
       {{"in/a.tic", kDiffTic},
        {"in/b.tic", kDiffTic},
        {"in/NODEDIFF.A23", "diff"},
        {"in/NODEDIFF.A23.1", "diff"},
        {"files/", ""}},
       with_check_crc +
           "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
           "ok: b.tic: would take NODEDIFF.A23.1 for NODEDIFF.A23 (the mailer's second "
           "copy; it matches the TIC)\n"
           "ok: b.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
           "ok: a run would deliver 2 of 2 TICs\n",
       0},

      // A file an earlier TIC takes is gone for a later one, whatever that
      // one's Crc says of it.
      {"FileAnEarlierTicTakesIsGoneForALaterOne",
       "Inbound={root}/in\r\nFileecho={root}/files\r\nLogfile={root}/quarvel.log\r\n"
       "CheckCrc=yes\r\n",
       {{"in/a.tic", kDiffTic},
        {"in/b.tic", "Area OTHER\r\nFile NODEDIFF.A23\r\nDesc Other\r\nSize 4\r\nCrc 3AABF134\r\n"},
        {"in/NODEDIFF.A23", "diff"},
        {"files/", ""}},
       with_check_crc + "ok: a.tic: would be delivered: NODEDIFF.A23 ---> NODEDIFF\n"
                        "ok: b.tic: waits for NODEDIFF.A23, which a TIC before it takes\n"
                        "ok: a run would deliver 1 of 2 TICs\n",
       0},

      // A run killed after the move: the file is in its area, the mark beside
      // the TIC. The orphan mark and the temporary files are other kills' leftovers.
      {"RunsCutShort",
       kStandard,
       {{"in/a.tic", kDiffTic},
        {"in/a.tic.moved", ""},
        {"in/old.tic.moved", ""},
        {"in/.NODELIST.Z23.tmp", "part"},
        {"files/NODEDIFF/NODEDIFF.A23", "diff"},
        {"files/NODEDIFF/.files.bbs.tmp", "part"},
        {"files/.files.bbs.tmp", "part"}},
       head +
           "ok: old.tic.moved: a mark whose TIC is gone; the next run removes it\n"
           "ok: a.tic: would finish its delivery: NODEDIFF.A23 ---> NODEDIFF (the file is in "
           "its area already)\n"
           "warning: {root}/in{/}.NODELIST.Z23.tmp: a temporary file left by a run that was cut "
           "short (or being written by a run now)\n"
           "warning: {root}/files{/}.files.bbs.tmp: a temporary file left by a run that was cut "
           "short (or being written by a run now)\n"
           "warning: {root}/files{/}NODEDIFF{/}.files.bbs.tmp: a temporary file left by a run that "
           "was cut short (or being written by a run now)\n"
           "ok: a run would deliver 1 of 1 TIC\n",
       1},
  };
}

// The tree of e2e::CE2eTest with quarvel-check installed beside quarvel.
class CCheckFixture : public e2e::CE2eTest {
 protected:
  void SetUp() override {
    e2e::CE2eTest::SetUp();
    check_ = e2e::InstallCheck(tree_.Path("bin"));
  }

  // Undoes MakeReadOnly before the base class clears up. In the other order, entries inside a
  // directory without write permission could not be deleted and the tree would be left behind. It
  // also runs after a skipped or failed test, so those need no clean-up of their own.
  void TearDown() override {
    // Whatever the row made read-only can be removed again.
    std::error_code ec;
    // Empty in every test that did not call MakeReadOnly; there is then nothing to restore.
    if (!read_only_.empty()) {
      // Adds the owner's rights and leaves the other bits alone. The error goes into `ec` because
      // an exception here would keep the base class from tearing down.
      fs::permissions(read_only_, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Last, once the whole tree can be written again.
    e2e::CE2eTest::TearDown();
  }

  // `text` with "{root}" the tree, "{/}" the separator the program puts
  // into the paths it builds itself, and "{.exe}" the program's suffix.
  std::string Subst(std::string text) const {
    // The last two values depend on the host and the first on the test's tree. A configured path
    // is printed as it was written, with "/", while paths the program joins itself carry the
    // host's separator; this is why expected lines mix "{root}/in" with "{root}{/}bin".
    const std::pair<std::string, std::string> keys[] = {{"{root}", tree_.Root()},
                                                        {"{/}", HostIsWindows() ? "\\" : "/"},
                                                        {"{.exe}", HostIsWindows() ? ".exe" : ""}};
    for (const auto& [key, value] : keys) {
      // Replaces every occurrence of one key, left to right. With a root of "/t/x", "{root}{/}bin"
      // first becomes "/t/x{/}bin" and, in the next round of the outer loop, "/t/x/bin".
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        // Steps over the inserted value, so text that came from a value is not searched again for
        // the same key. When the value is empty, as "{.exe}" is away from Windows, the position
        // stays and the search goes on with the text that has moved up.
        at += value.size();
      }
    }
    return text;
  }

  // Every entry of the tree and its bytes, apart from the installed programs.
  std::map<std::string, std::string> Snapshot() const {
    // Keyed by path, so comparing two snapshots shows an entry that was added, removed or given
    // other bytes. Times and permissions are not recorded, so a change to those alone goes unseen.
    std::map<std::string, std::string> entries;
    for (const std::string& entry : tree_.List()) {
      // Leaves out what is below bin/, and bin/ itself, but keeps the configuration, which the
      // check must not touch either. An entry shorter than four characters is no problem: compare
      // then uses what there is and finds it unequal.
      if (entry.compare(0, 4, "bin/") == 0 && entry != "bin/quarvel.cfg") continue;
      // A name ending in "/" is a directory. It gets empty bytes, so its presence counts although
      // there is nothing to read.
      entries[entry] = entry.back() == '/' ? std::string() : tree_.Read(entry);
    }
    return entries;
  }

  // Makes `dir` read-only; false when this user can write it all the same.
  bool MakeReadOnly(const std::string& dir) {
    // Recorded before the permissions change, so TearDown restores the directory even when the
    // caller skips the test on a false result.
    read_only_ = tree_.Path(dir);
    std::error_code ec;
    // Takes away the write bit of owner, group and others and keeps read and search, so the
    // inbound can still be listed and its TICs read. Only writing is to fail.
    fs::permissions(read_only_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    // The permission bits alone prove nothing: root writes to the directory regardless. Creating a
    // file is the real test, and opening the stream succeeds only if that was possible.
    const std::string probe = read_only_ + "/probe";
    const bool written = static_cast<bool>(std::ofstream(probe));
    // The probe must be gone before the first snapshot and before the check lists the directory.
    // When it was never created, there is nothing to remove and `ec` stays clear.
    fs::remove(probe, ec);
    return !ec && !written;
  }

  // Runs the installed check from work/, as `start` says; it never writes
  // to standard error.
  CRunResult Check(const std::string& exe, const CStart& start = {}) {
    CRunResult r = RunStarted(exe, tree_.Path("work"), start);
    EXPECT_EQ("", r.err);
    return r;
  }

  // Path of the check installed in bin/, set in SetUp.
  std::string check_;
  // Full path of the directory made read-only, or empty when there is none; TearDown goes by it.
  std::string read_only_;
};

// Adds the table row to the fixture, as TEST_P needs. The fixture itself stays free of parameters
// so that the single tests below can use it with TEST_F.
class CheckE2eTest : public CCheckFixture, public ::testing::WithParamInterface<CCheckCase> {};

// The TICs the check's output says a run delivers, and the lines that run
// echoes for them, in order.
void Predicted(const std::string& out, std::vector<std::string>* delivered,
               std::vector<std::string>* echoes) {
  // Turns the check's prose back into data the run can be held against. From "ok: a.tic: would be
  // delivered: NODEDIFF.A23 ---> NODEDIFF" it takes the name "a.tic" and the echo "NODEDIFF.A23
  // ---> NODEDIFF". The wording searched for is that of CCheck::SayTic, so a change there has to
  // be made here as well, or no delivery is recognised.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // getline removes the line feed only. Where the console output ends its lines with CR LF, the
    // CR would stay on the echo and make it differ.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* verdict : {": would be delivered: ", ": would finish its delivery: "}) {
      const size_t at = line.find(verdict);
      // Both conditions are needed: findings that start with "warning:" are no promise of a
      // delivery, and other "ok:" lines, such as those for keys, contain neither phrase.
      if (line.compare(0, 4, "ok: ") != 0 || at == std::string::npos) continue;
      // The name starts after the four characters of "ok: " and ends where the phrase begins. In
      // the example the phrase is at 9, so 9 - 4 = 5 characters are taken, "a.tic".
      delivered->push_back(line.substr(4, at - 4));
      const std::string echo = line.substr(at + std::strlen(verdict));
      // A finished delivery carries a remark that the run does not echo, so it is cut off. For an
      // ordinary delivery find returns npos, and substr then keeps the whole text.
      echoes->push_back(echo.substr(0, echo.find(" (the file is in its area already)")));
    }
  }
}

// The warning of a configuration without [LINKS], which every tree of the
// table has (links_e2e_test.cc has the trees with links).
constexpr char kNoLinks[] =
    "warning: no [LINKS] section: a run takes a TIC from any node whose files reach the inbound;"
    " list your uplink under [LINKS] as its address and the TIC password it uses"
    " (2:5020/1=PASSWORD), and a run takes TICs only from the links listed\n";

// `lines` with the check's warning of no [LINKS] after the keys' lines.
std::string WithNoLinksWarning(const std::string& lines) {
  size_t after = std::string::npos;
  for (const char* last : {"ok: LongDesc", "warning: LongDesc"}) {
    const size_t at = lines.rfind(last);
    if (at != std::string::npos && (after == std::string::npos || at > after)) after = at;
  }
  if (after == std::string::npos) return lines;
  after = lines.find('\n', after) + 1;
  return lines.substr(0, after) + kNoLinks + lines.substr(after);
}

TEST_P(CheckE2eTest, SaysWhatARunWouldDoChangesNothingAndTheRunDoesIt) {
  const CCheckCase& c = GetParam();
  if (c.config != nullptr) WriteConfig(Subst(c.config));
  // Every file in the inbound is as old as the row says, so a TIC that
  // waits says so.
  const auto dated = fs::file_time_type::clock::now() - c.inbound_age;
  for (const CItem& item : c.before) {
    if (item.path.back() == '/') {
      tree_.MakeDirs(item.path);
      continue;
    }
    tree_.Write(item.path, item.bytes);
    if (item.path.compare(0, 3, "in/") == 0) {
      std::error_code ec;
      fs::last_write_time(tree_.Path(item.path), dated, ec);
    }
  }
  // Root writes a read-only directory all the same, so as root the tree is
  // given to another user, whom the check then runs as.
  CStart start;
  if (!c.read_only.empty() && !MakeReadOnly(c.read_only)) {
    if (!TestsRunAsRoot() || !GiveTree(tree_.Root(), kNobody, kNobody)) {
      GTEST_SKIP() << "this user writes a read-only directory all the same";
    }
    start.uid = start.gid = kNobody;
  }
  std::unique_ptr<CHeldFile> held;
  if (!c.held.empty()) {
    held = std::make_unique<CHeldFile>(tree_.Path(c.held));
    ASSERT_TRUE(held->Held());
  }

  const std::map<std::string, std::string> before = Snapshot();
  const CRunResult r = Check(check_, start);
  EXPECT_EQ(ConsoleText(Subst(WithNoLinksWarning(c.lines))), r.out);
  EXPECT_EQ(std::max(c.status, 1), r.exit_code);
  EXPECT_EQ(before, Snapshot()) << "the check changed the tree";

  // The run then delivers exactly what the check said it would, echoing it
  // in the same order, and leaves every other TIC where it is.
  std::vector<std::string> delivered;
  std::vector<std::string> echoes;
  Predicted(r.out, &delivered, &echoes);
  const CRunResult run = RunExe(exe_, tree_.Path("work"), start);
  std::vector<std::string> echoed;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" ---> ") != std::string::npos) echoed.push_back(line);
  }
  EXPECT_EQ(echoes, echoed);
  for (const CItem& item : c.before) {
    const std::string tic =
        item.path.back() == '/' ? item.path.substr(0, item.path.size() - 1) : item.path;
    if (tic.compare(0, 3, "in/") != 0 || !IsTic(tic)) continue;
    const bool was_delivered =
        std::find(delivered.begin(), delivered.end(), tic.substr(3)) != delivered.end();
    EXPECT_EQ(!was_delivered, tree_.Exists(tic)) << tic;
  }
}

// The rows this host can make.
std::vector<CCheckCase> CasesOnThisHost() {
  // remove_if moves the rows that stay to the front and erase cuts off the rest, so the table
  // keeps its order. On a host that is not POSIX this drops the row with the overlong names, whose
  // tree could not be built there.
  std::vector<CCheckCase> all = Cases();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const CCheckCase& c) { return !e2e::OnThisHost(c.host); }),
            all.end());
  return all;
}

// The suite yields one test for each row, with names such as
// Trees/CheckE2eTest.SaysWhatARunWouldDoChangesNothingAndTheRunDoesIt/TicWaitsForItsFile.
INSTANTIATE_TEST_SUITE_P(Trees, CheckE2eTest, ::testing::ValuesIn(CasesOnThisHost()), CaseName);

using CheckTest = CCheckFixture;

// Root may write where the service user may not, so a check run as root
// names the user the tree belongs to, whom runs are meant to run as.
TEST_F(CheckTest, AsRootItNamesTheUserRunsAreMeantToRunAs) {
  if (!TestsRunAsRoot()) GTEST_SKIP() << "needs root";
  WriteConfig(StandardConfig());
  tree_.MakeDirs("in");
  tree_.MakeDirs("files");
  ASSERT_TRUE(GiveTree(tree_.Path("in"), kNobody, kNobody));
  const CRunResult r = Check(check_);
  EXPECT_NE(std::string::npos,
            r.out.find(Subst("warning: this check runs as root, who may write anywhere: start "
                             "it, and every run, as nobody, who owns {root}/in (runuser -u nobody "
                             "-- quarvel-check)\n")))
      << r.out;
  EXPECT_EQ(1, r.exit_code);
}

// Starts the check through links/ with no configuration anywhere. The message must then name bin/
// twice, for the missing file and for the program. A program that went by the path it was started
// with would name links/ instead.
TEST_F(CheckTest, LinkToTheProgramReadsTheConfigurationBesideTheRealFile) {
  tree_.MakeDirs("links");
  const std::string link = tree_.Path("links/quarvel-check");
  std::error_code ec;
  fs::create_symlink(check_, link, ec);
  // Some systems and accounts may not create symbolic links. That says nothing about the check, so
  // the test is skipped and not failed.
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const CRunResult r = Check(link);
  // A result of zero means the output starts with this line. The key lines after it are left to
  // the table's row for a missing configuration.
  EXPECT_EQ(0u, r.out.find(ConsoleText(Subst("error: no configuration file "
                                             "{root}{/}bin{/}quarvel.cfg (looked beside "
                                             "{root}{/}bin{/}quarvel-check{.exe}): every key takes "
                                             "its default\n"))))
      << r.out;
  // Without a configuration neither directory is set, and that is an error.
  EXPECT_EQ(2, r.exit_code);
}

// The package reaches its configuration through a link: the check names the
// file the sysop edits, and the link it came through.
TEST_F(CheckTest, ConfigurationBehindALinkIsNamedAsTheSysopKnowsIt) {
  // Sets only Inbound, since the first line of the output is all this test looks at; the exit
  // status would be that of an incomplete configuration and is not compared.
  tree_.Write("etc/quarvel.cfg", "[QUARVEL]\r\nInbound=" + tree_.Path("in") + "\r\n");
  std::error_code ec;
  // The link takes the place the check looks in, and the real file lies in etc/, so the two paths
  // in the message can be told apart.
  fs::create_symlink(tree_.Path("etc/quarvel.cfg"), tree_.Path("bin/quarvel.cfg"), ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const CRunResult r = Check(check_);
  // The separators differ for a reason: the file in etc/ is shown as the link's target spells it,
  // with "/", while the path in bin/ is joined by the program with the host's own.
  EXPECT_EQ(0u, r.out.find(ConsoleText(Subst("ok: configuration {root}/etc/quarvel.cfg (through "
                                             "{root}{/}bin{/}quarvel.cfg)\n"))))
      << r.out;
}

// The sample run of docs/sysop-view.md: the check, run first, says what the run then
// does (see e2e_test.cc, SampleDataRunsAsShown, for all that run leaves).
TEST_F(CheckTest, SampleDataPredictedAsTheRunThenDoes) {
  const std::string dir = tree_.Path("sample");
  fs::copy(std::string(QUARVEL_SOURCE_DIR) + "/examples", dir, fs::copy_options::recursive);
  fs::remove(dir + "/quarvel.cfg.example");
  const std::string exe = InstallBinary(dir);
  const std::string check = e2e::InstallCheck(dir);

  const CRunResult r = RunBinary(check, dir);
  const std::string relative =
      " is a relative path: a run takes it from the directory it is started in (now "
      "{root}{/}sample; under cron, the home directory)\n";
  EXPECT_EQ(ConsoleText(Subst("ok: configuration {root}{/}sample{/}quarvel.cfg\n"
                              "warning: Inbound=inbound" +
                              relative + "warning: Fileecho=files" + relative +
                              "ok: Descfile=files.bbs\n"
                              "warning: Logfile=quarvel.log" +
                              relative +
                              "ok: OnScreen=yes (on)\n"
                              "ok: DescFilter=yes (on)\n"
                              "ok: DescInLog=yes (on)\n"
                              "ok: CutSymbols=0 (no limit)\n"
                              "ok: CheckCrc is not set (default: off)\n"
                              "ok: LongDesc is not set (default: off)\n" +
                              std::string(kNoLinks) +
                              "ok: Inbound directory inbound: readable and writable\n"
                              "ok: Fileecho directory files: readable and writable\n"
                              "ok: log quarvel.log: a run creates it\n"
                              "ok: 5f3a0001.tic: would be delivered: NODEDIFF.A23 ---> "
                              "ZONE2\\NODEDIFF\n"
                              "ok: 5f3a0002.tic: would be delivered: QVTOOLS.ZIP ---> UTILS\n"
                              "ok: 5f3a0003.tic: waits for NODELIST.Z23, which is not in "
                              "the inbound (the TIC is less than a minute old)\n"
                              "ok: 5f3a0004.tic: would be delivered: Z2INFO.ZIP ---> Z2_INFO\n"
                              "ok: a run would deliver 3 of 4 TICs\n")),
            r.out);
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.err);

  const CRunResult run = RunExe(exe, dir);
  EXPECT_EQ(e2e::Out(e2e::Banner() + "NODEDIFF.A23 ---> ZONE2\\NODEDIFF\n"
                                     "QVTOOLS.ZIP ---> UTILS\n"
                                     "Z2INFO.ZIP ---> Z2_INFO\n"),
            run.out);
  std::vector<std::string> tics;
  for (const std::string& entry : tree_.List()) {
    if (entry.compare(0, 15, "sample/inbound/") == 0 && IsTic(entry)) tics.push_back(entry);
  }
  EXPECT_EQ(std::vector<std::string>{"sample/inbound/5f3a0003.tic"}, tics);
}

}  // namespace
