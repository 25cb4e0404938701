// Test seam: a CPlatform that forwards every call to the host's real platform
// and breaks only what a test asks it to break.
#ifndef QUARVEL_TESTS_FAULT_PLATFORM_H_
#define QUARVEL_TESTS_FAULT_PLATFORM_H_

#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

// Forwards everything to another platform.
class CPlatformWrapper : public CPlatform {
 public:
  explicit CPlatformWrapper(std::unique_ptr<CPlatform> target) : target_(std::move(target)) {}

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms = 0) override;
  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override;
  int CreateWhole(const std::string& path, const std::string& bytes) override;
  int RemoveFile(const std::string& path) override;
  int RemoveOtherSpellings(const std::string& dir, const std::string& name) override;
  int ReadUnlocked(const std::string& path, CBytes* bytes) override;
  int IsHeld(const std::string& path) override;
  int FileCrc(const std::string& path, uint32_t* crc, uint64_t* size) override;
  int SameFileSystem(const std::string& a, const std::string& b) override;
  int CreateEmpty(const std::string& path) override;
  EEntryKind EntryKind(const std::string& path, uint64_t* size = nullptr) override;
  int CopyOver(const std::string& from, const std::string& to,
               const uint32_t* crc = nullptr) override;
  int MoveOver(const std::string& from, const std::string& to,
               const uint32_t* crc = nullptr) override;
  int MakeDir(const std::string& path) override;
  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override;
  std::string MatchName(const std::string& dir, const std::string& name) override;
  int ListedKind(const std::string& dir, const std::string& name, EEntryKind* kind) override;
  char Separator() const override;
  std::string NativePath(const std::string& path) const override;
  const char* PathProblem(const std::string& path) const override;
  int IsReservedName(const std::string& name) const override;
  std::string ExecutablePath() override;
  std::string ResolvedPath(const std::string& path) override;
  std::string CurrentDirectory() override;
  CPathStatus StatusOf(const std::string& path) override;
  int MayRead(const std::string& path) override;
  int MayWrite(const std::string& path) override;
  int IsSuperUser() override;
  std::string OwnerName(const std::string& path) override;
  void QueryOsVersion(COsVersion* version) override;
  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) override;
  void ConsoleWrite(const std::string& text) override;
  std::string AnsiToConsole(const std::string& text) override;
  std::time_t Now() override;
  std::string FormatLocalTime(const std::string& format, std::time_t when) override;

 protected:
  CPlatform* target() { return target_.get(); }

 private:
  std::unique_ptr<CPlatform> target_;
};

// The host platform with faults a test switches on. Paths are compared as
// given (tests pass the same text the code under test will use).
class CFaultPlatform : public CPlatformWrapper {
 public:
  CFaultPlatform();  // wraps CreateHostPlatform()

  // As if another process held `path` open: OpenExclusive on it fails.
  void RefuseOpen(const std::string& path) { refused_.insert(path); }
  // The n-th Write (counting from 1) to a file opened from `path` fails, and
  // so do all later ones on that file; each open counts afresh. (A
  // ReplaceContents of `path` is not a Write: FailReplace breaks that.)
  void FailWrite(const std::string& path, int n);
  // ReplaceContents and CreateWhole fail (the old file untouched).
  void FailReplace() { fail_replace_ = true; }
  void FailCopy() { fail_copy_ = true; }
  void FailMove() { fail_move_ = true; }
  void FailRemove() { fail_remove_ = true; }
  // RemoveFile of `path` alone fails (until cleared with an empty path).
  void FailRemoveOf(const std::string& path) { fail_remove_of_ = path; }
  // Copies and moves behave as on a file system that ignores letter case:
  // a target whose name stands in another spelling replaces that file in
  // place, which keeps its stored spelling (as exFAT and FAT do).
  void FoldCaseOnRelocate() { fold_case_ = true; }
  void FailSearch() { fail_search_ = true; }
  // A fixed clock, so stamp lines compare exactly.
  void SetNow(std::time_t t) {
    now_ = t;
    has_now_ = true;
  }
  // The executable path reported.
  void SetExecutablePath(const std::string& p) {
    exe_ = p;
    has_exe_ = true;
  }
  // The OS version reported.
  void SetOsVersion(const COsVersion& v) {
    os_ = v;
    has_os_ = true;
  }

  // How many faults actually happened.
  int Fired() const { return fired_; }
  // Every MakeDir call, in order.
  const std::vector<std::string>& MadeDirs() const { return made_dirs_; }
  // Everything written to the console.
  const std::string& Console() const { return console_; }
  // Capture the console instead of writing to stdout (on by default).
  void SetCaptureConsole(bool capture) { capture_console_ = capture; }

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms = 0) override;
  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) override;
  int CreateWhole(const std::string& path, const std::string& bytes) override;
  int RemoveFile(const std::string& path) override;
  int CopyOver(const std::string& from, const std::string& to,
               const uint32_t* crc = nullptr) override;
  int MoveOver(const std::string& from, const std::string& to,
               const uint32_t* crc = nullptr) override;
  int MakeDir(const std::string& path) override;
  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override;
  std::string ExecutablePath() override;
  void QueryOsVersion(COsVersion* version) override;
  void ConsoleWrite(const std::string& text) override;
  std::time_t Now() override;

  void NoteFired() { ++fired_; }

 private:
  std::set<std::string> refused_;
  std::string fail_write_path_;
  int fail_write_n_ = 0;
  bool fail_replace_ = false, fail_copy_ = false, fail_move_ = false;
  bool fail_remove_ = false, fail_search_ = false;
  std::string fail_remove_of_;
  bool fold_case_ = false;
  // `to`, or the spelling that stands for it when case is folded.
  std::string Folded(const std::string& to);
  std::time_t now_ = 0;
  bool has_now_ = false;
  std::string exe_;
  bool has_exe_ = false;
  COsVersion os_;
  bool has_os_ = false;
  int fired_ = 0;
  std::vector<std::string> made_dirs_;
  std::string console_;
  bool capture_console_ = true;
};

#endif  // QUARVEL_TESTS_FAULT_PLATFORM_H_
