#include "app/check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/check_findings.h"
#include "app/check_tics.h"
#include "app/message_table.h"
#include "app/run_view.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "tic/move_tic_processor.h"
#include "tic/names.h"
#include "tic/tic_reader.h"

namespace {

class CCheck {
 public:
  explicit CCheck(CPlatform* platform) : platform_(platform), view_(platform) {}

  // Checks with `config` (the file beside the executable when empty) and
  // returns the exit status.
  int Run(const std::string& config);

 private:
  void Say(ELevel level, const std::string& text) { findings_.Say(level, text); }
  // The directories, the log and the inbound, for a configuration that
  // names both directories.
  void SayRun(CSettings* settings);
  // Said when the check runs as root: which user runs are meant to run as.
  void SayRunAs(const std::string& inbound, const std::string& fileecho);
  // Temporary files a run cut short left in `dirs`.
  void SayTempFiles(const std::vector<std::string>& dirs);

  CPlatform* platform_;
  CRunView view_;  // what the run's processor sees
  CFindings findings_{platform_};
};

int CCheck::Run(const std::string& given) {
  CConfigLoader loader(platform_);
  const std::string config = SayConfiguration(platform_, &findings_, loader, given);
  CSettings settings;
  loader.SetSettings(&settings);
  loader.LoadFrom(config);
  SayKeys(platform_, &findings_, config, settings);
  SayLinks(platform_, &findings_, config, settings);
  // A run stops here without either directory.
  if (!settings.Inbound.empty() && !settings.Fileecho.empty()) SayRun(&settings);
  return findings_.Worst();
}

void CCheck::SayRun(CSettings* settings) {
  CMoveTicProcessor processor(&view_);
  processor.Attach(settings, nullptr);  // no log: nothing is written
  bool inbound_writable = false;
  const std::string inbound = StripSeparator(processor.GetInboundDir());
  const bool listable = SayDirectory(platform_, &findings_, "Inbound", inbound,
                                     "a run prints \"Nothing to toss\"", &inbound_writable);
  const std::string fileecho = StripSeparator(platform_->NativePath(settings->Fileecho));
  SayFileecho(platform_, &findings_, &processor, fileecho);
  if (!settings->Logfile.empty())
    SayLog(platform_, &findings_, platform_->NativePath(settings->Logfile));
  if (platform_->IsSuperUser()) SayRunAs(inbound, fileecho);
  if (!listable) return;

  // The run's own processor and pass decide, over the run's view, with a
  // reader that never holds a TIC and a deliverer that only records.
  CCheckTics tics(platform_, &view_, &findings_, settings->CheckCrc != 0, inbound_writable);
  const CUnlockedTicReader reader;
  CTicRecorder recorder(&tics);
  processor.ReadWith(&reader);
  processor.DeliverWith(&recorder);
  std::vector<std::string> names;
  processor.ListInbound(&names);
  tics.SayTics(&processor, names);
  std::vector<std::string> dirs = {inbound, fileecho};
  for (const std::string& dir : tics.AreaDirs()) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  SayTempFiles(dirs);
  tics.SaySetAside(&processor);
  tics.SaySummary(names.size());
}

void CCheck::SayRunAs(const std::string& inbound, const std::string& fileecho) {
  for (const std::string& dir : {inbound, fileecho}) {
    const std::string owner = platform_->OwnerName(dir);
    if (owner.empty() || owner == "root" || owner == "0") continue;
    Say(kWarning, "this check runs as root, who may write anywhere: start it, and every run, as " +
                      owner + ", who owns " + dir + " (runuser -u " + owner + " -- quarvel-check)");
    return;
  }
}

void CCheck::SayTempFiles(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::vector<std::string> names;
    if (!platform_->FindFiles(dir, ".tmp", &names)) continue;
    for (const std::string& name : names) {
      const std::string path = dir + platform_->Separator() + name;
      if (!IsTempName(name) || platform_->EntryKind(path) != CPlatform::kPlainFile) continue;
      Say(kWarning, path +
                        ": a temporary file left by a run that was cut short (or being"
                        " written by a run now)");
    }
  }
}

const char kHelp[] =
    "Usage: quarvel-check [CONFIG]\n"
    "Tells what the next run of quarvel would do with the inbound, and why,\n"
    "without changing anything. It reads CONFIG, or else the quarvel.cfg beside\n"
    "its own executable (found as quarvel finds its own), and prints one\n"
    "finding a line, starting with \"ok:\", \"warning:\" or \"error:\".\n"
    "\n"
    "Exit status: 0 when nothing needs the sysop (a TIC may wait for its file\n"
    "for a day), 1 when something does (a TIC waiting longer, a refused TIC, a\n"
    "file no TIC names lying in the inbound for more than a day, a warning),\n"
    "2 when the configuration keeps any run from working or no run can make\n"
    "an area.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int RunCheck(CPlatform* platform, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--help") {
    platform->ConsoleWrite(kHelp);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    // The banner's first line ends in the version: "Quarvel ver 3.5".
    const std::string banner = LoadMessage(kMsgBanner);
    const std::string first = banner.substr(0, banner.find('\n'));
    platform->ConsoleWrite("quarvel-check " + first.substr(first.rfind(' ') + 1) + "\n");
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && (args[0].empty() || args[0][0] == '-'))) {
    platform->ConsoleWrite(
        "error: quarvel-check takes one configuration file at most;"
        " see quarvel-check --help\n");
    return 2;
  }
  return CCheck(platform).Run(args.empty() ? std::string() : args[0]);
}
