// The file system as a run finds it when it comes to a TIC: what the TICs
// before it take from the inbound is gone. quarvel-check's dry run decides
// on it, so a TIC whose file an earlier one takes is decided as the run
// decides it (waiting, or taking the mailer's second copy).
#ifndef QUARVEL_APP_RUN_VIEW_H_
#define QUARVEL_APP_RUN_VIEW_H_

#include <cstdint>
#include <set>
#include <string>

#include "platform/platform_wrapper.h"

class CRunView final : public CPlatformWrapper {
 public:
  explicit CRunView(CPlatform* host) : CPlatformWrapper(host) {}
  void Take(const std::string& path) { taken_.insert(path); }
  bool Took(const std::string& path) const { return taken_.count(path) != 0; }

  EEntryKind EntryKind(const std::string& path, uint64_t* size) override {
    return Took(path) ? kNoEntry : CPlatformWrapper::EntryKind(path, size);
  }
  CPathStatus StatusOf(const std::string& path) override {
    return Took(path) ? CPathStatus() : CPlatformWrapper::StatusOf(path);
  }
  int FileCrc(const std::string& path, uint32_t* crc, uint64_t* size) override {
    return Took(path) ? 0 : CPlatformWrapper::FileCrc(path, crc, size);
  }
  int ReadUnlocked(const std::string& path, CBytes* bytes) override {
    if (!Took(path)) return CPlatformWrapper::ReadUnlocked(path, bytes);
    bytes->clear();
    return 0;
  }
  int ListedKind(const std::string& dir, const std::string& name, EEntryKind* kind) override {
    // What was taken is looked at, and the look says it is gone.
    return Took(dir + Separator() + name) ? 0 : CPlatformWrapper::ListedKind(dir, name, kind);
  }

 private:
  std::set<std::string> taken_;
};

#endif  // QUARVEL_APP_RUN_VIEW_H_
