// The program's only door to the host. Everything that touches the operating
// system (files, directories, the console, the clock, the executable's own
// path, the profile file) goes through a CPlatform; every other folder is free
// of host headers and #ifdefs. The host's implementation is chosen by the
// build (platform_posix.cc or platform_win32.cc).
//
// Each virtual member is one host operation; the other members are written
// once, here and in platform.cc, in terms of them, the same on every host.
// Results are 0/1 ints, as everywhere in the program: 1 for success; where a
// caller needs to know why a call failed, a variant hands back an EReason.
#ifndef QUARVEL_PLATFORM_PLATFORM_H_
#define QUARVEL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "platform/path.h"
#include "platform/platform_file.h"
#include "platform/platform_types.h"

class CPlatform : public CPlatformTypes {
 public:
  virtual ~CPlatform();

  // --- Files -------------------------------------------------------------
  // Opens `path` with sharing denied (kReadUnlocked aside). Null when the
  // file is missing (for the modes that read), is a directory, cannot be
  // created, or is held open by another open (as a sharing violation); `why`
  // (when not null) gets the reason: kMissing, kNotPlain, kHeld, kDenied,
  // kNoSpace or kFailed. With `wait_ms` above 0 a held file is retried until
  // that many milliseconds have passed. The file handed back is the one at
  // `path` at the moment the lock was taken: a file that was replaced by
  // rename while this open waited for its lock is opened afresh.
  virtual std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode,
                                                       int wait_ms = 0, EReason* why = nullptr) = 0;

  // Replaces the file at `path` with `bytes` in one step: the bytes go to a
  // new file in the directory of the real file (a symbolic link at `path` is
  // followed and stays a link), held with sharing denied, given the
  // permission bits of the old file when there is one, flushed, then renamed
  // over it. `held` is the caller's open of the old file, or null when there
  // is none; the host may close it just before the rename (Windows cannot
  // replace a file it holds), and it must not be used afterwards. On any
  // failure the old file is untouched, the new one is removed, and 0 is
  // returned.
  int ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                      const std::string& bytes) {
    return WriteWhole(held, path, bytes, true);
  }

  // Creates `path` holding `bytes` in one step, as ReplaceContents writes a
  // file, but only if nothing stands at `path` by then: a file that another
  // run created a moment ago is not replaced unseen. 0 when something is
  // there or the file cannot be written whole (then nothing is left behind).
  // Its bytes are not flushed: a new file reaches the disk with the caller's
  // MakeDurable (on POSIX; Windows flushes it before its rename).
  int CreateWhole(const std::string& path, const std::string& bytes) {
    return WriteWhole(nullptr, path, bytes, false);
  }
  // ReplaceContents (`replace`) or CreateWhole, which callers reach through
  // them.
  int WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                 const std::string& bytes, bool replace);

  // Deletes a file (not a directory). 0 when it is missing, held, or cannot go.
  // A file this process holds with kReadPlainExisting can be deleted. On
  // Windows a read-only attribute does not keep the file (as a delete on
  // close would not); when it goes all the same the attribute is as before.
  virtual int RemoveFile(const std::string& path) = 0;

  // Removes the plain files of directory `dir` whose names equal `name`
  // ignoring letter case but not byte for byte, each only when a listing of
  // `dir` read now shows it beside `name` itself: two names one listing
  // shows are two entries, so removing one keeps the file the other names.
  // A file system that ignores letter case lists one of them, and nothing is
  // removed; where names ignore case (Windows) nothing is listed. Returns 1
  // when no other spelling of a plain file is left beside `name`.
  int RemoveOtherSpellings(const std::string& dir, const std::string& name);

  // Reads the plain file `path` whole without taking its lock or keeping it
  // open, for a look that must not stand in a run's way (quarvel-check). 0
  // when it is not a plain file, cannot be read whole, or (on Windows) a
  // run holds it.
  int ReadUnlocked(const std::string& path, CBytes* bytes);
  // 1 when another open holds `path` with sharing denied, told without
  // taking its lock (see kHeldBy).
  int IsHeld(const std::string& path);

  // Creates an empty file at `path` only if nothing stands there. 0 when
  // something does or the file cannot be made.
  int CreateEmpty(const std::string& path) { return OpenExclusive(path, kCreateNew) != nullptr; }

  // Gives the file `from` the name `to`, in the same directory, only if
  // nothing stands at `to`: nothing is ever renamed over another file.
  // Whatever fails leaves `from` where it was and `to` as it was.
  ERenameResult RenameNew(const std::string& from, const std::string& to) {
    const EReason reason = Rename(from, to, false);
    return reason == kSuccess ? kRenamed : reason == kExists ? kTargetExists : kRenameFailed;
  }
  // Gives the file `from` the name `to` in one step: over what stands at
  // `to` (`replace`, which on Windows refuses a `from` that is no plain file)
  // or only while nothing does (kExists). kOtherVolume when `to` lies on
  // another file system; whatever fails leaves both names as they were.
  virtual EReason Rename(const std::string& from, const std::string& to, bool replace) = 0;

  // The temporary file `temp` (opened kTempFor or kTempThroughLink) made the
  // file it stands for, as Windows' ReplaceFile makes one: first it gets
  // what it carries over besides its bytes: from the open `source` of a copy
  // (kReadToCopy) its permission bits and times (Windows: its attributes,
  // read-only included); without one, from the file at its final name when
  // there is one, its permission bits and (as root) its owner (Windows: its
  // attributes but read-only). On POSIX a copy onto its own source is
  // refused then (kExists), and so is one over a file another open holds
  // (kHeld), which a rename would replace unseen. Then it takes its final
  // name: over what stands there (`replace`) or only while nothing does
  // (kExists). `held` (may be null) is the caller's open of the old file,
  // closed when the host must (Windows cannot replace a file that is open:
  // just before the rename; on POSIX right after it, so a run that waits
  // for its lock gets the new file whole); it must not be used afterwards.
  // Windows flushes the file before its rename. On failure the temporary
  // file stays open, to be removed when it is closed.
  virtual EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                             std::unique_ptr<CPlatformFile>* held) = 0;

  // Copies `from` over `to`, replacing an existing `to`, keeping the
  // modification time and permission bits. The copy is written under
  // TempName(to) beside `to` and renamed into place, so a failed copy
  // leaves no partial target and an existing `to` stays intact until the new
  // one is whole. `from` must be a plain file (see EntryKind): anything
  // else fails and nothing changes. With `crc` given, the CRC-32 of the
  // bytes copied must equal `*crc`, or the copy fails as above. On POSIX the
  // copy reaches the disk with the caller's MakeDurable, before its source
  // may go. `why` (when not null) gets the reason of a failure: kCrcDiffers
  // when the bytes were not those of `*crc`, else kMissing, kNotPlain,
  // kHeld, kDenied, kNoSpace or kFailed.
  int CopyOver(const std::string& from, const std::string& to, const uint32_t* crc = nullptr,
               EReason* why = nullptr);

  // Moves `from` to `to`, replacing an existing `to`. Within one file system
  // (one volume) a single rename, which happens whole or leaves both as they
  // were. Across file systems a copy as CopyOver makes it, then (unless
  // `source_kept` is given) flushed and `from` deleted: a copy that fails
  // leaves `to` as it was and no temporary file; a copy in place when `from`
  // then cannot be deleted fails with both files holding the bytes (the next
  // move copies again). `from` must be a plain file the caller has just found
  // to be one (EntryKind): a copy and the Windows move refuse anything else; a
  // POSIX rename does not check again. With `crc` given the bytes must have
  // that CRC-32 or nothing moves (read before a rename, checked as a copy
  // goes). With `source_kept` given, a copy across file systems leaves `from`
  // and sets `*source_kept` (else false): the caller removes it once the copy
  // is durable (MakeDurable). `why` as for CopyOver.
  int MoveOver(const std::string& from, const std::string& to, const uint32_t* crc = nullptr,
               bool* source_kept = nullptr, EReason* why = nullptr);

  // Makes what this process wrote in the directories `dirs` durable, so a
  // power cut cannot take it back; `files` are the files it wrote there. On
  // POSIX every change on the file systems that hold `dirs`: one sync of
  // each file system, however many of them lie on it. On Windows the data of
  // each of `files` (NTFS logs the changes of names itself). 0 when a sync
  // fails or a path cannot be reached: then nothing of it counts as durable.
  virtual int MakeDurable(const std::vector<std::string>& dirs,
                          const std::vector<std::string>& files) = 0;

  // The CRC-32 (the one zlib computes) and the size of the plain file
  // `path`, read through once without a lock. 0 when it is not a plain file
  // or cannot be read whole.
  int FileCrc(const std::string& path, uint32_t* crc, uint64_t* size) {
    return FileCrcOf(path, crc, size) == kSuccess ? 1 : 0;
  }
  // The same, with the reason it could not be read: kMissing, kNotPlain,
  // kHeld (Windows), kDenied or kFailed.
  EReason FileCrcOf(const std::string& path, uint32_t* crc, uint64_t* size);

  // --- What is at a path --------------------------------------------------
  // Fills `status` for the `fields` asked for at `path`. kMissing (kind
  // kNoEntry) when nothing exists there, kDenied or kFailed (kind kNoEntry,
  // on Windows kOtherEntry) when it cannot be examined; the kAccess and
  // kHeldBy answers are filled whatever else was found.
  virtual EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) = 0;

  // `*size` (when not null) gets a plain file's size in bytes.
  EEntryKind EntryKind(const std::string& path, uint64_t* size = nullptr);
  // What stands at `path` with symbolic links followed (see CPathStatus).
  CPathStatus StatusOf(const std::string& path);
  // 1 when the user running the program may read (MayRead) or change
  // (MayWrite) what stands at `path`: for a directory, list it or make and
  // remove entries in it.
  int MayRead(const std::string& path);
  int MayWrite(const std::string& path);
  // 1 when every user of the host may read the file at `path` (its mode
  // lets others read it); 0 when not, or when the host cannot tell it
  // simply (Windows, whose access lists are not looked into).
  int ReadableByAll(const std::string& path);
  // The name of the user who owns what stands at `path` (the number, when
  // the user has no name), or empty when it cannot be told or the host
  // keeps no owners that a run would give away (Windows).
  std::string OwnerName(const std::string& path);
  // 1 when the directories `a` and `b` lie on one file system (one volume),
  // so a move between them is a rename; 0 when not, or when it cannot be
  // told.
  int SameFileSystem(const std::string& a, const std::string& b);
  // 1 when the program runs as the host's superuser (root), who may write
  // where the permissions say no; 0 on Windows, which has none.
  virtual int IsSuperUser() = 0;

  // --- Directories -------------------------------------------------------
  // Creates one directory level. 0 when it exists already, the parent is
  // missing, or the name is invalid.
  //
  // On POSIX, a program run as root gives what it makes (a directory, a
  // moved or copied file, a new list, a new log, a temporary file) the owner
  // and group of the directory it is made in, so that the user who owns the
  // tree, the one runs are meant to run as, can still change it. A run as
  // any other user makes everything as itself.
  virtual int MakeDir(const std::string& path) = 0;

  // The entries of `dir` whose names end in `suffix` without regard to case
  // (files and directories alike; "." and ".." never), in the order a run
  // processes them: names compared upper-cased byte by byte, ties by their
  // own bytes (on Windows: the order the directory search gives them, which
  // NTFS keeps close to that). The directory is read once, when this is
  // called. 0 when it cannot be read (missing, not a directory).
  virtual int FindFiles(const std::string& dir, const std::string& suffix,
                        std::vector<std::string>* names) = 0;

  // The name under which `name` stands in directory `dir`, as a listing of
  // `dir` shows it: an entry whose name equals `name` ignoring letter case
  // is the one Windows would take for it. An exact match wins, else the
  // first such entry in byte order; with none, `name` itself comes back. On
  // a file system that tells names apart by letter case the spelling that
  // comes back may be another entry than `name`; on one that ignores case
  // (exFAT, FAT, a share from a NAS) it is the same entry, spelled as
  // stored. On Windows, where names ignore case, this returns `name`.
  std::string MatchName(const std::string& dir, const std::string& name);
  // What stands at `name` in `dir` by the listing MatchName read there,
  // kept current through this process's own changes: 1 with `*kind` set
  // (kNoEntry when no entry has that name in any letter case); 0 when the
  // listing cannot tell (not listed, only other spellings there, a file
  // system that names no kinds, or a host that keeps no listing: Windows),
  // and the caller looks (EntryKind). What another process changed since is
  // not seen, so a caller leaves out only a look whose answer the next step
  // meets again (a rename onto a directory, or into a directory that is
  // gone, fails by itself).
  int ListedKind(const std::string& dir, const std::string& name, EEntryKind* kind);
  // MatchName's spelling into `*spelling` and ListedKind's kind into `*kind`,
  // each when not null; returns what ListedKind returns (1 without `kind`).
  virtual int Listed(const std::string& dir, const std::string& name, std::string* spelling,
                     EEntryKind* kind) = 0;

  // --- Paths -------------------------------------------------------------
  // The host's rules for paths (path.h), which it gives when it is made.
  const CPathRules& PathRules() const { return *rules_; }
  // The host's directory separator ('/' or '\\').
  char Separator() const { return PathRules().separator; }
  // `path` with every separator of the other host turned into this host's
  // (on POSIX every '\' becomes '/'; on Windows '/' stays, as Windows takes both).
  std::string NativePath(const std::string& path) const { return ::NativePath(PathRules(), path); }
  // Why `path` cannot name anything on this host, or null: a level longer
  // than the host stores (255 bytes), or else a whole path longer than it
  // takes (4095 bytes on POSIX, 259 on Windows).
  const char* PathProblem(const std::string& path) const { return ::PathProblem(*rules_, path); }
  // 1 when `name` (one level of a path) is a name the host keeps for a device
  // and can never store as a file or directory (see ::IsReservedName).
  int IsReservedName(const std::string& name) const {
    return ::IsReservedName(PathRules(), name) ? 1 : 0;
  }

  // --- Process and host --------------------------------------------------
  // The full path of the running executable (symbolic links resolved), or
  // empty when the host cannot tell it.
  virtual std::string ExecutablePath() = 0;
  // `path` with every symbolic link in it resolved, or `path` itself when
  // that cannot be done (or the host has no links).
  virtual std::string ResolvedPath(const std::string& path) = 0;
  // The current directory, where relative paths are taken from.
  virtual std::string CurrentDirectory() = 0;
  // Fills `version` from the host.
  virtual void QueryOsVersion(COsVersion* version) = 0;
  // A value from a profile (INI) file, as the Windows profile reader gives
  // it: at most 1023 bytes, `fallback` when the file, the section or the key
  // is missing.
  std::string ProfileString(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback);
  // The names of the keys of `section` in a profile file, each once (the
  // first spelling met), in the order the file has them, as the host's
  // profile reader lists them. 0 (and no keys) when the file cannot be read
  // or has no such section; 1 for a section that is there, also an empty one.
  int ProfileKeys(const std::string& file, const std::string& section,
                  std::vector<std::string>* keys);
  // The host's profile reader: ProfileString's value (with `key`, 1) or
  // ProfileKeys' keys and result (with `key` null) into `*found`.
  virtual int ReadProfile(const std::string& file, const std::string& section,
                          const std::string* key, const std::string& fallback,
                          std::vector<std::string>* found) = 0;

  // --- Console and clock -------------------------------------------------
  // Writes `text` to standard output as it stands and flushes the stream.
  virtual void ConsoleWrite(const std::string& text) = 0;
  // Converts a text from the ANSI code page to the console's (identity where
  // the host has no code pages).
  virtual std::string AnsiToConsole(const std::string& text) = 0;
  // The current time.
  virtual std::time_t Now() = 0;
  // `format` (strftime) applied to `when` in local time, with English weekday
  // and month names whatever the locale; empty when formatting fails or the
  // result would not fit 128 bytes.
  virtual std::string FormatLocalTime(const std::string& format, std::time_t when) = 0;

 protected:
  // A host whose paths follow `rules`, which outlive it.
  explicit CPlatform(const CPathRules& rules) : rules_(&rules) {}

  // What Status reports for `fields` at `path`.
  CEntryStatus Looked(const std::string& path, unsigned fields) {
    CEntryStatus status;
    Status(path, fields, &status);
    return status;
  }
  // Whether `from`, moved to `to` by a rename within one file system, would
  // carry bytes whose CRC-32 is not `*crc`, or that cannot be read:
  // a rename carries them unread, so they are read first. False without a
  // `crc` and across file systems, where the copy checks them as it goes.
  // `*why` (when not null) gets kCrcDiffers, or why they cannot be read.
  bool RenameCarriesOtherBytes(const std::string& from, const std::string& to, const uint32_t* crc,
                               EReason* why);
  // Copies `from` to `to` as CopyOver; with `sync`, the copy is flushed
  // once in place.
  EReason CopyThroughTemp(const std::string& from, const std::string& to, const uint32_t* crc,
                          bool sync);
  // Sets `*why` (when not null) to `reason`; returns 0, for a failed call.
  static int Failed(EReason* why, EReason reason) {
    if (why != nullptr) *why = reason;
    return 0;
  }

 private:
  const CPathRules* rules_;
};

// One row of a host's table of error numbers and the reasons they give.
struct CErrorReason {
  long error;
  CPlatform::EReason reason;
};
// The reason `error` has in `table` (of `size` rows), else kFailed.
CPlatform::EReason ReasonIn(const CErrorReason* table, size_t size, long error);

// `crc` carried on over `size` more bytes at `data` (start with 0).
uint32_t Crc32(uint32_t crc, const char* data, size_t size);

// The host's platform, defined by the host's implementation file. Creating it
// also makes a write past a file size limit fail as an ordinary write error
// instead of ending the process (SIGXFSZ ignored on POSIX).
std::unique_ptr<CPlatform> CreateHostPlatform();

#endif  // QUARVEL_PLATFORM_PLATFORM_H_
