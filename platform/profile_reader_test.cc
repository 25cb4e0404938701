/*
 * Runs the profile reader at two levels. The parser is fed texts held in memory, through
 * ProfileValue and ProfileKeys, with tables of rows that keep one rule apiece. The host platform's
 * ProfileKeys and ProfileString are then run on real files in a temporary tree, which adds the
 * cases a text cannot show: a file that is missing and a directory under the file's name. The
 * tests share no state, since those that need a tree and a platform create their own.
 */
#include "platform/profile_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/temp_tree.h"

namespace {

// A new parsing rule needs only a new row here; the loop at the end treats the rows alike.
TEST(ProfileReaderTest, ReadsAsTheWindowsReaderDoes) {
  struct Row {
    const char* label;
    // These are std::string and not char pointers so that a row can carry a NUL byte in its
    // contents.
    std::string contents, section, key, expected;
  };
  // Serves both as the start of an overlong value and as what must come back: the row adds "xyz"
  // to make 1026 bytes and expects the first 1023.
  const std::string k1023(1023, 'v');
  // An expected "D" means the lookup found nothing, while an expected "" means the key was found
  // with an empty value. The two rows with a NUL give their length by hand, because a plain
  // literal would end at that byte: 19 is the 10 bytes of the header line, 6 for B's line and 3
  // for "C=z", so the text also ends without a line end. In the row for the first section of a
  // name, C stands in OTHER and in the second [quarvel], but the first [QUARVEL] holds only A, so
  // the fallback is due.
  const Row rows[] = {
      {"empty file", "", "QUARVEL", "Inbound", "D"},
      {"plain", "[QUARVEL]\nInbound=/in\n", "QUARVEL", "Inbound", "/in"},
      {"absent section", "[OTHER]\nInbound=/in\n", "QUARVEL", "Inbound", "D"},
      {"absent key", "[QUARVEL]\nLogfile=x\n", "QUARVEL", "Inbound", "D"},
      {"section and key case", "[quarvel]\nINBOUND=/in\n", "QuArVeL", "inbound", "/in"},
      {"names looked up are trimmed", "[QUARVEL]\nKey1=v\n", "  QUARVEL ", " Key1  ", "v"},
      {"blanks around key and value", "[QUARVEL]\n  Key1  =  value one  \n", "QUARVEL", "Key1",
       "value one"},
      {"blanks inside kept", "[QUARVEL]\nKey4 = a  b \n", "QUARVEL", "Key4", "a  b"},
      {"tabs, VT, FF, 0x1A trimmed",
       "[QUARVEL]\n\t\v\f\x1A"
       "Key\t\x1A=\f\v\t v \t\x1A\n",
       "QUARVEL", "Key", "v"},
      {"other control bytes not trimmed", "[QUARVEL]\n\x01Key=\x1Fv\x7F\n", "QUARVEL", "\x01Key",
       "\x1Fv\x7F"},
      {"a key with a stray byte is not the bare key", "[QUARVEL]\n\x01Key=v\n", "QUARVEL", "Key",
       "D"},
      {"double quotes", "[QUARVEL]\nQ=\"double quoted\"\n", "QUARVEL", "Q", "double quoted"},
      {"single quotes", "[QUARVEL]\nQ='single quoted'\n", "QUARVEL", "Q", "single quoted"},
      {"trimmed before the quotes go", "[QUARVEL]\nQ=  \"  blanks inside  \"  \n", "QUARVEL", "Q",
       "  blanks inside  "},
      {"no escapes", "[QUARVEL]\nQ=\"C:\\FIDO\\IN\"\n", "QUARVEL", "Q", "C:\\FIDO\\IN"},
      {"empty quotes", "[QUARVEL]\nQ=\"\"\n", "QUARVEL", "Q", ""},
      {"only the outer pair", "[QUARVEL]\nQ=\"\"x\"\"\n", "QUARVEL", "Q", "\"x\""},
      {"quote at the start only", "[QUARVEL]\nQ=\"only open\n", "QUARVEL", "Q", "\"only open"},
      {"quote at the end only", "[QUARVEL]\nQ=only close'\n", "QUARVEL", "Q", "only close'"},
      {"mixed quotes", "[QUARVEL]\nQ=\"mixed'\n", "QUARVEL", "Q", "\"mixed'"},
      {"a lone quote", "[QUARVEL]\nQ=\"\n", "QUARVEL", "Q", "\""},
      {"; line is a comment", "[QUARVEL]\n;Inbound=/c\n  ;Logfile=/l\n", "QUARVEL", "Logfile", "D"},
      {"# is ordinary text", "[QUARVEL]\n#Hash=2\n", "QUARVEL", "#Hash", "2"},
      {"; after a value kept", "[QUARVEL]\nA=abc ; comment\n", "QUARVEL", "A", "abc ; comment"},
      {"no inline comment after quotes", "[QUARVEL]\nA=\"x\" ; c\n", "QUARVEL", "A", "\"x\" ; c"},
      {"line without =", "[QUARVEL]\nNoEquals\n", "QUARVEL", "NoEquals", "D"},
      {"Key= is empty, not the fallback", "[QUARVEL]\nEmpty=\n", "QUARVEL", "Empty", ""},
      {"Key= blanks is empty", "[QUARVEL]\nEmpty=   \n", "QUARVEL", "Empty", ""},
      {"split at the first =", "[QUARVEL]\nPath=a=b\n", "QUARVEL", "Path", "a=b"},
      {"blanks inside a key", "[QUARVEL]\nDesc File = x y\n", "QUARVEL", "Desc File", "x y"},
      {"first occurrence wins", "[QUARVEL]\nDup=first\nDUP=second\n", "QUARVEL", "Dup", "first"},
      {"only the first section of the name", "[QUARVEL]\nA=1\n[OTHER]\nC=o\n[quarvel]\nA=3\nC=2\n",
       "QUARVEL", "C", "D"},
      {"first section's key", "[QUARVEL]\nA=1\n[OTHER]\n[QUARVEL]\nA=3\n", "QUARVEL", "A", "1"},
      {"section ends at the next header", "[QUARVEL]\n[OTHER]\nA=1\n", "QUARVEL", "A", "D"},
      {"blanks inside the brackets", "[ QUARVEL ]\nA=1\n", "QUARVEL", "A", "1"},
      {"tabs inside the brackets", "[\tQUARVEL\t]\nA=1\n", "QUARVEL", "A", "1"},
      {"indented header, text after ]", "   [QUARVEL] ; note\nA=1\n", "QUARVEL", "A", "1"},
      {"header without ] opens none", "[QUARVEL\nA=1\n", "QUARVEL", "A", "D"},
      {"keys before the first section belong to none", "A=1\n[QUARVEL]\n", "QUARVEL", "A", "D"},
      {"value cut to 1023 bytes", "[QUARVEL]\nLong=" + k1023 + "xyz\nAfter=ok\n", "QUARVEL", "Long",
       k1023},
      {"a line after a long value", "[QUARVEL]\nLong=" + std::string(40000, 'x') + "\nAfter=ok\n",
       "QUARVEL", "After", "ok"},
      {"a value ends at NUL", std::string("[QUARVEL]\nB=x\0y\nC=z\n", 19), "QUARVEL", "C", "z"},
      {"NUL inside", std::string("[QUARVEL]\nB=x\0y\n", 15), "QUARVEL", "B", "x"},
      {"LF only", "[QUARVEL]\nA=1\nB=2", "QUARVEL", "B", "2"},
      {"CR only", "[QUARVEL]\rA=1\rB=2\r", "QUARVEL", "B", "2"},
      {"CR LF", "[QUARVEL]\r\nA=1\r\nB=2\r\n", "QUARVEL", "A", "1"},
      {"mixed line ends and blank lines", "\r\n\n[QUARVEL]\r\rA=1\n\r\nB=2\r", "QUARVEL", "B", "2"},
      {"byte-order mark", "\xEF\xBB\xBF[QUARVEL]\nA=\xC3\xA9t\xC3\xA9\n", "QUARVEL", "A",
       "\xC3\xA9t\xC3\xA9"},
      {"bytes pass through", "[QUARVEL]\nA=\xE9t\xE9 \x85\xA0\n", "QUARVEL", "A",
       "\xE9t\xE9 \x85\xA0"},
      {"0x1A after the value", "[QUARVEL]\nA=1\x1A\n\x1A", "QUARVEL", "A", "1"},
  };
  for (const Row& row : rows) {
    // Puts the row's label into a failure message, as the rows share one EXPECT line.
    SCOPED_TRACE(row.label);
    // The fallback "D" is the value of no key in the table, so a fallback can't pass for a value
    // that was read.
    EXPECT_EQ(profile::ProfileValue(row.contents, row.section, row.key, "D"), row.expected);
  }
}

// The keys of a section are those ProfileValue finds, each once.
TEST(ProfileReaderTest, KeysOfASectionAsTheReaderFindsThem) {
  struct Row {
    const char* label;
    std::string contents;
    // Kept apart from `keys` because an empty list has two meanings: a section without keys (true)
    // and no section (false).
    bool there;
    std::vector<std::string> keys;
  };
  // The section looked up is LINKS in each row, so [links] and [ Links ] also test how its name is
  // matched. "2:221/1=" counts as a key though its value is empty, while "noequals" does not. Ab
  // and aB are one key, listed as Ab.
  const Row rows[] = {
      {"no section", "[QUARVEL]\nA=1\n", false, {}},
      {"empty section", "[QUARVEL]\n[links]\n", true, {}},
      {"only comments", "[LINKS]\n;2:5020/1=PASSWORD\n\n", true, {}},
      {"keys in order, trimmed",
       "[ Links ]\n 2:5020/1 = a\n2:221/1=\nnoequals\n",
       true,
       {"2:5020/1", "2:221/1"}},
      {"a key once, its first spelling", "[LINKS]\nAb=1\naB=2\nC=3\n", true, {"Ab", "C"}},
      {"only the first section of the name", "[LINKS]\nA=1\n[X]\nB=2\n[LINKS]\nC=3\n", true, {"A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Starts with a leftover name, so a row passes only if ProfileKeys replaces the old contents,
    // also when it returns false.
    std::vector<std::string> keys = {"stale"};
    EXPECT_EQ(row.there, profile::ProfileKeys(row.contents, "LINKS", &keys));
    EXPECT_EQ(row.keys, keys);
  }
  // The same question put to the host platform, which takes a path in place of the text and
  // answers 1 or 0.
  CTempTree tree;
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  tree.Write("quarvel.cfg", "[QUARVEL]\r\nA=1\r\n[LINKS]\r\n2:5020/1=x\r\n");
  // Shared by the three calls below: the first leaves one name in it, so the empty check at the
  // end shows that a failed lookup clears the list.
  std::vector<std::string> keys;
  EXPECT_EQ(1, platform->ProfileKeys(tree.Path("quarvel.cfg"), "LINKS", &keys));
  EXPECT_EQ(std::vector<std::string>{"2:5020/1"}, keys);
  EXPECT_EQ(0, platform->ProfileKeys(tree.Path("quarvel.cfg"), "OTHER", &keys));
  // A missing file gives the same 0 as a missing section; the result does not tell them apart.
  EXPECT_EQ(0, platform->ProfileKeys(tree.Path("missing.cfg"), "LINKS", &keys));
  EXPECT_TRUE(keys.empty());
}

TEST(ProfileReaderTest, FallbackIsCutLikeAValue) {
  // An empty text has no section, so the fallback comes back, and 2000 bytes of it are cut to
  // 1023.
  EXPECT_EQ(profile::ProfileValue("", "S", "K", std::string(2000, 'f')), std::string(1023, 'f'));
  EXPECT_EQ(profile::ProfileValue("", "S", "K", ""), "");
}

TEST(ProfileReaderTest, ProfileStringReadsTheFileOrGivesTheFallback) {
  CTempTree tree;
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  tree.Write("quarvel.cfg", "[QUARVEL]\r\nInbound = C:\\FIDO\\IN\r\n");
  // A directory where the file should be: the path exists but has no profile text to read, and the
  // caller must still get the fallback.
  tree.MakeDirs("dir.cfg");
  // The blanks around '=' and the CR of the line end must not reach the value, and its backslashes
  // stay single as they are in the file.
  EXPECT_EQ(platform->ProfileString(tree.Path("quarvel.cfg"), "QUARVEL", "Inbound", "D"),
            "C:\\FIDO\\IN");
  // Here the file and the section are found and only the key is absent, unlike the two lookups
  // that follow.
  EXPECT_EQ(platform->ProfileString(tree.Path("quarvel.cfg"), "QUARVEL", "Logfile", "D"), "D");
  EXPECT_EQ(platform->ProfileString(tree.Path("missing.cfg"), "QUARVEL", "Inbound", "D"), "D");
  EXPECT_EQ(platform->ProfileString(tree.Path("dir.cfg"), "QUARVEL", "Inbound", "D"), "D");
}

}  // namespace
