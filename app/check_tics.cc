#include "app/check_tics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/inbound_pass.h"
#include "app/run_view.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/deliverer.h"
#include "tic/delivery.h"
#include "tic/names.h"
#include "tic/tic_processor.h"

namespace {

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// How long a file waits in the inbound, by its date, before it needs the
// sysop: a TIC whose file has not come, a file no TIC names. Less is a
// mailer's session or a hub's next one.
constexpr double kWaitsTooLong = 24 * 60 * 60;

// How long ago `when` was, in the largest whole unit.
std::string Age(std::time_t now, std::time_t when) {
  const double seconds = std::difftime(now, when);
  if (seconds < 60) return "less than a minute";
  const size_t minutes = static_cast<size_t>(seconds / 60);
  const size_t hours = minutes / 60;
  if (hours == 0) return Plural(minutes, "minute");
  return hours < 48 ? Plural(hours, "hour") : Plural(hours / 24, "day");
}

}  // namespace

bool CCheckTics::WaitedTooLong(const std::string& path) {
  return std::difftime(platform_->Now(), platform_->StatusOf(path).modified) > kWaitsTooLong;
}

void CCheckTics::SaySummary(size_t tics) {
  // Only what needs the sysop counts against the run: TICs that wait for
  // their files less than a day do not.
  if (tics > 0) {
    Say(tic_warned_ ? kWarning : kOk,
        "a run would deliver " + std::to_string(delivered_) + " of " + Plural(tics, "TIC"));
  }
}

void CCheckTics::SayStaleMark(const std::string& mark, bool tic_gone) {
  view_->Take(mark);  // a run removes it first
  Say(kOk, mark.substr(processor_->GetInboundDir().size()) +
               (tic_gone ? ": a mark whose TIC is gone"
                         : ": a mark left before its file moved (the file is"
                           " still in the inbound)") +
               "; the next run removes it");
}

std::string CCheckTics::Verdict(const CDelivery& d) {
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

std::string CCheckTics::Refused(const CDelivery& d) {
  if (d.refusal == ERefusal::kNoLinks) {
    return "waits: no link is listed in [LINKS], and a run takes no TIC until one is";
  }
  return std::string("would be refused: ") + d.problem +
         (d.refusal == ERefusal::kNoFrom ? std::string() : " from " + d.from) +
         (d.set_aside.empty() ? std::string("; a run cannot rename it (every NAME.bad.N is taken)")
                              : "; a run renames it " + BaseName(d.set_aside)) +
         " and touches nothing else";
}

void CCheckTics::SaySetAside(CTicProcessor* processor) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const std::string tic = SetAsideTicName(name);
    if (tic.empty() || platform_->EntryKind(root + name) != CPlatform::kPlainFile) continue;
    // The run's own decision, as if the TIC stood under its name again.
    processor->SetTicPath(root + name);
    processor->LoadTic();
    processor->LookupValues();
    CDelivery d = processor->Decide();
    if (check_crc_) CompareFile(processor, &d);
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

std::string CCheckTics::Mismatch(const CDelivery& d) {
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

void CCheckTics::SayAnnounced(const std::string& tic, const CDelivery& d) {
  if (d.announced.crc_unreadable) {
    Say(kWarning, tic + "its Crc line is no CRC-32 (1 to 8 hex digits): a run checks " + d.file +
                      " on its Size alone");
  }
  if (!d.paired.empty() && check_crc_) {
    Say(kOk, tic + "would take " + d.paired + " for " + d.file +
                 " (the mailer's second copy; it matches the TIC)");
  } else if (d.compared && !d.matches && !check_crc_) {
    Say(kWarning, tic + d.file + " does not match its TIC (" + Mismatch(d) +
                      "): a run delivers it anyway: CheckCrc is off");
  }
}

void CCheckTics::SayTics(CTicProcessor* processor, const std::vector<std::string>& names) {
  processor_ = processor;
  PassTics(processor, names);
  processor_ = nullptr;
  if (names.empty()) {
    Say(kOk, "no TIC in the inbound: a run prints \"Nothing to toss\"");
  } else {
    SaySecondCopies(processor);
  }
  SayLeftInInbound(processor);
}

void CCheckTics::CompareFile(CTicProcessor* processor, CDelivery* d) {
  if (!check_crc_) {
    if (d->file_judged) processor->Compare(d);
    return;
  }
  if (d->verdict != EVerdict::kMove || !d->crc_at_copy) return;
  // The dry run's copy: the bytes a copy would find, and what the run's
  // deliverer makes of other bytes.
  processor->Compare(d);
  if (d->matches || processor->Decider().CopyFoundOtherBytes(d)) return;
  d->mark_stands = processor->Decider().IsMark(d->mark);  // the run removes it
}

void CCheckTics::SayDecision(CDelivery d) {
  CompareFile(processor_, &d);
  const std::string dir = StripSeparator(d.area_dir);
  if (!dir.empty() && platform_->StatusOf(dir).directory &&
      std::find(area_dirs_.begin(), area_dirs_.end(), dir) == area_dirs_.end()) {
    area_dirs_.push_back(dir);
  }
  announced_.push_back(d.file);
  if (SayTic(d.tic.substr(processor_->GetInboundDir().size()) + ": ", d)) ++delivered_;
}

bool CCheckTics::SayTic(const std::string& tic, const CDelivery& d) {
  const std::string what = d.file + " ---> " + d.area;
  std::string problem = Verdict(d);
  // A TIC that waits for its file is the sysop's matter only once it has
  // waited more than a day.
  ELevel level = kWarning;
  const bool waits = d.verdict == EVerdict::kFileMissing;
  if (waits && view_->Took(d.source)) {
    problem = "waits for " + d.file + ", which a TIC before it takes";
  } else if (problem.empty()) {
    problem = UserProblem(d, &level);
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
  SayAnnounced(tic, d);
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

std::string CCheckTics::UserProblem(const CDelivery& d, ELevel* level) {
  const std::string what = d.file + " ---> " + d.area;
  if (!inbound_writable_) {
    return what + " cannot be delivered: the inbound cannot be written; the TIC stays";
  }
  bool moves = false;
  bool cannot_make = false;
  const std::string why = DeliveryProblem(d, &moves, &cannot_make);
  if (cannot_make) *level = kError;
  // A file that leaves the inbound is gone for every later TIC.
  if (moves) view_->Take(d.source);
  return why.empty() ? why : what + " cannot be delivered: " + why + "; the TIC stays";
}

std::string CCheckTics::DeliveryProblem(const CDelivery& d, bool* moves, bool* cannot_make) {
  // What the decision writes into must be this user's to write: the
  // directory the first missing level is made in, or the area itself.
  const std::string dir =
      d.make_dirs.empty() ? StripSeparator(d.area_dir) : ParentDir(d.make_dirs.front());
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
  if (IsAnySeparator(d.list.back())) return "there is no list name (Descfile is empty)";
  const CPlatform::CPathStatus list = platform_->StatusOf(d.list);
  if (list.directory) return "its list " + d.list + " is a directory";
  if (list.exists && !platform_->MayWrite(d.list)) {
    return "its list " + d.list + " cannot be written by this user";
  }
  return std::string();
}

bool CCheckTics::Announces(const std::string& name) const {
  return std::any_of(announced_.begin(), announced_.end(),
                     [&](const std::string& f) { return text::EqualsIgnoreCase(f, name); });
}

void CCheckTics::SaySecondCopies(CTicProcessor* processor) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const std::string base = SecondCopyOf(name);
    if (base.empty() || !Announces(base) ||
        view_->EntryKind(root + name, nullptr) != CPlatform::kPlainFile) {
      continue;
    }
    Say(kWarning, name + ": looks like the mailer's second copy of " + base +
                      ", which a TIC announces; no TIC takes it");
  }
}

void CCheckTics::SayLeftInInbound(CTicProcessor* processor) {
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : processor->InboundNames()) {
    const std::string path = root + name;
    if (IsTicName(name) || IsMarkName(name) || IsTempName(name) ||
        platform_->EntryKind(path) != CPlatform::kPlainFile) {
      continue;
    }
    if (!SetAsideTicName(name).empty()) continue;  // told with the TICs set aside
    // A file a TIC names, or a mailer's second copy of one, is told with its TIC.
    const std::string base = SecondCopyOf(name);
    if (Announces(name) || (!base.empty() && Announces(base)) || !WaitedTooLong(path)) continue;
    Say(kWarning, name + ": no TIC names it, and it has lain in the inbound for " +
                      Age(platform_->Now(), platform_->StatusOf(path).modified));
  }
}
