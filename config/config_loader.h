// Fills a CSettings from the profile file "quarvel.cfg" that lies beside the
// executable (never the current directory). Reports nothing and cannot fail:
// whatever is missing takes its default.
#ifndef QUARVEL_CONFIG_CONFIG_LOADER_H_
#define QUARVEL_CONFIG_CONFIG_LOADER_H_

#include <cstdint>
#include <string>

#include "config/settings.h"

class CPlatform;

// What a key's value is: how the loader converts it, and what the check says
// of it.
enum EConfigKind {
  kDirectoryKey,  // a directory a run cannot do without; text as read
  kListNameKey,   // the description list's file name; text as read
  kLogKey,        // the log's path, empty for no log; text as read
  kSwitchKey,     // ParseFlag
  kLimitKey,      // decimal, as atoi reads it, low 16 bits kept
  kAddressKey,    // this node's addresses; text as read
};

// One key of the section kSection: its name, the value an absent key takes,
// its kind and the field of CSettings it fills (the one that fits its kind;
// the others are null).
struct CConfigKey {
  const char* name;
  const char* fallback;
  EConfigKind kind;
  std::string CSettings::*text;
  int32_t CSettings::*flag;
  uint16_t CSettings::*limit;
};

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
  // The section and its keys, in the order Load reads them.
  static const char* const kSection;
  static const CConfigKey kKeys[11];
  // The section of the links.
  static const char* const kLinksSection;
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
