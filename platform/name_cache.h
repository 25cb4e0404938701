// The names of directories as this process has seen them, for finding the
// entry Windows would take for a name on a file system that tells letter
// case apart (CPlatform::MatchName on POSIX).
//
// What it promises: a directory is listed once, when a name in it is first
// asked for (one listing instead of one for every TIC); from then on the
// names follow this process's own changes, which the host reports through
// Added and Removed, and a fresh listing handed to Refresh. A change another
// process makes after the listing is not seen: a name it adds is not found
// (the TIC's own spelling comes back, as for a name that is not there), and
// a name it removes is still found. Callers never act on that alone: a file
// found by its spelling is looked at afresh before it is used, and another
// spelling is removed only after a fresh listing (RemoveOtherSpellings).
#ifndef QUARVEL_PLATFORM_NAME_CACHE_H_
#define QUARVEL_PLATFORM_NAME_CACHE_H_

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CNameCache {
 public:
  // Hands every name in `dir` to `visit`; false when `dir` cannot be read
  // (it is then taken as empty).
  using ListFn =
      std::function<bool(const std::string& dir, const std::function<void(std::string)>& visit)>;
  explicit CNameCache(ListFn list) : list_(std::move(list)) {}

  // The entry of `dir` whose name equals `name` ignoring letter case: `name`
  // itself when it is there, else the first such name in byte order, else
  // `name`. `dir` is compared as given (the host makes it normal).
  std::string Match(const std::string& dir, const std::string& name);
  // Whether `dir` holds an entry whose name equals `name` ignoring letter
  // case (the directory is listed here if Match has not listed it yet).
  bool Lists(const std::string& dir, const std::string& name);
  // This process made or removed `name` in `dir`.
  void Added(const std::string& dir, const std::string& name);
  void Removed(const std::string& dir, const std::string& name);
  // A listing read now says which spellings of `name` stand in `dir`.
  void Refresh(const std::string& dir, const std::string& name,
               const std::vector<std::string>& spellings);

 private:
  using CNames = std::multimap<std::string, std::string>;  // upper-cased -> as spelled
  CNames& Listed(const std::string& dir);
  ListFn list_;
  std::unordered_map<std::string, CNames> dirs_;
};

#endif  // QUARVEL_PLATFORM_NAME_CACHE_H_
