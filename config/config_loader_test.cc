/*
 * Checks how CConfigLoader turns a profile file into a CSettings and where it looks for that file.
 * The loading tests are tables of cases: each row's text is written to a real file beside a
 * made-up executable path and loaded through the platform's profile reader, then the filled fields
 * are compared as one map of texts. Expected maps start from the defaults and name only what a row
 * changes, so a key that disturbs another field fails too. The last test loads nothing and asks
 * ConfigPath directly.
 */
#include "config/config_loader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/settings.h"
#include "tests/fault_platform.h"
#include "tests/temp_tree.h"

namespace {

using CFields = std::map<std::string, std::string>;

// Every field Load fills, as text, so one comparison shows them all.
CFields Fields(const CSettings& s) {
  // A key added to CConfigLoader::kKeys has to be added here and in Defaults; a field missing from
  // both maps goes unchecked. Links and LinksSection, which Load also fills, are not compared.
  return {{"Inbound", s.Inbound},
          {"Fileecho", s.Fileecho},
          {"Descfile", s.Descfile},
          {"Logfile", s.Logfile},
          {"OnScreen", std::to_string(s.OnScreen)},
          {"DescFilter", std::to_string(s.DescFilter)},
          {"DescInLog", std::to_string(s.DescInLog)},
          {"CutSymbols", std::to_string(s.CutSymbols)},
          {"CheckCrc", std::to_string(s.CheckCrc)},
          {"LongDesc", std::to_string(s.LongDesc)},
          {"Address", s.Address}};
}

// The fields as they stand when every key takes its fallback, with `changed` laid over them.
// Switches appear as converted: a fallback of "YES" is "1" and "NO" is "0".
CFields Defaults(const CFields& changed = {}) {
  CFields f = {{"Inbound", ""},    {"Fileecho", ""},    {"Descfile", "files.bbs"},
               {"Logfile", ""},    {"OnScreen", "1"},   {"DescFilter", "1"},
               {"DescInLog", "1"}, {"CutSymbols", "0"}, {"CheckCrc", "0"},
               {"LongDesc", "0"},  {"Address", ""}};
  // A misspelled name in `changed` adds an entry instead of being ignored, so the maps differ and
  // the case fails.
  for (const auto& [key, value] : changed) f[key] = value;
  return f;
}

// GoogleTest builds a new fixture for each test, so the tree, the platform and the run counter are
// shared only by the cases of one test.
class ConfigLoaderTest : public ::testing::Test {
 protected:
  // Loads with `cfg` as the file beside the executable (none when null).
  // Every call gets a directory of its own, so no case sees another's file.
  CFields LoadWith(const char* cfg) {
    const std::string dir = "run" + std::to_string(++runs_);
    tree_.MakeDirs(dir);
    if (cfg != nullptr) tree_.Write(dir + "/quarvel.cfg", cfg);
    // Only the path is set and no executable is written: ConfigPath just cuts off the last name.
    // The path is not empty even when `cfg` is null, so that case goes through the profile reader
    // with a file that does not exist.
    platform_.SetExecutablePath(tree_.Path(dir + "/quarvel"));
    // A new record for every load, so a value left by an earlier case cannot pass for one just
    // read.
    CSettings settings;
    CConfigLoader loader(&platform_);
    loader.SetSettings(&settings);
    loader.Load();
    return Fields(settings);
  }

  CTempTree tree_;
  CFaultPlatform platform_;
  int runs_ = 0;
};

struct CConfigCase {
  const char* label;
  const char* cfg;  // null: no file at all
  CFields expected;
};

TEST_F(ConfigLoaderTest, ReadsEveryKeyThroughTheProfileFile) {
  const std::string long_value(1500, 'v');
  // The table keeps only a pointer to this text, so it must be a named string that outlives the
  // loop; a temporary would leave the pointer dangling.
  const std::string long_cfg = "[QUARVEL]\r\nInbound=" + long_value + "\r\n";
  const CConfigCase cases[] = {
      {"no file", nullptr, Defaults()},
      {"empty file", "", Defaults()},
      {"section without keys", "[QUARVEL]\r\n", Defaults()},
      {"keys only in another section", "[OTHER]\r\nInbound=/in\r\n", Defaults()},
      {"every key",
       "[QUARVEL]\r\nInbound=/fido/in\r\nFileecho=/fido/files\r\nDescfile=FILES.BBS\r\n"
       "Logfile=/fido/quarvel.log\r\nOnScreen=no\r\nDescFilter=no\r\nDescInLog=no\r\n"
       "CutSymbols=40\r\nCheckCrc=yes\r\nLongDesc=\r\nAddress=2:5020/9 2:5020/9.1\r\n",
       Defaults({{"Inbound", "/fido/in"},
                 {"Fileecho", "/fido/files"},
                 {"Descfile", "FILES.BBS"},
                 {"Logfile", "/fido/quarvel.log"},
                 {"OnScreen", "0"},
                 {"DescFilter", "0"},
                 {"DescInLog", "0"},
                 {"CutSymbols", "40"},
                 {"CheckCrc", "1"},
                 {"LongDesc", "1"},
                 {"Address", "2:5020/9 2:5020/9.1"}})},
      {"some keys absent", "[QUARVEL]\r\nFileecho=files\r\nDescInLog=NO\r\n",
       Defaults({{"Fileecho", "files"}, {"DescInLog", "0"}})},
      {"empty Descfile is empty, not the default", "[QUARVEL]\r\nDescfile=\r\n",
       Defaults({{"Descfile", ""}})},
      {"section and key names in any case", "[quarvel]\r\nINBOUND=/a\r\nfileEcho=/b\r\n",
       Defaults({{"Inbound", "/a"}, {"Fileecho", "/b"}})},
      {"blanks inside the section brackets", "[ QUARVEL ]\r\nInbound=/a\r\n",
       Defaults({{"Inbound", "/a"}})},
      {"blanks around key and value", "[QUARVEL]\r\n  Inbound \t=  /in box  \r\n",
       Defaults({{"Inbound", "/in box"}})},
      {"double quotes keep inner blanks", "[QUARVEL]\r\nInbound=\"  spaced  \"\r\n",
       Defaults({{"Inbound", "  spaced  "}})},
      {"single quotes", "[QUARVEL]\r\nInbound='/a b'\r\n", Defaults({{"Inbound", "/a b"}})},
      {"a quote at one end stays", "[QUARVEL]\r\nInbound=\"/a\r\n",
       Defaults({{"Inbound", "\"/a"}})},
      {"comment lines", "; [QUARVEL] notes\r\n[QUARVEL]\r\n;Inbound=/commented\r\nFileecho=/b\r\n",
       Defaults({{"Fileecho", "/b"}})},
      {"';' after a value and '#' are text",
       "[QUARVEL]\r\nInbound=/a ;note\r\n#Fileecho=/b\r\nLogfile=#log\r\n",
       Defaults({{"Inbound", "/a ;note"}, {"Logfile", "#log"}})},
      {"first occurrence wins", "[QUARVEL]\r\nInbound=/first\r\nInbound=/second\r\n",
       Defaults({{"Inbound", "/first"}})},
      {"value split at the first '='", "[QUARVEL]\r\nLogfile=a=b\r\n",
       Defaults({{"Logfile", "a=b"}})},
      {"LF-only line ends", "[QUARVEL]\nInbound=/a\nFileecho=/b\n",
       Defaults({{"Inbound", "/a"}, {"Fileecho", "/b"}})},
      {"CR-only line ends", "[QUARVEL]\rInbound=/a\rFileecho=/b\r",
       Defaults({{"Inbound", "/a"}, {"Fileecho", "/b"}})},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[QUARVEL]\r\nInbound=/a\r\n",
       Defaults({{"Inbound", "/a"}})},
      {"backslashes kept as read", "[QUARVEL]\r\nInbound=C:\\FIDO\\IN\\\r\n",
       Defaults({{"Inbound", "C:\\FIDO\\IN\\"}})},
      {"value over 1023 bytes", long_cfg.c_str(),
       Defaults({{"Inbound", long_value.substr(0, 1023)}})},
  };
  for (const CConfigCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, LoadWith(c.cfg));
  }
}

// ParseFlag compares the whole text with "NO", so " no " and "\"no\"" give 0 only because the
// profile reader strips outer blanks and quotes first. The empty value gives 1 because the key is
// present.
TEST_F(ConfigLoaderTest, OnlyNoInAnyCaseSwitchesAFlagOff) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"no", "0"},  {"No", "0"},  {"NO", "0"},     {"nO", "0"},    {" no ", "0"},
      {"off", "1"}, {"", "1"},    {"N", "1"},      {"0", "1"},     {"FALSE", "1"},
      {"yes", "1"}, {"NOT", "1"}, {"\"no\"", "0"}, {"no no", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    // One value goes to three switches at once, all with the fallback "YES", so each "0" must come
    // from the file.
    const std::string cfg = std::string("[QUARVEL]\r\nOnScreen=") + c.value +
                            "\r\nDescFilter=" + c.value + "\r\nDescInLog=" + c.value + "\r\n";
    EXPECT_EQ(
        Defaults({{"OnScreen", c.expected}, {"DescFilter", c.expected}, {"DescInLog", c.expected}}),
        LoadWith(cfg.c_str()));
  }
}

// The number is held to the 32-bit range first and cut to 16 bits second. So 65536 (0x10000) gives
// 0, and -99999999999 becomes -2147483648 (0x80000000), whose low 16 bits are also 0. "'30'" gives
// 30 only because the quotes are gone before the conversion, which would stop at a quote.
TEST_F(ConfigLoaderTest, CutSymbolsKeepsTheLow16BitsOfADecimalNumber) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"abc", "0"},
      {"", "0"},
      {"-1", "65535"},
      {"70000", "4464"},
      {" 12abc", "12"},
      {"12 34", "12"},
      {"+7", "7"},
      {"-", "0"},
      {"65535", "65535"},
      {"65536", "0"},
      {"007", "7"},
      {"'30'", "30"},
      {"2147483647", "65535"},   // the largest 32-bit int: its low 16 bits
      {"99999999999", "65535"},  // held at the 32-bit maximum first
      {"-2147483648", "0"},
      {"-99999999999", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    const std::string cfg = std::string("[QUARVEL]\r\nCutSymbols=") + c.value + "\r\n";
    EXPECT_EQ(Defaults({{"CutSymbols", c.expected}}), LoadWith(cfg.c_str()));
  }
}

// No SetSettings is needed, as ConfigPath uses only the platform. The path is cut at the last
// separator of either kind but joined with the host's own: "/quarvel" is cut at position 0, which
// leaves an empty directory before the separator.
TEST_F(ConfigLoaderTest, ConfigPathSitsBesideTheExecutable) {
  CConfigLoader loader(&platform_);
  // Made a string because adding a plain char to a literal would move the pointer instead of
  // joining text.
  const std::string sep(1, platform_.Separator());
  const struct {
    const char* executable;
    std::string expected;
  } cases[] = {
      {"/opt/fido/quarvel", "/opt/fido" + sep + "quarvel.cfg"},
      {"/quarvel", sep + "quarvel.cfg"},
      {"C:\\FIDO\\QUARVEL.EXE", "C:\\FIDO" + sep + "quarvel.cfg"},
      {"/opt/a\\b/quarvel", "/opt/a\\b" + sep + "quarvel.cfg"},
      {"/opt/a/b\\quarvel.exe", "/opt/a/b" + sep + "quarvel.cfg"},
      {"quarvel", "quarvel" + sep + "quarvel.cfg"},
      // No path of its own (no /proc in a chroot): no configuration file
      // at all, rather than one in the root directory.
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(c.expected, loader.ConfigPath(c.executable));
  }
}

}  // namespace
