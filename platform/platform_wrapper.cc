/*
 * Passes each call straight to the platform in target_, with the arguments as given and the result
 * as it comes back, so failures and reasons are the target's own. Nothing is checked, retried or
 * remembered here; the constructors set the one piece of state these methods use. The forwarding
 * goes one way: when the target calls a method of its own while doing the work, that call does not
 * come back through the wrapper, so a derived class's override does not see it.
 */
#include "platform/platform_wrapper.h"

// The file handed back is the target's own object, so later calls on it do not pass through this
// wrapper.
std::unique_ptr<CPlatformFile> CPlatformWrapper::OpenExclusive(const std::string& path,
                                                               EOpenMode mode, int wait_ms,
                                                               EReason* why) {
  return target_->OpenExclusive(path, mode, wait_ms, why);
}
int CPlatformWrapper::RemoveFile(const std::string& path) { return target_->RemoveFile(path); }
CPlatform::EReason CPlatformWrapper::Rename(const std::string& from, const std::string& to,
                                            bool replace) {
  return target_->Rename(from, to, replace);
}
// The target receives these file pointers untouched. A derived class that puts its own
// CPlatformFile around what OpenExclusive returns must therefore hand the inner file back here.
// Whatever the target does to *held the caller sees directly.
CPlatform::EReason CPlatformWrapper::CommitTemp(CPlatformFile* temp, CPlatformFile* source,
                                                bool replace,
                                                std::unique_ptr<CPlatformFile>* held) {
  return target_->CommitTemp(temp, source, replace, held);
}
int CPlatformWrapper::MakeDurable(const std::vector<std::string>& dirs,
                                  const std::vector<std::string>& files) {
  return target_->MakeDurable(dirs, files);
}
int CPlatformWrapper::MakeDir(const std::string& path) { return target_->MakeDir(path); }
int CPlatformWrapper::FindFiles(const std::string& dir, const std::string& suffix,
                                std::vector<std::string>* names) {
  return target_->FindFiles(dir, suffix, names);
}
int CPlatformWrapper::Listed(const std::string& dir, const std::string& name, std::string* spelling,
                             EEntryKind* kind) {
  return target_->Listed(dir, name, spelling, kind);
}
std::string CPlatformWrapper::ResolvedPath(const std::string& path) {
  return target_->ResolvedPath(path);
}
std::string CPlatformWrapper::ExecutablePath() { return target_->ExecutablePath(); }
std::string CPlatformWrapper::CurrentDirectory() { return target_->CurrentDirectory(); }
CPlatform::EReason CPlatformWrapper::Status(const std::string& path, unsigned fields,
                                            CEntryStatus* status) {
  return target_->Status(path, fields, status);
}
int CPlatformWrapper::IsSuperUser() { return target_->IsSuperUser(); }
void CPlatformWrapper::QueryOsVersion(COsVersion* version) { target_->QueryOsVersion(version); }
// A null key is passed on as null, not turned into an empty name.
int CPlatformWrapper::ReadProfile(const std::string& file, const std::string& section,
                                  const std::string* key, const std::string& fallback,
                                  std::vector<std::string>* found) {
  return target_->ReadProfile(file, section, key, fallback, found);
}
void CPlatformWrapper::ConsoleWrite(const std::string& text) { target_->ConsoleWrite(text); }
std::string CPlatformWrapper::AnsiToConsole(const std::string& text) {
  return target_->AnsiToConsole(text);
}
std::time_t CPlatformWrapper::Now() { return target_->Now(); }
// The time comes from the argument, so a derived class that overrides Now alone does not change
// the text made for a given time.
std::string CPlatformWrapper::FormatLocalTime(const std::string& format, std::time_t when) {
  return target_->FormatLocalTime(format, when);
}
