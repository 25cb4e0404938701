#include "platform/name_cache.h"

#include <algorithm>

#include "platform/text.h"

CNameCache::CNames& CNameCache::Listed(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    CNames names;
    list_(dir, [&](std::string entry) { names.emplace(text::Upper(entry), std::move(entry)); });
    it = dirs_.emplace(dir, std::move(names)).first;
  }
  return it->second;
}

bool CNameCache::Lists(const std::string& dir, const std::string& name) {
  return Listed(dir).count(text::Upper(name)) != 0;
}

std::string CNameCache::Match(const std::string& dir, const std::string& name) {
  CNames& names = Listed(dir);
  auto range = names.equal_range(text::Upper(name));
  if (range.first == range.second) return name;
  for (auto spelling = range.first; spelling != range.second; ++spelling) {
    if (spelling->second == name) return name;
  }
  return std::min_element(range.first, range.second,
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->second;
}

void CNameCache::Added(const std::string& dir, const std::string& name) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;  // not listed yet: the listing will show it
  const std::string upper = text::Upper(name);
  auto range = it->second.equal_range(upper);
  if (std::none_of(range.first, range.second, [&](const auto& e) { return e.second == name; })) {
    it->second.emplace(upper, name);
  }
}

void CNameCache::Removed(const std::string& dir, const std::string& name) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  auto range = it->second.equal_range(text::Upper(name));
  auto spelling =
      std::find_if(range.first, range.second, [&](const auto& e) { return e.second == name; });
  if (spelling != range.second) it->second.erase(spelling);
}

void CNameCache::Refresh(const std::string& dir, const std::string& name,
                         const std::vector<std::string>& spellings) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  const std::string upper = text::Upper(name);
  it->second.erase(upper);
  for (const std::string& spelling : spellings) it->second.emplace(upper, spelling);
}
