// The file system as a run finds it when it comes to a TIC: what the TICs
// before it take from the inbound is gone. quarvel-check's dry run decides
// on it, so a TIC whose file an earlier one takes is decided as the run
// decides it (waiting, or taking the mailer's second copy).
#ifndef QUARVEL_APP_RUN_VIEW_H_
#define QUARVEL_APP_RUN_VIEW_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/platform_wrapper.h"

class CRunView final : public CPlatformWrapper {
 public:
  explicit CRunView(CPlatform* host) : CPlatformWrapper(host) {}
  void Take(const std::string& path) { taken_.insert(path); }
  bool Took(const std::string& path) const { return taken_.count(path) != 0; }

  // A path taken shows no entry; who may read or write there is the host's to say.
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    const EReason reason = CPlatformWrapper::Status(path, fields, status);
    if ((fields & kKind) == 0 || !Took(path)) return reason;
    status->kind = kNoEntry;
    status->size = 0;
    status->modified = 0;
    return kMissing;
  }
  // Reading a path taken (its CRC, its bytes) finds it missing.
  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    if (!Took(path)) return CPlatformWrapper::OpenExclusive(path, mode, wait_ms, why);
    if (why != nullptr) *why = kMissing;
    return nullptr;
  }
  int Listed(const std::string& dir, const std::string& name, std::string* spelling,
             EEntryKind* kind) override {
    // A path taken gets no kind from the listing: the caller asks Status,
    // which finds it missing.
    if (kind == nullptr || !Took(dir + Separator() + name)) {
      return CPlatformWrapper::Listed(dir, name, spelling, kind);
    }
    if (spelling != nullptr) CPlatformWrapper::Listed(dir, name, spelling, nullptr);
    return 0;
  }

 private:
  std::set<std::string> taken_;
};

#endif  // QUARVEL_APP_RUN_VIEW_H_
