#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/text.h"

CPlatformFile::~CPlatformFile() = default;

namespace {

// Reads `in` from where it stands to its end: each piece goes to `out` and
// `*crc` is carried on over it (each when not null), `*size` counts it.
// False when a read or a write fails.
bool ReadThrough(CPlatformFile* in, CPlatformFile* out, uint32_t* crc, uint64_t* size) {
  constexpr size_t kChunk = size_t{256} * 1024;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);  // read into, never zeroed
  size_t got = 0;
  while (in->Read(buffer.get(), kChunk, &got) != 0) {
    if (got == 0) return true;
    if (out != nullptr && out->Write(buffer.get(), got) == 0) return false;
    if (crc != nullptr) *crc = Crc32(*crc, buffer.get(), got);
    *size += got;
  }
  return false;
}

}  // namespace

int CPlatformFile::ReadAll(CBytes* bytes) {
  // A read that comes back short of what it asked for has met the end of a
  // plain file; what it grows by is read into, not zeroed.
  size_t want = static_cast<size_t>(std::max<int64_t>(Size(), 0)) + 1;
  size_t have = 0;
  if (Seek(0) == 0) want = 0;
  while (want > 0) {
    if (bytes->size() < have + want) bytes->resize(have + want);
    size_t got = 0;
    if (Read(bytes->data() + have, want, &got) == 0) break;
    have += got;
    if (got < want) {
      bytes->resize(have);
      return 1;
    }
    want = have;
  }
  bytes->clear();
  return 0;
}

CPlatform::~CPlatform() = default;

CPlatform::EReason ReasonIn(const CErrorReason* table, size_t size, long error) {
  for (const CErrorReason* row = table; row != table + size; ++row) {
    if (row->error == error) return row->reason;
  }
  return CPlatform::kFailed;
}

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  // zlib takes at most a uInt at a time.
  uLong value = crc;
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    value = ::crc32(value, reinterpret_cast<const Bytef*>(data), chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(value);
}

CPlatform::EEntryKind CPlatform::EntryKind(const std::string& path, uint64_t* size) {
  CEntryStatus status;
  Status(path, kKind, &status);
  if (size != nullptr && status.kind == kPlainFile) *size = status.size;
  return status.kind;
}

CPlatform::CPathStatus CPlatform::StatusOf(const std::string& path) {
  CEntryStatus status;
  CPathStatus found;
  if (Status(path, kKind | kFollowLinks, &status) != kSuccess) return found;
  found.exists = true;
  found.directory = status.kind == kDirectoryEntry;
  found.modified = status.modified;
  return found;
}

int CPlatform::MayRead(const std::string& path) { return Looked(path, kAccess).may_read ? 1 : 0; }

int CPlatform::MayWrite(const std::string& path) { return Looked(path, kAccess).may_write ? 1 : 0; }

int CPlatform::IsHeld(const std::string& path) { return Looked(path, kHeldBy).held ? 1 : 0; }

int CPlatform::ReadableByAll(const std::string& path) {
  CEntryStatus status;
  return Status(path, kOwner | kFollowLinks, &status) == kSuccess && status.readable_by_all ? 1 : 0;
}

std::string CPlatform::OwnerName(const std::string& path) {
  return Looked(path, kOwner | kFollowLinks).owner;
}

int CPlatform::SameFileSystem(const std::string& a, const std::string& b) {
  CEntryStatus sa, sb;
  return Status(a, kVolume | kFollowLinks, &sa) == kSuccess &&
                 Status(b, kVolume | kFollowLinks, &sb) == kSuccess && sa.volume == sb.volume
             ? 1
             : 0;
}

int CPlatform::ReadUnlocked(const std::string& path, CBytes* bytes) {
  bytes->clear();
  const std::unique_ptr<CPlatformFile> file = OpenExclusive(path, kReadUnlocked);
  return file != nullptr && file->ReadAll(bytes) != 0 ? 1 : 0;
}

CPlatform::EReason CPlatform::FileCrcOf(const std::string& path, uint32_t* crc, uint64_t* size) {
  EReason why = kSuccess;
  const std::unique_ptr<CPlatformFile> file = OpenExclusive(path, kReadUnlocked, 0, &why);
  if (file == nullptr) return why;
  uint32_t value = 0;
  uint64_t total = 0;
  if (!ReadThrough(file.get(), nullptr, &value, &total)) return kFailed;
  *crc = value;
  *size = total;
  return kSuccess;
}

bool CPlatform::RenameCarriesOtherBytes(const std::string& from, const std::string& to,
                                        const uint32_t* crc, EReason* why) {
  uint32_t read = 0;
  uint64_t size = 0;
  if (crc == nullptr || !SameFileSystem(from, ParentDir(to))) return false;
  const EReason reason = FileCrcOf(from, &read, &size);
  if (reason == kSuccess && read == *crc) return false;
  Failed(why, reason == kSuccess ? kCrcDiffers : reason);
  return true;
}

int CPlatform::RemoveOtherSpellings(const std::string& dir, const std::string& name) {
  if (PathRules().names_ignore_case) return 1;
  // Every name of the listing: a letter's capital may have another length
  // in bytes ("Ä±" and "I"), so no suffix narrows it.
  std::vector<std::string> names;
  if (!FindFiles(dir, std::string(), &names)) return 1;
  if (std::find(names.begin(), names.end(), name) == names.end()) return 1;
  const std::string prefix = dir.empty() || IsAnySeparator(dir.back()) ? dir : dir + Separator();
  int alone = 1;
  for (const std::string& other : names) {
    if (other == name || !text::EqualsIgnoreCase(other, name)) continue;
    const std::string path = prefix + other;
    // Only a listing that shows both names proves two entries; a file
    // system that ignores case shows one, and the file is the one kept.
    if (EntryKind(path) == kPlainFile && !RemoveFile(path)) alone = 0;
  }
  return alone;
}

std::string CPlatform::MatchName(const std::string& dir, const std::string& name) {
  std::string spelling;
  Listed(dir, name, &spelling, nullptr);
  return spelling;
}

int CPlatform::ListedKind(const std::string& dir, const std::string& name, EEntryKind* kind) {
  return Listed(dir, name, nullptr, kind);
}

std::string CPlatform::ProfileString(const std::string& file, const std::string& section,
                                     const std::string& key, const std::string& fallback) {
  std::vector<std::string> value;
  ReadProfile(file, section, &key, fallback, &value);
  return value.empty() ? fallback : value.front();
}

int CPlatform::ProfileKeys(const std::string& file, const std::string& section,
                           std::vector<std::string>* keys) {
  return ReadProfile(file, section, nullptr, std::string(), keys);
}

// --- Whole-file writes ------------------------------------------------------
// The same on every host: a list rewritten or created, a file copied or moved
// to another file system. Each goes through a temporary file beside its final
// name that takes that name only once it is whole, so a failure leaves the old
// file as it was and no temporary file.

namespace {

// Another run holds a temporary file only while it writes it.
constexpr int kTempWaitMs = 10000;

}  // namespace

int CPlatform::WriteWhole(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                          const std::string& bytes, bool replace) {
  const std::unique_ptr<CPlatformFile> temp = OpenExclusive(path, kTempThroughLink, kTempWaitMs);
  // The bytes of a file that replaces another reach the disk before its
  // name does, so a power cut leaves the old file or the new one. A new
  // file, whose loss loses nothing, is synced with the run's other writes.
  return temp != nullptr && temp->Write(bytes) != 0 && (!replace || temp->Sync() != 0) &&
                 CommitTemp(temp.get(), nullptr, replace, held) == kSuccess
             ? 1
             : 0;
}

CPlatform::EReason CPlatform::CopyThroughTemp(const std::string& from, const std::string& to,
                                              const uint32_t* crc, bool sync) {
  EReason why = kSuccess;
  // The source is held against writers throughout: the copy is of one state.
  const std::unique_ptr<CPlatformFile> source = OpenExclusive(from, kReadToCopy, 0, &why);
  if (source == nullptr) return why;
  const std::unique_ptr<CPlatformFile> temp = OpenExclusive(to, kTempFor, kTempWaitMs);
  if (temp == nullptr) return kFailed;
  uint32_t copied = 0;  // the CRC-32 of the bytes copied
  uint64_t size = 0;
  if (!ReadThrough(source.get(), temp.get(), crc != nullptr ? &copied : nullptr, &size)) {
    return kFailed;
  }
  // A copy that is not the file its TIC announced never takes the target's place.
  if (crc != nullptr && copied != *crc) return kCrcDiffers;
  // The source is still held, so on Windows a copy onto itself (the same
  // file by another spelling) is refused by the rename.
  why = CommitTemp(temp.get(), source.get(), true, nullptr);
  if (why != kSuccess) return why;
  return !sync || temp->Sync() != 0 ? kSuccess : kFailed;
}

int CPlatform::CopyOver(const std::string& from, const std::string& to, const uint32_t* crc,
                        EReason* why) {
  // Synced with the run's other writes, before the source may go.
  const EReason reason = CopyThroughTemp(from, to, crc, false);
  return reason == kSuccess ? 1 : Failed(why, reason);
}

int CPlatform::MoveOver(const std::string& from, const std::string& to, const uint32_t* crc,
                        bool* source_kept, EReason* why) {
  if (source_kept != nullptr) *source_kept = false;
  if (RenameCarriesOtherBytes(from, to, crc, why)) return 0;
  // Within one file system one rename, which replaces the target in one step.
  // The caller has just found `from` a plain file; a second look right
  // before the rename would close no window the first one leaves open.
  EReason reason = Rename(from, to, true);
  if (reason == kSuccess) return 1;
  if (reason != kOtherVolume) return Failed(why, reason);
  // The source goes only once its copy is on the disk.
  reason = CopyThroughTemp(from, to, crc, source_kept == nullptr);
  if (reason != kSuccess) return Failed(why, reason);
  if (source_kept != nullptr) {
    *source_kept = true;
    return 1;
  }
  // A copy in place whose source cannot go fails, as a rename would have.
  return RemoveFile(from) != 0 ? 1 : Failed(why, kFailed);
}
