// quarvel-check's arguments, through RunCheck over the host's platform and a
// real temporary tree (the console captured). The trees a sysop meets are in
// check_e2e_test.cc, through the built program.
#include "app/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fault_platform.h"
#include "tests/host.h"
#include "tests/temp_tree.h"

namespace {

// The key lines of a configuration that sets only Inbound and Fileecho.
constexpr char kDefaults[] =
    "ok: Descfile is not set (default: files.bbs)\n"
    "ok: Logfile is not set (default: no log)\n"
    "ok: OnScreen is not set (default: on)\n"
    "ok: DescFilter is not set (default: on)\n"
    "ok: DescInLog is not set (default: on)\n"
    "ok: CutSymbols is not set (default: 0, no limit)\n"
    "ok: CheckCrc is not set (default: off)\n"
    "ok: LongDesc is not set (default: off)\n"
    "warning: no [LINKS] section: a run takes a TIC from any node whose files reach the inbound;"
    " list your uplink under [LINKS] as its address and the TIC password it uses"
    " (2:5020/1=PASSWORD), and a run takes TICs only from the links listed\n";

TEST(CheckArgumentsTest, EachArgumentAsRead) {
  CTempTree tree;
  tree.MakeDirs("bin");
  tree.MakeDirs("in");
  tree.MakeDirs("files");
  const std::string given = tree.Path("other.cfg");
  tree.Write("other.cfg", "[QUARVEL]\r\nInbound=" + tree.Path("in") +
                              "\r\nFileecho=" + tree.Path("files") + "\r\n");
  const std::string missing = tree.Path("missing.cfg");
  const struct {
    std::vector<std::string> args;
    std::string out;  // the whole output, or its first line when `first_line_only`
    int status;
    bool first_line_only;
  } cases[] = {
      {{"--version"}, "quarvel-check 3.5\n", 0, false},
      {{"--help"}, "Usage: quarvel-check [CONFIG]\n", 0, true},
      {{"-x"},
       "error: quarvel-check takes one configuration file at most; see quarvel-check --help\n",
       2,
       false},
      {{"a.cfg", "b.cfg"},
       "error: quarvel-check takes one configuration file at most; see quarvel-check --help\n",
       2,
       false},
      // The file given is read instead of the one beside the executable,
      // which here would be bin/quarvel.cfg and is missing.
      {{given},
       "ok: configuration " + given + " (as given; quarvel reads the one beside it)\n" +
           "ok: Inbound=" + tree.Path("in") + "\n" + "ok: Fileecho=" + tree.Path("files") + "\n" +
           kDefaults + "ok: Inbound directory " + tree.Path("in") + ": readable and writable\n" +
           "ok: Fileecho directory " + tree.Path("files") + ": readable and writable\n" +
           "ok: no TIC in the inbound: a run prints \"Nothing to toss\"\n",
       1,
       false},
      {{missing},
       "error: no configuration file " + missing + ": every key takes its default\n",
       2,
       true},
      {{},
       "error: no configuration file " + tree.Path("bin") + (HostIsWindows() ? "\\" : "/") +
           "quarvel.cfg (looked beside " + tree.Path("bin/quarvel-check") +
           "): every key takes its default\n",
       2,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args[0]);
    CFaultPlatform platform;
    platform.SetExecutablePath(tree.Path("bin/quarvel-check"));
    EXPECT_EQ(c.status, RunCheck(&platform, c.args));
    const std::string out = platform.Console();
    EXPECT_EQ(c.out, c.first_line_only ? out.substr(0, out.find('\n') + 1) : out);
  }
}

// The host platform, but the inbound and the areas on two file systems: a
// run then checks a file's CRC-32 as it copies it.
class CTwoFileSystems : public CFaultPlatform {
 public:
  // Each path lies on a volume of its own.
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    const EReason reason = CFaultPlatform::Status(path, fields, status);
    if ((fields & kVolume) != 0) status->volume = path;
    return reason;
  }
};

// With CheckCrc on, the check tells the same of each file whether the
// decision compares it with its TIC or the copy across file systems does.
TEST(CheckCrcTest, ACopyAcrossFileSystemsIsToldAsADecisionIs) {
  CTempTree tree;
  tree.MakeDirs("in");
  tree.MakeDirs("files");
  tree.Write("quarvel.cfg", "[QUARVEL]\r\nInbound=" + tree.Path("in") +
                                "\r\nFileecho=" + tree.Path("files") + "\r\nCheckCrc=1\r\n");
  // "diff" has the CRC-32 457047AB.
  const struct {
    const char* file;
    const char* bytes;
    const char* crc;
  } tics[] = {
      {"GOOD.ZIP", "diff", "457047AB"},  // matches
      {"BAD.ZIP", "diff", "00000BAD"},   // does not, and no second copy does
      {"TWIN.ZIP", "xxxx", "457047AB"},  // does not, but its second copy does
  };
  for (const auto& t : tics) {
    tree.Write("in/" + std::string(t.file) + ".tic",
               "Area AREA\r\nFile " + std::string(t.file) + "\r\nSize 4\r\nCrc " + t.crc + "\r\n");
    tree.Write("in/" + std::string(t.file), t.bytes);
  }
  tree.Write("in/TWIN.ZIP.1", "diff");
  const std::vector<std::string> args = {tree.Path("quarvel.cfg")};
  CFaultPlatform one;
  const int status = RunCheck(&one, args);
  CTwoFileSystems two;
  EXPECT_EQ(status, RunCheck(&two, args));
  EXPECT_EQ(one.Console(), two.Console());
  for (const char* finding :
       {"BAD.ZIP.tic: BAD.ZIP does not match its TIC (Size 4, file 4; "
        "Crc 00000BAD, file 457047AB)",
        "TWIN.ZIP.tic: would take TWIN.ZIP.1 for TWIN.ZIP", "GOOD.ZIP.tic: would be delivered"}) {
    EXPECT_NE(std::string::npos, two.Console().find(finding)) << finding << "\n" << two.Console();
  }
}

}  // namespace
