#include "app/message_table.h"

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

namespace {

struct CMessageEntry {
  int number;
  const char* text;
};

// The banner ends every line in a line feed; PrintMessage adds one more, so
// an empty line separates it from whatever follows.
constexpr CMessageEntry kMessages[] = {
    {kMsgBanner,
     "Quarvel ver 3.5\n"
     "FidoNet file-echo processor. Copyright (c) quarvel developers\n"
     "Free software; comments and bug reports are welcome at\n"
     "         dev@quarvel.invalid\n"},
    {kMsgLogTitle, "Quarvel log file"},
    {kMsgRunningUnderWindows, "Running under Windows "},
    {kMsgBuild, "Build"},
    {kMsgStartStamp, "=== Start  %H:%M:%S  %A, %d %B %Y"},
    {kMsgEndStamp, "=== End    %H:%M:%S  %A, %d %B %Y"},
    {kMsgInboundNotDefined, "Inbound dir not defined"},
    {kMsgFileechoNotDefined, "Fileecho dir not defined"},
    {kMsgNothingToToss, "Nothing to toss"},
};

}  // namespace

std::string LoadMessage(int number) {
  for (const CMessageEntry& entry : kMessages) {
    if (entry.number == number) return entry.text;
  }
  return std::string();
}

void PrintMessage(CPlatform* platform, int number) {
  platform->ConsoleWrite(platform->AnsiToConsole(LoadMessage(number)) + "\n");
}

std::string OsLine(const COsVersion& v) {
  const char* end = std::find(v.CsdVersion, v.CsdVersion + sizeof v.CsdVersion, '\0');
  const std::string csd(v.CsdVersion, end);
  if (v.PlatformId == kPlatformIdWindows9x) {
    return LoadMessage(kMsgRunningUnderWindows) + (v.MinorVersion != 0 ? "98 " : "95 ") + csd;
  }
  if (v.PlatformId == kPlatformIdWindowsNt) {
    // "%d.%d %s %d %s": major, minor, "Build", build number, service pack.
    return LoadMessage(kMsgRunningUnderWindows) + "NT " +
           std::to_string(static_cast<int32_t>(v.MajorVersion)) + "." +
           std::to_string(static_cast<int32_t>(v.MinorVersion)) + " " + LoadMessage(kMsgBuild) +
           " " + std::to_string(static_cast<int32_t>(v.BuildNumber)) + " " + csd;
  }
  // Elsewhere the record holds the system's name and release.
  return "Running under " + csd;
}

CLogTexts LogTexts(const COsVersion& version) {
  return {LoadMessage(kMsgLogTitle), OsLine(version), LoadMessage(kMsgStartStamp),
          LoadMessage(kMsgEndStamp)};
}
