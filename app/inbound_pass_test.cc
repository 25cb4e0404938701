#include "app/inbound_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/message_table.h"
#include "config/settings.h"
#include "tests/fault_platform.h"
#include "tests/host.h"
#include "tests/temp_tree.h"

namespace {

const char kTic[] = "Area NODEDIFF\r\nFile NODEDIFF.A23\r\nDesc Weekly nodelist diff\r\n";

class InboundPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Inbound = tree_.Path("in");
    settings_.Fileecho = tree_.Path("files");
    settings_.Descfile = "files.bbs";
    settings_.Logfile = tree_.Path("quarvel.log");
    settings_.OnScreen = 1;
    settings_.DescFilter = 1;
    settings_.DescInLog = 1;
    platform_.QueryOsVersion(&settings_.OsVersion);
    platform_.SetNow(kNow);
    tree_.MakeDirs("in");
  }

  void Pass() {
    CApplication app(&platform_);
    RunInboundPass(&platform_, &settings_);
  }

  // The log a run at kNow leaves, `body` between the stamps, after the head
  // of a new log.
  std::string NewLog(const std::string& body) {
    return "Quarvel log file\r\n" + OsLine(settings_.OsVersion) + "\r\n\r\n" +
           platform_.FormatLocalTime(LoadMessage(kMsgStartStamp), kNow) + "\r\n" + body +
           platform_.FormatLocalTime(LoadMessage(kMsgEndStamp), kNow) + "\r\n\r\n\r\n";
  }

  // The fixture's settings for a tree of a case's own, with no log.
  CSettings SettingsIn(const CTempTree& tree) const {
    CSettings settings = settings_;
    settings.Inbound = tree.Path("in");
    settings.Fileecho = tree.Path("files");
    settings.Logfile.clear();
    return settings;
  }

  static constexpr std::time_t kNow = 940014333;  // a Friday evening in October 1999
  CTempTree tree_;
  CFaultPlatform platform_;
  CSettings settings_;
};

// An inbound that cannot be searched is handled like an empty one.
TEST_F(InboundPassTest, FailedSearchHasNothingToToss) {
  tree_.Write("in/a.tic", kTic);
  tree_.Write("in/NODEDIFF.A23", "diff");
  platform_.FailSearch();
  Pass();
  EXPECT_GE(platform_.Fired(), 1);
  EXPECT_EQ("Nothing to toss\n", platform_.Console());
  EXPECT_EQ(NewLog("Nothing to toss\r\n"), tree_.Read("quarvel.log"));
  EXPECT_EQ(kTic, tree_.Read("in/a.tic"));
  EXPECT_EQ("diff", tree_.Read("in/NODEDIFF.A23"));
}

// Windows 95/98 copies and then deletes; NT and every other host move. A
// broken move or copy shows which of the two a run used.
TEST_F(InboundPassTest, PlatformPicksCopyOrMove) {
  const struct {
    uint32_t platform_id;
    bool fail_copy;  // else the move fails
    bool moved;
  } cases[] = {
      {kPlatformIdWindows9x, false, true}, {kPlatformIdWindows9x, true, false},
      {kPlatformIdWindowsNt, true, true},  {kPlatformIdWindowsNt, false, false},
      {kPlatformIdOther, true, true},      {kPlatformIdOther, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.platform_id
                                    << (c.fail_copy ? ", copy" : ", move") << " fails");
    CTempTree tree;
    CFaultPlatform platform;
    CSettings settings = SettingsIn(tree);
    settings.OsVersion.PlatformId = c.platform_id;
    tree.Write("in/a.tic", kTic);
    tree.Write("in/NODEDIFF.A23", "diff");
    if (c.fail_copy) {
      platform.FailCopy();
    } else {
      platform.FailMove();
    }
    CApplication app(&platform);
    RunInboundPass(&platform, &settings);
    EXPECT_EQ(c.moved, tree.Exists("files/NODEDIFF/NODEDIFF.A23"));
    EXPECT_EQ(!c.moved, tree.Exists("in/NODEDIFF.A23"));
    EXPECT_EQ(!c.moved, tree.Exists("in/a.tic"));
    EXPECT_EQ(c.moved ? "NODEDIFF.A23 ---> NODEDIFF\n" : "", platform.Console());
    EXPECT_EQ(c.moved ? 0 : 1, platform.Fired());
  }
}

// A mailer that delivers a TIC while the pass is tossing: the inbound was read
// once, when the pass began, so the new TIC waits for the next run.
class CDeliveringPlatform : public CFaultPlatform {
 public:
  explicit CDeliveringPlatform(const CTempTree* tree) : tree_(tree) {}
  // A rename over what stands is the move of the announced file.
  EReason Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace && !delivered_) {
      tree_->Write("in/0.tic", "Area LATE\r\nFile LATE.ZIP\r\n");
      tree_->Write("in/LATE.ZIP", "late");
      delivered_ = true;
    }
    return CFaultPlatform::Rename(from, to, replace);
  }

 private:
  const CTempTree* tree_;
  bool delivered_ = false;
};

TEST_F(InboundPassTest, TicArrivingDuringThePassWaitsForTheNextRun) {
  CDeliveringPlatform platform(&tree_);
  platform.SetNow(kNow);
  tree_.Write("in/a.tic", kTic);
  tree_.Write("in/NODEDIFF.A23", "diff");
  CApplication app(&platform);
  RunInboundPass(&platform, &settings_);
  EXPECT_EQ("NODEDIFF.A23 ---> NODEDIFF\n", platform.Console());
  EXPECT_EQ(NewLog("NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)\r\n"),
            tree_.Read("quarvel.log"));
  EXPECT_TRUE(tree_.Exists("in/0.tic"));
  EXPECT_TRUE(tree_.Exists("in/LATE.ZIP"));
  EXPECT_FALSE(tree_.Exists("files/LATE/"));
}

// A platform that runs out of memory while a decision looks for a file
// named `name`.
class CExhaustedPlatform : public CFaultPlatform {
 public:
  explicit CExhaustedPlatform(std::string name) : name_(std::move(name)) {}
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    const size_t cut = path.find_last_of("\\/");
    if (path.compare(cut == std::string::npos ? 0 : cut + 1, std::string::npos, name_) == 0) {
      throw std::bad_alloc();
    }
    return CFaultPlatform::Status(path, fields, status);
  }

 private:
  std::string name_;
};

// Running out of memory on one TIC is that TIC's failure: its line comes
// after those of the TICs before it, the TIC stays, and the run goes on.
TEST_F(InboundPassTest, TicThatRunsOutOfMemoryFailsAloneAndInItsOrder) {
  CExhaustedPlatform platform("B.ZIP");
  platform.SetNow(kNow);
  for (const char* name : {"a", "b", "c"}) {
    const std::string file = std::string(1, static_cast<char>(std::toupper(name[0]))) + ".ZIP";
    tree_.Write(std::string("in/") + name + ".tic", "Area AREA\r\nFile " + file + "\r\n");
    tree_.Write("in/" + file, name);
  }
  CApplication app(&platform);
  RunInboundPass(&platform, &settings_);
  EXPECT_EQ(NewLog("A.ZIP ---> AREA ()\r\nCan't move file B.ZIP\r\nC.ZIP ---> AREA ()\r\n"),
            tree_.Read("quarvel.log"));
  EXPECT_TRUE(tree_.Exists("in/b.tic"));
  EXPECT_TRUE(tree_.Exists("in/B.ZIP"));
  EXPECT_TRUE(tree_.Exists("files/AREA/C.ZIP"));
}

// Writes `count` TICs into `tree`'s inbound, each with its file, into ten
// areas; returns the names of their files.
std::vector<std::string> WriteTics(const CTempTree& tree, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(1000 + i);
    files.push_back("F" + n + ".ZIP");
    tree.Write("in/" + n + ".tic", "Area AREA" + std::to_string(i % 10) + "\r\nFile F" + n +
                                       ".ZIP\r\nDesc File " + n + "\r\n");
    tree.Write("in/F" + n + ".ZIP", n);
  }
  return files;
}

// The syncs a run makes do not grow with its TICs: the marks, then what it
// wrote, then the TICs' going.
TEST_F(InboundPassTest, SyncsPerRunDoNotGrowWithItsTics) {
  for (int count : {1, 10, 200}) {
    SCOPED_TRACE(count);
    CTempTree tree;
    CFaultPlatform platform;
    CSettings settings = SettingsIn(tree);
    const std::vector<std::string> files = WriteTics(tree, count);
    CApplication app(&platform);
    RunInboundPass(&platform, &settings);
    EXPECT_EQ(3, platform.Syncs());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(tree.Exists("files/AREA" + std::to_string(i % 10) + "/" + files[i]));
    }
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("in"))) << tree.Dump();
  }
}

// A sync that fails keeps every TIC of the batch that it would have let go,
// with its mark where the file has moved; the next run finishes each
// delivery once.
TEST_F(InboundPassTest, FailedSyncKeepsTheTicsForTheNextRun) {
  const struct {
    int failing;      // which sync fails
    bool moved;       // the files are in their areas after the failed run
    bool tics_stay;   // and their TICs in the inbound
    const char* log;  // of each TIC, in the failed run
  } cases[] = {
      {1, false, true, "Can't move file "},  // the marks: nothing moves
      {2, true, true, "Can't move file "},   // what was written: the TICs stay
      {3, true, false, nullptr},             // the TICs' going: only marks stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    CTempTree tree;
    CSettings settings = SettingsIn(tree);
    settings.Logfile = tree.Path("quarvel.log");
    const std::vector<std::string> files = WriteTics(tree, 3);
    std::string failed_log, later_log;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string transfer =
          files[i] + " ---> AREA" + std::to_string(i) + " (File " + files[i].substr(1, 4) + ")";
      failed_log += (c.log == nullptr ? transfer : c.log + files[i]) + "\r\n";
      later_log += transfer + "\r\n";
    }
    {
      CFaultPlatform platform;
      platform.SetNow(kNow);
      platform.FailSync(c.failing);
      CApplication app(&platform);
      RunInboundPass(&platform, &settings);
      EXPECT_EQ(1, platform.Fired());
    }
    EXPECT_EQ(NewLog(failed_log), tree.Read("quarvel.log"));
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string tic = "in/" + files[i].substr(1, 4) + ".tic";
      EXPECT_EQ(c.moved, tree.Exists("files/AREA" + std::to_string(i) + "/" + files[i]));
      EXPECT_EQ(c.tics_stay, tree.Exists(tic));
      EXPECT_EQ(c.moved, tree.Exists(tic + ".moved"));
    }
    std::filesystem::remove(tree.Path("quarvel.log"));
    {
      CFaultPlatform platform;
      platform.SetNow(kNow);
      CApplication app(&platform);
      RunInboundPass(&platform, &settings);
    }
    EXPECT_EQ(NewLog(c.tics_stay ? later_log : "Nothing to toss\r\n"), tree.Read("quarvel.log"));
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("in"))) << tree.Dump();
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i] + "     File " + files[i].substr(1, 4) + "\r\n",
                tree.Read("files/AREA" + std::to_string(i) + "/files.bbs"));
    }
  }
}

// A stranger's TIC that cannot be set aside stays as it is, and the log
// says so; the next run tries again.
TEST_F(InboundPassTest, RefusedTicThatCannotBeRenamedStays) {
  settings_.LinksSection = 1;
  settings_.Links = {{"2:5020/1", "secret"}};
  const std::string tic = std::string(kTic) + "From 2:5020/9\r\n";
  tree_.Write("in/a.tic", tic);
  tree_.Write("in/NODEDIFF.A23", "diff");
  platform_.FailRename();
  Pass();
  EXPECT_GE(platform_.Fired(), 1);
  EXPECT_EQ("", platform_.Console());
  EXPECT_EQ(NewLog("TIC a.tic from 2:5020/9 refused: no such link; it cannot be renamed and"
                   " stays\r\n"),
            tree_.Read("quarvel.log"));
  EXPECT_EQ(tic, tree_.Read("in/a.tic"));
  EXPECT_EQ("diff", tree_.Read("in/NODEDIFF.A23"));
  EXPECT_FALSE(tree_.Exists("files"));
}

}  // namespace
