// The host's version record.
#ifndef QUARVEL_PLATFORM_OS_VERSION_H_
#define QUARVEL_PLATFORM_OS_VERSION_H_

#include <cstdint>

// The host's version record, laid out as the Windows OSVERSIONINFOA record.
// On Windows it is filled by GetVersionExA. On any other host PlatformId is
// kPlatformIdOther and CsdVersion holds the system name and release
// ("Linux 6.1.0-18-amd64").
struct COsVersion {
  uint32_t Size = 148;
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
  char CsdVersion[128] = {};
};

constexpr uint32_t kPlatformIdWindows9x = 1;
constexpr uint32_t kPlatformIdWindowsNt = 2;
constexpr uint32_t kPlatformIdOther = 0x51;  // neither of the two above

#endif  // QUARVEL_PLATFORM_OS_VERSION_H_
