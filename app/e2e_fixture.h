// What the end-to-end tests share: a temporary tree with the built program
// installed in bin/ beside its quarvel.cfg, started from work/, and the texts
// a run is expected to leave behind.
#ifndef QUARVEL_APP_E2E_FIXTURE_H_
#define QUARVEL_APP_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "app/message_table.h"
#include "tests/host.h"
#include "tests/run_binary.h"
#include "tests/temp_tree.h"

namespace e2e {

// A TIC as a hub's tosser writes it, in CR LF line ends, with the keywords
// the program ignores around the three it reads. No Area line when `area`
// is null. Its Size and Crc are those of the bytes "diff", which most rows
// send.
inline std::string Tic(const char* area, const std::string& file, const std::string& desc) {
  std::string tic;
  if (area != nullptr) tic += std::string("Area ") + area + "\r\n";
  tic +=
      "Origin 2:5020/1\r\n"
      "From 2:5020/1\r\n"
      "To 2:5020/1042\r\n"
      "File " +
      file +
      "\r\n"
      "Desc " +
      desc +
      "\r\n"
      "LDesc " +
      desc +
      ", as sent by the hub\r\n"
      "Size 4\r\n"
      "Crc 457047AB\r\n"
      "Path 2:5020/1 1700000000 Tue Nov 14 22:13:20 2023 UTC\r\n"
      "Seenby 2:5020/1\r\n"
      "Seenby 2:5020/1042\r\n"
      "Pw SECRET\r\n";
  return tic;
}

// The lines a run appends to the log, with "<time>" for each stamp's time.
inline std::string RunLog(const std::vector<std::string>& body) {
  std::string log = "=== Start  <time>\r\n";
  for (const std::string& line : body) log += line + "\r\n";
  return log + "=== End    <time>\r\n\r\n\r\n";
}

// The head of a new log, with "<os>" for the system's name and release.
inline std::string LogHead() { return "Quarvel log file\r\nRunning under <os>\r\n\r\n"; }

// `log` with every stamp's time made "<time>" and the system in the head
// made "<os>", once each is seen to have the right form; a stamp of another
// form stays as it is, so the comparison shows it.
inline std::string NormaliseLog(const std::string& log) {
  static const std::regex kStamp(
      "=== (Start  |End    )[0-2][0-9]:[0-5][0-9]:[0-6][0-9]  "
      "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), [0-3][0-9] "
      "(January|February|March|April|May|June|July|August|September|October|November|"
      "December) [0-9]{4}");
  std::string out;
  size_t pos = 0;
  bool after_title = false;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = log.size();
    std::string line = log.substr(pos, end - pos);
    std::smatch m;
    if (std::regex_match(line, m, kStamp)) {
      line = "=== " + m[1].str() + "<time>";
    } else if (after_title && line.size() > 14 && line.compare(0, 14, "Running under ") == 0) {
      line = "Running under <os>";
    }
    after_title = line == "Quarvel log file";
    out += line;
    if (terminated) out += "\r\n";
    pos = terminated ? end + 2 : end;
  }
  return out;
}

// Copies the built quarvel-check into `dir`, as InstallBinary does quarvel;
// returns its path.
inline std::string InstallCheck(const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string exe = dir + (HostIsWindows() ? "/quarvel-check.exe" : "/quarvel-check");
  std::error_code ec;
  fs::copy_file(QUARVEL_CHECK_BINARY, exe, fs::copy_options::overwrite_existing, ec);
  fs::permissions(exe, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
  return exe;
}

// What every run prints first: the banner and an empty line.
inline std::string Banner() { return LoadMessage(kMsgBanner) + "\n"; }

// Standard output as a run on this host writes `lines`: LF line ends on
// POSIX, CR LF on Windows (the C runtime's text mode).
inline std::string Out(const std::string& lines) { return ConsoleText(lines); }

class CE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDirs("bin");
    tree_.MakeDirs("work");
    exe_ = InstallBinary(tree_.Path("bin"));
  }

  void TearDown() override {
    if (!HasFailure()) return;
    std::cout << "--- tree " << tree_.Root() << "\n" << tree_.Dump();
    if (tree_.Exists("quarvel.log")) std::cout << "--- log\n" << tree_.Read("quarvel.log");
  }

  // The configuration beside the installed executable: section QUARVEL with
  // the given "Key=value" lines.
  void WriteConfig(const std::string& lines) {
    tree_.Write("bin/quarvel.cfg", "[QUARVEL]\r\n" + lines);
  }
  // Inbound in/, file areas below files/, the log quarvel.log (unless
  // `with_log` is false), all in the tree and named by absolute paths.
  std::string StandardConfig(bool with_log = true) const {
    return "Inbound=" + tree_.Path("in") + "\r\nFileecho=" + tree_.Path("files") + "\r\n" +
           (with_log ? "Logfile=" + tree_.Path("quarvel.log") + "\r\n" : std::string());
  }

  // Runs the installed executable (or `exe`) from work/ (or `cwd`); a run
  // always ends with exit code 0 and nothing on standard error.
  CRunResult Run() { return RunFrom(tree_.Path("work")); }
  CRunResult RunFrom(const std::string& cwd) { return RunExe(exe_, cwd); }
  CRunResult RunExe(const std::string& exe, const std::string& cwd, const CStart& start = {}) {
    CRunResult r = RunStarted(exe, cwd, start);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    return r;
  }

  // Every entry of the tree apart from the installed program, its
  // configuration and the empty work directory.
  std::vector<std::string> Listing() const {
    static const char* const kFixed[] = {"bin/", "bin/quarvel", "bin/quarvel.exe",
                                         "bin/quarvel.cfg", "work/"};
    std::vector<std::string> all = tree_.List();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const std::string& e) {
                               return std::find(std::begin(kFixed), std::end(kFixed), e) !=
                                      std::end(kFixed);
                             }),
              all.end());
    return all;
  }

  // The log the standard configuration names, normalised.
  std::string Log() const { return NormaliseLog(tree_.Read("quarvel.log")); }

  CTempTree tree_;
  std::string exe_;
};

// --- Scenarios: whole runs described by a table row ---------------------------

// Where the hosts differ, an entry of a tree or a whole run is marked with
// the host it belongs to.
enum EHost { kAnyHost, kPosixOnly, kWindowsOnly };

inline bool OnThisHost(EHost host) {
  return host == kAnyHost || (host == kWindowsOnly) == HostIsWindows();
}

// One entry of a tree: a directory when `path` ends in '/', else a file with
// these bytes. Bytes "@sample:NAME" are those of the sample file NAME.
struct CItem {
  std::string path;
  std::string bytes;
  EHost host = kAnyHost;  // an entry that only one host has
};

// One run: the tree before it, its configuration, and everything it is to
// leave: standard output after the banner, the whole tree (apart from the
// program and its configuration) and the log. "{root}" in any text stands for
// the tree's root.
struct CScenario {
  std::string name;
  std::string config;
  std::vector<CItem> before;
  std::string out;
  std::vector<CItem> after;
  std::string log;        // normalised (see NormaliseLog); no log file when empty
  EHost host = kAnyHost;  // a run that only one host makes
  // Arguments to the program; with any, `out` is the whole of standard
  // output (a request answered prints no banner).
  std::vector<std::string> args = {};
};

// The rows of `all` that this host runs.
inline std::vector<CScenario> OnThisHost(std::vector<CScenario> all) {
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const CScenario& s) { return !OnThisHost(s.host); }),
            all.end());
  return all;
}

// Failure messages name the row, not its bytes.
inline void PrintTo(const CScenario& s, std::ostream* os) { *os << s.name; }

// The standard directories and log of a scenario's configuration.
constexpr char kDirs[] = "Inbound={root}/in\r\nFileecho={root}/files\r\n";
constexpr char kLog[] = "Logfile={root}/quarvel.log\r\n";

// Runs one scenario in a fresh tree and checks all it is to leave.
class CScenarioTest : public CE2eTest, public ::testing::WithParamInterface<CScenario> {
 protected:
  std::string Subst(std::string text) const {
    const std::string key = "{root}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), tree_.Root());
      at += tree_.Root().size();
    }
    return text;
  }
  static std::string Bytes(const std::string& bytes) {
    const std::string sample = "@sample:";
    if (bytes.compare(0, sample.size(), sample) != 0) return bytes;
    return ReadFileBytes(std::string(QUARVEL_SAMPLES_DIR) + "/" + bytes.substr(sample.size()));
  }

  void RunScenario(const CScenario& s) {
    WriteConfig(Subst(s.config));
    for (const CItem& item : s.before) {
      if (!OnThisHost(item.host)) continue;
      if (item.path.back() == '/') {
        tree_.MakeDirs(item.path);
      } else {
        const std::string bytes = Bytes(item.bytes);
        ASSERT_FALSE(bytes.empty() && !item.bytes.empty()) << item.path;
        tree_.Write(item.path, Subst(bytes));
      }
    }

    CStart start;
    start.args = s.args;
    const CRunResult r = RunExe(exe_, tree_.Path("work"), start);
    EXPECT_EQ(Out((s.args.empty() ? Banner() : std::string()) + Subst(s.out)), r.out);

    std::vector<std::string> expected;
    for (const CItem& item : s.after) {
      if (OnThisHost(item.host)) expected.push_back(item.path);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Listing());
    for (const CItem& item : s.after) {
      if (!OnThisHost(item.host) || item.path.back() == '/' || item.path == "quarvel.log") {
        continue;
      }
      EXPECT_EQ(Subst(Bytes(item.bytes)), tree_.Read(item.path)) << item.path;
    }
    if (!s.log.empty()) {
      EXPECT_EQ(Subst(s.log), Log());
    }
  }
};

// Test names are the scenarios' names.
inline std::string ScenarioName(const ::testing::TestParamInfo<CScenario>& row) {
  return row.param.name;
}

}  // namespace e2e

#endif  // QUARVEL_APP_E2E_FIXTURE_H_
