// Writes one file's entry into an area's description list, replacing any
// entry for the same name (letter case ignored). The list is never left half
// written: it holds either its old bytes or its new ones.
#ifndef QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_
#define QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_

#include <cstdint>
#include <string>

#include "desclist/desc_filter.h"

class CPlatform;
class CSettings;

class CDescFileUpdater {
 public:
  // How long a list held by another run is waited for.
  static constexpr int kDefaultLockWaitMs = 10000;

  explicit CDescFileUpdater(CPlatform* platform);
  virtual ~CDescFileUpdater();

  // Remembers the settings and the list's full path, and picks the filter.
  void Configure(CSettings* settings, const std::string& path);
  // Returns 1 when the list was written, 0 when it could not be (held by
  // another run for longer than the wait, not creatable, a failed write: the
  // list is then untouched). `filtered` is set either way.
  int32_t Update(const std::string& file, const std::string& description,
                 std::string* filtered);
  // The line starting at `*pos` in the list's old contents; CR LF, a lone CR
  // and a lone LF each end a line, and the terminator is not returned.
  std::string ReadLine(uint32_t* pos);

  void SetLockWaitMs(int ms) { lock_wait_ms_ = ms; }

 private:
  CSettings* settings_ = nullptr;
  std::string Path;
  uint32_t Size = 0;
  std::string Data;  // the old contents while the list is rebuilt
  DescFilterFn Filter = PassDescription;
  CPlatform* platform_;
  int lock_wait_ms_ = kDefaultLockWaitMs;
};

#endif  // QUARVEL_DESCLIST_DESC_FILE_UPDATER_H_
