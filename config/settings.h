// The settings record every part of a run reads. Filled once at start-up
// (the OS version from the host, the rest by CConfigLoader) and never written
// afterwards.
#ifndef QUARVEL_CONFIG_SETTINGS_H_
#define QUARVEL_CONFIG_SETTINGS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

class CSettings {
 public:
  virtual ~CSettings() = default;

  std::string Inbound;      // where TICs and announced files arrive
  std::string Fileecho;     // root of the file areas
  std::string Descfile;     // description list kept in every area
  std::string Logfile;      // empty: no log
  int32_t OnScreen = 0;     // echo each transfer on the console
  int32_t DescFilter = 0;   // filter descriptions
  int32_t DescInLog = 0;    // descriptions in the log's transfer lines
  uint16_t CutSymbols = 0;  // longest description logged; 0: no limit
  COsVersion OsVersion;     // filled from the host at start-up
  // Both off unless the configuration switches them on.
  int32_t CheckCrc = 0;  // a file must match its TIC's Size and Crc lines
  int32_t LongDesc = 0;  // LDesc lines follow the entry as continuation lines
  // The section [LINKS]: whether the configuration has one (then only a
  // listed link's TICs are taken), and its lines, each a link's address and
  // its TIC password as the profile reader gives them, in the file's order.
  int32_t LinksSection = 0;
  std::vector<std::pair<std::string, std::string>> Links;
  // This node's addresses, separated by blanks; empty: a TIC's To line is
  // not looked at.
  std::string Address;
};

#endif  // QUARVEL_CONFIG_SETTINGS_H_
