// The Windows host's files, for platform_win32.cc alone.
//  - Sharing denied is the file system's own: every exclusive open is a
//    CreateFileA with share mode 0.
//  - The temporary file a copy, the move to another volume and the rewrite
//    of a list write (CPlatform::kTempFor) is held with share mode 0 from its
//    creation until it has been flushed and renamed into place through that
//    same handle.
#ifndef QUARVEL_PLATFORM_FILE_WIN32_H_
#define QUARVEL_PLATFORM_FILE_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace win32 {

// Why a call that failed with `error` (GetLastError) failed.
CPlatform::EReason ReasonOf(DWORD error);
// Whether `attrs` (GetFileAttributesA) are those of a plain file.
bool IsPlainAttributes(DWORD attrs);
// Whether `h` (opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is the
// link itself) is a plain file on a disk; "nul.tic" opens the NUL device.
bool IsPlainHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info);
// `size` bytes at `bytes` in UTF-16, read in the code page `cp`.
std::wstring Widened(UINT cp, const char* bytes, size_t size);
// `wide` in the code page `cp`, a character it lacks by its best fit, into
// the `size` bytes at `out`: as many whole characters as fit there.
void Narrow(UINT cp, const std::wstring& wide, char* out, size_t size);
// Upper-cases by the ANSI code page's own letter rules.
std::string UpperAnsi(std::string s);
// Whether `mode` is one of the opens of a copy or a whole-file write:
// kReadToCopy, kTempFor or kTempThroughLink.
bool IsCopyMode(CPlatform::EOpenMode mode);
// CPlatform::OpenExclusive in those modes.
std::unique_ptr<CPlatformFile> OpenForCopy(const std::string& path, CPlatform::EOpenMode mode,
                                           int wait_ms, CPlatform::EReason* why);
// The two steps of CPlatform::CommitTemp: the rename, and what the file
// carries over first.
CPlatform::EReason CommitTemp(CPlatformFile* temp, bool replace,
                              std::unique_ptr<CPlatformFile>* held);
CPlatform::EReason KeepAttributes(CPlatformFile* temp, CPlatformFile* source);
// CPlatform::Status.
CPlatform::EReason Status(const std::string& path, unsigned fields,
                          CPlatform::CEntryStatus* status);
// The open file `h`, closed when the object is destroyed.
std::unique_ptr<CPlatformFile> FileOf(HANDLE h);

}  // namespace win32

#endif  // QUARVEL_PLATFORM_FILE_WIN32_H_
