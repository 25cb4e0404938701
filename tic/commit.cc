// The delivery of the TICs of a run, in batches: what each TIC's Process
// hands over, and the commit that carries it out (tic_processor.h).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/delivery.h"
#include "tic/tic_processor.h"

namespace {

void AddOnce(std::vector<std::string>* paths, const std::string& path) {
  if (std::find(paths->begin(), paths->end(), path) == paths->end()) paths->push_back(path);
}

}  // namespace

void CTicProcessor::CantMove(CStaged* staged) { Say(staged, "Can't move file " + staged->d.file); }

void CTicProcessor::DoesNotMatch(CStaged* staged) {
  Say(staged, "File " + staged->d.file + " does not match its TIC");
}

bool CTicProcessor::Conflicts(const CDelivery& d) const {
  if (claimed_.empty()) return false;
  for (const std::string* path : {&d.tic, &d.source, &d.target, &d.replaced}) {
    if (!path->empty() && claimed_.count(text::Upper(*path)) != 0) return true;
  }
  return false;
}

void CTicProcessor::Claim(const CDelivery& d) {
  for (const std::string* path : {&d.tic, &d.source, &d.target, &d.replaced}) {
    if (!path->empty()) claimed_.insert(text::Upper(*path));
  }
}

int32_t CTicProcessor::Deliver(CDelivery delivery, RelocateFn relocate) {
  relocate_ = relocate;
  if (Conflicts(delivery)) {
    // An earlier TIC of the batch takes or writes what this one looked at:
    // that TIC is done first, and this one decided on what it left.
    Commit();
    delivery = Decide();
    for (const std::string& dir : delivery.make_dirs) platform_->MakeDir(dir);
  }
  staged_.emplace_back();
  CStaged* s = &staged_.back();
  s->d = std::move(delivery);
  const CDelivery& d = s->d;
  if (d.verdict == EVerdict::kRefused) {
    SetAside(s);
    tic_file_.reset();
    return 0;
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
    tic_file_.reset();
    return 0;
  }
  if (d.verdict == EVerdict::kMove && !platform_->CreateEmpty(d.mark) && !IsMark(d.mark)) {
    // Without its mark the file does not leave: a kill after the move could
    // not be told from an older file of the same name.
    CantMove(s);
    tic_file_.reset();
    return 0;
  }
  s->pending = true;
  s->tic_file = std::move(tic_file_);
  Claim(d);
  if (++held_ >= kMaxBatch) Commit();
  return 1;
}

void CTicProcessor::Commit() {
  const std::string inbound = StripSeparator(InboundDir);
  // The marks, and the bytes the mailer received, reach the disk before any
  // file moves: a later run must never finish a delivery whose file never
  // got there.
  const bool marked = held_ == 0 || platform_->MakeDurable({inbound}, {});
  std::vector<std::string> dirs{inbound};
  std::vector<std::string> files;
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
    AddOnce(&dirs, StripSeparator(s.d.area_dir));
    AddOnce(&files, s.d.list);
  }
  // Only a delivery that is durable lets its TIC go; otherwise the TIC and
  // its mark stay, and the next run finishes it.
  const bool durable = any_listed && platform_->MakeDurable(dirs, files);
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

bool CTicProcessor::Carry(CStaged* s) {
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
  const bool cut_short =
      d.mark_stands || swept_.count(d.tic) != 0 || kept_marks_.count(d.mark) != 0;
  if (!d.replaced.empty() || d.verdict == EVerdict::kFinish || cut_short) {
    platform_->RemoveOtherSpellings(StripSeparator(d.area_dir), StoredName(d.file));
  }
  // With LongDesc the first LDesc line stands in for a missing Desc.
  const bool ldesc_first = settings_->LongDesc && d.desc.empty() && !d.long_desc.empty();
  const std::string& desc = ldesc_first ? d.long_desc.front() : d.desc;
  updater.SetContinuation(
      std::vector<std::string>(d.long_desc.begin() + (ldesc_first ? 1 : 0), d.long_desc.end()));
  // A delivery cut short may have been cut in the middle of a rewrite, or
  // after its entry (a copy whose source had not gone yet is made again).
  updater.SetCutShort(cut_short);
  if (!updater.Update(d.file, desc, &s->filtered)) {
    // The file stays in its area; the TIC and its mark stay, and a later run
    // writes the entry.
    Say(s, "Can't update description list for " + d.file);
    return false;
  }
  return true;
}

bool CTicProcessor::Relocate(CStaged* s) {
  CDelivery& d = s->d;
  const uint32_t* crc = d.crc_at_copy ? &d.announced.crc : nullptr;
  if (relocate_(platform_, d.source, d.target, crc, &s->source_kept)) return true;
  uint32_t read = 0;
  uint64_t size = 0;
  // A copy that found other bytes than its TIC's says so, unless the
  // mailer's second copy is the TIC's file.
  if (d.crc_at_copy && platform_->FileCrc(d.source, &read, &size) && read != d.announced.crc) {
    const std::string paired = PairedCopy(StoredName(d.file), d.announced);
    if (!paired.empty() &&
        relocate_(platform_, InboundDir + paired, d.target, crc, &s->source_kept)) {
      d.paired = paired;
      d.source = InboundDir + paired;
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
