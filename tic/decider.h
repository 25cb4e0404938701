// The decision on one TIC: a function of the TIC's values, the settings, and
// the view of the inbound and the areas it is given. It reads and looks and
// changes nothing; the CDelivery it returns holds everything a run will do.
#ifndef QUARVEL_TIC_DECIDER_H_
#define QUARVEL_TIC_DECIDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tic/delivery.h"

class CLinks;
class CSettings;

// What a decision is given of one TIC: the texts it was read into.
struct CTicValues {
  const std::string& tic;  // its path
  const char* unread;      // why it could not be read whole, or null
  const std::string& area;
  const std::string& desc;
  const std::string& file;
  // The first From, Pw and To lines (empty while no [LINKS] rules the run).
  const std::string& from;
  const std::string& pw;
  const std::string& to;
  // Its bytes, for its Size, Crc and LDesc lines.
  const char* data;
  size_t size;
};

// The directories of a run, each ending in a separator (empty for the
// current one), and the name of the areas' description lists.
struct CRunDirs {
  std::string inbound;
  std::string fileecho;
  std::string desc_name;
};

// What a run knows of its inbound beyond each TIC: its names and the FILE
// values of its TICs, each read once, the first time it is wanted, and what
// the sweep of marks found. Each name is looked at afresh before anything is
// done with it.
class CInboundFacts {
 public:
  // `held` gives the FILE values of the TICs the run holds now, which are
  // not read again.
  CInboundFacts(CPlatform* platform, std::function<std::vector<std::string>()> held)
      : platform_(platform), held_(std::move(held)) {}
  void SetInbound(const std::string& dir) { inbound_ = dir; }
  // Reads the inbound's names; false when it cannot be read (no names then).
  bool List();
  // The names of the inbound, read on first use.
  const std::vector<std::string>& Names();
  // Whether a TIC in the inbound other than `tic` announces `name` (letter
  // case ignored).
  bool AnnouncedByAnother(const std::string& name, const std::string& tic);

  // The sweep removed the mark of `tic` while its file was still in the
  // inbound: a run cut short after its copy may have left an old spelling
  // beside it.
  void NoteSwept(const std::string& tic) { swept_.insert(tic); }
  bool Swept(const std::string& tic) const { return swept_.count(tic) != 0; }
  // The sweep kept `mark`: its delivery moved the file and is finished now.
  // `source` is the file whose copy is whole in the area while it is still
  // in the inbound (a copy across file systems cut short), else empty.
  void KeepMark(const std::string& mark, const std::string& source) { kept_marks_[mark] = source; }
  // The source KeepMark was given for `mark` in `*source`; false when the
  // sweep did not keep it.
  bool KeptMark(const std::string& mark, std::string* source) const;

 private:
  CPlatform* platform_;
  std::function<std::vector<std::string>()> held_;
  std::string inbound_;
  std::vector<std::string> names_;
  bool listed_ = false;
  // Upper-cased and stored as a name is.
  std::set<std::string> announced_;
  bool announced_read_ = false;
  std::set<std::string> swept_;
  std::map<std::string, std::string> kept_marks_;
};

class CDecider {
 public:
  CDecider(CPlatform* view, const CSettings* settings, const CLinks* links, const CRunDirs* dirs,
           CInboundFacts* facts)
      : platform_(view), settings_(settings), links_(links), dirs_(dirs), facts_(facts) {}

  // What delivering `tic` will do. While `sweeping`, the marks the sweep
  // keeps say nothing yet.
  CDelivery Decide(const CTicValues& tic, bool sweeping) const;

  // Holds the plain file at `d->source` against the TIC's Size and Crc
  // lines and records what it compared in `*d`, with the mailer's second
  // copy that matches when the file does not.
  void Compare(const CTicValues& tic, CDelivery* d) const;

  // The copy of the file of `d`, a delivery across file systems, found
  // other bytes than its TIC announces: true when the mailer's second copy
  // matches, which the copy takes instead (`d->paired`, `d->source` set);
  // false when the file stays where it is (`d->verdict` kMismatch).
  bool CopyFoundOtherBytes(CDelivery* d) const;
  // The name of a plain file in the inbound that is `name` followed by '.'
  // and digits, matches `announced`, and no TIC but `tic` announces; or empty.
  std::string PairedCopy(const std::string& name, const CAnnounced& announced,
                         const std::string& tic) const;
  // The first of NAME.bad (*n 0), NAME.bad.1, ... from `*n` on at which
  // nothing stands beside the TIC `tic`, `*n` set to its number; empty when
  // every one is taken.
  std::string FreeBadName(const std::string& tic, int* n) const;
  // Whether an empty file, a mark, stands at `mark`.
  bool IsMark(const std::string& mark) const;
  // Whether `a` and `b` are plain files of the same bytes (size and CRC-32).
  bool SameBytes(const std::string& a, const std::string& b) const;

 private:
  // The verdict, filling in the paths it looked at.
  EVerdict FindVerdict(const CTicValues& tic, bool sweeping, CDelivery* d) const;
  // Whether the TIC's sender may not deliver (the refusal filled in).
  bool Refuses(const CTicValues& tic, CDelivery* d) const;
  // The verdict on the file once FILE and AREA are usable and the paths fit.
  EVerdict FileVerdict(const CTicValues& tic, const std::string& name,
                       CPlatform::EEntryKind source_kind, CDelivery* d) const;
  // Whether a mark the sweep kept stands for a move of this TIC that was made.
  bool FinishesKept(const CTicValues& tic, bool sweeping, CDelivery* d) const;
  // Fills in the file's paths in the inbound and in its area, the list's,
  // and another spelling the file replaces; returns what stands at the source.
  CPlatform::EEntryKind FindPaths(const std::string& name, CDelivery* d) const;
  // Whether a path the delivery makes is longer than the host takes (the
  // problem and the path filled in).
  bool FindPathTooLong(CDelivery* d) const;
  // With CheckCrc: false when the file does not match and no second copy
  // does; a second copy that does becomes the source.
  bool MatchAnnounced(const CTicValues& tic, const std::string& name, CDelivery* d,
                      CPlatform::EEntryKind* source_kind) const;
  // Compares the file at `d->source` (a plain file when `plain`) with
  // `d->announced`, looking for the second copy when it differs.
  void CompareFile(const std::string& tic, const std::string& name, bool plain, CDelivery* d) const;
  // Whether the plain file at `path`, of `size` bytes, matches `announced`;
  // its CRC-32, when that was read, goes to `*d` when `d` is given.
  bool FileMatches(const std::string& path, uint64_t size, const CAnnounced& announced,
                   CDelivery* d) const;

  CPlatform* platform_;
  const CSettings* settings_;
  const CLinks* links_;
  const CRunDirs* dirs_;
  CInboundFacts* facts_;
};

#endif  // QUARVEL_TIC_DECIDER_H_
