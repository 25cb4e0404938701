#include "tests/fault_platform.h"

#include <utility>

// --- CPlatformWrapper: every call goes to the target ---------------------

std::unique_ptr<CPlatformFile> CPlatformWrapper::OpenExclusive(const std::string& path,
                                                               EOpenMode mode, int wait_ms) {
  return target_->OpenExclusive(path, mode, wait_ms);
}
int CPlatformWrapper::ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                                      const std::string& bytes) {
  return target_->ReplaceContents(held, path, bytes);
}
int CPlatformWrapper::CreateWhole(const std::string& path, const std::string& bytes) {
  return target_->CreateWhole(path, bytes);
}
int CPlatformWrapper::RemoveFile(const std::string& path) { return target_->RemoveFile(path); }
int CPlatformWrapper::CreateEmpty(const std::string& path) { return target_->CreateEmpty(path); }
CPlatform::EEntryKind CPlatformWrapper::EntryKind(const std::string& path, uint64_t* size) {
  return target_->EntryKind(path, size);
}
int CPlatformWrapper::CopyOver(const std::string& from, const std::string& to,
                               const uint32_t* crc) {
  return target_->CopyOver(from, to, crc);
}
int CPlatformWrapper::MoveOver(const std::string& from, const std::string& to,
                               const uint32_t* crc) {
  return target_->MoveOver(from, to, crc);
}
int CPlatformWrapper::MakeDir(const std::string& path) { return target_->MakeDir(path); }
int CPlatformWrapper::FindFiles(const std::string& dir, const std::string& suffix,
                                std::vector<std::string>* names) {
  return target_->FindFiles(dir, suffix, names);
}
std::string CPlatformWrapper::MatchName(const std::string& dir, const std::string& name) {
  return target_->MatchName(dir, name);
}
int CPlatformWrapper::ListedKind(const std::string& dir, const std::string& name,
                                 EEntryKind* kind) {
  return target_->ListedKind(dir, name, kind);
}
int CPlatformWrapper::RemoveOtherSpellings(const std::string& dir, const std::string& name) {
  return target_->RemoveOtherSpellings(dir, name);
}
int CPlatformWrapper::ReadUnlocked(const std::string& path, CBytes* bytes) {
  return target_->ReadUnlocked(path, bytes);
}
int CPlatformWrapper::FileCrc(const std::string& path, uint32_t* crc, uint64_t* size) {
  return target_->FileCrc(path, crc, size);
}
int CPlatformWrapper::SameFileSystem(const std::string& a, const std::string& b) {
  return target_->SameFileSystem(a, b);
}
int CPlatformWrapper::IsHeld(const std::string& path) { return target_->IsHeld(path); }
const char* CPlatformWrapper::PathProblem(const std::string& path) const {
  return target_->PathProblem(path);
}
std::string CPlatformWrapper::ResolvedPath(const std::string& path) {
  return target_->ResolvedPath(path);
}
char CPlatformWrapper::Separator() const { return target_->Separator(); }
int CPlatformWrapper::IsReservedName(const std::string& name) const {
  return target_->IsReservedName(name);
}
std::string CPlatformWrapper::NativePath(const std::string& path) const {
  return target_->NativePath(path);
}
std::string CPlatformWrapper::ExecutablePath() { return target_->ExecutablePath(); }
std::string CPlatformWrapper::CurrentDirectory() { return target_->CurrentDirectory(); }
CPlatform::CPathStatus CPlatformWrapper::StatusOf(const std::string& path) {
  return target_->StatusOf(path);
}
int CPlatformWrapper::MayRead(const std::string& path) { return target_->MayRead(path); }
int CPlatformWrapper::MayWrite(const std::string& path) { return target_->MayWrite(path); }
int CPlatformWrapper::IsSuperUser() { return target_->IsSuperUser(); }
std::string CPlatformWrapper::OwnerName(const std::string& path) {
  return target_->OwnerName(path);
}
void CPlatformWrapper::QueryOsVersion(COsVersion* version) { target_->QueryOsVersion(version); }
std::string CPlatformWrapper::ProfileString(const std::string& file, const std::string& section,
                                            const std::string& key, const std::string& fallback) {
  return target_->ProfileString(file, section, key, fallback);
}
void CPlatformWrapper::ConsoleWrite(const std::string& text) { target_->ConsoleWrite(text); }
std::string CPlatformWrapper::AnsiToConsole(const std::string& text) {
  return target_->AnsiToConsole(text);
}
std::time_t CPlatformWrapper::Now() { return target_->Now(); }
std::string CPlatformWrapper::FormatLocalTime(const std::string& format, std::time_t when) {
  return target_->FormatLocalTime(format, when);
}

// --- CFaultPlatform -------------------------------------------------------

namespace {

// A real open file whose writes start failing at the n-th.
class CFailingFile final : public CPlatformFile {
 public:
  CFailingFile(std::unique_ptr<CPlatformFile> inner, int fail_from, CFaultPlatform* owner)
      : inner_(std::move(inner)), fail_from_(fail_from), owner_(owner) {}

  int ReadAll(CBytes* bytes) override { return inner_->ReadAll(bytes); }
  int Write(const char* data, size_t size) override {
    if (++writes_ >= fail_from_) {
      owner_->NoteFired();
      return 0;
    }
    return inner_->Write(data, size);
  }
  int SeekToEnd() override { return inner_->SeekToEnd(); }
  int Truncate(uint64_t size) override { return inner_->Truncate(size); }
  int64_t Size() override { return inner_->Size(); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<CPlatformFile> inner_;
  int fail_from_;
  int writes_ = 0;
  CFaultPlatform* owner_;
};

}  // namespace

CFaultPlatform::CFaultPlatform() : CPlatformWrapper(CreateHostPlatform()) {}

void CFaultPlatform::FailWrite(const std::string& path, int n) {
  fail_write_path_ = path;
  fail_write_n_ = n;
}

std::unique_ptr<CPlatformFile> CFaultPlatform::OpenExclusive(const std::string& path,
                                                             EOpenMode mode, int wait_ms) {
  if (refused_.count(path) != 0) {
    NoteFired();
    return nullptr;
  }
  std::unique_ptr<CPlatformFile> file = CPlatformWrapper::OpenExclusive(path, mode, wait_ms);
  if (file != nullptr && fail_write_n_ > 0 && path == fail_write_path_) {
    return std::make_unique<CFailingFile>(std::move(file), fail_write_n_, this);
  }
  return file;
}

int CFaultPlatform::ReplaceContents(std::unique_ptr<CPlatformFile>* held, const std::string& path,
                                    const std::string& bytes) {
  if (fail_replace_) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::ReplaceContents(held, path, bytes);
}

int CFaultPlatform::CreateWhole(const std::string& path, const std::string& bytes) {
  if (fail_replace_) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::CreateWhole(path, bytes);
}

int CFaultPlatform::RemoveFile(const std::string& path) {
  if (fail_remove_ || (!fail_remove_of_.empty() && path == fail_remove_of_)) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::RemoveFile(path);
}

int CFaultPlatform::CopyOver(const std::string& from, const std::string& to, const uint32_t* crc) {
  if (fail_copy_) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::CopyOver(from, Folded(to), crc);
}

std::string CFaultPlatform::Folded(const std::string& to) {
  if (!fold_case_) return to;
  const size_t cut = to.find_last_of("/\\");
  const std::string dir = to.substr(0, cut);
  return dir + to[cut] + target()->MatchName(dir, to.substr(cut + 1));
}

int CFaultPlatform::MoveOver(const std::string& from, const std::string& to, const uint32_t* crc) {
  if (fail_move_) {
    NoteFired();
    return 0;
  }
  return CPlatformWrapper::MoveOver(from, Folded(to), crc);
}

int CFaultPlatform::MakeDir(const std::string& path) {
  made_dirs_.push_back(path);
  return CPlatformWrapper::MakeDir(path);
}

int CFaultPlatform::FindFiles(const std::string& dir, const std::string& suffix,
                              std::vector<std::string>* names) {
  if (fail_search_) {
    NoteFired();
    names->clear();
    return 0;
  }
  return CPlatformWrapper::FindFiles(dir, suffix, names);
}

std::string CFaultPlatform::ExecutablePath() {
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

std::time_t CFaultPlatform::Now() { return has_now_ ? now_ : CPlatformWrapper::Now(); }
