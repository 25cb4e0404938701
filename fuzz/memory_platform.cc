/*
 * Keeps a whole file system in two containers, `files` (path to bytes) and `dirs`, and serves the
 * platform interface from them. Lookups go through NormalMemoryPath, so that one spelling names
 * one entry. An open file holds only its path and finds its bytes again at each call, while a
 * temporary collects bytes that CommitTemp puts in place in one step. Writes, commits, renames,
 * removals and new directories ask Change() first, which can refuse them from a chosen count on.
 * Beside the live state, `unsynced`, `flushed_` and the durable copies record what PowerCut leaves
 * behind.
 */
#include "fuzz/memory_platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/profile_reader.h"
#include "platform/text.h"

namespace {

// Expects a normalized path: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".", which counts as a directory only if someone put it into `dirs`.
std::string ParentOf(const std::string& normal) {
  const size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : normal.substr(0, slash);
}

// One open of a file in memory; the file is held until the open ends.
class CMemoryFile final : public CPlatformFile {
 public:
  // A `locked` file is held until it is closed.
  CMemoryFile(CMemoryPlatform* owner, std::string path, bool locked)
      : owner_(owner), path_(std::move(path)), locked_(locked) {}
  ~CMemoryFile() override { Close(); }
  CMemoryFile(const CMemoryFile&) = delete;
  CMemoryFile& operator=(const CMemoryFile&) = delete;

  // The end of the file is a success with `*got` 0; 0 is returned only when the open is closed or
  // its file is gone.
  int Read(char* data, size_t size, size_t* got) override {
    std::string* file = Bytes();
    *got = 0;
    if (file == nullptr) return 0;
    // std::string::copy throws when the position lies past the end, which a Seek or a shrunken
    // file can bring about.
    if (pos_ < file->size()) *got = file->copy(data, size, pos_);
    pos_ += *got;
    return 1;
  }

  int Write(const char* data, size_t size) override {
    std::string* file = Bytes();
    if (file == nullptr || !owner_->Change()) return 0;
    // Marked before the bytes change, so a write that fails half-way is also subject to loss in
    // PowerCut.
    owner_->unsynced.insert(path_);
    // A failing write still leaves part of its bytes behind, as a full disk does.
    const size_t n = owner_->fail_writes ? size / 2 : size;
    // A write past the end fills the gap with NUL bytes first.
    if (file->size() < pos_) file->resize(pos_, '\0');
    // Overwrites what lies under the new bytes and appends the rest: with 5 bytes in the file,
    // position 3 and n 4, two bytes are replaced by four and the file grows to 7.
    file->replace(pos_, std::min(n, file->size() - pos_), data, n);
    pos_ += n;
    return owner_->fail_writes ? 0 : 1;
  }

  // Any offset is accepted and the file does not grow here; the next Write fills a gap.
  int Seek(uint64_t offset) override {
    if (Bytes() == nullptr) return 0;
    pos_ = static_cast<size_t>(offset);
    return 1;
  }

  // Also moves the position to the new end, so a following Write appends. A larger size pads with
  // NUL bytes.
  int Truncate(uint64_t size) override {
    std::string* file = Bytes();
    if (file == nullptr || !owner_->Change()) return 0;
    owner_->unsynced.insert(path_);
    file->resize(static_cast<size_t>(size), '\0');
    pos_ = static_cast<size_t>(size);
    return 1;
  }

  int64_t Size() override {
    std::string* file = Bytes();
    return file == nullptr ? -1 : static_cast<int64_t>(file->size());
  }

  // The bytes reach the disk with MakeDurable.
  int Sync() override { return 1; }
  const std::string& Path() const { return path_; }

  // May be called more than once: `open_` lets only the first call release the hold, so a later
  // one, such as the destructor's, cannot drop a hold that another open has taken on the same path
  // since.
  int Close() {
    if (open_ && locked_) owner_->Release(path_);
    open_ = false;
    return 1;
  }

 private:
  // Looked up at each call instead of kept, because a removal, a rename or a power cut can take
  // the entry out of the map while this open lives. The result is null then, and after Close.
  std::string* Bytes() {
    if (!open_) return nullptr;
    auto it = owner_->files.find(path_);
    return it == owner_->files.end() ? nullptr : &it->second;
  }

  CMemoryPlatform* owner_;
  std::string path_;
  size_t pos_ = 0;
  bool open_ = true;
  bool locked_;
};

// '/' alone, and no name or path too long.
const CPathRules& MemoryPathRules() {
  static const CPathRules rules = {'/', false, SIZE_MAX, SIZE_MAX, "", false};
  return rules;
}

// A temporary file: bytes that become the file at `final_path` only when
// committed, in one change.
struct CMemoryTemp final : public CPlatformFile {
  explicit CMemoryTemp(std::string path) : final_path(std::move(path)) {}
  int Read(char*, size_t, size_t* got) override {
    *got = 0;
    return 1;
  }
  // Goes to the private buffer only, so it counts no change and ignores `fail_writes`; the commit
  // is the single step that can be refused.
  int Write(const char* data, size_t size) override {
    bytes.append(data, size);
    return 1;
  }
  // A temporary is append-only: moving the position and truncating both report failure.
  int Seek(uint64_t) override { return 0; }
  int Truncate(uint64_t) override { return 0; }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
  int Sync() override {
    synced = true;
    return 1;
  }

  std::string final_path;
  std::string bytes;
  std::string source;  // the copy's source, or empty for a whole-file write
  // Read by CommitTemp to decide whether the bytes outlive a power cut that keeps the names.
  bool synced = false;
};

}  // namespace

// Joins runs of slashes and drops a trailing one, so "//a//b/" becomes "/a/b"; "/" and the empty
// path stay as they are.
std::string NormalMemoryPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The root is put in directly, since MakeDir demands an existing parent.
CMemoryPlatform::CMemoryPlatform() : CPlatform(MemoryPathRules()) { dirs.insert("/"); }

// Counts the attempt even when it refuses it. With `cut_after` 2 the first two changes pass and
// every later one fails; a negative value sets no limit. Callers check their other conditions
// first where a refused call should not use up a count.
bool CMemoryPlatform::Change() {
  ++changes;
  return cut_after < 0 || changes <= cut_after;
}

// Takes the present state as what the disk holds, both names and bytes, so nothing is left
// unsynced.
void CMemoryPlatform::Durable() {
  durable_files_ = files;
  durable_dirs_ = dirs;
  flushed_ = files;
  unsynced.clear();
}

// With `names_kept` the directory entries survive but unflushed bytes do not; otherwise files and
// directories both fall back to the last durable state. Holds and the change limit end with the
// cut.
void CMemoryPlatform::PowerCut(bool names_kept) {
  if (names_kept) {
    for (const std::string& path : unsynced) {
      auto now = files.find(path);
      if (now == files.end()) continue;
      auto before = flushed_.find(path);
      // A file that only grew since its last flush keeps the flushed part and gets NUL bytes for
      // the rest: "ab" grown to "abcd" becomes "ab" and two NULs. Any other unsynced file ends up
      // empty.
      const bool appended = before != flushed_.end() &&
                            now->second.size() > before->second.size() &&
                            now->second.compare(0, before->second.size(), before->second) == 0;
      now->second =
          appended ? before->second + std::string(now->second.size() - before->second.size(), '\0')
                   : std::string();
    }
  } else {
    files = durable_files_;
    dirs = durable_dirs_;
  }
  // What survived is what the disk holds from now on.
  Durable();
  held_.clear();
  deletable_.clear();
  cut_after = -1;
  changes = 0;
}

CMemoryPlatform::~CMemoryPlatform() = default;

// Temporaries need no check here, as their path is tested at commit. For the other modes the first
// matching refusal gives the reason, and a missing file is created only for a mode that may write
// a new one and only below a known directory.
std::unique_ptr<CPlatformFile> CMemoryPlatform::OpenExclusive(const std::string& path,
                                                              EOpenMode mode, int /*wait_ms*/,
                                                              EReason* why) {
  const std::string normal = NormalMemoryPath(path);
  if (mode == kTempFor || mode == kTempThroughLink) {
    if (why != nullptr) *why = kSuccess;
    return std::make_unique<CMemoryTemp>(normal);
  }
  // A copy's source is held only against writers: as an unlocked read here.
  if (mode == kReadToCopy) {
    // A source held by a non-deletable open is turned into a locking mode so that the check below
    // answers kHeld; otherwise the copy reads without taking a hold.
    mode = held_.count(normal) != 0 && deletable_.count(normal) == 0 ? kReadPlainExisting
                                                                     : kReadUnlocked;
  }
  const bool reads =
      mode == kReadWriteExisting || mode == kReadPlainExisting || mode == kReadUnlocked;
  EReason reason = kSuccess;
  // Nothing else runs here, so a held file would be held for ever: no waiting.
  if (dirs.count(normal) != 0) {
    reason = kNotPlain;
  } else if (held_.count(normal) != 0 && mode != kReadUnlocked) {
    reason = kHeld;
  } else if (mode == kCreateNew && files.count(normal) != 0) {
    reason = kExists;
  } else if (files.count(normal) == 0) {
    // Change() is reached only when a file is really about to be created, so a kMissing answer
    // uses up no change.
    reason = reads || dirs.count(ParentOf(normal)) == 0 ? kMissing : Change() ? kSuccess : kFailed;
    if (reason == kSuccess) files.emplace(normal, std::string());
  }
  if (why != nullptr) *why = reason;
  if (reason != kSuccess) return nullptr;
  if (mode == kReadUnlocked) return std::make_unique<CMemoryFile>(this, normal, false);
  held_.insert(normal);
  // This mode lets the file be removed or moved while it is held; RemoveFile and Relocate look
  // here.
  if (mode == kReadPlainExisting) deletable_.insert(normal);
  return std::make_unique<CMemoryFile>(this, normal, true);
}

// Checks whether a whole-file commit may go ahead and writes no bytes itself. Refused attempts are
// recorded in `replaced` too.
bool CMemoryPlatform::WriteWhole(const std::string& path, bool replace) {
  replaced.push_back(path);
  if (fail_replace || dirs.count(path) != 0) return false;
  if (replace) return dirs.count(ParentOf(path)) != 0 && Change();
  return files.count(path) == 0 && Change() && dirs.count(ParentOf(path)) != 0;
}

// Takes only temporaries and sources made by this platform; other types give kFailed. A commit
// with a source goes through Relocate, one without through WriteWhole, and both only give
// permission: the bytes are stored here afterwards.
CPlatform::EReason CMemoryPlatform::CommitTemp(CPlatformFile* temp, CPlatformFile* source,
                                               bool replace, std::unique_ptr<CPlatformFile>* held) {
  auto* file = dynamic_cast<CMemoryTemp*>(temp);
  const auto* from = dynamic_cast<const CMemoryFile*>(source);
  if (file == nullptr || (source != nullptr && from == nullptr)) return kFailed;
  if (from != nullptr) file->source = from->Path();
  const std::string& path = file->final_path;
  if (!file->source.empty() ? !Relocate(file->source, path, true) : !WriteWhole(path, replace)) {
    return kFailed;
  }
  if (file->source == path) return kSuccess;  // a copy onto itself changes nothing
  files[path] = file->bytes;
  // A file flushed before its rename is on the disk with its name.
  if (file->synced) {
    flushed_[path] = file->bytes;
    unsynced.erase(path);
  } else {
    // Without a flush there is no known good content for the path, so a power cut that keeps names
    // leaves the file empty.
    flushed_.erase(path);
    unsynced.insert(path);
  }
  if (held != nullptr) held->reset();
  return kSuccess;
}

int CMemoryPlatform::RemoveFile(const std::string& path) {
  const std::string normal = NormalMemoryPath(path);
  removed.push_back(normal);
  if (held_.count(normal) != 0 && deletable_.count(normal) == 0) return 0;
  if (files.count(normal) == 0 || !Change()) return 0;
  unsynced.erase(normal);
  flushed_.erase(normal);
  return files.erase(normal) != 0 ? 1 : 0;
}

// `*status` is filled in even when the answer is kMissing. A volume query succeeds for a path that
// does not exist as well.
CPlatform::EReason CMemoryPlatform::Status(const std::string& path, unsigned fields,
                                           CEntryStatus* status) {
  *status = CEntryStatus();
  const std::string normal = NormalMemoryPath(path);
  auto it = files.find(normal);
  if (dirs.count(normal) != 0) {
    status->kind = kDirectoryEntry;
  } else if (it != files.end()) {
    status->kind = kPlainFile;
    status->size = it->second.size();
  }
  status->may_read = status->may_write = (fields & kAccess) != 0 && status->kind != kNoEntry;
  status->held = (fields & kHeldBy) != 0 && held_.count(normal) != 0;
  if ((fields & kVolume) != 0) {
    status->volume = OnOtherFileSystem(path) ? "other" : "root";
    return kSuccess;
  }
  return status->kind == kNoEntry ? kMissing : kSuccess;
}

bool CMemoryPlatform::OnOtherFileSystem(const std::string& path) const {
  if (other_file_system.empty()) return false;
  const std::string normal = NormalMemoryPath(path);
  const std::string other = NormalMemoryPath(other_file_system);
  // The slash in the comparison keeps "/mnt2/a" from counting as below "/mnt".
  return normal == other || normal.compare(0, other.size() + 1, other + "/") == 0;
}

// Both paths are recorded before any check, so refused moves appear in `relocations` as well.
bool CMemoryPlatform::Relocate(const std::string& from, const std::string& to, bool copy) {
  const std::string source = NormalMemoryPath(from);
  const std::string target = NormalMemoryPath(to);
  relocations.emplace_back(source, target);
  if (dirs.count(ParentOf(target)) == 0 || dirs.count(target) != 0) return false;
  // A file held by an open that lets its holder delete it may be moved too.
  if ((held_.count(source) != 0 && deletable_.count(source) == 0) || held_.count(target) != 0) {
    return false;
  }
  if (files.count(source) == 0) return false;
  // Must come before Change() and CarryName: the same path needs no change, and CarryName would
  // erase the file.
  if (source == target) return true;
  if (!Change()) return false;
  if (copy) return true;  // the copy's bytes are new: the caller writes them
  CarryName(source, target);
  return true;
}

// Makes one level only; the parent must exist, and an existing file or directory of that name is a
// failure.
int CMemoryPlatform::MakeDir(const std::string& path) {
  made_dirs.push_back(path);
  const std::string normal = NormalMemoryPath(path);
  if (normal.empty() || dirs.count(normal) != 0 || files.count(normal) != 0) return 0;
  if (dirs.count(ParentOf(normal)) == 0 || !Change()) return 0;
  dirs.insert(normal);
  return 1;
}

// Direct children only, files before directories: for "/a" the path "/a/b" gives "b", while
// "/a/b/c" is skipped.
std::vector<std::string> CMemoryPlatform::Entries(const std::string& dir) const {
  const std::string normal = NormalMemoryPath(dir);
  const std::string prefix = normal == "/" ? normal : normal + "/";
  std::vector<std::string> names;
  auto collect = [&](const std::string& path) {
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  };
  for (const auto& file : files) collect(file.first);
  for (const auto& d : dirs) collect(d);
  return names;
}

// Matches the suffix without regard to case and sorts by the upper-case name. Names that differ
// only in case are then ordered by their own bytes, so the order is the same on each run.
int CMemoryPlatform::FindFiles(const std::string& dir, const std::string& suffix,
                               std::vector<std::string>* names) {
  names->clear();
  if (dirs.count(NormalMemoryPath(dir)) == 0) return 0;
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string& name : Entries(dir)) {
    if (name.size() >= suffix.size() &&
        text::EqualsIgnoreCase(name.data() + name.size() - suffix.size(), suffix.size(),
                               suffix.data(), suffix.size())) {
      found.emplace_back(text::Upper(name), name);
    }
  }
  std::sort(found.begin(), found.end());
  for (auto& entry : found) names->push_back(std::move(entry.second));
  return 1;
}

// Gives the stored spelling of a name: an exact match first, then the first match in byte order
// ignoring case, else `name` itself. With "A.txt" and "a.TXT" stored, "a.txt" gives "A.txt".
int CMemoryPlatform::Listed(const std::string& dir, const std::string& name, std::string* spelling,
                            EEntryKind* kind) {
  if (spelling != nullptr) {
    std::vector<std::string> names = Entries(dir);
    std::sort(names.begin(), names.end());
    const std::string* first = nullptr;
    for (const std::string& entry : names) {
      if (entry == name) {
        first = nullptr;  // the exact match wins
        break;
      }
      if (first == nullptr && text::EqualsIgnoreCase(entry, name)) first = &entry;
    }
    *spelling = first == nullptr ? name : *first;
  }
  // The kind is not filled in here, so a caller that asks for it gets 0.
  return kind == nullptr ? 1 : 0;
}

void CMemoryPlatform::QueryOsVersion(COsVersion* version) {
  *version = COsVersion();
  version->PlatformId = kPlatformIdOther;
  std::strcpy(version->CsdVersion, "Memory 1.0");
}

// A missing file reads as an empty one when a key is asked for, and the call still returns 1 with
// one value. Listing the keys of a missing file returns 0.
int CMemoryPlatform::ReadProfile(const std::string& file, const std::string& section,
                                 const std::string* key, const std::string& fallback,
                                 std::vector<std::string>* found) {
  found->clear();
  auto it = files.find(NormalMemoryPath(file));
  const std::string none;
  const std::string& contents = it == files.end() ? none : it->second;
  if (key != nullptr) {
    found->push_back(profile::ProfileValue(contents, section, *key, fallback));
    return 1;
  }
  return it != files.end() && profile::ProfileKeys(contents, section, found) ? 1 : 0;
}

// Moves the bytes together with their flush state, so a rename does not make unflushed bytes
// durable. `source` and `target` must differ, since the source's entries are erased last; both
// callers rule out equal paths.
void CMemoryPlatform::CarryName(const std::string& source, const std::string& target) {
  // A rename carries the file as it is.
  if (unsynced.count(source) != 0) {
    unsynced.insert(target);
  } else {
    unsynced.erase(target);
  }
  auto flushed = flushed_.find(source);
  if (flushed == flushed_.end()) {
    flushed_.erase(target);
  } else {
    flushed_[target] = flushed->second;
  }
  files[target] = std::move(files[source]);
  files.erase(source);
  unsynced.erase(source);
  flushed_.erase(source);
}

CPlatform::EReason CMemoryPlatform::Rename(const std::string& from, const std::string& to,
                                           bool replace) {
  // Tested before Relocate, so a move across file systems is neither recorded nor counted as a
  // change.
  if (replace && OnOtherFileSystem(from) != OnOtherFileSystem(to)) return kOtherVolume;
  if (replace) return Relocate(from, to, false) ? kSuccess : kFailed;
  const std::string source = NormalMemoryPath(from);
  const std::string target = NormalMemoryPath(to);
  if (files.count(source) == 0) return kFailed;
  if (files.count(target) != 0 || dirs.count(target) != 0) return kExists;
  if (!Change()) return kFailed;
  CarryName(source, target);
  return kSuccess;
}

std::string CMemoryPlatform::FormatLocalTime(const std::string& format, std::time_t /*when*/) {
  return format;  // a fixed stamp: the format itself
}
