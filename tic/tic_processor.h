// Reads one TIC file at a time, pulls out its AREA, DESC and FILE values,
// creates the area's directory below the file-area root and hands over to
// Process, which the relocation variants override. One processor serves every
// TIC of a run; each TIC replaces the previous one's contents.
//
// Calling order: Attach once; then for each TIC SetTicPath, LoadTic, Parse;
// Commit after the last. Parse decides (Decide: reads and looks, changes
// nothing), makes the area's directories and ends in Process, which hands
// the TIC to the run's commit (Deliver). To only look, call LookupValues
// and Decide instead of Parse.
//
// The run commits its deliveries in batches, so that a power cut loses none
// and the syncs a run makes do not grow with its TICs: each TIC's mark is
// made as it is handed over; at the commit the inbound is synced (the marks,
// and the bytes the mailer received), every file of the batch is moved into
// its area and its entry written, everything written is synced, and only
// then do the TICs go (and the sources of copies across file systems), the
// inbound is synced again and the marks go. Each TIC's log lines and echo
// are held until then and come out in the order of the TICs. A TIC whose
// decision an earlier TIC of the batch could change (the same file, its
// own name, the same target) first commits the batch and is decided again.
//
// FILE and AREA come from another system, so they decide paths only when
// usable: FILE a plain file name, AREA empty or a relative path of names, and
// neither holding a control byte or a character Windows refuses in names, nor
// naming (in any level) a device the host keeps such names for (CON, NUL,
// COM1 and the like on Windows).
// Each name is used without its trailing spaces and dots, and an existing
// directory level, inbound file or description list whose name differs only
// in letter case is the one meant. The texts logged and written to the
// description list stay exactly as the TIC gave them.
#ifndef QUARVEL_TIC_TIC_PROCESSOR_H_
#define QUARVEL_TIC_TIC_PROCESSOR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tic/delivery.h"
#include "tic/links.h"

class CLogWriter;
class CPlatformFile;
class CSettings;

class CTicProcessor {
 public:
  explicit CTicProcessor(CPlatform* platform);
  virtual ~CTicProcessor();

  // Keeps both pointers and copies the directories, each in the host's
  // separators and ending in a separator.
  void Attach(CSettings* settings, CLogWriter* log);
  void SetTicPath(const std::string& path);
  // 1 when the whole TIC was read; 0 (and no contents) when it could not be
  // opened (missing, not a plain file, held by another process), is larger
  // than kMaxTicSize, or could not be read whole. A TIC that was read stays
  // held, so no other run reads it, until it is deleted or the next TIC is
  // loaded; after LookOnly it is read without being held.
  int32_t LoadTic();
  // From now on TICs are read without their lock and never held, so a run
  // beside this processor is never kept from one (quarvel-check).
  void LookOnly() { look_only_ = true; }
  // The value of the first line whose keyword equals `key` (case ignored),
  // or an empty text.
  std::string Lookup(const std::string& key);
  // Looks up AREA, DESC and FILE (LookupValues), decides what delivering the
  // TIC will do (Decide), makes the area directories that decision names
  // and calls Process, which carries the decision out. Always 1.
  int32_t Parse();
  void LookupValues();
  // Creates every missing level of the area directory; nothing when AREA is
  // not usable.
  void MakeAreaDirs();
  // Relocates the announced file as decided by Parse. The base does nothing
  // and returns 0.
  virtual int32_t Process();
  // Carries out every delivery handed over since the last commit, makes it
  // durable, removes their TICs and marks and writes their log lines.
  void Commit();
  // How many TICs a batch holds at most (each stays open until it goes).
  static constexpr size_t kMaxBatch = 256;

  // What delivering the current TIC will do, decided from the values Parse
  // looked up and from what stands in the directories; changes nothing.
  CDelivery Decide();

  // The levels of directory `dir` (ending in a separator) a run makes for it,
  // in order, in `*make`; null when the directory is there or can be made,
  // else why it cannot, with the path that stands in the way in `*where`.
  // The level before the first separator (a drive, or the one directory a
  // relative path starts with) is never made.
  const char* PlanDirs(const std::string& dir, std::vector<std::string>* make, std::string* where);

  // Reads the inbound once: every name in it is kept (for the marks and a
  // mailer's second copies), and the TICs' names, those ending in ".tic" in
  // any letter case, go to `*tics` (when given) in the order a run takes
  // them. 0 when the inbound cannot be read (no TICs then).
  int32_t ListInbound(std::vector<std::string>* tics);
  // Every name ListInbound read (entries are looked at afresh before use).
  const std::vector<std::string>& InboundNames() const { return inbound_names_; }

  // The marks in the inbound that stand for no move: those whose TIC is
  // gone (a run killed between deleting a TIC and its mark), and those whose
  // file is still in the inbound (a run killed after making its mark and
  // before the move). Each is judged, and with `remove` removed, while its
  // TIC is held, so no run is delivering it meanwhile. A run sweeps them
  // before it handles any TIC.
  struct CStaleMark {
    std::string name;
    bool tic_gone;  // else its file is still in the inbound
  };
  std::vector<CStaleMark> SweepMarks(bool remove);

  // `dir` (ending in a separator) as a directory argument for the platform:
  // without that separator, but the root ('/') and a drive's root ('C:\')
  // keep theirs.
  static std::string StripSeparator(const std::string& dir);

  // Whether the current FILE / AREA value may decide a file-system path.
  int32_t IsFileUsable() const { return FileProblem() == nullptr ? 1 : 0; }
  int32_t IsAreaUsable() const { return AreaProblem() == nullptr ? 1 : 0; }
  // Why FILE / AREA may not decide a path, or null when it may.
  const char* FileProblem() const;
  const char* AreaProblem() const;

  const std::string& GetArea() const { return Area; }
  const std::string& GetFile() const { return File; }
  const std::string& GetDesc() const { return Desc; }
  // The inbound directory as Attach fixed it, ending with a separator.
  const std::string& GetInboundDir() const { return InboundDir; }
  // Who may deliver, as Attach read it from the settings.
  const CLinks& Links() const { return links_; }

 protected:
  // Moves or copies `from` over `to`; 1 when `to` now holds the file.
  // With `crc` given, a copy must have that CRC-32 or it fails. `*kept` is
  // set when `from` is still there and goes once the copy is durable.
  using RelocateFn = int (*)(CPlatform* platform, const std::string& from, const std::string& to,
                             const uint32_t* crc, bool* kept);

  // The delivery both variants share, carried out with `relocate`: mark,
  // then at the commit relocate, write the entry, sync, delete the TIC,
  // remove the mark, log the transfer. A file that cannot be relocated logs
  // "Can't move file " and the name; an entry that cannot be written logs
  // "Can't update description list for " and the name; either way the TIC
  // stays for a later run. 1 when the delivery was handed to the commit.
  int32_t Deliver(CDelivery delivery, RelocateFn relocate);

  // The area's directory, ending in a separator, with each level resolved
  // against what exists. Empty when AREA is not usable.
  std::string AreaDir();

  CLogWriter* log_ = nullptr;
  std::string TicPath;
  CSettings* settings_ = nullptr;
  std::string DescName;
  uint32_t Size = 0;
  std::string Area;
  std::string File;
  std::string Desc;
  CBytes Data;
  std::string InboundDir;
  std::string FileechoDir;
  CPlatform* platform_;
  CDelivery decision_;  // what Parse decided for the current TIC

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
  // Moves the file into its area and writes its entry, under the list's
  // lock; true when both are done.
  bool Carry(CStaged* staged);
  // Whether an earlier TIC of the batch changes a path `d` looked at.
  bool Conflicts(const CDelivery& d) const;
  void Claim(const CDelivery& d);
  static void Say(CStaged* staged, const std::string& line) { staged->log.push_back(line); }
  static void CantMove(CStaged* staged);
  static void DoesNotMatch(CStaged* staged);
  // Moves the file into its area; true when it is there. On failure the
  // mark goes again and the log says why.
  bool Relocate(CStaged* staged);
  // Whether a TIC in the inbound other than the current one announces
  // `name` (letter case ignored): such a file is never another's second copy.
  bool AnnouncedByAnother(const std::string& name);
  // Whether `a` and `b` are plain files of the same bytes (size and CRC-32).
  bool SameBytes(const std::string& a, const std::string& b);
  // Sets a refused TIC aside as NAME.bad (NAME.bad.1, ... when taken) and
  // says why; while no link is listed it leaves it as it is.
  void SetAside(CStaged* staged);
  // The first of NAME.bad (*n 0), NAME.bad.1, ... from `*n` on at which
  // nothing stands beside the TIC `tic`, `*n` set to its number; empty when
  // every one is taken.
  std::string FreeBadName(const std::string& tic, int* n);
  // The verdict of Decide, filling in the paths it looked at.
  EVerdict FindVerdict(CDelivery* delivery);
  // Fills in the file's paths in the inbound and in its area, the list's,
  // and another spelling the file replaces; returns what stands at the source.
  CPlatform::EEntryKind FindPaths(const std::string& name, CDelivery* delivery);
  // What stands at `name` in `dir` (which ends in a separator): by the
  // listing of `dir` where it tells, else by a look.
  CPlatform::EEntryKind KindAt(const std::string& dir, const std::string& name);
  // Whether the directory `level` stands: by the listing of the level above
  // where it tells of a directory or of nothing, else by a look (which
  // follows a link).
  CPlatform::CPathStatus LevelStatus(const std::string& level);
  // Whether a path the delivery makes is longer than the host takes (the
  // problem and the path filled in).
  bool FindPathTooLong(CDelivery* delivery);
  // Holds the file against the TIC's Size and Crc lines, taking the
  // mailer's second copy where that matches; false when the file does not
  // match and CheckCrc is on.
  bool MatchAnnounced(const std::string& name, CDelivery* delivery,
                      CPlatform::EEntryKind* source_kind);
  // LoadTic's two ways of reading the TIC into Data: held with sharing
  // denied until it goes, or (LookOnly) without its lock and not held.
  bool ReadTicHeld();
  bool ReadTicUnlocked();
  // Why the current TIC could not be read.
  const char* TicProblem();
  // The current TIC's Size and Crc lines.
  CAnnounced Announced();
  // Whether the plain file at `path`, of `size` bytes, matches `announced`;
  // its CRC-32, when that was read, goes to `*d` when `d` is given.
  bool FileMatches(const std::string& path, uint64_t size, const CAnnounced& announced,
                   CDelivery* d);
  // The name of a plain file in the inbound that is `name` followed by '.'
  // and digits and matches `announced`, or empty.
  std::string PairedCopy(const std::string& name, const CAnnounced& announced);
  // Every value of the lines whose keyword equals `key`, in their order.
  std::vector<std::string> LookupAll(const std::string& key);
  // Whether an empty file, a mark, stands at `mark`.
  bool IsMark(const std::string& mark);

  CLinks links_;
  // The current TIC's From, Pw and To lines, looked up only while [LINKS]
  // rules the run.
  std::string from_, pw_, to_;
  std::unique_ptr<CPlatformFile> tic_file_;  // the TIC read last, held until it goes
  bool loaded_ = false;                      // whether the current TIC was read
  bool look_only_ = false;
  // The TICs whose marks the sweep removed while their files were still in
  // the inbound: a run cut short after its copy may have left an old
  // spelling beside it.
  std::set<std::string> swept_;
  // The inbound's names, read once (by ListInbound, or when the first TIC
  // looks for a mailer's second copy); each name is looked at afresh before
  // anything is done with it.
  std::vector<std::string> inbound_names_;
  bool inbound_listed_ = false;
  // The marks the sweep kept: their deliveries moved the file and are
  // finished now.
  // (mark -> the source whose copy is whole in the area while it is still
  // in the inbound, a copy across file systems cut short; else empty.)
  std::map<std::string, std::string> kept_marks_;
  bool sweeping_ = false;  // deciding for the sweep: marks say nothing yet
  // The batch handed to the commit, the paths it changes (upper-cased), and
  // how many TICs it holds open.
  std::vector<CStaged> staged_;
  std::set<std::string> claimed_;
  size_t held_ = 0;
  RelocateFn relocate_ = nullptr;
  // The FILE values of the inbound's TICs, upper-cased and stored as a name
  // is; read once, the first time a second copy is looked for.
  std::set<std::string> announced_names_;
  bool announced_read_ = false;
};

#endif  // QUARVEL_TIC_TIC_PROCESSOR_H_
