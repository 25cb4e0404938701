// The names of directories as this process has seen them, for finding the
// entry Windows would take for a name on a file system that tells letter
// case apart (CPlatform::MatchName on POSIX), and for what kind of entry
// stands at a name (CPlatform::Listed).
//
// What it promises: a directory is listed once, when a name in it is first
// asked for (one listing instead of one for every TIC); from then on the
// names follow this process's own changes, which the host reports through
// Changed. A change another process makes after the listing is not seen: a
// name it adds is not found (the TIC's own spelling comes back, as for a
// name that is not there), and a name it removes is still found. Callers
// never act on that alone: a file found by its spelling is looked at afresh
// before it is used, another spelling is removed only after a fresh listing
// (RemoveOtherSpellings), and a look left out because of a kind is one the
// next step meets again.
#ifndef QUARVEL_PLATFORM_NAME_CACHE_H_
#define QUARVEL_PLATFORM_NAME_CACHE_H_

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CNameCache {
 public:
  // What a listing tells of an entry; kUnknown where the file system does
  // not say.
  enum EKind { kNone, kFile, kDirectory, kOther, kUnknown };
  using Visit = std::function<void(std::string name, EKind kind)>;
  // Hands every name in `dir`, with its kind, to `visit`; false when `dir`
  // cannot be read (it is then taken as empty).
  using ListFn = std::function<bool(const std::string& dir, const Visit& visit)>;
  explicit CNameCache(ListFn list) : list_(std::move(list)) {}

  // The entry of `dir` whose name equals `name` ignoring letter case: `name`
  // itself when it is there, else the first such name in byte order, else
  // `name`. `dir` is compared as given (the host makes it normal).
  std::string Match(const std::string& dir, const std::string& name);
  // The kind of the entry spelled `name` in a `dir` listed already: kNone
  // when no entry has that name in any letter case; kUnknown when `dir` was
  // not listed, when only other spellings stand (a file system that ignores
  // case would take one of them), or when the listing gave no kind.
  EKind Kind(const std::string& dir, const std::string& name) const;
  // Whether `dir` has been listed.
  bool Lists(const std::string& dir) const { return dirs_.count(dir) != 0; }
  // This process made `name` in `dir` (a `kind` of kNone: removed it).
  void Changed(const std::string& dir, const std::string& name, EKind kind);

 private:
  struct CEntry {
    std::string spelling;
    EKind kind;
  };
  using CNames = std::multimap<std::string, CEntry>;  // upper-cased -> as spelled
  CNames& Listed(const std::string& dir);
  ListFn list_;
  std::unordered_map<std::string, CNames> dirs_;
};

#endif  // QUARVEL_PLATFORM_NAME_CACHE_H_
