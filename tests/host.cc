#include "tests/host.h"

#include <algorithm>

#include "platform/platform.h"

bool HostIsWindows() {
  static const bool windows = CreateHostPlatform()->Separator() == '\\';
  return windows;
}

std::string ConsoleText(const std::string& text) {
  if (!HostIsWindows()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string HostPath(const std::string& path) {
  const char separator = CreateHostPlatform()->Separator();
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = separator;
  }
  return out;
}

std::string OsLine(const COsVersion& version) {
  const char* end = std::find(version.CsdVersion, version.CsdVersion + sizeof version.CsdVersion, '\0');
  const std::string csd(version.CsdVersion, end);
  switch (version.PlatformId) {
    case kPlatformIdWindows9x:
      return std::string("Running under Windows ") + (version.MinorVersion != 0 ? "98 " : "95 ") +
             csd;
    case kPlatformIdWindowsNt:
      return "Running under Windows NT " + std::to_string(version.MajorVersion) + "." +
             std::to_string(version.MinorVersion) + " Build " +
             std::to_string(version.BuildNumber) + " " + csd;
    default:
      return "Running under " + csd;
  }
}
