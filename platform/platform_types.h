// The types CPlatform's members take and give: how a file is opened, why a
// call failed, what kind of entry a path names and what a look at it tells.
// CPlatform derives from CPlatformTypes, so each is named CPlatform::... too.
#ifndef QUARVEL_PLATFORM_PLATFORM_TYPES_H_
#define QUARVEL_PLATFORM_PLATFORM_TYPES_H_

#include <cstdint>
#include <ctime>
#include <string>

struct CPlatformTypes {
  enum EOpenMode {
    kReadPlainExisting,  // read only, and only a plain file that exists: a
                         // symbolic link, directory, FIFO or device (on
                         // Windows any reparse point) is not opened; the holder
                         // may still delete the file it holds, nobody else may
                         // open it
    kReadUnlocked,       // as kReadPlainExisting, but no lock is taken and
                         // every other open may exist beside it, for a read
                         // that must not get in a run's way; on Windows a
                         // file another open holds with sharing denied is
                         // refused (kHeld)
    kCreateKeep,         // write only; created when missing, contents kept
    kCreateNew,          // write only; created, only when nothing exists at the
                         // path (kExists); on POSIX no lock is taken, as
                         // nobody but its maker knows the new file yet
    kReadWriteExisting,  // read and write; the file must exist, contents kept
    kReadToCopy,         // read only, a plain file that exists (as
                         // kReadPlainExisting), held against every writer
                         // while other readers may open it: the source of a
                         // copy, which is copied in one state
    kTempFor,            // the temporary file of the file at `path`:
                         // TempName beside it, created or taken over from a
                         // killed run, held with sharing denied and emptied;
                         // one another run holds is waited for `wait_ms`. It
                         // is removed when closed unless CommitTemp gave it
                         // its final name.
    kTempThroughLink,    // as kTempFor, but a symbolic link at `path` is
                         // followed (also to a file not made yet): the new
                         // file is made where the link leads
  };

  // Why a call failed.
  enum EReason {
    kSuccess,
    kMissing,      // nothing exists at the path (or a directory on the way is missing)
    kHeld,         // another open holds the file with sharing denied
    kExists,       // something exists where only a new entry may be made
    kNotPlain,     // not a plain file: a directory, link, FIFO, device or socket
    kDenied,       // this user may not do it
    kNoSpace,      // the file system (or a quota) is full
    kCrcDiffers,   // the bytes do not have the CRC-32 the caller gave
    kOtherVolume,  // a rename cannot carry a file to another file system
    kFailed,       // anything else
  };

  // What CPlatform::RenameNew did.
  enum ERenameResult { kRenamed, kTargetExists, kRenameFailed };

  // What kind of entry `path` names; a symbolic link is not followed.
  enum EEntryKind {
    kNoEntry,
    kPlainFile,
    kDirectoryEntry,
    kOtherEntry,  // a symbolic link, FIFO, device or socket; on Windows any reparse point
  };
  // What one Status call reports about a path, for the fields it was asked.
  struct CEntryStatus {
    EEntryKind kind = kNoEntry;    // kKind
    uint64_t size = 0;             // kKind: a plain file's bytes
    std::time_t modified = 0;      // kKind: when it last changed
    bool may_read = false;         // kAccess: this user may read it (list a directory)
    bool may_write = false;        // kAccess: this user may change it (a directory's entries)
    bool readable_by_all = false;  // kOwner: its mode lets every user read it
    std::string owner;             // kOwner: its owner's name, or number without a name
    std::string volume;            // kVolume: names the file system (volume) it lies on
    bool held = false;             // kHeldBy: another open holds it with sharing denied
  };
  enum EStatusFields : unsigned {
    kKind = 1,
    kFollowLinks = 2,  // a symbolic link is followed to what it leads to
    kAccess = 4,
    kOwner = 8,  // empty and false on Windows, whose access lists are not read
    kVolume = 16,
    // Found without taking its lock: on POSIX from the system's table of
    // locks, without opening the file; on Windows by an open that shares
    // everything.
    kHeldBy = 32,
  };

  // What stands at a path with symbolic links followed, for a look that acts
  // on nothing (quarvel-check): whether anything does, whether it is a
  // directory, and when it last changed.
  struct CPathStatus {
    bool exists = false;
    bool directory = false;
    std::time_t modified = 0;
  };
};

#endif  // QUARVEL_PLATFORM_PLATFORM_TYPES_H_
