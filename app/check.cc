#include "app/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/message_table.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/delivery.h"
#include "tic/move_tic_processor.h"

namespace {

enum ELevel { kOk, kWarning, kError };

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The directory `path` lies in: "." for a bare name.
std::string Parent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return cut == 0 || path[cut - 1] == ':' ? path.substr(0, cut + 1) : path.substr(0, cut);
}

bool IsRelative(const std::string& path) {
  return !path.empty() && !IsSeparator(path[0]) && !(path.size() > 1 && path[1] == ':');
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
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

class CCheck {
 public:
  explicit CCheck(CPlatform* platform) : platform_(platform) {}

  // Checks with `config` (the file beside the executable when empty) and
  // returns the exit status.
  int Run(const std::string& config);

 private:
  void Say(ELevel level, const std::string& text);
  void Keys(const std::string& config, const CSettings& s);
  // Whether a run can list `path`; `*writable` (when given) tells whether it
  // can change it.
  bool Directory(const char* key, const std::string& path, const char* when_missing,
                 bool* writable = nullptr);
  void FileechoDirectory(CTicProcessor* processor, const std::string& path);
  void Log(const std::string& logfile);
  void StaleMarks(CTicProcessor* processor);
  // Judges every TIC and counts them; returns the existing area directories
  // they name.
  std::vector<std::string> Tics(CTicProcessor* processor, bool inbound_writable);
  // What the decision `d` says, when it is no delivery; empty when it is one.
  std::string Verdict(const CDelivery& d);
  // How the file differs from its TIC's Size and Crc lines.
  static std::string Mismatch(const CDelivery& d);
  // What the TIC's Size and Crc lines lead to, beside the verdict.
  void Announced(const std::string& tic, const CDelivery& d, int32_t check_crc);
  // Files in the inbound that look like a mailer's second copy of an
  // announced name and that no TIC takes.
  void SecondCopies(CTicProcessor* processor, const std::vector<std::string>& announced,
                    const std::vector<std::string>& taken);
  // Why the delivery `d` would not complete for this user, or empty;
  // `*moves` tells whether its file would leave the inbound all the same.
  std::string DeliveryProblem(const CDelivery& d, bool* moves);
  void TempFiles(const std::vector<std::string>& dirs);

  CPlatform* platform_;
  int32_t settings_check_crc_ = 0;
  ELevel worst_ = kOk;
  size_t tics_ = 0;       // TICs a run would take
  size_t delivered_ = 0;  // of which it would deliver
};

void CCheck::Say(ELevel level, const std::string& text) {
  static const char* const kPrefix[] = {"ok: ", "warning: ", "error: "};
  platform_->ConsoleWrite(kPrefix[level] + text + "\n");
  worst_ = std::max(worst_, level);
}

int CCheck::Run(const std::string& given) {
  CConfigLoader loader(platform_);
  const std::string exe = platform_->ExecutablePath();
  const std::string config = given.empty() ? loader.ConfigPath(exe) : given;
  // The file as the sysop edits it, and the link it was reached through.
  const std::string real = config.empty() ? config : platform_->ResolvedPath(config);
  const std::string named = real == config ? config : real + " (through " + config + ")";
  const CPlatform::CPathStatus status = platform_->StatusOf(config);
  if (config.empty()) {
    Say(kError, "no configuration file: the program's own path cannot be found, so a run reads"
                " none and every key takes its default");
  } else if (!status.exists) {
    Say(kError, "no configuration file " + named +
                    (given.empty() ? " (looked beside " + exe + ")" : std::string()) +
                    ": every key takes its default");
  } else if (status.directory || !platform_->MayRead(config)) {
    Say(kError, "configuration " + named + " cannot be read: every key takes its default");
  } else {
    Say(kOk, "configuration " + named +
                 (given.empty() ? std::string() : " (as given; quarvel reads the one beside it)"));
  }

  CSettings settings;
  loader.SetSettings(&settings);
  loader.LoadFrom(config);
  Keys(config, settings);
  settings_check_crc_ = settings.CheckCrc;
  // A run stops here without either directory.
  if (settings.Inbound.empty() || settings.Fileecho.empty()) return worst_;

  // The run's own processor decides; this only says what it decided.
  CMoveTicProcessor processor(platform_);
  processor.LookOnly();
  processor.Attach(&settings, nullptr);  // no log: nothing is written
  bool inbound_writable = false;
  const std::string inbound = CTicProcessor::DirArg(processor.GetInboundDir());
  const bool listable =
      Directory("Inbound", inbound, "a run prints \"Nothing to toss\"", &inbound_writable);
  const std::string fileecho = CTicProcessor::DirArg(platform_->NativePath(settings.Fileecho));
  FileechoDirectory(&processor, fileecho);
  if (!settings.Logfile.empty()) Log(platform_->NativePath(settings.Logfile));
  if (!listable) return worst_;

  StaleMarks(&processor);
  std::vector<std::string> dirs = {inbound, fileecho};
  for (const std::string& dir : Tics(&processor, inbound_writable)) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  TempFiles(dirs);
  if (tics_ > 0) {
    Say(delivered_ == tics_ ? kOk : kWarning,
        "a run would deliver " + std::to_string(delivered_) + " of " + Plural(tics_, "TIC"));
  }
  return worst_;
}

// What a switch's value does: the ok text, or a trap when the value looks
// like "off" but is read as on.
std::string SwitchFinding(const std::string& shown, const std::string& value, int32_t on,
                          std::vector<std::string>* traps) {
  static const char* const kMeantOn[] = {"YES", "Y", "ON", "TRUE", "1"};
  if (!on) return shown + " (off)";
  if (std::find(std::begin(kMeantOn), std::end(kMeantOn), text::Upper(value)) !=
      std::end(kMeantOn)) {
    return shown + " (on)";
  }
  traps->push_back(shown + (value.empty() ? " (empty)" : "") +
                   " switches it on: only \"no\" switches it off");
  return std::string();
}

// What CutSymbols' value does: the ok text, or a trap when the number read
// is not the one written.
std::string LimitFinding(const std::string& shown, const std::string& value, uint16_t limit,
                         std::vector<std::string>* traps) {
  const std::string read = std::to_string(limit);
  const std::string meaning =
      limit == 0 ? "no limit" : "descriptions in the log cut to " + read + " bytes";
  if (value == read) return shown + " (" + meaning + ")";
  const size_t digits = !value.empty() && value[0] == '-' ? 1 : 0;
  const bool number = value.find_first_not_of("0123456789", digits) == std::string::npos;
  traps->push_back(shown + " is read as " + read + ", " + meaning +
                   (number ? " (only its low 16 bits count)"
                           : " (reading stops at the first character that is not a digit)"));
  return std::string();
}

void CCheck::Keys(const std::string& config, const CSettings& s) {
  // No value from a profile file can hold a line end, so this one tells an
  // absent key from every value the file could give.
  static const char kAbsent[] = "\n";
  for (const char* key : CConfigLoader::kKeys) {
    const std::string name = key;
    const std::string value =
        config.empty() ? kAbsent
                       : platform_->ProfileString(config, CConfigLoader::kSection, key, kAbsent);
    const bool absent = value == kAbsent;
    // A value whose end or ';' could be misread is shown in quotes, so its
    // blanks show.
    const bool quote = value.find(';') != std::string::npos ||
                       (!value.empty() && (value.back() == ' ' || value.back() == '\t'));
    const std::string shown = name + "=" + (quote ? "\"" + value + "\"" : value);
    std::string ok;                  // the line when nothing is wrong
    std::vector<std::string> traps;  // a warning each
    if ((name == "Inbound" || name == "Fileecho") && (absent || value.empty())) {
      // With both missing a run names only Inbound.
      const bool named = name == "Inbound" || !s.Inbound.empty();
      Say(kError, (absent ? name + " is not set" : shown + " is empty") + ": a run stops" +
                      (named ? " with \"" + name + " dir not defined\"" : std::string()));
      continue;
    }
    if (name == "Descfile" && !absent && value.empty()) {
      Say(kError, shown +
                      " is empty: no description list can be written, so no delivery"
                      " completes");
      continue;
    }
    if (absent) {
      ok = name == "Logfile"      ? "Logfile is not set (default: no log)"
           : name == "Descfile"   ? "Descfile is not set (default: " + s.Descfile + ")"
           : name == "CutSymbols" ? "CutSymbols is not set (default: 0, no limit)"
           : name == "CheckCrc" || name == "LongDesc"
               ? name + " is not set (default: off)"
               : name + " is not set (default: on)";
    } else if (name == "CutSymbols") {
      ok = LimitFinding(shown, value, s.CutSymbols, &traps);
    } else if (name == "OnScreen" || name == "DescFilter" || name == "DescInLog" ||
               name == "CheckCrc" || name == "LongDesc") {
      const int32_t on = name == "OnScreen"     ? s.OnScreen
                         : name == "DescFilter" ? s.DescFilter
                         : name == "DescInLog"  ? s.DescInLog
                         : name == "CheckCrc"   ? s.CheckCrc
                                                : s.LongDesc;
      ok = SwitchFinding(shown, value, on, &traps);
    } else {
      ok = shown + (name == "Logfile" && value.empty() ? " (no log)" : "");
      if (name != "Descfile" && IsRelative(platform_->NativePath(value))) {
        traps.push_back(shown +
                        " is a relative path: a run takes it from the directory it is"
                        " started in (now " +
                        platform_->CurrentDirectory() + "; under cron, the home directory)");
      }
    }
    for (const char c : {';', '#'}) {
      if (value.find(c) != std::string::npos && !absent) {
        traps.push_back(shown + " holds '" + c +
                        "': it is part of the value (only a line"
                        " that starts with ';' is a comment)");
      }
    }
    if (traps.empty()) Say(kOk, ok);
    for (const std::string& trap : traps) Say(kWarning, trap);
  }
}

bool CCheck::Directory(const char* key, const std::string& path, const char* when_missing,
                       bool* writable) {
  const std::string label = std::string(key) + " directory " + path;
  const CPlatform::CPathStatus status = platform_->StatusOf(path);
  if (writable != nullptr) *writable = false;
  if (!status.exists) {
    Say(kError, label + " does not exist: " + when_missing);
    return false;
  }
  if (!status.directory) {
    Say(kError, label + " is not a directory");
    return false;
  }
  if (!platform_->MayRead(path)) {
    Say(kError, label + " cannot be read by this user");
    return false;
  }
  const bool can_write = platform_->MayWrite(path);
  if (writable != nullptr) *writable = can_write;
  Say(can_write ? kOk : kError,
      label + (can_write ? ": readable and writable" : " cannot be written by this user"));
  return true;
}

void CCheck::FileechoDirectory(CTicProcessor* processor, const std::string& path) {
  const CPlatform::CPathStatus status = platform_->StatusOf(path);
  if (status.exists) {
    Directory("Fileecho", path, "");
    return;
  }
  // What the run would make for a TIC without AREA: the root itself.
  std::vector<std::string> make;
  std::string where;
  const char* why = processor->PlanDirs(path + platform_->Separator(), &make, &where);
  if (why == nullptr) {
    Say(kWarning, "Fileecho directory " + path +
                      " does not exist yet: a run makes it, and every missing level above it,"
                      " for its first TIC");
  } else {
    Say(kError, "Fileecho directory " + path + " does not exist, and no run can make it: " +
                    where + " " + why);
  }
}

void CCheck::Log(const std::string& path) {
  const CPlatform::CPathStatus status = platform_->StatusOf(path);
  if (status.exists) {
    if (status.directory) {
      Say(kWarning, "log " + path + " is a directory: a run writes no log");
    } else if (!platform_->MayWrite(path)) {
      Say(kWarning, "log " + path + " cannot be written by this user: a run writes no log");
    } else {
      Say(kOk, "log " + path + ": a run appends to it");
    }
    return;
  }
  const std::string dir = Parent(path);
  const CPlatform::CPathStatus parent = platform_->StatusOf(dir);
  // The log is the only thing a run does not make for itself, and without it
  // a run says nothing of what it could not do.
  if (!parent.exists || !parent.directory) {
    Say(kWarning, "log directory " + dir +
                      " does not exist: a run writes no log, and says"
                      " nothing of it");
  } else if (!platform_->MayWrite(dir)) {
    Say(kWarning, "log directory " + dir + " cannot be written by this user: a run writes no log");
  } else {
    Say(kOk, "log " + path + ": a run creates it");
  }
}

void CCheck::StaleMarks(CTicProcessor* processor) {
  for (const CTicProcessor::CStaleMark& mark : processor->SweepMarks(false)) {
    Say(kOk, mark.name + (mark.tic_gone ? ": a mark whose TIC is gone"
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
    case EVerdict::kFileNotUsable:
    case EVerdict::kAreaNotUsable:
      return std::string("not delivered: ") + d.problem + " (FILE " + d.file + ", AREA " +
             d.area + "); the TIC stays";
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
      return d.file + " does not match its TIC (" + Mismatch(d) + "): a run leaves it, and the TIC"
             " stays";
    case EVerdict::kMove:
    case EVerdict::kFinish:
      break;
  }
  return std::string();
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

std::vector<std::string> CCheck::Tics(CTicProcessor* processor, bool inbound_writable) {
  const std::string& root = processor->GetInboundDir();
  std::vector<std::string> names;
  std::vector<std::string> area_dirs;
  platform_->FindFiles(root, ".tic", &names);
  if (names.empty()) {
    Say(kOk, "no TIC in the inbound: a run prints \"Nothing to toss\"");
    return area_dirs;
  }
  std::vector<std::string> taken;      // files that TICs earlier in the run take away
  std::vector<std::string> announced;  // every FILE value
  const int32_t check_crc = settings_check_crc_;
  size_t delivered = 0;
  for (const std::string& name : names) {
    // What a run does with the TIC minus the doing: read it, look its values
    // up and decide. Decide changes nothing.
    processor->SetTicPath(root + name);
    processor->LoadTic();
    processor->LookupValues();
    const CDelivery d = processor->Decide();
    if (!d.area_dir.empty() && platform_->StatusOf(CTicProcessor::DirArg(d.area_dir)).directory) {
      area_dirs.push_back(CTicProcessor::DirArg(d.area_dir));
    }
    const std::string what = d.file + " ---> " + d.area;
    std::string problem = Verdict(d);
    if (d.verdict == EVerdict::kMove &&
        std::find(taken.begin(), taken.end(), d.source) != taken.end()) {
      problem = "waits for " + d.file + ", which a TIC before it takes";
    } else if (problem.empty() && !inbound_writable) {
      problem = what + " cannot be delivered: the inbound cannot be written; the TIC stays";
    } else if (problem.empty()) {
      bool moves = false;
      const std::string why = DeliveryProblem(d, &moves);
      if (!why.empty()) problem = what + " cannot be delivered: " + why + "; the TIC stays";
      // A file that leaves the inbound is gone for every later TIC.
      if (moves) taken.push_back(d.source);
    }
    if (d.mark_stands && d.verdict != EVerdict::kUnreadable && d.verdict != EVerdict::kFinish) {
      problem += "; a run removes its mark";
    }
    const std::string tic = name + ": ";
    Announced(tic, d, check_crc);
    announced.push_back(d.file);
    if (!d.paired.empty() && check_crc) taken.push_back(d.source);
    if (!problem.empty()) {
      Say(kWarning, tic + problem);
    } else if (d.verdict == EVerdict::kMove) {
      Say(kOk, tic + "would be delivered: " + what);
      ++delivered;
    } else {
      Say(kOk, tic + "would finish its delivery: " + what + " (the file is in its area already)");
      ++delivered;
    }
  }
  tics_ = names.size();
  delivered_ = delivered;
  SecondCopies(processor, announced, taken);
  return area_dirs;
}

std::string CCheck::DeliveryProblem(const CDelivery& d, bool* moves) {
  // What the decision writes into must be this user's to write: the
  // directory the first missing level is made in, or the area itself.
  const std::string dir =
      d.make_dirs.empty() ? CTicProcessor::DirArg(d.area_dir) : Parent(d.make_dirs.front());
  *moves = false;
  if (!platform_->MayWrite(dir)) return "directory " + dir + " cannot be written by this user";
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

void CCheck::SecondCopies(CTicProcessor* processor, const std::vector<std::string>& announced,
                          const std::vector<std::string>& taken) {
  const std::string& root = processor->GetInboundDir();
  std::vector<std::string> names;
  if (!platform_->FindFiles(root, "", &names)) return;
  for (const std::string& name : names) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
      continue;
    }
    const std::string base = name.substr(0, dot);
    const bool named = std::any_of(announced.begin(), announced.end(), [&](const std::string& f) {
      return text::EqualsIgnoreCase(f, base);
    });
    if (!named || std::find(taken.begin(), taken.end(), root + name) != taken.end() ||
        platform_->EntryKind(root + name) != CPlatform::kPlainFile) {
      continue;
    }
    Say(kWarning, name + ": looks like the mailer's second copy of " + base +
                      ", which a TIC announces; no TIC takes it");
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
    "Exit status: 0 when a run would deliver every TIC and nothing is wrong,\n"
    "1 when a TIC waits or anything warns, 2 when the configuration keeps any\n"
    "run from working.\n"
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
