// A host kept in memory, for the fuzz targets: files are byte strings keyed
// by their full path, directories a set of paths, '/' the only separator.
// Nothing reaches the real host, so a target runs many thousands of inputs a
// second and leaves nothing behind, and every change a run makes is on
// record for the target to check.
#ifndef QUARVEL_FUZZ_MEMORY_PLATFORM_H_
#define QUARVEL_FUZZ_MEMORY_PLATFORM_H_

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// `path` with runs of '/' made one and a trailing '/' dropped ("/" stays).
std::string NormalMemoryPath(const std::string& path);

class CMemoryPlatform : public CPlatform {
 public:
  CMemoryPlatform();
  ~CMemoryPlatform() override;

  // --- What the host holds ------------------------------------------------
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;  // every directory, "/" included

  // --- What a run did -----------------------------------------------------
  std::vector<std::string> made_dirs;                            // MakeDir calls
  std::vector<std::pair<std::string, std::string>> relocations;  // moves and copies
  std::vector<std::string> removed;                              // RemoveFile calls
  std::vector<std::string> replaced;  // ReplaceContents and CreateWhole calls
  std::string console;
  int syncs = 0;  // MakeDurable calls

  // Paths at or below this directory (when set) are on a file system of
  // their own; all others share one.
  std::string other_file_system;

  // --- Faults ---------------------------------------------------------------
  // Every Write stores only the first half of its bytes and returns 0.
  bool fail_writes = false;
  // Every ReplaceContents and CreateWhole fails, leaving the old file as it was.
  bool fail_replace = false;

  // --- A power cut ------------------------------------------------------------
  // Every change is volatile until MakeDurable; what was durable is what
  // Durable() was last called on (the tree as laid, say) or the last
  // MakeDurable saw. `unsynced` holds the files whose bytes are not on the
  // disk (written since, or laid so by a test: a mailer's files). With
  // `cut_after` 0 or more, the change after that many changes is the last
  // moment the power is on: it and every later change fail. PowerCut()
  // then leaves one of the two ends of what a real file system may keep:
  // only what was durable; or, with `names_kept`, every name as it stands
  // (a journal that committed them) while each unsynced file loses its
  // bytes: one that grew by appends keeps its new length with NUL bytes
  // where the new bytes were, any other is empty.
  void Durable();
  void PowerCut(bool names_kept);
  std::set<std::string> unsynced;
  int cut_after = -1;
  int changes = 0;  // changes made (or refused after the cut)
  // Called by every change first: false once the power is off.
  bool Change();

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                               int wait_ms = 0, EReason* why = nullptr) override;
  int RemoveFile(const std::string& path) override;
  // A rename over what stands is refused across `other_file_system`'s edge.
  EReason Rename(const std::string& from, const std::string& to, bool replace) override;
  // A temporary file is no entry until its commit, which is one change.
  EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                     std::unique_ptr<CPlatformFile>* held) override;
  // A directory or a plain file; this user may read and change whatever is
  // there, owns nothing, and the volume is the file system of its own or not.
  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override;
  int MakeDurable(const std::vector<std::string>&, const std::vector<std::string>&) override {
    if (!Change()) return 0;
    ++syncs;
    Durable();
    return 1;
  }
  int MakeDir(const std::string& path) override;
  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override;
  // The spelling from the names as they are now; no listing is kept, so
  // no kind comes back and every caller asks Status.
  int Listed(const std::string& dir, const std::string& name, std::string* spelling,
             EEntryKind* kind) override;
  std::string ExecutablePath() override { return "/bin/quarvel"; }
  std::string ResolvedPath(const std::string& path) override { return path; }
  std::string CurrentDirectory() override { return "/"; }
  int IsSuperUser() override { return 0; }
  void QueryOsVersion(COsVersion* version) override;
  int ReadProfile(const std::string& file, const std::string& section, const std::string* key,
                  const std::string& fallback, std::vector<std::string>* found) override;
  void ConsoleWrite(const std::string& text) override { console += text; }
  std::string AnsiToConsole(const std::string& text) override { return text; }
  std::time_t Now() override { return 940014333; }
  std::string FormatLocalTime(const std::string& format, std::time_t when) override;

  // Called by the open files.
  void Release(const std::string& path) {
    held_.erase(path);
    deletable_.erase(path);
  }

 private:
  // Whether a whole-file write to `path` may be committed (ReplaceContents,
  // or CreateWhole without `replace`: only where nothing stands).
  bool WriteWhole(const std::string& path, bool replace);
  bool OnOtherFileSystem(const std::string& path) const;
  // The names directly inside `dir`, files and directories alike.
  std::vector<std::string> Entries(const std::string& dir) const;
  // Moves `from` to `to`, or for a `copy` checks that it may be written there.
  bool Relocate(const std::string& from, const std::string& to, bool copy);
  // Gives the file `source` (normal, and there) the name `target`.
  void CarryName(const std::string& source, const std::string& target);

  std::map<std::string, std::string> durable_files_;
  // The bytes known to be on the disk under each name (a file flushed
  // before its rename counts, its name aside).
  std::map<std::string, std::string> flushed_;
  std::set<std::string> durable_dirs_{"/"};
  std::set<std::string> held_;       // paths open right now
  std::set<std::string> deletable_;  // of those, the ones their holder may delete
};

#endif  // QUARVEL_FUZZ_MEMORY_PLATFORM_H_
