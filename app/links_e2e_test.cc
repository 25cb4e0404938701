// Only listed links deliver: one TIC per row through the built quarvel-check
// and then the built quarvel, as a sysop runs them. Each row says what the
// check says of the TIC, and the run must then do just that: deliver it, set
// it aside as NAME.bad (touching nothing else) or leave it waiting. No
// password may show in the log, on the console or in the check's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/e2e_fixture.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// The passwords of the rows: the link's, and another one. Neither may be
// written anywhere, in any letter case.
constexpr char kPassword[] = "Hush7Link";
constexpr char kOtherPassword[] = "Wrong9Pass";

struct CLinkCase {
  std::string name;
  std::string config;  // after the directories: further QUARVEL keys, then any [LINKS]
  std::string tic;     // the TIC's From, To and Pw lines
  // What becomes of in/a.tic: delivered (""), or the name it is set aside
  // under, or "a.tic" when it waits as it is.
  std::string left;
  std::string log;         // the line the run logs for the TIC
  std::string check;       // the check's line for the TIC, after "a.tic: "
  bool bad_there = false;  // a.tic.bad is in the inbound before the run
};

void PrintTo(const CLinkCase& c, std::ostream* os) { *os << c.name; }

const char kLinks[] = "[LINKS]\r\n2:221/1=Hush7Link\r\n2:221/2=\r\n";
const char kDelivered[] = "would be delivered: HELLO.ZIP ---> TESTAREA";

std::string Refused(const std::string& why, const std::string& bad = "a.tic.bad") {
  return "would be refused: " + why + "; a run renames it " + bad + " and touches nothing else";
}

std::vector<CLinkCase> Cases() {
  const std::string links = kLinks;
  const std::string moved = "HELLO.ZIP ---> TESTAREA (Hello)";
  return {
      {"ListedLinkWithItsPassword", links, "From 2:221/1\r\nPw Hush7Link\r\n", "", moved,
       kDelivered},
      {"PasswordInAnotherCase", links, "From 2:221/1\r\nPw hUSH7lINK\r\n", "", moved, kDelivered},
      {"WrongPassword", links, "From 2:221/1\r\nPw Wrong9Pass\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/1 refused: wrong password; renamed a.tic.bad",
       Refused("wrong password from 2:221/1")},
      {"MissingPassword", links, "From 2:221/1\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/1 refused: wrong password; renamed a.tic.bad",
       Refused("wrong password from 2:221/1")},
      {"LinkWithoutPasswordSendsNone", links, "From 2:221/2\r\nPw \r\n", "", moved, kDelivered},
      {"LinkWithoutPasswordSendsOne", links, "From 2:221/2\r\nPw Wrong9Pass\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/2 refused: wrong password; renamed a.tic.bad",
       Refused("wrong password from 2:221/2")},
      {"UnlistedSender", links, "From 2:221/9\r\nPw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/9 refused: no such link; renamed a.tic.bad",
       Refused("no such link from 2:221/9")},
      {"PointZeroAndDomainAreTheNode", links, "From 2:221/1.0@FidoNet\r\nPw Hush7Link\r\n", "",
       moved, kDelivered},
      {"PointIsAnotherNode", links, "From 2:221/1.3\r\nPw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/1.3 refused: no such link; renamed a.tic.bad",
       Refused("no such link from 2:221/1.3")},
      {"NoFrom", links, "Pw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic refused: no From address; renamed a.tic.bad", Refused("no From address")},
      {"FromThatIsNoAddress", links, "From Hub Sysop\r\nPw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic refused: no From address; renamed a.tic.bad", Refused("no From address")},
      // The first From line counts, as the first line of every keyword.
      {"FirstFromCounts", links, "From 2:221/9\r\nFrom 2:221/1\r\nPw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/9 refused: no such link; renamed a.tic.bad",
       Refused("no such link from 2:221/9")},
      {"ToAnotherNode", "Address=2:221/5 2:221/50\r\n" + links,
       "From 2:221/1\r\nTo 2:221/6\r\nPw Hush7Link\r\n", "a.tic.bad",
       "TIC a.tic from 2:221/1 refused: addressed to another node; renamed a.tic.bad",
       Refused("addressed to another node from 2:221/1")},
      {"ToWithANameBeforeTheAddress", "Address=2:221/5 2:221/50\r\n" + links,
       "From 2:221/1\r\nTo Sysop Name, 2:221/50\r\nPw Hush7Link\r\n", "", moved, kDelivered},
      {"SetAsideBesideAnEarlierOne", links, "From 2:221/9\r\n", "a.tic.bad.1",
       "TIC a.tic from 2:221/9 refused: no such link; renamed a.tic.bad.1",
       Refused("no such link from 2:221/9", "a.tic.bad.1"), true},
      // Without [LINKS] every TIC is taken, as it always was.
      {"NoLinksSectionTakesEveryTic", "", "From 2:221/9\r\nPw Wrong9Pass\r\n", "", moved,
       kDelivered},
      // While no link is listed nothing is taken and nothing set aside.
      {"EmptyLinksTakesNothing", "[LINKS]\r\n;2:221/1=PASSWORD\r\n",
       "From 2:221/1\r\nPw Hush7Link\r\n", "a.tic", "No link is listed in [LINKS]: no TIC is taken",
       "waits: no link is listed in [LINKS], and a run takes no TIC until one is"},
  };
}

std::string CaseName(const ::testing::TestParamInfo<CLinkCase>& row) { return row.param.name; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class LinksE2eTest : public e2e::CE2eTest, public ::testing::WithParamInterface<CLinkCase> {
 protected:
  std::string InstallCheck() { return e2e::InstallCheck(tree_.Path("bin")); }
};

// The line of the check's output that speaks of `tic`, without its level.
std::string CheckLine(const std::string& out, const std::string& tic) {
  const std::string text = out;
  for (const char* level : {"ok: ", "warning: "}) {
    const std::string head = std::string(level) + tic + ": ";
    const size_t at = text.find(head);
    if (at == std::string::npos) continue;
    const size_t begin = at + head.size();
    std::string line = text.substr(begin, text.find('\n', begin) - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  return "(no line for " + tic + ")";
}

TEST_P(LinksE2eTest, CheckSaysAndRunDoes) {
  const CLinkCase& c = GetParam();
  WriteConfig(StandardConfig() + c.config);
  tree_.Write("in/a.tic", "Area TESTAREA\r\nFile HELLO.ZIP\r\nDesc Hello\r\n" + c.tic);
  tree_.Write("in/HELLO.ZIP", "new hello");
  tree_.MakeDirs("files");
  if (c.bad_there) tree_.Write("in/a.tic.bad", "an earlier stranger's TIC");

  const CRunResult check = RunBinary(InstallCheck(), tree_.Path("work"));
  EXPECT_EQ(c.check, CheckLine(check.out, "a.tic")) << check.out;
  fs::remove(tree_.Path("bin/quarvel-check" + std::string(HostIsWindows() ? ".exe" : "")));

  const CRunResult r = Run();
  std::vector<std::string> expected = {"files/", "in/", "quarvel.log"};
  if (c.bad_there) expected.push_back("in/a.tic.bad");
  if (c.left.empty()) {
    EXPECT_EQ(e2e::Out(e2e::Banner() + "HELLO.ZIP ---> TESTAREA\n"), r.out);
    for (const char* e :
         {"files/TESTAREA/", "files/TESTAREA/HELLO.ZIP", "files/TESTAREA/files.bbs"}) {
      expected.emplace_back(e);
    }
    EXPECT_EQ("new hello", tree_.Read("files/TESTAREA/HELLO.ZIP"));
  } else {
    // Nothing made, nothing moved: the file stays, the TIC is set aside or waits.
    EXPECT_EQ(e2e::Out(e2e::Banner()), r.out);
    expected.emplace_back("in/HELLO.ZIP");
    expected.push_back("in/" + c.left);
    EXPECT_EQ("new hello", tree_.Read("in/HELLO.ZIP"));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Listing());
  EXPECT_EQ(e2e::LogHead() + e2e::RunLog({c.log}), Log());

  for (const std::string& text : {check.out, r.out, tree_.Read("quarvel.log")}) {
    for (const char* password : {kPassword, kOtherPassword}) {
      EXPECT_EQ(std::string::npos, Lower(text).find(Lower(password))) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LinksE2eTest, ::testing::ValuesIn(Cases()), CaseName);

// What the check says of the links themselves, of the traps around them and
// of the TICs a run set aside.
TEST_F(LinksE2eTest, CheckShowsLinksTrapsAndSetAsideTics) {
  const std::string check = InstallCheck();
  const std::string config =
      StandardConfig() + "Address=2:221/5 nowhere\r\n" + kLinks + "uplink=Wrong9Pass\r\n";
  WriteConfig(config);
  tree_.MakeDirs("files");
  // A stranger's TIC, and one the links now take, both set aside earlier.
  tree_.Write("in/x.tic.bad", "Area TESTAREA\r\nFile X.ZIP\r\nFrom 2:221/9\r\n");
  tree_.Write("in/y.tic.bad.1", "Area TESTAREA\r\nFile Y.ZIP\r\nFrom 2:221/2\r\n");
  tree_.Write("in/Y.ZIP", "y");
  const std::vector<std::string> before = tree_.List();
  CRunResult r = RunBinary(check, tree_.Path("work"));
  const std::string links =
      "warning: [LINKS] line uplink is no FTN address (zone:net/node, .point and @domain may"
      " follow): a run ignores it\n"
      "ok: [LINKS]: a run takes TICs only from these links, each with its own password:"
      " 2:221/1, 2:221/2 (no password)\n"
      "warning: Address nowhere is no FTN address: a TIC addressed to it is refused\n";
  EXPECT_NE(std::string::npos, r.out.find(e2e::Out(links))) << r.out;
  const bool mode_told = !HostIsWindows();  // Windows keeps who may read a file in its ACL
  EXPECT_EQ(mode_told,
            r.out.find(" holds link passwords and every user may read it") != std::string::npos)
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find(e2e::Out(
                "warning: x.tic.bad: a TIC a run set aside; a run would refuse it now too: no"
                " such link from 2:221/9\n"
                "warning: y.tic.bad.1: a TIC a run set aside; the links now take it: renamed"
                " back to y.tic, the next run delivers it\n")))
      << r.out;
  for (const char* password : {kPassword, kOtherPassword}) {
    EXPECT_EQ(std::string::npos, Lower(r.out).find(Lower(password))) << r.out;
  }
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ(before, tree_.List());

  if (mode_told) {
    std::error_code ec;
    fs::permissions(tree_.Path("bin/quarvel.cfg"), static_cast<fs::perms>(0600),
                    fs::perm_options::replace, ec);
    r = RunBinary(check, tree_.Path("work"));
    EXPECT_EQ(std::string::npos, r.out.find("every user may read it")) << r.out;
  }

  // While no link is listed the check fails, saying the one thing to do.
  WriteConfig(StandardConfig() + "[LINKS]\r\n;2:221/1=PASSWORD\r\n");
  r = RunBinary(check, tree_.Path("work"));
  EXPECT_NE(std::string::npos,
            r.out.find(e2e::Out(
                "error: [LINKS] lists no link: a run takes no TIC (each waits in the inbound);"
                " list your uplink under [LINKS] as its address and the TIC password it uses"
                " (2:5020/1=PASSWORD)\n")))
      << r.out;
  EXPECT_EQ(2, r.exit_code);
}

}  // namespace
