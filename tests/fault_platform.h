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
#include "platform/platform_wrapper.h"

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
  // CopyOver fails (the target untouched).
  void FailCopy() { fail_copy_ = true; }
  // MoveOver fails (nothing moved).
  void FailMove() { fail_move_ = true; }
  void FailRemove() { fail_remove_ = true; }
  // RenameNew fails (nothing renamed).
  void FailRename() { fail_rename_ = true; }
  // RemoveFile of `path` alone fails (until cleared with an empty path).
  void FailRemoveOf(const std::string& path) { fail_remove_of_ = path; }
  // Copies and moves behave as on a file system that ignores letter case:
  // a target whose name stands in another spelling replaces that file in
  // place, which keeps its stored spelling (as exFAT and FAT do).
  void FoldCaseOnRelocate() { fold_case_ = true; }
  void FailSearch() { fail_search_ = true; }
  // The n-th MakeDurable (counting from 1) and every later one fail.
  void FailSync(int n) { fail_sync_n_ = n; }
  // How many MakeDurable calls there were.
  int Syncs() const { return syncs_; }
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
  bool fail_remove_ = false, fail_search_ = false, fail_rename_ = false;
  int fail_sync_n_ = 0;
  int syncs_ = 0;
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
