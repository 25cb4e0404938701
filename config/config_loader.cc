#include "config/config_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

const char kConfigName[] = "quarvel.cfg";

// The decimal conversion of the C library's atoi (leading white space, an
// optional sign, then digits up to the first non-digit; 0 when there are
// none), with a number beyond the range of a 32-bit int held at that range's
// end, so a huge limit stays huge ("99999999999" gives 65535 once cut to 16
// bits) instead of wrapping to an arbitrary small one. The program never sets
// a locale, so white space is the "C" locale's.
int32_t DecimalToInt32(const std::string& s) {
  const long long value = std::strtoll(s.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Puts `value`, converted as `key`'s kind says, into its field of `settings`.
void Store(const CConfigKey& key, const std::string& value, CSettings* settings) {
  switch (key.kind) {
    case kSwitchKey:
      settings->*key.flag = CConfigLoader::ParseFlag(value);
      return;
    case kLimitKey:
      // Only the low 16 bits are kept: "-1" is 65535, "70000" is 4464.
      settings->*key.limit = static_cast<uint16_t>(static_cast<uint32_t>(DecimalToInt32(value)));
      return;
    default:
      settings->*key.text = value;
  }
}

}  // namespace

const char* const CConfigLoader::kSection = "QUARVEL";
// CheckCrc and LongDesc are off unless the sysop switches them on.
const CConfigKey CConfigLoader::kKeys[11] = {
    {"Inbound", "", kDirectoryKey, &CSettings::Inbound, nullptr, nullptr},
    {"Fileecho", "", kDirectoryKey, &CSettings::Fileecho, nullptr, nullptr},
    {"Descfile", "files.bbs", kListNameKey, &CSettings::Descfile, nullptr, nullptr},
    {"Logfile", "", kLogKey, &CSettings::Logfile, nullptr, nullptr},
    {"OnScreen", "YES", kSwitchKey, nullptr, &CSettings::OnScreen, nullptr},
    {"DescFilter", "YES", kSwitchKey, nullptr, &CSettings::DescFilter, nullptr},
    {"DescInLog", "YES", kSwitchKey, nullptr, &CSettings::DescInLog, nullptr},
    {"CutSymbols", "0", kLimitKey, nullptr, nullptr, &CSettings::CutSymbols},
    {"CheckCrc", "NO", kSwitchKey, nullptr, &CSettings::CheckCrc, nullptr},
    {"LongDesc", "NO", kSwitchKey, nullptr, &CSettings::LongDesc, nullptr},
    {"Address", "", kAddressKey, &CSettings::Address, nullptr, nullptr},
};

const char* const CConfigLoader::kLinksSection = "LINKS";

CConfigLoader::CConfigLoader(CPlatform* platform) : platform_(platform) {}

CConfigLoader::~CConfigLoader() = default;

void CConfigLoader::SetSettings(CSettings* settings) { settings_ = settings; }

int32_t CConfigLoader::ParseFlag(const std::string& text) {
  // Only "no" switches a feature off; "off", "0", "N" or an empty value all
  // leave it on.
  return text::Upper(text) == "NO" ? 0 : 1;
}

std::string CConfigLoader::ConfigPath(const std::string& executable) const {
  // Without its own path the program has no directory to look in, and no
  // other place is the configuration's.
  if (executable.empty()) return std::string();
  // Both separators end a directory level, whichever host built the path.
  // The file's name is cut off with the separator before it; a path without any
  // separator is taken whole.
  size_t cut = executable.find_last_of(kAnySeparators);
  std::string dir = cut == std::string::npos ? executable : executable.substr(0, cut);
  return dir + platform_->Separator() + kConfigName;
}

void CConfigLoader::Load() { LoadFrom(ConfigPath(platform_->ExecutablePath())); }

void CConfigLoader::LoadFrom(const std::string& file) {
  if (settings_ == nullptr) return;
  // No file at all (no executable path): every key its default.
  auto read = [&](const char* key, const char* fallback) {
    return file.empty() ? std::string(fallback)
                        : platform_->ProfileString(file, kSection, key, fallback);
  };
  // Read in this order, every key on its own, each with its default.
  for (const CConfigKey& key : kKeys) Store(key, read(key.name, key.fallback), settings_);
  // Without the section every TIC is taken.
  std::vector<std::string> keys;
  settings_->Links.clear();
  settings_->LinksSection =
      !file.empty() && platform_->ProfileKeys(file, kLinksSection, &keys) ? 1 : 0;
  for (const std::string& key : keys) {
    settings_->Links.emplace_back(key, platform_->ProfileString(file, kLinksSection, key, ""));
  }
}
