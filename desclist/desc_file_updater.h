// Writes one file's entry into an area's description list, replacing any
// entry for the same name (letter case ignored). The list is never left half
// written: it holds either its old bytes or its new ones.
//
// An entry is the file name, two spaces, as many more spaces as the name is
// shorter than 12 bytes, the description, CR LF. A rewrite keeps every other
// line in its place, drops blank lines and a DOS end-of-file mark (0x1A bytes
// at the end), ends every line in CR LF, and puts the entry last.
//
// The list is held with sharing denied from the moment it is read until its
// new contents are in place; a list held by another run is waited for. New
// contents that merely extend the old ones are appended to the held list (an
// append that fails is cut back to the old length); any other change is written
// to a new file that replaces the list in one step. A read or write that fails
// once the list is open leaves the list with its old bytes, and Update
// returns 0.
//
// A list whose end a power cut tore (its new length reached the disk before
// the bytes of its last entries: NUL bytes where they were) loses that tail
// at its next rewrite; every other line stays.
//
// A missing list is created in one step as well, and only while nothing
// exists at its name: a run that finds the list missing and then finds it
// created by another run a moment later opens that list and adds its entry.
#ifndef QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_
#define QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desclist/desc_filter.h"
#include "platform/platform.h"

class CSettings;

class CDescFileUpdater {
 public:
  // How long a list held by another run is waited for.
  static constexpr int kDefaultLockWaitMs = 10000;

  explicit CDescFileUpdater(CPlatform* platform);
  virtual ~CDescFileUpdater();

  // Remembers the settings and the list's full path, and picks the filter.
  // The path is used as given (its letter case already matched to the area
  // directory's entries).
  void Configure(CSettings* settings, const std::string& path);
  // Returns 1 when the list was written, 0 when it could not be (held by
  // another run for longer than the wait, not creatable, a failed read or
  // write: the list is then untouched). `filtered` is set either way. A
  // missing list is created holding the entry alone; when that fails there
  // is no list afterwards.
  int32_t Update(const std::string& file, const std::string& description, std::string* filtered);

  // With LongDesc on: `lines` (a TIC's LDesc lines) follow the entry as
  // continuation lines, each through the filter, indented to the
  // description column (14 blanks), a blank result dropped; and the lines
  // right below a replaced entry that start with a blank or a TAB (its
  // continuation lines) are removed with it. With LongDesc off this changes nothing.
  void SetContinuation(std::vector<std::string> lines) { continuation_ = std::move(lines); }

  void SetLockWaitMs(int ms) { lock_wait_ms_ = ms; }
  // Takes the list's lock now, waiting for another run that holds it, and
  // keeps it for Update: what the caller does in between (moving the file
  // the entry is for) no other run can interleave with its own entry. A
  // missing list holds nothing (Update creates it); a list that stays held
  // or cannot be opened makes Update fail at once.
  void Hold();
  // For a delivery that a killed run cut short: a rewrite of the list it
  // began may have left its temporary file, which is removed (a rewrite would take
  // it over, but an append never looks at it).
  void SetCutShort(bool cut_short) { cut_short_ = cut_short; }

 private:
  enum EOpened { kOpened, kCreated, kFailed };
  // Opens the list with sharing denied, waiting for another run that holds
  // it; a missing list is created holding `entry` alone instead.
  EOpened OpenList(const std::string& entry, std::unique_ptr<CPlatformFile>* list);
  // The list's rules. The new contents are every line of the old ones that
  // is neither blank nor an entry for `file`, each ended in CR LF, then
  // `entry`; a DOS end-of-file mark at the end is dropped with the line ends
  // around it. Returns how many bytes at their start are the old bytes as
  // they are (not copied); `*rest` gets the bytes after those.
  // With `drop_continuation` the continuation lines under an entry for
  // `file` are dropped too.
  size_t BuildContents(const std::string& file, const std::string& entry, bool drop_continuation,
                       std::string* rest) const;
  // The entry for `file` with the description `filtered`, and with
  // `long_desc` its continuation lines.
  std::string Entry(const std::string& file, const std::string& filtered, bool long_desc) const;
  int32_t Write(const std::string& file, const std::string& filtered);
  // Puts the new contents in place of the held `list`: its first `same`
  // bytes as they are, then `*rest` (which replaces the old bytes after
  // those); appended when they only extend the old ones, else in one step.
  // Returns 1 when the list holds them, 0 when it still holds its old bytes.
  int32_t WriteContents(std::unique_ptr<CPlatformFile>* list, size_t same, std::string* rest);
  // Where a rewrite of the list keeps its temporary file.
  std::string LeftoverPath() const;
  void ForgetData();

  // A list that vanishes each time it has been seen is not chased
  // for longer than this many rounds.
  static constexpr int kMaxOpenRounds = 100;

  CSettings* settings_ = nullptr;
  std::string Path;
  uint32_t Size = 0;
  CBytes Data;  // the old contents while the list is rebuilt
  DescFilterFn Filter = PassDescription;
  CPlatform* platform_;
  int lock_wait_ms_ = kDefaultLockWaitMs;
  bool cut_short_ = false;
  std::vector<std::string> continuation_;
  std::unique_ptr<CPlatformFile> held_;  // the list Hold opened
  bool hold_failed_ = false;
};

#endif  // QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_
