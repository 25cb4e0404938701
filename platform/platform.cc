#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>

CPlatformFile::~CPlatformFile() = default;

CPlatform::~CPlatform() = default;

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
  if (Status(path, kKind | kFollowLinks, &status) != kOk) return found;
  found.exists = true;
  found.directory = status.kind == kDirectoryEntry;
  found.modified = status.modified;
  return found;
}

int CPlatform::MayRead(const std::string& path) {
  CEntryStatus status;
  Status(path, kAccess, &status);
  return status.may_read ? 1 : 0;
}

int CPlatform::MayWrite(const std::string& path) {
  CEntryStatus status;
  Status(path, kAccess, &status);
  return status.may_write ? 1 : 0;
}

int CPlatform::ReadableByAll(const std::string& path) {
  CEntryStatus status;
  return Status(path, kOwner | kFollowLinks, &status) == kOk && status.readable_by_all ? 1 : 0;
}

std::string CPlatform::OwnerName(const std::string& path) {
  CEntryStatus status;
  Status(path, kOwner | kFollowLinks, &status);
  return status.owner;
}

int CPlatform::SameFileSystem(const std::string& a, const std::string& b) {
  CEntryStatus sa, sb;
  return Status(a, kVolume | kFollowLinks, &sa) == kOk &&
                 Status(b, kVolume | kFollowLinks, &sb) == kOk && sa.volume == sb.volume
             ? 1
             : 0;
}
