// The POSIX host's services below its CPlatform (platform_posix.cc): locked
// opens (posix_file.cc), whole-file writes through a temporary file
// (posix_write.cc), and what it tells about the process (posix_host.cc).
//  - Sharing denied is an exclusive flock(2) taken right after the open and
//    before anything is truncated. A flock belongs to the open file
//    description, so a second open of the same file is refused even within
//    this process, as a share mode of 0 refuses it on Windows. The lock is
//    advisory: only programs that take flocks see it.
//  - Temporary files sit beside their final name under TempName(name),
//    locked while written, and are gone whether the step succeeds or fails;
//    one a killed run left is taken over by the next write.
//  - Only a plain file is copied or moved; a move across file systems
//    copies (mode and times kept), flushes, renames into place and then
//    deletes the source.
#ifndef QUARVEL_PLATFORM_POSIX_FILE_H_
#define QUARVEL_PLATFORM_POSIX_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/retry.h"

namespace posix {

// When this process runs as root, gives what it has just made at `path`
// (open as `fd`, or -1 to go by the path, a symbolic link not followed) the
// owner and group of the directory it was made in; as anyone else, nothing.
// A failure leaves the entry as it was made: it is still there, only owned
// by root.
void GiveDirOwner(const std::string& path, int fd = -1);

// Why a call that set `error` (an errno value) failed.
CPlatform::EReason ReasonOf(int error);

// flock(2), retried when interrupted.
int FlockRetrying(int fd, int op);
// write(2) until every byte is written; false on an error.
bool WriteFully(int fd, const char* data, size_t size);
// Whether this process runs as root, whose runs give what they make away
// (GiveDirOwner); the answer cannot change while the program runs.
bool RunsAsRoot();
// Whether `a` and `b` are the fstat of one file.
bool SameFile(const struct stat& a, const struct stat& b);

// What a locked open looks at besides the lock.
enum ELook {
  kTicLook,       // a plain file with a name left once locked
  kFileLook,      // no directory, FIFO or socket, still at its path once locked
  kTempLook,      // a plain file with one name, still at its path once locked
  kUnlockedLook,  // a plain file, not locked
};
// Opens the file that is at `path` now with `flags` and locks it
// exclusively (kUnlockedLook aside), waiting until `deadline` for another
// holder; `*st` gets its fstat. -1 when it cannot be opened, is refused, or
// stays held, with `*why` set.
int OpenAndLock(const std::string& path, int flags, ELook look, CRetryClock::time_point deadline,
                struct stat* st, CPlatform::EReason* why);

// open(2) with O_CLOEXEC and O_NOCTTY, retried when interrupted.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666);

// `path` with runs of '/' made one and a trailing '/' dropped ("/" stays);
// an empty path is ".".
std::string NormalPath(const std::string& path);
// Whether NormalPath would give `path` back as it stands.
bool IsNormal(const std::string& path);
// Splits a path into its directory and its last name.
void SplitPath(const std::string& path, std::string* dir, std::string* base);
// `path` with every symbolic link in it resolved; empty when it leads nowhere.
std::string RealPath(const std::string& path);

// CPlatform::OpenExclusive.
std::unique_ptr<CPlatformFile> OpenLocked(const std::string& path, CPlatform::EOpenMode mode,
                                          int wait_ms, CPlatform::EReason* why);
// Reads the plain file `path` whole, without a lock; false for anything else.
bool ReadPlainFile(const std::string& path, CBytes* contents);
// Reads a file of the kernel's (/proc) to its end: such a file hands out at
// most a page at a time, and tells no size.
bool ReadKernelFile(const std::string& path, std::string* contents);

// Writes `bytes` to a temporary file beside the file at `path` (a symbolic
// link there is followed, also to a file not made yet) and gives it that file's
// name: over the old file (its permission bits, and owner where this user
// may give it, kept), or with `replace` off only while the name is free.
// `*real` gets the path written. On failure nothing at `path` changed.
bool WriteWhole(const std::string& path, const std::string& bytes, bool replace, std::string* real);
// CPlatform::CopyOver and CPlatform::MoveOver.
CPlatform::EReason CopyFileOver(const std::string& from, const std::string& to,
                                const uint32_t* crc);
// One syncfs of each file system that holds one of `dirs`.
bool SyncFileSystems(const std::vector<std::string>& dirs);
CPlatform::EReason MoveFileOver(const std::string& from, const std::string& to, const uint32_t* crc,
                                bool* source_kept);

// CPlatform::kHeldBy: whether another open holds `path` with a flock, told
// from the kernel's table of locks without opening the file.
bool IsHeld(const std::string& path);
// CPlatform::QueryOsVersion: the system name and release from uname(2).
void QueryOsVersion(COsVersion* version);
// CPlatform::ExecutablePath.
std::string ExecutablePath();
// CPlatform::ConsoleWrite: `text` to standard output, unbuffered.
void ConsoleWrite(const std::string& text);

}  // namespace posix

#endif  // QUARVEL_PLATFORM_POSIX_FILE_H_
