/*
 * Answers name lookups from one multimap per directory, keyed by the upper-cased name, so
 * spellings that differ only in letter case fall into one equal_range. Match fills a directory's
 * map through Listed on first use, while Kind and Changed work only on maps already there. All
 * three search the range for the exact spelling.
 */
#include "platform/name_cache.h"

#include <algorithm>

#include "platform/text.h"

CNameCache::CNames& CNameCache::Listed(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    CNames names;
    // The result of list_ is dropped, so an unreadable directory is kept as an empty map and not
    // listed again.
    list_(dir, [&](std::string entry, EKind kind) {
      std::string upper = text::Upper(entry);
      names.emplace(std::move(upper), CEntry{std::move(entry), kind});
    });
    it = dirs_.emplace(dir, std::move(names)).first;
  }
  return it->second;
}

std::string CNameCache::Match(const std::string& dir, const std::string& name) {
  CNames& names = Listed(dir);
  auto range = names.equal_range(text::Upper(name));
  // An empty range must leave here: min_element below would return its end, which may not be
  // dereferenced.
  if (range.first == range.second) return name;
  for (auto spelling = range.first; spelling != range.second; ++spelling) {
    if (spelling->second.spelling == name) return name;
  }
  return std::min_element(
             range.first, range.second,
             [](const auto& a, const auto& b) { return a.second.spelling < b.second.spelling; })
      ->second.spelling;
}

CNameCache::EKind CNameCache::Kind(const std::string& dir, const std::string& name) const {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return kUnknown;
  auto range = it->second.equal_range(text::Upper(name));
  if (range.first == range.second) return kNone;
  for (auto spelling = range.first; spelling != range.second; ++spelling) {
    if (spelling->second.spelling == name) return spelling->second.kind;
  }
  return kUnknown;
}

void CNameCache::Changed(const std::string& dir, const std::string& name, EKind kind) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;  // not listed yet: the listing will show it
  std::string upper = text::Upper(name);
  auto range = it->second.equal_range(upper);
  auto spelling = std::find_if(range.first, range.second,
                               [&](const auto& e) { return e.second.spelling == name; });
  if (kind == kNone) {
    // Erases one spelling, not the key: removing "A.TIC" leaves an "a.tic" listed beside it.
    if (spelling != range.second) it->second.erase(spelling);
  } else if (spelling != range.second) {
    spelling->second.kind = kind;
  } else {
    it->second.emplace(std::move(upper), CEntry{name, kind});
  }
}
