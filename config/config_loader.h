// Fills a CSettings from the profile file "quarvel.cfg" that lies beside the
// executable (never the current directory). Reports nothing and cannot fail:
// whatever is missing takes its default.
#ifndef QUARVEL_CONFIG_CONFIG_LOADER_H_
#define QUARVEL_CONFIG_CONFIG_LOADER_H_

#include <cstdint>
#include <string>

class CPlatform;
class CSettings;

class CConfigLoader {
 public:
  explicit CConfigLoader(CPlatform* platform);
  virtual ~CConfigLoader();

  void SetSettings(CSettings* settings);
  // Reads the configuration beside the executable.
  void Load();
  // Reads the configuration from `file` instead; an empty `file` is no file
  // (every key its default).
  void LoadFrom(const std::string& file);
  // The section and the keys, in the order Load reads them.
  static const char* const kSection;
  static const char* const kKeys[10];
  // The section of the links, and the key of this node's own addresses (in
  // kSection).
  static const char* const kLinksSection;
  static const char* const kAddressKey;
  // 0 for "NO" in any letter case, 1 for everything else.
  static int32_t ParseFlag(const std::string& text);
  // The configuration file's full path for a given executable path; empty
  // when the executable's path is.
  std::string ConfigPath(const std::string& executable) const;

 private:
  CSettings* settings_ = nullptr;
  CPlatform* platform_;
};

#endif  // QUARVEL_CONFIG_CONFIG_LOADER_H_
