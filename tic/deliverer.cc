// The run's deliverer: what each TIC's Process hands over, and the commit
// that carries it out in batches (deliverer.h).
#include "tic/deliverer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/decider.h"
#include "tic/delivery.h"
#include "tic/links.h"
#include "tic/names.h"

namespace {

void AddOnce(std::vector<std::string>* paths, const std::string& path) {
  if (std::find(paths->begin(), paths->end(), path) == paths->end()) paths->push_back(path);
}

// The failure line of a file that does not reach its area.
std::string CantMoveLine(const std::string& file) { return "Can't move file " + file; }

}  // namespace

CDeliverer::~CDeliverer() = default;

CBatchDeliverer::~CBatchDeliverer() = default;

void CBatchDeliverer::CantMove(CStaged* staged) { Say(staged, CantMoveLine(staged->d.file)); }

void CBatchDeliverer::DoesNotMatch(CStaged* staged) {
  Say(staged, "File " + staged->d.file + " does not match its TIC");
}

void CBatchDeliverer::GiveUp(const std::string& file) {
  Commit();  // the lines of the TICs before it come first
  if (log_ != nullptr) log_->WriteLine(CantMoveLine(file));
}

std::vector<std::string> CBatchDeliverer::HeldFiles() const {
  std::vector<std::string> files;
  files.reserve(staged_.size());
  for (const CStaged& s : staged_) files.push_back(s.d.file);
  return files;
}

bool CBatchDeliverer::RemoveStaleMark(const std::string& mark, bool /*tic_gone*/) {
  return platform_->RemoveFile(mark) != 0;
}

bool CBatchDeliverer::Conflicts(const CDelivery& d) const {
  if (claimed_.empty()) return false;
  for (const std::string* path : {&d.tic, &d.source, &d.target, &d.replaced}) {
    if (!path->empty() && claimed_.count(text::Upper(*path)) != 0) return true;
  }
  return false;
}

void CBatchDeliverer::Claim(const CDelivery& d) {
  for (const std::string* path : {&d.tic, &d.source, &d.target, &d.replaced}) {
    if (!path->empty()) claimed_.insert(text::Upper(*path));
  }
}

void CBatchDeliverer::MakeDirs(const CDelivery& d) {
  // The area is made whatever then becomes of the file, so a TIC that waits
  // finds it there.
  for (const std::string& dir : d.make_dirs) platform_->MakeDir(dir);
}

int32_t CBatchDeliverer::Deliver(CDelivery delivery, std::unique_ptr<CPlatformFile> held,
                                 RelocateFn relocate,
                                 const std::function<CDelivery()>& decide_again) {
  relocate_ = relocate;
  MakeDirs(delivery);
  if (Conflicts(delivery)) {
    // An earlier TIC of the batch takes or writes what this one looked at:
    // that TIC is done first, and this one decided on what it left.
    Commit();
    delivery = decide_again();
    MakeDirs(delivery);
  }
  staged_.emplace_back();
  CStaged* s = &staged_.back();
  s->d = std::move(delivery);
  if (!Stage(s)) return 0;
  s->pending = true;
  s->tic_file = std::move(held);
  Claim(s->d);
  if (++held_ >= kMaxBatch) Commit();
  return 1;
}

bool CBatchDeliverer::Stage(CStaged* s) {
  const CDelivery& d = s->d;
  if (d.verdict == EVerdict::kRefused) {
    SetAside(s);
    return false;
  }
  if (d.verdict != EVerdict::kMove && d.verdict != EVerdict::kFinish) {
    // The mark of a TIC whose file is neither in the inbound nor in its area
    // says nothing any more. An unreadable TIC may be another run's, mark and all.
    if (d.mark_stands && d.verdict != EVerdict::kUnreadable) platform_->RemoveFile(d.mark);
    if (d.verdict == EVerdict::kMismatch) {
      DoesNotMatch(s);
    } else {
      CantMove(s);
    }
    return false;
  }
  if (d.verdict == EVerdict::kMove && !platform_->CreateEmpty(d.mark) &&
      !decider_->IsMark(d.mark)) {
    // Without its mark the file does not leave: a kill after the move could
    // not be told from an older file of the same name.
    CantMove(s);
    return false;
  }
  return true;
}

void CBatchDeliverer::Commit() {
  const std::string inbound = StripSeparator(dirs_->inbound);
  // The marks, and the bytes the mailer received, reach the disk before any
  // file moves: a later run must never finish a delivery whose file never
  // got there.
  const bool marked = held_ == 0 || platform_->MakeDurable({inbound}, {});
  std::vector<std::string> dirs{inbound};
  std::vector<std::string> files;
  const bool any_listed = CarryAll(marked, &dirs, &files);
  // Only a delivery that is durable lets its TIC go; otherwise the TIC and
  // its mark stay, and the next run finishes it.
  const bool durable = any_listed && platform_->MakeDurable(dirs, files);
  RemoveTics(durable);
  // The TICs' going is on the disk before their marks go: a TIC left
  // without its mark would wait for ever for a file already in its area.
  const bool gone = durable && platform_->MakeDurable({inbound}, {});
  for (CStaged& s : staged_) {
    if (s.tic_gone && gone) platform_->RemoveFile(s.d.mark);
    if (log_ != nullptr) {
      for (const std::string& line : s.log) log_->WriteLine(line);
      if (s.listed) log_->WriteTransfer(s.d.file, s.d.area, s.filtered);
    }
  }
  staged_.clear();
  claimed_.clear();
  held_ = 0;
}

bool CBatchDeliverer::CarryAll(bool marked, std::vector<std::string>* dirs,
                               std::vector<std::string>* files) {
  bool any_listed = false;
  for (CStaged& s : staged_) {
    if (!s.pending) continue;
    if (!marked) {
      if (s.d.verdict == EVerdict::kMove) platform_->RemoveFile(s.d.mark);
      CantMove(&s);
      continue;
    }
    if (!Carry(&s)) continue;
    s.listed = any_listed = true;
    AddOnce(dirs, StripSeparator(s.d.area_dir));
    AddOnce(files, s.d.list);
  }
  return any_listed;
}

void CBatchDeliverer::RemoveTics(bool durable) {
  for (CStaged& s : staged_) {
    if (!s.listed) continue;
    if (!durable) {
      CantMove(&s);
      s.listed = false;
      continue;
    }
    // The source of a copy goes before its TIC: a TIC gone while its file
    // is still in the inbound too would leave that copy for ever. A TIC that
    // cannot be deleted keeps its mark, and a later run finishes it again
    // (its entry replaces itself).
    if (s.source_kept || s.d.copy_left) platform_->RemoveFile(s.d.source);
    s.tic_gone = platform_->RemoveFile(s.d.tic) ||
                 platform_->EntryKind(s.d.tic) == CPlatform::kNoEntry;  // moved with its file
  }
}

bool CBatchDeliverer::Carry(CStaged* s) {
  const CDelivery& d = s->d;
  CDescFileUpdater updater(platform_);
  updater.Configure(settings_, d.list);
  // The file goes into its area and its entry into the list under the
  // list's lock: no other run's entry for that name can come in between.
  updater.Hold();
  if (d.verdict == EVerdict::kMove && !Relocate(s)) return false;
  // The old spelling goes only once the new file is in place, and only when
  // it is still another file (on a file system that ignores case the move
  // replaced it in place). A delivery cut short, finished now or moved
  // again after its mark was swept, may have been cut before it went.
  const bool cut_short = d.mark_stands || facts_->Swept(d.tic) || facts_->KeptMark(d.mark, nullptr);
  if (!d.replaced.empty() || d.verdict == EVerdict::kFinish || cut_short) {
    platform_->RemoveOtherSpellings(StripSeparator(d.area_dir), StoredName(d.file));
  }
  return WriteEntry(s, cut_short, &updater);
}

bool CBatchDeliverer::WriteEntry(CStaged* s, bool cut_short, CDescFileUpdater* updater) {
  const CDelivery& d = s->d;
  // With LongDesc the first LDesc line stands in for a missing Desc.
  const bool ldesc_first = settings_->LongDesc && d.desc.empty() && !d.long_desc.empty();
  const std::string& desc = ldesc_first ? d.long_desc.front() : d.desc;
  updater->SetContinuation(
      std::vector<std::string>(d.long_desc.begin() + (ldesc_first ? 1 : 0), d.long_desc.end()));
  // A delivery cut short may have been cut in the middle of a rewrite, or
  // after its entry (a copy whose source had not gone yet is made again).
  updater->SetCutShort(cut_short);
  if (!updater->Update(d.file, desc, &s->filtered)) {
    // The file stays in its area; the TIC and its mark stay, and a later run
    // writes the entry.
    Say(s, "Can't update description list for " + d.file);
    return false;
  }
  return true;
}

bool CBatchDeliverer::Relocate(CStaged* s) {
  CDelivery& d = s->d;
  const uint32_t* crc = d.crc_at_copy ? &d.announced.crc : nullptr;
  CPlatform::EReason why = CPlatform::kFailed;
  if (relocate_(platform_, d.source, d.target, crc, &s->source_kept, &why)) return true;
  // A copy that found other bytes than its TIC's says so, unless the
  // mailer's second copy is the TIC's file.
  if (d.crc_at_copy && why == CPlatform::kCrcDiffers) {
    CDelivery again = d;
    if (decider_->CopyFoundOtherBytes(&again) &&
        relocate_(platform_, again.source, d.target, crc, &s->source_kept, &why)) {
      d.paired = again.paired;
      d.source = again.source;
      return true;
    }
    platform_->RemoveFile(d.mark);
    DoesNotMatch(s);
    return false;
  }
  platform_->RemoveFile(d.mark);
  CantMove(s);
  return false;
}

void CBatchDeliverer::SetAside(CStaged* s) {
  const CDelivery& d = s->d;
  // While no link is listed every TIC waits as it came, so the first
  // deliveries go through once the sysop lists the uplink; the pass says
  // so once.
  if (d.refusal == ERefusal::kNoLinks) return;
  const std::string name = BaseName(d.tic);
  // The next free name: nothing is renamed over another file.
  int n = 0;
  std::string taken = decider_->FreeBadName(d.tic, &n);
  CPlatform::ERenameResult result = CPlatform::kTargetExists;
  while (!taken.empty()) {
    result = platform_->RenameNew(d.tic, taken);
    // A name taken since it was looked at: the next one.
    if (result != CPlatform::kTargetExists) break;
    ++n;
    taken = decider_->FreeBadName(d.tic, &n);
  }
  std::string line = "TIC " + name;
  if (d.refusal != ERefusal::kNoFrom) line += " from " + d.from;
  line += std::string(" refused: ") + RefusalText(d.refusal);
  if (result == CPlatform::kRenamed) {
    line += "; renamed " + taken.substr(d.tic.size() - name.size());
  } else {
    line += "; it cannot be renamed and stays";
  }
  Say(s, line);
}
