#include "tic/area_paths.h"

#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/names.h"

namespace {

// Bytes Windows refuses in any name; a TIC holding one names nothing here.
bool IsRefusedByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
         c == ':';
}

// Whether the directory `level` stands: by the listing of the level above
// where it tells of a directory or of nothing, else by a look (which
// follows a link).
CPlatform::CPathStatus LevelStatus(CPlatform* platform, const std::string& level) {
  const size_t cut = level.find_last_of(kAnySeparators);
  CPlatform::EEntryKind kind = CPlatform::kNoEntry;
  // The area's levels were listed when AreaDir matched their spellings.
  if (cut != std::string::npos && cut > 0 &&
      platform->ListedKind(level.substr(0, cut), level.substr(cut + 1), &kind) &&
      (kind == CPlatform::kNoEntry || kind == CPlatform::kDirectoryEntry)) {
    CPlatform::CPathStatus status;
    status.exists = status.directory = kind == CPlatform::kDirectoryEntry;
    return status;
  }
  return platform->StatusOf(level);
}

// The first level of the relative `dir`, [0, first), which only the sysop
// makes: null when it is a directory, else why not (its path in `*where`).
const char* FirstLevelProblem(CPlatform* platform, const std::string& dir, size_t first,
                              std::string* where) {
  const std::string level = dir.substr(0, first);
  const CPlatform::CPathStatus status = platform->StatusOf(level);
  if (status.exists && status.directory) return nullptr;
  *where = level;
  return status.exists ? "is not a directory"
                       : "does not exist, and a run never makes the first directory of a"
                         " relative path";
}

}  // namespace

const char* FileProblem(const CPlatform& platform, const std::string& file,
                        const std::string& desc_name) {
  if (file.empty()) return "FILE is empty";
  for (char c : file) {
    if (IsAnySeparator(c)) return "FILE holds a directory separator";
    if (IsRefusedByte(c)) return "FILE holds a control byte or one of <>:\"|?*";
  }
  const size_t stored = StoredLength(file.data(), file.size());
  if (stored == 0) return "FILE is only dots and spaces";
  if (platform.IsReservedName(file)) return "FILE names a device";
  // Moving a file named like the list would replace the area's list with
  // whatever the sender put in it.
  if (text::EqualsIgnoreCase(file.data(), stored, desc_name.data(),
                             StoredLength(desc_name.data(), desc_name.size()))) {
    return "FILE is the name of the description list";
  }
  // A file of that name would be taken over by the next rewrite of the list
  // or copy of the file it stands for.
  if (IsTempName(file.substr(0, stored))) return "FILE is the name of a temporary file";
  return nullptr;
}

const char* AreaProblem(const CPlatform& platform, const std::string& area) {
  if (area.empty()) return nullptr;  // the file-area root itself
  if (IsAnySeparator(area[0])) return "AREA starts with a directory separator";
  for (char c : area) {
    if (IsRefusedByte(c)) return "AREA holds a control byte or one of <>:\"|?*";
  }
  // Every level must name something: no doubled or trailing separator, no
  // '.' or '..', nothing that is only spaces and dots.
  size_t start = 0;
  for (size_t i = 0; i <= area.size(); ++i) {
    if (i < area.size() && !IsAnySeparator(area[i])) continue;
    if (StoredLength(area.data() + start, i - start) == 0) {
      return "AREA has a level that is empty or only dots and spaces";
    }
    if (platform.IsReservedName(area.substr(start, i - start))) return "AREA names a device";
    start = i + 1;
  }
  return nullptr;
}

std::string AreaDir(CPlatform* platform, const std::string& root, const std::string& area) {
  const char separator = platform->Separator();
  std::string dir = root;
  if (area.empty()) return dir;
  size_t start = 0;
  for (size_t i = 0; i <= area.size(); ++i) {
    if (i < area.size() && !IsAnySeparator(area[i])) continue;
    const std::string level = area.substr(start, StoredLength(area.data() + start, i - start));
    // A level that exists in another letter case is that level.
    dir += platform->MatchName(StripSeparator(dir), level);
    dir.push_back(separator);
    start = i + 1;
  }
  return dir;
}

const char* PlanDirs(CPlatform* platform, const std::string& dir, std::vector<std::string>* make,
                     std::string* where) {
  make->clear();
  const size_t first = dir.find_first_of(kAnySeparators);
  if (first == std::string::npos) return nullptr;
  // An area that stands is told by one look, or by the listing that gave
  // its spelling.
  const size_t last = dir.find_last_of(kAnySeparators);
  CPlatform::CPathStatus deepest;
  if (last > first) {
    deepest = LevelStatus(platform, dir.substr(0, last));
    if (deepest.directory) return nullptr;
  }
  std::vector<size_t> cuts;  // where each level below the first one ends
  for (size_t j = dir.find_first_of(kAnySeparators, first + 1); j != std::string::npos;
       j = dir.find_first_of(kAnySeparators, j + 1)) {
    cuts.push_back(j);
  }
  // From the deepest level up to the first that stands.
  size_t standing = cuts.size();
  for (; standing > 0; --standing) {
    const std::string level = dir.substr(0, cuts[standing - 1]);
    const CPlatform::CPathStatus status =
        standing == cuts.size() ? deepest : LevelStatus(platform, level);
    if (!status.exists) continue;
    if (status.directory) break;
    *where = level;
    return "is not a directory";
  }
  // A relative path's first directory is the sysop's to make.
  if (standing == 0 && first > 0 && dir[first - 1] != ':') {
    const char* problem = FirstLevelProblem(platform, dir, first, where);
    if (problem != nullptr) return problem;
  }
  for (size_t i = standing; i < cuts.size(); ++i) make->push_back(dir.substr(0, cuts[i]));
  return nullptr;
}

CPlatform::EEntryKind KindAt(CPlatform* platform, const std::string& dir, const std::string& name) {
  CPlatform::EEntryKind kind = CPlatform::kNoEntry;
  if (platform->ListedKind(StripSeparator(dir), name, &kind)) return kind;
  return platform->EntryKind(dir + name);
}
