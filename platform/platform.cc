#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempSuffixSize = sizeof(kTempSuffix) - 1;
// ".<base>.tmp" stays within the 255 bytes a name may have everywhere.
constexpr size_t kLongestPlainBase = 255 - 1 - kTempSuffixSize;

}  // namespace

CPlatformFile::~CPlatformFile() = default;

CPlatform::~CPlatform() = default;

std::string TempName(const std::string& base) {
  if (base.size() <= kLongestPlainBase) return "." + base + kTempSuffix;
  // FNV-1a: the same long name always gives the same temporary name.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : base) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digest[17];
  std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".quarvel-") + digest + kTempSuffix;
}

std::string TempPath(const std::string& path, const char* separators) {
  const size_t cut = path.find_last_of(separators);
  if (cut == std::string::npos) return TempName(path);
  return path.substr(0, cut + 1) + TempName(path.substr(cut + 1));
}

bool IsTempName(const std::string& name) {
  if (name.size() <= 1 + kTempSuffixSize || name[0] != '.') return false;
  // Letter case ignored: on Windows ".A.TMP" is ".A.tmp".
  for (size_t i = 0; i < kTempSuffixSize; ++i) {
    char c = name[name.size() - kTempSuffixSize + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTempSuffix[i]) return false;
  }
  return true;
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

std::string ParentDir(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return cut == 0 || path[cut - 1] == ':' ? path.substr(0, cut + 1) : path.substr(0, cut);
}
