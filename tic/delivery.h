// What a run will do with one TIC, decided before anything is changed: the
// TIC's three values as it gave them, the paths they lead to, and the
// verdict. CDecider makes it from the TIC's values and a look at the
// directories; a CDeliverer carries it out.
//
// A delivery is the file in its area and its entry in the list; only then
// does the TIC go. While the file is on its way an empty mark, the TIC's
// name followed by ".moved", stands beside the TIC in the inbound, so a run
// that finds the file gone from the inbound but in its area knows this TIC
// put it there, and finishes the delivery: it writes the entry and removes
// the TIC and then the mark. Only a name the inbound pass takes for a TIC
// ("*.tic" in any letter case) followed by ".moved", empty, is a mark. A mark
// stands for its own move only: one whose file is still in the inbound when
// a run starts (a run killed before its move) is cleared before any TIC is
// handled, so a file an earlier TIC of the run takes away is never taken for
// this TIC's delivery.
#ifndef QUARVEL_TIC_DELIVERY_H_
#define QUARVEL_TIC_DELIVERY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tic/links.h"
#include "tic/names.h"

enum class EVerdict {
  kUnreadable,         // the TIC could not be read: missing, held by another
                       // run, not a plain file, or over kMaxTicSize
  kRefused,            // its sender may not deliver (see `refusal`): nothing
                       // is made or moved, and the TIC is set aside as
                       // NAME.bad, or waits as it is while no link is listed
  kFileNotUsable,      // FILE cannot name a file here (see `problem`)
  kAreaNotUsable,      // AREA cannot name a directory here (see `problem`)
  kFileMissing,        // the announced file is not in the inbound: the TIC waits
  kFileNotPlain,       // FILE names a directory, link, FIFO or device there
  kTargetIsDirectory,  // the area holds a directory of the file's name
  kAreaUnreachable,    // the area directory cannot be made: a level above it
                       // is missing and is never made (see `problem`), or is
                       // no directory
  kNameTooLong,        // a path the delivery needs (the area, the file, its
                       // list, the mark) is longer than the host allows
  kMismatch,           // CheckCrc: the file differs from the TIC's Size or
                       // Crc line, and no copy the mailer stored beside it
                       // (NAME.1) matches: it stays, and so does the TIC
  kMove,               // the file is moved into its area and listed
  kFinish,             // a delivery cut short: the file is already in its
                       // area, the entry is written and the TIC removed
};

// What a TIC's Size and Crc lines say of its file. A Crc is 1 to 8 hex
// digits in any case, a Size decimal digits; a value that is no such number
// is no line (`crc_unreadable` tells of a Crc line that could not be read).
struct CAnnounced {
  bool has_size = false;
  uint64_t size = 0;
  bool has_crc = false;
  uint32_t crc = 0;
  bool crc_unreadable = false;
};

struct CDelivery {
  std::string tic;  // the TIC's path
  std::string area;
  std::string file;
  std::string desc;
  std::string mark;  // the TIC's path followed by kMarkSuffix
  // Whether an empty file stands at `mark`.
  bool mark_stands = false;
  // The levels of the area directory the delivery makes, in order, before
  // anything else (also when the file then waits). Empty when the area is
  // there, or AREA is not usable.
  std::vector<std::string> make_dirs;
  // Empty unless FILE and AREA are usable.
  std::string source;           // the file in the inbound, as it is spelled there
  std::string area_dir;         // ends in a separator
  std::string target;           // in the area, in the TIC's spelling
  std::string replaced;         // the file of the area spelled in another letter case, if any
  bool source_present = false;  // whether anything stands at `source`
  uint64_t file_size = 0;       // the size of a plain file at `source`
  // Whether the decision came to the file itself: FILE and AREA usable,
  // the paths fitting, the area reachable, and no delivery the sweep kept.
  bool file_judged = false;
  // With CheckCrc on (or when asked for: CDecider::Compare): the TIC's Size
  // and Crc lines, and the file of the TIC's name compared with them when it
  // is a plain file.
  CAnnounced announced;
  bool compared = false;
  bool matches = true;
  bool file_crc_known = false;
  uint32_t file_crc = 0;
  // Across file systems the file is not read to decide: the copy checks its
  // CRC-32 as it goes (when no second copy could be the TIC's instead).
  bool crc_at_copy = false;
  // A copy the mailer stored beside the file ("NEWS.ZIP.1") that matches
  // the TIC when the file of its name does not: with CheckCrc on it is the
  // `source`, delivered under the TIC's name.
  std::string paired;
  // With LongDesc on: the TIC's LDesc lines, in their order.
  std::vector<std::string> long_desc;
  std::string list;  // the area's description list
  // kFinish: the file is whole in its area and its source still in the
  // inbound (a copy across file systems cut short); the source goes once
  // the delivery is durable.
  bool copy_left = false;
  EVerdict verdict = EVerdict::kUnreadable;
  // With kRefused: why, the TIC's From line as it gave it, and the name it
  // is set aside under (empty while no link is listed, or when no name is
  // free).
  ERefusal refusal = ERefusal::kNone;
  std::string from;
  std::string set_aside;
  // Why the TIC cannot be read, FILE or AREA is not usable, the area cannot
  // be made, or a path is too long; null otherwise.
  const char* problem = nullptr;
  std::string problem_path;  // the path `problem` speaks of, when it speaks of one
};

// A TIC larger than this is not read: no real TIC comes near it.
constexpr uint64_t kMaxTicSize = uint64_t{1} << 20;

#endif  // QUARVEL_TIC_DELIVERY_H_
