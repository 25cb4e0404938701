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
