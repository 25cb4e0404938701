// Carrying out decisions. The run's deliverer commits its deliveries in
// batches, so that a power cut loses none and the syncs a run makes do not
// grow with its TICs: each TIC's mark is made as it is handed over; at the
// commit the inbound is synced (the marks, and the bytes the mailer
// received), every file of the batch is moved into its area and its entry
// written, everything written is synced, and only then do the TICs go (and
// the sources of copies across file systems), the inbound is synced again and
// the marks go. Each TIC's log lines and echo are held until then and come
// out in the order of the TICs. A TIC whose decision an earlier TIC of the
// batch could change (the same file, its own name, the same target) first
// commits the batch and is decided again.
//
// The deliverer is the only writer of the log's transfer and failure lines.
#ifndef QUARVEL_TIC_DELIVERER_H_
#define QUARVEL_TIC_DELIVERER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tic/delivery.h"

class CDecider;
class CDescFileUpdater;
class CInboundFacts;
class CLogWriter;
class CPlatformFile;
class CSettings;
struct CRunDirs;

class CDeliverer {
 public:
  // Moves or copies `from` over `to`; 1 when `to` now holds the file.
  // With `crc` given, a copy must have that CRC-32 or it fails. `*kept` is
  // set when `from` is still there and goes once the copy is durable; `*why`
  // says why it failed (kCrcDiffers: the bytes are not the TIC's).
  using RelocateFn = int (*)(CPlatform* platform, const std::string& from, const std::string& to,
                             const uint32_t* crc, bool* kept, CPlatform::EReason* why);

  virtual ~CDeliverer();
  // Hands over the decision `d` on the TIC that `held` (when not null)
  // holds, to be carried out with `relocate`; `decide_again` decides it anew
  // when what it looked at changes first. 1 when the delivery was handed to
  // the commit.
  virtual int32_t Deliver(CDelivery d, std::unique_ptr<CPlatformFile> held, RelocateFn relocate,
                          const std::function<CDelivery()>& decide_again) = 0;
  // Carries out every delivery handed over since the last commit.
  virtual void Commit() = 0;
  // Removes the mark at `mark`, which stands for no move: its TIC is gone
  // (`tic_gone`), or its file is still in the inbound. True when it went.
  virtual bool RemoveStaleMark(const std::string& mark, bool tic_gone) = 0;
  // The TIC of FILE `file` could not be handled at all: what was handed
  // over before it is committed, and the log says the file was not moved.
  virtual void GiveUp(const std::string& file) = 0;
  // The FILE values of the TICs handed over and not yet committed.
  virtual std::vector<std::string> HeldFiles() const = 0;
};

// The run's deliverer (see above).
class CBatchDeliverer final : public CDeliverer {
 public:
  CBatchDeliverer(CPlatform* platform, CSettings* settings, CLogWriter* log, const CRunDirs* dirs,
                  const CDecider* decider, CInboundFacts* facts)
      : platform_(platform),
        settings_(settings),
        log_(log),
        dirs_(dirs),
        decider_(decider),
        facts_(facts) {}
  ~CBatchDeliverer() override;

  // The delivery both relocations share: mark, then at the commit relocate,
  // write the entry, sync, delete the TIC, remove the mark, log the
  // transfer. A file that cannot be relocated logs "Can't move file " and
  // the name; an entry that cannot be written logs "Can't update
  // description list for " and the name; either way the TIC stays for a
  // later run. A refused TIC is set aside as NAME.bad (NAME.bad.1, ... when
  // taken), or waits as it is while no link is listed.
  int32_t Deliver(CDelivery d, std::unique_ptr<CPlatformFile> held, RelocateFn relocate,
                  const std::function<CDelivery()>& decide_again) override;
  void Commit() override;
  bool RemoveStaleMark(const std::string& mark, bool tic_gone) override;
  void GiveUp(const std::string& file) override;
  std::vector<std::string> HeldFiles() const override;

  // How many TICs a batch holds at most (each stays open until it goes).
  static constexpr size_t kMaxBatch = 256;

 private:
  // A TIC handed to the commit.
  struct CStaged {
    CDelivery d;
    std::unique_ptr<CPlatformFile> tic_file;  // held until it goes
    std::vector<std::string> log;             // its failure lines, held until the commit
    bool pending = false;                     // its file is to be moved (or its delivery finished)
    bool listed = false;                      // its file is in its area and its entry written
    bool source_kept = false;                 // a copy across file systems left its source
    bool tic_gone = false;                    // removed once its delivery was durable
    std::string filtered;                     // the description as written
  };
  void MakeDirs(const CDelivery& d);
  // Whether an earlier TIC of the batch changes a path `d` looked at.
  bool Conflicts(const CDelivery& d) const;
  void Claim(const CDelivery& d);
  // Settles a delivery that does not reach the commit (a refusal, a
  // failure, a mark that cannot be made); false then.
  bool Stage(CStaged* staged);
  // Moves every file of the batch into its area and writes its entry, the
  // paths to sync then in `*dirs` and `*files`; true when any was listed.
  bool CarryAll(bool marked, std::vector<std::string>* dirs, std::vector<std::string>* files);
  // Removes the TICs (and the sources of copies) of the deliveries made
  // durable; with `durable` false they stay and log their failure.
  void RemoveTics(bool durable);
  // Moves the file into its area and writes its entry, under the list's
  // lock; true when both are done.
  bool Carry(CStaged* staged);
  // Writes the entry of `staged`'s file into `updater`'s list.
  bool WriteEntry(CStaged* staged, bool cut_short, CDescFileUpdater* updater);
  // Moves the file into its area; true when it is there. On failure the
  // mark goes again and the log says why.
  bool Relocate(CStaged* staged);
  // Sets a refused TIC aside and says why.
  void SetAside(CStaged* staged);
  static void Say(CStaged* staged, const std::string& line) { staged->log.push_back(line); }
  static void CantMove(CStaged* staged);
  static void DoesNotMatch(CStaged* staged);

  CPlatform* platform_;
  CSettings* settings_;
  CLogWriter* log_;
  const CRunDirs* dirs_;
  const CDecider* decider_;
  CInboundFacts* facts_;
  RelocateFn relocate_ = nullptr;
  // The batch handed to the commit, the paths it changes (upper-cased), and
  // how many TICs it holds open.
  std::vector<CStaged> staged_;
  std::set<std::string> claimed_;
  size_t held_ = 0;
};

#endif  // QUARVEL_TIC_DELIVERER_H_
