#include "app/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "app/check_findings.h"
#include "app/message_table.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "platform/platform_wrapper.h"
#include "platform/text.h"
#include "tic/delivery.h"
#include "tic/move_tic_processor.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// How long a file waits in the inbound, by its date, before it needs the
// sysop: a TIC whose file has not come, a file no TIC names. Less is a
// mailer's session or a hub's next one.
constexpr double kWaitsTooLong = 24 * 60 * 60;

bool EndsWithIgnoreCase(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() >= n && text::EqualsIgnoreCase(name.data() + name.size() - n, n, suffix, n);
}

// How long ago `when` was, in the largest whole unit.
std::string Age(std::time_t now, std::time_t when) {
  const double seconds = std::difftime(now, when);
  if (seconds < 60) return "less than a minute";
  const size_t minutes = static_cast<size_t>(seconds / 60);
  const size_t hours = minutes / 60;
  if (hours == 0) return Plural(minutes, "minute");
  return hours < 48 ? Plural(hours, "hour") : Plural(hours / 24, "day");
}

// The file system as a run finds it when it comes to a TIC: what the TICs
// before it take from the inbound is gone. The run's own processor decides
// on it, so a TIC whose file an earlier one takes is decided as the run
// decides it (waiting, or taking the mailer's second copy).
class CRunView final : public CPlatformWrapper {
 public:
  explicit CRunView(CPlatform* host) : CPlatformWrapper(host) {}
  void Take(const std::string& path) { taken_.insert(path); }
  bool Took(const std::string& path) const { return taken_.count(path) != 0; }

  // A path taken shows no entry; who may read or write there is the host's to say.
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    const EReason reason = CPlatformWrapper::Status(path, fields, status);
    if ((fields & kKind) == 0 || !Took(path)) return reason;
    status->kind = kNoEntry;
    status->size = 0;
    status->modified = 0;
    return kMissing;
  }
  // Reading a path taken (its CRC, its bytes) finds it missing.
  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    if (!Took(path)) return CPlatformWrapper::OpenExclusive(path, mode, wait_ms, why);
    if (why != nullptr) *why = kMissing;
    return nullptr;
  }
  int ListedKind(const std::string& dir, const std::string& name, EEntryKind* kind) override {
    // What was taken is looked at, and the look says it is gone.
    return Took(dir + Separator() + name) ? 0 : CPlatformWrapper::ListedKind(dir, name, kind);
  }

 private:
  std::set<std::string> taken_;
};

// The TIC's name when `name` is what a run renames a TIC it refuses to
// ("NAME.tic.bad" or "NAME.tic.bad.N"), else empty.
std::string SetAsideTic(const std::string& name) {
  size_t end = name.size();
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot + 1 < name.size() &&
      name.find_first_not_of("0123456789", dot + 1) == std::string::npos) {
    end = dot;
  }
  const size_t suffix = std::strlen(kBadSuffix);
  if (end < suffix + 4 || name.compare(end - suffix, suffix, kBadSuffix) != 0 ||
      !text::EqualsIgnoreCase(name.substr(end - suffix - 4, 4), ".tic")) {
    return std::string();
  }
  return name.substr(0, end - suffix);
}

class CCheck {
 public:
  explicit CCheck(CPlatform* platform) : platform_(platform), view_(platform) {}

  // Checks with `config` (the file beside the executable when empty) and
  // returns the exit status.
  int Run(const std::string& config);

 private:
  void Say(ELevel level, const std::string& text) { findings_.Say(level, text); }
  void StaleMarks(CTicProcessor* processor);
  // Judges every TIC and counts them; returns the existing area directories
  // they name.
  std::vector<std::string> Tics(CTicProcessor* processor, const std::vector<std::string>& names,
                                bool inbound_writable);
  // The finding of one TIC (`tic` is its name and ": "); true when it would
  // be delivered. What it takes from the inbound is gone for the TICs after it.
  bool SayTic(const std::string& tic, const CDelivery& d, bool inbound_writable);
  // What the decision `d` says, when it is no delivery; empty when it is one.
  std::string Verdict(const CDelivery& d);
  // Why a run refuses the TIC of `d` and what it does with it.
  static std::string Refused(const CDelivery& d);
  // The TICs a run set aside (NAME.bad, NAME.bad.N), each with what a run
  // would make of it now.
  void SetAside(CTicProcessor* processor);
  // How the file differs from its TIC's Size and Crc lines.
  static std::string Mismatch(const CDelivery& d);
  // What the TIC's Size and Crc lines lead to, beside the verdict.
  void Announced(const std::string& tic, const CDelivery& d, int32_t check_crc);
  // Files in the inbound that look like a mailer's second copy of an
  // announced name and that no TIC takes.
  void SecondCopies(CTicProcessor* processor, const std::vector<std::string>& announced);
  // TICs a run refused (NAME.bad), and files no TIC names that have lain in
  // the inbound for more than a day.
  void LeftInInbound(CTicProcessor* processor, const std::vector<std::string>& announced);
  // Said when the check runs as root: which user runs are meant to run as.
  void SayRunAs(const std::string& inbound, const std::string& fileecho);
  // Why the delivery `d` would not complete for this user, or empty;
  // `*moves` tells whether its file would leave the inbound all the same,
  // `*cannot_make` whether the area is missing and cannot be made.
  std::string DeliveryProblem(const CDelivery& d, bool* moves, bool* cannot_make);
  // Whether the file at `path` is dated more than a day ago.
  bool WaitedTooLong(const std::string& path) {
    return std::difftime(platform_->Now(), platform_->StatusOf(path).modified) > kWaitsTooLong;
  }
  void TempFiles(const std::vector<std::string>& dirs);

  CPlatform* platform_;
  CRunView view_;  // what the run's processor sees
  CFindings findings_{platform_};
  int32_t settings_check_crc_ = 0;
  size_t tics_ = 0;          // TICs a run would take
  size_t delivered_ = 0;     // of which it would deliver
  bool tic_warned_ = false;  // whether any TIC's finding is a warning or worse
};

int CCheck::Run(const std::string& given) {
  CConfigLoader loader(platform_);
  const std::string config = SayConfiguration(platform_, &findings_, loader, given);
  CSettings settings;
  loader.SetSettings(&settings);
  loader.LoadFrom(config);
  SayKeys(platform_, &findings_, config, settings);
  SayLinks(platform_, &findings_, config, settings);
  settings_check_crc_ = settings.CheckCrc;
  // A run stops here without either directory.
  if (settings.Inbound.empty() || settings.Fileecho.empty()) return findings_.Worst();

  // The run's own processor decides; this only says what it decided.
  CMoveTicProcessor processor(&view_);
  processor.LookOnly();
  processor.Attach(&settings, nullptr);  // no log: nothing is written
  bool inbound_writable = false;
  const std::string inbound = CTicProcessor::StripSeparator(processor.GetInboundDir());
  const bool listable = SayDirectory(platform_, &findings_, "Inbound", inbound,
                                     "a run prints \"Nothing to toss\"", &inbound_writable);
  const std::string fileecho =
      CTicProcessor::StripSeparator(platform_->NativePath(settings.Fileecho));
  SayFileecho(platform_, &findings_, &processor, fileecho);
  if (!settings.Logfile.empty())
    SayLog(platform_, &findings_, platform_->NativePath(settings.Logfile));
  if (platform_->IsSuperUser()) SayRunAs(inbound, fileecho);
  if (!listable) return findings_.Worst();

  std::vector<std::string> tics;
  processor.ListInbound(&tics);
  StaleMarks(&processor);
  std::vector<std::string> dirs = {inbound, fileecho};
  for (const std::string& dir : Tics(&processor, tics, inbound_writable)) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  TempFiles(dirs);
  SetAside(&processor);
  // Only what needs the sysop counts against the run: TICs that wait for
  // their files less than a day do not.
  if (tics_ > 0) {
    Say(tic_warned_ ? kWarning : kOk,
        "a run would deliver " + std::to_string(delivered_) + " of " + Plural(tics_, "TIC"));
  }
  return findings_.Worst();
}

void CCheck::StaleMarks(CTicProcessor* processor) {
  for (const CTicProcessor::CStaleMark& mark : processor->SweepMarks(false)) {
    view_.Take(processor->GetInboundDir() + mark.name);  // a run removes it first
    Say(kOk, mark.name +
                 (mark.tic_gone ? ": a mark whose TIC is gone"
                                : ": a mark left before its file moved (the file is"
                                  " still in the inbound)") +
                 "; the next run removes it");
  }
}

std::string CCheck::Verdict(const CDelivery& d) {
  const std::string where = d.problem_path.empty() ? std::string() : d.problem_path + " ";
  switch (d.verdict) {
    case EVerdict::kUnreadable:
      return std::string("cannot be read (") + d.problem + "): a run leaves it where it is";
    case EVerdict::kRefused:
      return Refused(d);
    case EVerdict::kFileNotUsable:
    case EVerdict::kAreaNotUsable:
      return std::string("not delivered: ") + d.problem + " (FILE " + d.file + ", AREA " + d.area +
             "); the TIC stays";
    case EVerdict::kFileMissing:
      return "waits for " + d.file + ", which is not in the inbound (the TIC is " +
             Age(platform_->Now(), platform_->StatusOf(d.tic).modified) + " old)";
    case EVerdict::kFileNotPlain:
      return "not delivered: " + d.file +
             " in the inbound is not a plain file (a directory, link, FIFO or device); the TIC"
             " stays";
    case EVerdict::kTargetIsDirectory:
      return "not delivered: the area " + d.area + " holds a directory named " + d.file +
             "; the TIC stays";
    case EVerdict::kAreaUnreachable:
      return "not delivered: its area directory cannot be made: " + where + d.problem +
             "; the TIC stays";
    case EVerdict::kNameTooLong:
      return std::string("not delivered: ") + d.problem + " (" + d.problem_path +
             "); the TIC stays";
    case EVerdict::kMismatch:
      return d.file + " does not match its TIC (" + Mismatch(d) +
             "): a run leaves it, and the TIC"
             " stays";
    case EVerdict::kMove:
    case EVerdict::kFinish:
      break;
  }
  return std::string();
}

std::string CCheck::Refused(const CDelivery& d) {
  if (d.refusal == ERefusal::kNoLinks) {
    return "waits: no link is listed in [LINKS], and a run takes no TIC until one is";
  }
  const size_t cut = d.set_aside.find_last_of("\\/");
  return std::string("would be refused: ") + d.problem +
         (d.refusal == ERefusal::kNoFrom ? std::string() : " from " + d.from) +
         (d.set_aside.empty() ? std::string("; a run cannot rename it (every NAME.bad.N is taken)")
                              : "; a run renames it " + d.set_aside.substr(cut + 1)) +
         " and touches nothing else";
}

void CCheck::SetAside(CTicProcessor* processor) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const std::string tic = SetAsideTic(name);
    if (tic.empty() || platform_->EntryKind(root + name) != CPlatform::kPlainFile) continue;
    // The run's own decision, as if the TIC stood under its name again.
    processor->SetTicPath(root + name);
    processor->LoadTic();
    processor->LookupValues();
    const CDelivery d = processor->Decide();
    if (d.verdict == EVerdict::kRefused && d.refusal != ERefusal::kNoLinks) {
      Say(kWarning, name + ": a TIC a run set aside; a run would refuse it now too: " + d.problem +
                        (d.refusal == ERefusal::kNoFrom ? std::string() : " from " + d.from));
    } else if (d.verdict == EVerdict::kRefused) {
      Say(kWarning, name + ": a TIC a run set aside; no link is listed in [LINKS] now");
    } else {
      const bool delivers = d.verdict == EVerdict::kMove || d.verdict == EVerdict::kFinish;
      Say(kWarning, name + ": a TIC a run set aside; the links now take it: renamed back to " +
                        tic + (delivers ? ", the next run delivers it" : ", it " + Verdict(d)));
    }
  }
}

std::string CCheck::Mismatch(const CDelivery& d) {
  char text[96];
  std::string parts;
  if (d.announced.has_size) {
    std::snprintf(text, sizeof text, "Size %llu, file %llu",
                  static_cast<unsigned long long>(d.announced.size),
                  static_cast<unsigned long long>(d.file_size));
    parts = text;
  }
  if (d.announced.has_crc && d.file_crc_known) {
    std::snprintf(text, sizeof text, "Crc %08X, file %08X", static_cast<unsigned>(d.announced.crc),
                  static_cast<unsigned>(d.file_crc));
    parts += (parts.empty() ? "" : "; ") + std::string(text);
  }
  return parts;
}

void CCheck::Announced(const std::string& tic, const CDelivery& d, int32_t check_crc) {
  if (d.announced.crc_unreadable) {
    Say(kWarning, tic + "its Crc line is no CRC-32 (1 to 8 hex digits): a run checks " + d.file +
                      " on its Size alone");
  }
  if (!d.paired.empty() && check_crc) {
    Say(kOk, tic + "would take " + d.paired + " for " + d.file +
                 " (the mailer's second copy; it matches the TIC)");
  } else if (d.compared && !d.matches && !check_crc) {
    Say(kWarning, tic + d.file + " does not match its TIC (" + Mismatch(d) +
                      "): a run delivers it anyway: CheckCrc is off");
  }
}

std::vector<std::string> CCheck::Tics(CTicProcessor* processor,
                                      const std::vector<std::string>& names,
                                      bool inbound_writable) {
  const std::string& root = processor->GetInboundDir();
  std::vector<std::string> area_dirs;
  std::vector<std::string> announced;  // every FILE value
  if (names.empty()) {
    Say(kOk, "no TIC in the inbound: a run prints \"Nothing to toss\"");
    LeftInInbound(processor, announced);
    return area_dirs;
  }
  for (const std::string& name : names) {
    // What a run does with the TIC minus the doing: read it, look its values
    // up and decide. Decide changes nothing.
    processor->SetTicPath(root + name);
    processor->LoadTic();
    processor->LookupValues();
    const CDelivery d = processor->Decide();
    if (!d.area_dir.empty() &&
        platform_->StatusOf(CTicProcessor::StripSeparator(d.area_dir)).directory) {
      area_dirs.push_back(CTicProcessor::StripSeparator(d.area_dir));
    }
    announced.push_back(d.file);
    if (SayTic(name + ": ", d, inbound_writable)) ++delivered_;
  }
  tics_ = names.size();
  SecondCopies(processor, announced);
  LeftInInbound(processor, announced);
  return area_dirs;
}

bool CCheck::SayTic(const std::string& tic, const CDelivery& d, bool inbound_writable) {
  const std::string what = d.file + " ---> " + d.area;
  std::string problem = Verdict(d);
  // A TIC that waits for its file is the sysop's matter only once it has
  // waited more than a day.
  ELevel level = kWarning;
  bool waits = d.verdict == EVerdict::kFileMissing;
  if (d.verdict == EVerdict::kFileMissing && view_.Took(d.source)) {
    problem = "waits for " + d.file + ", which a TIC before it takes";
    waits = true;
  } else if (problem.empty() && !inbound_writable) {
    problem = what + " cannot be delivered: the inbound cannot be written; the TIC stays";
  } else if (problem.empty()) {
    bool moves = false;
    bool cannot_make = false;
    const std::string why = DeliveryProblem(d, &moves, &cannot_make);
    if (!why.empty()) problem = what + " cannot be delivered: " + why + "; the TIC stays";
    if (cannot_make) level = kError;
    // A file that leaves the inbound is gone for every later TIC.
    if (moves) view_.Take(d.source);
  }
  if (waits) {
    if (WaitedTooLong(d.tic)) {
      problem += ": it has waited more than a day";
    } else {
      level = kOk;
    }
  }
  if (d.mark_stands && d.verdict != EVerdict::kUnreadable && d.verdict != EVerdict::kFinish) {
    problem += "; a run removes its mark";
  }
  Announced(tic, d, settings_check_crc_);
  if (!problem.empty()) {
    Say(level, tic + problem);
    tic_warned_ = tic_warned_ || level != kOk;
    return false;
  }
  Say(kOk, tic + (d.verdict == EVerdict::kMove ? "would be delivered: " + what
                                               : "would finish its delivery: " + what +
                                                     " (the file is in its area already)"));
  return true;
}

std::string CCheck::DeliveryProblem(const CDelivery& d, bool* moves, bool* cannot_make) {
  // What the decision writes into must be this user's to write: the
  // directory the first missing level is made in, or the area itself.
  const std::string dir = d.make_dirs.empty() ? CTicProcessor::StripSeparator(d.area_dir)
                                              : ParentDir(d.make_dirs.front());
  *moves = false;
  *cannot_make = false;
  if (!platform_->MayWrite(dir)) {
    if (d.make_dirs.empty()) return "directory " + dir + " cannot be written by this user";
    // No run as this user can make the area, however often it is tried.
    *cannot_make = true;
    return "its area " + d.make_dirs.back() +
           " does not exist, and this user cannot make it: " + dir + " cannot be written";
  }
  *moves = d.verdict == EVerdict::kMove;
  // The list is rewritten beside itself, so its directory is what must be
  // writable; a list that exists must be a file this user may write.
  if (IsSeparator(d.list.back())) return "there is no list name (Descfile is empty)";
  const CPlatform::CPathStatus list = platform_->StatusOf(d.list);
  if (list.directory) return "its list " + d.list + " is a directory";
  if (list.exists && !platform_->MayWrite(d.list)) {
    return "its list " + d.list + " cannot be written by this user";
  }
  return std::string();
}

void CCheck::SecondCopies(CTicProcessor* processor, const std::vector<std::string>& announced) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
      continue;
    }
    const std::string base = name.substr(0, dot);
    const bool named = std::any_of(announced.begin(), announced.end(), [&](const std::string& f) {
      return text::EqualsIgnoreCase(f, base);
    });
    if (!named || view_.EntryKind(root + name, nullptr) != CPlatform::kPlainFile) {
      continue;
    }
    Say(kWarning, name + ": looks like the mailer's second copy of " + base +
                      ", which a TIC announces; no TIC takes it");
  }
}

void CCheck::LeftInInbound(CTicProcessor* processor, const std::vector<std::string>& announced) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const std::string path = root + name;
    if (EndsWithIgnoreCase(name, ".tic") || EndsWithIgnoreCase(name, ".tic.moved") ||
        IsTempName(name) || platform_->EntryKind(path) != CPlatform::kPlainFile) {
      continue;
    }
    if (!SetAsideTic(name).empty()) continue;  // told with the TICs set aside
    // A file a TIC names, or a mailer's second copy of one, is told with its TIC.
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const bool named = std::any_of(announced.begin(), announced.end(), [&](const std::string& f) {
      return text::EqualsIgnoreCase(f, name) || text::EqualsIgnoreCase(f, base);
    });
    if (named || !WaitedTooLong(path)) continue;
    Say(kWarning, name + ": no TIC names it, and it has lain in the inbound for " +
                      Age(platform_->Now(), platform_->StatusOf(path).modified));
  }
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

void CCheck::TempFiles(const std::vector<std::string>& dirs) {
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
