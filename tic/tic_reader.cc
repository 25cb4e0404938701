#include "tic/tic_reader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Calls `visit(keyword, keyword_size, value, value_size)` for each line from
// `*pos` on that holds a space, until it returns true; `*pos` is then past
// that line. False when no line was left.
template <typename Visit>
bool ScanLines(const char* data, size_t size, size_t* pos, Visit visit) {
  text::CLineScanner lines(data, size);
  while (*pos < size) {
    const size_t begin = *pos;
    const size_t end = lines.Next(pos);
    const void* space = std::memchr(data + begin, ' ', end - begin);
    if (space == nullptr) continue;
    const size_t keyword_size =
        static_cast<size_t>(static_cast<const char*>(space) - (data + begin));
    size_t at = begin + keyword_size + 1;
    while (at < end && data[at] == ' ') ++at;
    if (visit(data + begin, keyword_size, data + at, end - at)) return true;
  }
  return false;
}

constexpr char kHeldText[] = "another program holds it";

// Why the TIC at `path` could not be opened, its open having given `why`.
const char* OpenProblem(CPlatform* platform, const std::string& path, CPlatform::EReason why) {
  switch (why) {
    case CPlatform::kMissing:
      return "it is gone";
    case CPlatform::kNotPlain:
      return platform->EntryKind(path) == CPlatform::kDirectoryEntry
                 ? "it is a directory"
                 : "it is a symbolic link, FIFO or device";
    case CPlatform::kHeld:
      return kHeldText;
    case CPlatform::kDenied:
      return "this user may not read it";
    default:
      return "it cannot be read whole";
  }
}

// Reads the TIC at `path` whole, opened with `mode`, keeping its open in
// `*held`; null, or why it could not.
const char* ReadOpened(CPlatform* platform, const std::string& path, CPlatform::EOpenMode mode,
                       CBytes* data, std::unique_ptr<CPlatformFile>* held) {
  CPlatform::EReason why = CPlatform::kFailed;
  std::unique_ptr<CPlatformFile> file = platform->OpenExclusive(path, mode, 0, &why);
  if (!file) return OpenProblem(platform, path, why);
  const int64_t size = file->Size();
  if (size >= 0 && static_cast<uint64_t>(size) > kMaxTicSize) return "it is over 1 MiB";
  try {
    if (size < 0 || !file->ReadAll(data)) return "it cannot be read whole";
  } catch (const std::bad_alloc&) {
    return "it cannot be read whole";
  }
  if (data->size() > kMaxTicSize) return "it is over 1 MiB";
  *held = std::move(file);
  return nullptr;
}

}  // namespace

CTicReader::~CTicReader() = default;

const char* CTicReader::Read(CPlatform* platform, const std::string& path, CBytes* data,
                             std::unique_ptr<CPlatformFile>* held) const {
  // Only a plain file is opened: a link could lead to any file (or to
  // /dev/zero), a FIFO would never end.
  return ReadOpened(platform, path, CPlatform::kReadPlainExisting, data, held);
}

const char* CUnlockedTicReader::Read(CPlatform* platform, const std::string& path, CBytes* data,
                                     std::unique_ptr<CPlatformFile>* /*held*/) const {
  // A TIC a run holds is that run's: it is not read meanwhile.
  if (platform->IsHeld(path)) return kHeldText;
  std::unique_ptr<CPlatformFile> file;  // closed on return: nothing is held
  return ReadOpened(platform, path, CPlatform::kReadUnlocked, data, &file);
}

bool NextValue(const char* data, size_t size, const std::string& key, size_t* pos,
               std::string* value) {
  return ScanLines(data, size, pos,
                   [&](const char* keyword, size_t keyword_size, const char* at, size_t n) {
                     if (!text::EqualsIgnoreCase(keyword, keyword_size, key.data(), key.size())) {
                       return false;
                     }
                     value->assign(at, n);
                     return true;
                   });
}

std::string FirstValue(const char* data, size_t size, const std::string& key) {
  // Every lookup reads the TIC from its start; only the value found is copied.
  size_t pos = 0;
  std::string value;
  NextValue(data, size, key, &pos, &value);
  return value;
}

std::vector<std::string> EveryValue(const char* data, size_t size, const std::string& key) {
  std::vector<std::string> values;
  size_t pos = 0;
  for (std::string value; NextValue(data, size, key, &pos, &value);) values.push_back(value);
  return values;
}

void FirstValues(const char* data, size_t size, const char* const* keys, std::string* const* values,
                 size_t n) {
  constexpr size_t kMaxKeys = 8;
  bool found[kMaxKeys] = {};
  size_t left = n;
  size_t pos = 0;
  ScanLines(data, size, &pos,
            [&](const char* keyword, size_t keyword_size, const char* at, size_t length) {
              for (size_t i = 0; i < n; ++i) {
                if (!found[i] &&
                    text::EqualsIgnoreCase(keyword, keyword_size, keys[i], std::strlen(keys[i]))) {
                  values[i]->assign(at, length);
                  found[i] = true;
                  --left;
                  break;
                }
              }
              return left == 0;
            });
  for (size_t i = 0; i < n; ++i) {
    if (!found[i]) values[i]->clear();
  }
}

CAnnounced ReadAnnounced(const char* data, size_t size) {
  CAnnounced a;
  const std::string length = TrimmedEnd(FirstValue(data, size, "SIZE"));
  if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos) {
    a.has_size = true;
    // Leading zeros count for nothing; a number too large for any file
    // matches none.
    const size_t digits = length.find_first_not_of('0');
    a.size = digits == std::string::npos   ? 0
             : length.size() - digits > 19 ? UINT64_MAX
                                           : std::strtoull(length.c_str() + digits, nullptr, 10);
  }
  const std::string crc = TrimmedEnd(FirstValue(data, size, "CRC"));
  if (!crc.empty() && crc.size() <= 8 &&
      crc.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    a.has_crc = true;
    a.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
  } else {
    a.crc_unreadable = !crc.empty();
  }
  return a;
}

std::string TrimmedEnd(const std::string& s) {
  const size_t end = s.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}
