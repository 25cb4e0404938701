// The POSIX host (Linux). What it delivers, besides the opens and writes of
// posix_file.h:
//  - FindFiles orders the names by their upper-cased form byte by byte, ties
//    by their own bytes, so a run is repeatable whatever order readdir gives.
//  - Names tell letter case apart here, so Listed finds the entry Windows
//    would take for a name, through a CNameCache (name_cache.h: a directory
//    read once, kept current through this object's own changes).
//  - SIGXFSZ is ignored, so a write past a file size limit fails (EFBIG)
//    and takes the ordinary failure path instead of ending the run.
//  - Times are formatted in the "C" locale: English names whatever the
//    process locale.
//  - Run as root, what it makes takes the owner and group of the directory
//    it is made in (posix::GiveDirOwner), so a sysop's run by hand as root
//    leaves nothing the service user cannot change.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/name_cache.h"
#include "platform/platform.h"
#include "platform/posix_file.h"
#include "platform/profile_reader.h"
#include "platform/text.h"

namespace {

using posix::NormalPath;
using posix::OpenRetrying;
using posix::RealPath;
using posix::SplitPath;

class CPosixPlatform final : public CPlatform {
 public:
  // (locale_t)0 is how POSIX spells "no locale"; locale_t need not be a
  // pointer, so it is not written as nullptr.
  CPosixPlatform()
      : CPlatform(PosixPathRules()),
        // NOLINTNEXTLINE(modernize-use-nullptr)
        c_locale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
  ~CPosixPlatform() override {
    // NOLINTNEXTLINE(modernize-use-nullptr)
    if (c_locale_ != static_cast<locale_t>(0)) ::freelocale(c_locale_);
  }
  CPosixPlatform(const CPosixPlatform&) = delete;
  CPosixPlatform& operator=(const CPosixPlatform&) = delete;

  std::unique_ptr<CPlatformFile> OpenExclusive(const std::string& path, EOpenMode mode, int wait_ms,
                                               EReason* why) override {
    return posix::OpenLocked(path, mode, wait_ms, why);
  }

  EReason Rename(const std::string& from, const std::string& to, bool replace) override {
    const EReason reason = posix::Rename(from, to, replace);
    if (reason != kSuccess) return reason;
    UpdateNameCache(from, CNameCache::kNone);
    UpdateNameCache(to, CNameCache::kFile);
    return kSuccess;
  }

  EReason CommitTemp(CPlatformFile* temp, CPlatformFile* source, bool replace,
                     std::unique_ptr<CPlatformFile>* held) override {
    auto* file = dynamic_cast<posix::CPosixTemp*>(temp);
    const auto* from = dynamic_cast<const posix::CPosixSource*>(source);
    if (file == nullptr || (source != nullptr && from == nullptr)) return kFailed;
    EReason reason = posix::KeepAttributes(file, from);
    if (reason == kSuccess) reason = posix::CommitTemp(file, replace);
    if (reason != kSuccess) return reason;
    // The old file stays held until the new one is in place and closed.
    if (held != nullptr) {
      file->Close();
      held->reset();
    }
    UpdateNameCache(file->Final(), CNameCache::kFile);
    // A list reached through a link is still a link at its own name.
    if (file->Final() != file->Given()) UpdateNameCache(file->Given(), CNameCache::kOther);
    return kSuccess;
  }

  EReason Status(const std::string& path, unsigned fields, CEntryStatus* status) override {
    *status = CEntryStatus();
    if ((fields & kAccess) != 0) {
      status->may_read = ::access(path.c_str(), R_OK) == 0;
      status->may_write = ::access(path.c_str(), W_OK) == 0;
    }
    if ((fields & kHeldBy) != 0) status->held = posix::IsHeld(path);
    if ((fields & (kKind | kOwner | kVolume)) == 0) return kSuccess;
    struct stat st;
    const int rc =
        (fields & kFollowLinks) != 0 ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return posix::ReasonOf(errno);
    status->kind = S_ISDIR(st.st_mode)   ? kDirectoryEntry
                   : S_ISREG(st.st_mode) ? kPlainFile
                                         : kOtherEntry;
    if (status->kind == kPlainFile) status->size = static_cast<uint64_t>(st.st_size);
    status->modified = st.st_mtime;
    if ((fields & kOwner) != 0) {
      status->readable_by_all = (st.st_mode & S_IROTH) != 0;
      status->owner = UserName(st.st_uid);
    }
    if ((fields & kVolume) != 0) status->volume = std::to_string(st.st_dev);
    return kSuccess;
  }

  int IsSuperUser() override { return ::geteuid() == 0 ? 1 : 0; }

  // The name of the user `uid`, or its number when it has none.
  static std::string UserName(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
      return found->pw_name;
    }
    return std::to_string(uid);
  }

  int RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return 0;  // a directory refuses by itself
    UpdateNameCache(path, CNameCache::kNone);
    return 1;
  }

  int MakeDurable(const std::vector<std::string>& dirs, const std::vector<std::string>&) override {
    return posix::SyncFileSystems(dirs) ? 1 : 0;
  }

  int MakeDir(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return 0;
    posix::GiveDirOwner(path);
    UpdateNameCache(path, CNameCache::kDirectory);
    return 1;
  }

  int FindFiles(const std::string& dir, const std::string& suffix,
                std::vector<std::string>* names) override {
    names->clear();
    std::vector<std::pair<std::string, std::string>> found;  // (upper-cased, as is)
    if (!ListDir(Normal(dir), [&](std::string name, CNameCache::EKind) {
          if (name.size() >= suffix.size() &&
              text::EqualsIgnoreCase(name.data() + name.size() - suffix.size(), suffix.size(),
                                     suffix.data(), suffix.size())) {
            found.emplace_back(text::Upper(name), std::move(name));
          }
        })) {
      return 0;
    }
    // The order is found on indexes, so the sort moves no names.
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return found[a] < found[b]; });
    names->reserve(found.size());
    for (size_t i : order) names->push_back(std::move(found[i].second));
    return 1;
  }

  int Listed(const std::string& dir, const std::string& name, std::string* spelling,
             EEntryKind* kind) override {
    if (spelling != nullptr) *spelling = names_.Match(Normal(dir), name);
    if (kind == nullptr) return 1;
    switch (names_.Kind(Normal(dir), name)) {
      case CNameCache::kNone:
        *kind = kNoEntry;
        return 1;
      case CNameCache::kFile:
        *kind = kPlainFile;
        return 1;
      case CNameCache::kDirectory:
        *kind = kDirectoryEntry;
        return 1;
      case CNameCache::kOther:
        *kind = kOtherEntry;
        return 1;
      case CNameCache::kUnknown:
        break;
    }
    return 0;
  }

  std::string ExecutablePath() override { return posix::ExecutablePath(); }

  std::string ResolvedPath(const std::string& path) override {
    const std::string real = RealPath(path);
    return real.empty() ? path : real;
  }

  std::string CurrentDirectory() override {
    const std::string here = RealPath(".");
    return here.empty() ? "." : here;
  }

  void QueryOsVersion(COsVersion* version) override { posix::QueryOsVersion(version); }

  int ReadProfile(const std::string& file, const std::string& section, const std::string* key,
                  const std::string& fallback, std::vector<std::string>* found) override {
    // A run reads its configuration at start-up, a value at a time: the file
    // is read for the first value and kept for the rest.
    if (file != profile_path_) {
      CBytes read;
      posix::ReadPlainFile(file, &read);  // a profile that cannot be read holds nothing
      profile_.assign(read.begin(), read.end());
      profile_path_ = file;
    }
    found->clear();
    if (key == nullptr) return profile::ProfileKeys(profile_, section, found) ? 1 : 0;
    found->push_back(profile::ProfileValue(profile_, section, *key, fallback));
    return 1;
  }

  void ConsoleWrite(const std::string& text) override { posix::ConsoleWrite(text); }

  std::string AnsiToConsole(const std::string& text) override { return text; }

  std::time_t Now() override { return std::time(nullptr); }

  std::string FormatLocalTime(const std::string& format, std::time_t when) override {
    // NOLINTNEXTLINE(modernize-use-nullptr)
    if (c_locale_ == static_cast<locale_t>(0)) return std::string();
    struct tm local;
    if (::localtime_r(&when, &local) == nullptr) return std::string();
    char buffer[128];
    const size_t n = ::strftime_l(buffer, sizeof(buffer), format.c_str(), &local, c_locale_);
    return std::string(buffer, n);
  }

 private:
  std::string normal_;  // what Normal and UpdateNameCache last made
  std::string dir_;
  std::string profile_path_;  // the profile last read, and its bytes
  std::string profile_;

  static CNameCache::EKind KindOf(unsigned char type) {
    switch (type) {
      case DT_REG:
        return CNameCache::kFile;
      case DT_DIR:
        return CNameCache::kDirectory;
      case DT_UNKNOWN:
        return CNameCache::kUnknown;
      default:
        return CNameCache::kOther;
    }
  }

  // Hands every entry of `dir` but "." and ".." to `visit`, with its kind as
  // the listing tells it.
  template <typename Visit>
  static bool ListDir(const std::string& dir, Visit visit) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(d);
      if (entry == nullptr) break;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      visit(std::string(n), KindOf(entry->d_type));
    }
    const bool ok = errno == 0;
    ::closedir(d);
    return ok;
  }

  // `path` as NormalPath makes it, copied only when it is not normal yet.
  const std::string& Normal(const std::string& path) {
    if (posix::IsNormal(path)) return path;
    normal_ = NormalPath(path);
    return normal_;
  }

  // Keeps the names MatchName has read current: `path` was made as `kind`,
  // or removed (kNone). Most changes are in a directory never listed (the
  // inbound), which costs a look-up and no copy of its name.
  void UpdateNameCache(const std::string& path, CNameCache::EKind kind) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && posix::IsNormal(path)) {
      dir_.assign(path, 0, slash);  // grown once, then written over
      if (names_.Lists(dir_)) names_.Changed(dir_, path.substr(slash + 1), kind);
      return;
    }
    std::string dir, base;
    SplitPath(path, &dir, &base);
    names_.Changed(dir, base, kind);
  }

  // The names of the directories MatchName has looked in, read once each.
  CNameCache names_{
      [](const std::string& dir, const CNameCache::Visit& visit) { return ListDir(dir, visit); }};
  locale_t c_locale_;
};

}  // namespace

std::unique_ptr<CPlatform> CreateHostPlatform() {
  ::tzset();
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<CPosixPlatform>();
}
