// Reads one TIC file at a time, pulls out its AREA, DESC and FILE values and
// hands over to Process, which the relocation variants override. One
// processor serves every TIC of a run; each TIC replaces the previous one's
// contents.
//
// Calling order: Attach once; ListInbound and SweepMarks; then for each TIC
// SetTicPath, LoadTic, Parse; Commit after the last. Parse looks the values
// up and ends in Process, which asks the decider what delivering the TIC
// will do (Decide: reads and looks, changes nothing) and hands that decision
// to the deliverer, which makes the area's directories and carries it out
// (deliverer.h). To only look, call LookupValues and Decide instead of Parse.
//
// The three roles: the reader (tic_reader.h) reads the TIC and finds its
// lines; the decider (decider.h) is a function of the TIC's values, the
// settings and the view of the inbound and the areas it is given; the
// deliverer (deliverer.h) acts on the decisions handed to it. The run reads
// TICs held and delivers in batches; quarvel-check gives the processor a
// reader that never holds a TIC and a deliverer that records.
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tic/decider.h"
#include "tic/deliverer.h"
#include "tic/delivery.h"
#include "tic/links.h"

class CLogWriter;
class CPlatformFile;
class CSettings;
class CTicReader;

class CTicProcessor {
 public:
  explicit CTicProcessor(CPlatform* platform);
  virtual ~CTicProcessor();

  // Keeps both pointers and copies the directories, each in the host's
  // separators and ending in a separator.
  void Attach(CSettings* settings, CLogWriter* log);
  // From now on TICs are read by `reader` (which outlives the processor)
  // and decisions go to `deliverer`; by default TICs are read held and
  // delivered by the run's batches.
  void ReadWith(const CTicReader* reader) { reader_ = reader; }
  void DeliverWith(CDeliverer* deliverer) { deliverer_ = deliverer; }

  void SetTicPath(const std::string& path);
  // 1 when the whole TIC was read; 0 (and no contents) when it could not be
  // opened (missing, not a plain file, held by another process), is larger
  // than kMaxTicSize, or could not be read whole. With the run's reader a
  // TIC that was read stays held, so no other run reads it, until it is
  // deleted or the next TIC is loaded.
  int32_t LoadTic();
  // The value of the first line whose keyword equals `key` (case ignored),
  // or an empty text.
  std::string Lookup(const std::string& key);
  // Looks up AREA, DESC and FILE (LookupValues) and calls Process. Always 1.
  int32_t Parse();
  void LookupValues();
  // Hands the decision on the current TIC to the deliverer. The base does
  // nothing and returns 0.
  virtual int32_t Process();
  // Carries out every delivery handed over since the last commit, makes it
  // durable, removes their TICs and marks and writes their log lines.
  void Commit();
  // The current TIC could not be handled at all: the deliveries before it
  // are committed and the log says its file was not moved.
  void GiveUp();

  // What delivering the current TIC will do, decided from the values
  // LookupValues found and from what is in the directories; changes nothing.
  CDelivery Decide();
  // Holds the file of the decision `d` on the current TIC against the TIC's
  // Size and Crc lines, as a run with CheckCrc does (see CDecider::Compare).
  void Compare(CDelivery* d);

  // See PlanDirs in area_paths.h.
  const char* PlanDirs(const std::string& dir, std::vector<std::string>* make, std::string* where);

  // Reads the inbound once: every name in it is kept (for the marks and a
  // mailer's second copies), and the TICs' names (IsTicName) go to `*tics`
  // (when given) in the order a run takes them. 0 when the inbound cannot
  // be read (no TICs then).
  int32_t ListInbound(std::vector<std::string>* tics);
  // Every name ListInbound read (entries are looked at afresh before use).
  const std::vector<std::string>& InboundNames() { return facts_.Names(); }

  // The marks in the inbound that stand for no move: those whose TIC is
  // gone (a run killed between deleting a TIC and its mark), and those whose
  // file is still in the inbound (a run killed after making its mark and
  // before the move). Each is judged, and handed to the deliverer to
  // remove, while its TIC is read (held, with the run's reader), so no run
  // is delivering it meanwhile. A run sweeps them before it handles any TIC.
  struct CStaleMark {
    std::string name;
    bool tic_gone;  // else its file is still in the inbound
  };
  std::vector<CStaleMark> SweepMarks();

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
  // What decides for this processor, over the platform it was given.
  const CDecider& Decider() const { return decider_; }

 protected:
  // Decides on the current TIC and hands the decision, and the TIC's hold,
  // to the deliverer, which relocates with `relocate`. 1 when the delivery
  // was handed to the commit.
  int32_t Deliver(CDeliverer::RelocateFn relocate);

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

 private:
  // The current TIC's values, as the decider takes them.
  CTicValues Values() const;
  // The values of the TIC `data` holds: AREA, DESC and FILE, and From, Pw
  // and To while [LINKS] rules the run.
  void FindValues(const CBytes& data, size_t size, std::string* area, std::string* desc,
                  std::string* file, std::string* from, std::string* pw, std::string* to) const;
  // Judges the mark `name` whose TIC `tic` stands, with a decision of its
  // own, and keeps or hands over the mark.
  void SweepMark(const std::string& name, const std::string& tic, std::vector<CStaleMark>* stale);
  CDeliverer* ActiveDeliverer() const;

  CLinks links_;
  // The current TIC's From, Pw and To lines, looked up only while [LINKS]
  // rules the run.
  std::string from_, pw_, to_;
  std::unique_ptr<CPlatformFile> tic_file_;      // what holds the TIC read last
  const char* unread_ = "it has not been read";  // why the current TIC was not read whole, or null
  const CTicReader* reader_;
  CRunDirs dirs_;
  CInboundFacts facts_;
  CDecider decider_;
  std::unique_ptr<CBatchDeliverer> batch_;  // the run's deliverer, made by Attach
  CDeliverer* deliverer_ = nullptr;         // one given instead
};

#endif  // QUARVEL_TIC_TIC_PROCESSOR_H_
