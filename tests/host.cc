/*
 * Derives the host's traits from one fact, the separator its platform object reports, and rewrites
 * expected text and paths to suit.
 */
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
  // Room for one CR per sixteen bytes: 1600 bytes reserve 1700, and denser line ends merely
  // reallocate.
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
