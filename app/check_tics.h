// quarvel-check's findings on the TICs: the run's own pass runs dry, with a
// reader that never holds a TIC and a deliverer that records each decision
// as it is handed over, over a view of the file system in which what earlier
// TICs take is gone. What the check adds is only what no run decides:
// whether this user may write where the decision writes, and its wording.
#ifndef QUARVEL_APP_CHECK_TICS_H_
#define QUARVEL_APP_CHECK_TICS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/check_findings.h"
#include "tic/deliverer.h"
#include "tic/delivery.h"

class CPlatform;
class CRunView;
class CTicProcessor;

class CCheckTics {
 public:
  // `view` is what `processor` of SayTics sees; `check_crc` is the run's
  // CheckCrc, `inbound_writable` whether this user may change the inbound.
  CCheckTics(CPlatform* platform, CRunView* view, CFindings* findings, bool check_crc,
             bool inbound_writable)
      : platform_(platform),
        view_(view),
        findings_(findings),
        check_crc_(check_crc),
        inbound_writable_(inbound_writable) {}

  // Runs the pass dry over the TICs `names` of the inbound (as `processor`'s
  // ListInbound gave them), then says what else lies there: second copies no
  // TIC takes, files no TIC names, TICs a run set aside, and how many TICs a
  // run would deliver. `processor` must read with CUnlockedTicReader and
  // deliver to a CTicRecorder of this.
  void SayTics(CTicProcessor* processor, const std::vector<std::string>& names);
  // The existing directories the TICs' areas are, as SayTics met them.
  const std::vector<std::string>& AreaDirs() const { return area_dirs_; }
  // Says how many of the `tics` TICs a run would deliver.
  void SaySummary(size_t tics);
  // The TICs a run set aside (NAME.bad, NAME.bad.N), each with what a run
  // would make of it now.
  void SaySetAside(CTicProcessor* processor);

  // What the recorder is handed: a stale mark the run would remove, and the
  // decision on each TIC in turn.
  void SayStaleMark(const std::string& mark, bool tic_gone);
  void SayDecision(CDelivery d);

 private:
  void Say(ELevel level, const std::string& text) { findings_->Say(level, text); }
  // The finding of one TIC (`tic` is its name and ": "); true when it would
  // be delivered. What it takes from the inbound is gone for the TICs after it.
  bool SayTic(const std::string& tic, const CDelivery& d);
  // Why the TIC of the deliverable `d` would not be delivered by a run as
  // this user (empty when it would be), with the finding's level in `*level`.
  std::string UserProblem(const CDelivery& d, ELevel* level);
  // Adds to the decision `d` on the current TIC what a run finds of its
  // file only as it carries it out, or not at all: with CheckCrc off, how
  // the file compares with the TIC's Size and Crc lines; with CheckCrc on,
  // what a copy across file systems, which checks the file as it goes,
  // would find.
  void CompareFile(CTicProcessor* processor, CDelivery* d);
  // What the decision `d` says, when it is no delivery; empty when it is one.
  std::string Verdict(const CDelivery& d);
  // Why a run refuses the TIC of `d` and what it does with it.
  static std::string Refused(const CDelivery& d);
  // How the file differs from its TIC's Size and Crc lines.
  static std::string Mismatch(const CDelivery& d);
  // What the TIC's Size and Crc lines lead to, beside the verdict.
  void SayAnnounced(const std::string& tic, const CDelivery& d);
  // Files in the inbound that look like a mailer's second copy of an
  // announced name and that no TIC takes.
  void SaySecondCopies(CTicProcessor* processor);
  // Files no TIC names that have lain in the inbound for more than a day.
  void SayLeftInInbound(CTicProcessor* processor);
  // Why the delivery `d` would not complete for this user, or empty;
  // `*moves` tells whether its file would leave the inbound all the same,
  // `*cannot_make` whether the area is missing and cannot be made.
  std::string DeliveryProblem(const CDelivery& d, bool* moves, bool* cannot_make);
  // Whether the file at `path` is dated more than a day ago.
  bool WaitedTooLong(const std::string& path);
  // Whether any of the announced FILE values is `name` (letter case ignored).
  bool Announces(const std::string& name) const;

  CPlatform* platform_;
  CRunView* view_;
  CFindings* findings_;
  bool check_crc_;
  bool inbound_writable_;
  CTicProcessor* processor_ = nullptr;  // the dry run's, while it runs
  std::vector<std::string> area_dirs_;
  std::vector<std::string> announced_;  // every TIC's FILE value
  size_t delivered_ = 0;                // TICs a run would deliver
  bool tic_warned_ = false;             // whether any TIC's finding is a warning or worse
};

// The run's deliverer minus the doing: each decision is told as it is
// handed over, and what a run would take from the inbound is gone for the
// TICs after it.
class CTicRecorder final : public CDeliverer {
 public:
  explicit CTicRecorder(CCheckTics* findings) : findings_(findings) {}
  int32_t Deliver(CDelivery d, std::unique_ptr<CPlatformFile> /*held*/, RelocateFn /*relocate*/,
                  const std::function<CDelivery()>& /*decide_again*/) override {
    findings_->SayDecision(std::move(d));
    return 0;
  }
  void Commit() override {}
  bool RemoveStaleMark(const std::string& mark, bool tic_gone) override {
    findings_->SayStaleMark(mark, tic_gone);
    return false;  // it stays
  }
  void GiveUp(const std::string& /*file*/) override {}
  std::vector<std::string> HeldFiles() const override { return {}; }

 private:
  CCheckTics* findings_;
};

#endif  // QUARVEL_APP_CHECK_TICS_H_
