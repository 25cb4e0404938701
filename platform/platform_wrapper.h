// A platform that hands every call on to another one.
#ifndef QUARVEL_PLATFORM_PLATFORM_WRAPPER_H_
#define QUARVEL_PLATFORM_PLATFORM_WRAPPER_H_

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Forwards every call to another platform, which it owns or not; a class
// that changes what some calls see derives from it.
class CPlatformWrapper : public CPlatform {
 public:
  // Must not be null. The base class is initialised first, so the path rules are read through the
  // parameter before it is moved from; after the move, target_ has to be taken from owned_.
  explicit CPlatformWrapper(std::unique_ptr<CPlatform> owned)
      : CPlatform(owned->PathRules()), owned_(std::move(owned)), target_(owned_.get()) {}
  // Borrows the target: owned_ stays empty, and the caller must keep the target alive for as long
  // as the wrapper is used. Null is not allowed here either, since the path rules are read at
  // once.
  explicit CPlatformWrapper(CPlatform* target) : CPlatform(target->PathRules()), target_(target) {}

  // Default arguments are chosen by the static type of the caller's pointer, not by the override
  // that runs, so these must agree with CPlatform's for a call to mean the same through either
  // type.
  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms = 0, EReason* why = nullptr) override;
  int RemoveFile(const std::string& path) override;
  EReason Rename(const std::string& from, const std::string& to, bool replace) override;
  EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                     std::unique_ptr<CPlatformFile>* held) override;
  int MakeDurable(const std::vector<std::string>& dirs,
                  const std::vector<std::string>& files) override;
  int MakeDir(const std::string& path) override;
  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override;
  int Listed(const std::string& dir, const std::string& name, std::string* spelling,
             EEntryKind* kind) override;
  std::string ExecutablePath() override;
  std::string ResolvedPath(const std::string& path) override;
  std::string CurrentDirectory() override;
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override;
  int IsSuperUser() override;
  void QueryOsVersion(COsVersion* version) override;
  int ReadProfile(const std::string& file, const std::string& section, const std::string* key,
                  const std::string& fallback, std::vector<std::string>* found) override;
  void ConsoleWrite(const std::string& text) override;
  std::string AnsiToConsole(const std::string& text) override;
  std::time_t Now() override;
  std::string FormatLocalTime(const std::string& format, std::time_t when) override;

 protected:
  // For overrides in derived classes: a call through this pointer reaches the wrapped platform
  // directly, skipping the wrapper's own overrides.
  CPlatform* target() { return target_; }

 private:
  // Declared before target_ because members are initialised in declaration order and the owning
  // constructor reads owned_.get() for target_.
  std::unique_ptr<CPlatform> owned_;
  CPlatform* target_;
};

#endif  // QUARVEL_PLATFORM_PLATFORM_WRAPPER_H_
