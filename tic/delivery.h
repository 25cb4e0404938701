// What a run will do with one TIC, decided before anything is changed: the
// TIC's three values as it gave them, the paths they lead to, and the
// verdict. CTicProcessor::Decide makes it by reading the TIC and looking at
// the directories; CTicProcessor::Deliver carries it out.
//
// A delivery is the file in its area and its entry in the list; only then
// does the TIC go. While the file is on its way an empty mark, the TIC's
// name followed by ".moved", stands beside the TIC in the inbound, so a run
// that finds the file gone from the inbound but in its area knows this TIC
// put it there, and finishes the delivery: it writes the entry and removes
// the TIC and the mark.
#ifndef QUARVEL_TIC_DELIVERY_H_
#define QUARVEL_TIC_DELIVERY_H_

#include <cstdint>
#include <string>

// What stands after a TIC's name in the name of its mark.
constexpr char kMarkSuffix[] = ".moved";

enum class EVerdict {
  kUnreadable,         // the TIC could not be read: missing, held by another
                       // run, not a plain file, or over kMaxTicSize
  kFileNotUsable,      // FILE cannot name a file here (see `problem`)
  kAreaNotUsable,      // AREA cannot name a directory here (see `problem`)
  kFileMissing,        // the announced file is not in the inbound: the TIC waits
  kFileNotPlain,       // FILE names a directory, link, FIFO or device there
  kTargetIsDirectory,  // the area holds a directory of the file's name
  kMove,               // the file is moved into its area and listed
  kFinish,             // a delivery cut short: the file is already in its
                       // area, the entry is written and the TIC removed
};

struct CDelivery {
  std::string tic;  // the TIC's path
  std::string area;
  std::string file;
  std::string desc;
  std::string mark;  // the TIC's path followed by kMarkSuffix
  // Whether the mark stands: looked for unless the verdict is kMove (the
  // delivery takes over a mark it finds when it makes its own).
  bool mark_stands = false;
  // Empty unless FILE and AREA are usable.
  std::string source;    // the file in the inbound, as it is spelled there
  std::string area_dir;  // ends in a separator
  std::string target;    // in the area, in the TIC's spelling
  std::string replaced;  // the file of the area spelled in another letter case, if any
  std::string list;      // the area's description list
  EVerdict verdict = EVerdict::kUnreadable;
  const char* problem = nullptr;  // why FILE or AREA is not usable
};

// A TIC larger than this is not read: no real TIC comes near it.
constexpr uint64_t kMaxTicSize = uint64_t{1} << 20;

#endif  // QUARVEL_TIC_DELIVERY_H_
