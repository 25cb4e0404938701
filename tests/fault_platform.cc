/*
 * Wraps the real host platform so that tests can make chosen operations fail or give set answers.
 * An override looks at its own switch first; when that is set, it reports the fault through
 * NoteFired and returns failure without touching the disk, and otherwise the call goes on to
 * CPlatformWrapper. Write faults need a second step: OpenExclusive hands out the real file inside
 * a CFailingFile, which counts the writes. The overrides for the program path, system version,
 * clock and console replace answers or output, so they do not call NoteFired.
 */
#include "tests/fault_platform.h"

#include <utility>

// --- CFaultPlatform -------------------------------------------------------

namespace {

// A real open file whose writes start failing at the n-th.
class CFailingFile final : public CPlatformFile {
 public:
  // `fail_from` counts from 1. `owner` is not owned and is called from Write, so it must outlive
  // the file.
  CFailingFile(std::unique_ptr<CPlatformFile> inner, int fail_from, CFaultPlatform* owner)
      : inner_(std::move(inner)), fail_from_(fail_from), owner_(owner) {}

  int Read(char* data, size_t size, size_t* got) override { return inner_->Read(data, size, got); }
  int Write(const char* data, size_t size) override {
    // Counted before the test: with fail_from_ 2 the first write goes through, and the second and
    // later ones return 0 with none of their bytes passed on.
    if (++writes_ >= fail_from_) {
      owner_->NoteFired();
      return 0;
    }
    return inner_->Write(data, size);
  }
  int Seek(uint64_t offset) override { return inner_->Seek(offset); }
  int Truncate(uint64_t size) override { return inner_->Truncate(size); }
  int64_t Size() override { return inner_->Size(); }
  int Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<CPlatformFile> inner_;
  int fail_from_;
  int writes_ = 0;
  CFaultPlatform* owner_;
};

}  // namespace

CFaultPlatform::CFaultPlatform() : CPlatformWrapper(CreateHostPlatform()) {}

void CFaultPlatform::FailWrite(const std::string& path, int n) {
  // Holds one path at a time, so a second call replaces the first; an `n` of 0 or less turns the
  // fault off.
  fail_write_path_ = path;
  fail_write_n_ = n;
}

std::unique_ptr<CPlatformFile> CFaultPlatform::OpenExclusive(const std::string& path,
                                                             EOpenMode mode, int wait_ms,
                                                             EReason* why) {
  // Refused at once, without using up `wait_ms`.
  if (refused_.count(path) != 0) {
    NoteFired();
    if (why != nullptr) *why = kHeld;  // as if another process held it
    return nullptr;
  }
  // A copy's target is folded as a move's is (Rename).
  const std::string at = mode == kTempFor ? Folded(path) : path;
  std::unique_ptr<CPlatformFile> file = CPlatformWrapper::OpenExclusive(at, mode, wait_ms, why);
  // Compared with the path as the caller gave it, not the folded one. The count belongs to the
  // opened file, so opening the path again starts it anew.
  if (file != nullptr && fail_write_n_ > 0 && path == fail_write_path_) {
    return std::make_unique<CFailingFile>(std::move(file), fail_write_n_, this);
  }
  return file;
}

int CFaultPlatform::RemoveFile(const std::string& path) {
  // Either removes in general fail or just those of one exact path; an empty fail_remove_of_
  // selects none.
  if (fail_remove_ || (!fail_remove_of_.empty() && path == fail_remove_of_)) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::RemoveFile(path);
}

CPlatform::EReason CFaultPlatform::Rename(const std::string& from, const std::string& to,
                                          bool replace) {
  // A rename over what stands is a move; one only to a free name RenameNew.
  if (replace ? fail_move_ : fail_rename_) {
    NoteFired();
    return kFailed;
  }
  // Only a replacing move has its target folded; a rename to a free name keeps the spelling asked
  // for.
  return CPlatformWrapper::Rename(from, replace ? Folded(to) : to, replace);
}

// A whole-file write (no `source`) or a copy fails at the step before its
// rename: the old file untouched, the temporary file removed.
CPlatform::EReason CFaultPlatform::CommitTemp(CPlatformFile* temp, CPlatformFile* source,
                                              bool replace, std::unique_ptr<CPlatformFile>* held) {
  if (source == nullptr ? fail_replace_ : fail_copy_) {
    NoteFired();
    return kFailed;
  }
  return CPlatformWrapper::CommitTemp(temp, source, replace, held);
}

std::string CFaultPlatform::Folded(const std::string& to) {
  if (!fold_case_) return to;
  // For "/in/A.pkt" the cut is 3: "/in" is the directory, "A.pkt" goes to MatchName, and the
  // separator is put back as it was.
  const size_t cut = to.find_last_of("/\\");
  const std::string dir = to.substr(0, cut);
  return dir + to[cut] + target()->MatchName(dir, to.substr(cut + 1));
}

int CFaultPlatform::MakeDurable(const std::vector<std::string>& dirs,
                                const std::vector<std::string>& files) {
  // The count goes up inside this test: with fail_sync_n_ 3, calls 1 and 2 pass and the third and
  // later ones fail.
  if (fail_sync_n_ > 0 && ++syncs_ >= fail_sync_n_) {
    NoteFired();
    return 0;
  }
  // With no fault set the test above stops before its increment, so the call is counted here, and
  // never twice.
  if (fail_sync_n_ == 0) ++syncs_;
  return CPlatformWrapper::MakeDurable(dirs, files);
}

int CFaultPlatform::MakeDir(const std::string& path) {
  // Noted before the attempt, so the list also holds directories that could not be made.
  made_dirs_.push_back(path);
  return CPlatformWrapper::MakeDir(path);
}

int CFaultPlatform::FindFiles(const std::string& dir, const std::string& suffix,
                              std::vector<std::string>* names) {
  if (fail_search_) {
    NoteFired();
    // Leaves no names from an earlier search beside the failure.
    names->clear();
    return 0;
  }
  return CPlatformWrapper::FindFiles(dir, suffix, names);
}

std::string CFaultPlatform::ExecutablePath() {
  // A separate flag, not an empty exe_, decides, so an empty path can itself be the set answer.
  return has_exe_ ? exe_ : CPlatformWrapper::ExecutablePath();
}

void CFaultPlatform::QueryOsVersion(COsVersion* version) {
  if (has_os_) {
    *version = os_;
    return;
  }
  CPlatformWrapper::QueryOsVersion(version);
}

void CFaultPlatform::ConsoleWrite(const std::string& text) {
  if (capture_console_) {
    console_ += text;
    return;
  }
  CPlatformWrapper::ConsoleWrite(text);
}

// A set time stands still between calls until now_ is changed.
std::time_t CFaultPlatform::Now() { return has_now_ ? now_ : CPlatformWrapper::Now(); }
