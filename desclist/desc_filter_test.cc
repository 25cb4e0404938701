#include "desclist/desc_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DescFilterTest, CutsAtFirstStopByteAndTrimsSpaces) {
  struct {
    const char* input;
    const char* expected;
  } const rows[] = {
      {"Nodelist for zone 2 / weekly", "Nodelist for zone 2"},
      {"  Weekly diff  ", "Weekly diff"},
      {"Tools_v2", "Tools"},
      {"a*b", "a"},
      {"*NEW* tools", ""},
      {"Archiver\tfor DOS", "Archiver"},
      {"  Archiver \tfor DOS", "Archiver"},
      {"", ""},
      {"   ", ""},
      {"Two  spaces  inside", "Two  spaces  inside"},
      {"Price $5", "Price"},
      {"Line\r\n", "Line"},
      // UTF-8 letters are whole characters, though their bytes lie in the
      // pseudographic range of the DOS code pages.
      {"\xD0\xA3\xD1\x82\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x82\xD1\x8B \xD0\xB4\xD0\xBB\xD1\x8F "
       "\xD1\x81\xD0\xB5\xD1\x82\xD0\xB8",
       "\xD0\xA3\xD1\x82\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x82\xD1\x8B \xD0\xB4\xD0\xBB\xD1\x8F "
       "\xD1\x81\xD0\xB5\xD1\x82\xD0\xB8"},
      {"\xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C/weekly", "\xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C"},
      {"Heat to 25\xC2\xB0"
       "C",
       "Heat to 25\xC2\xB0"
       "C"},  // the sign's second byte is 0xB0
      // Bytes outside a valid UTF-8 sequence are judged one by one.
      {"Menu \xB3 tools", "Menu"},  // CP866/CP437 box drawing
      // The range's ends stop, the bytes just outside it do not.
      {"Low \xB0 end", "Low"},
      {"High \xDF end", "High"},
      {"Below \xAF stays", "Below \xAF stays"},
      {"Above \xE0 stays", "Above \xE0 stays"},
      {"Box \xC4\xC4\xC4 art", "Box"},  // a lead byte without continuation
      {"Lone \xD0 byte", "Lone"},
      {"Ends in \xD0", "Ends in"},
      {"Overlong \xC0\xAF slash", "Overlong"},
      {"Latin-1 caf\xE9 stays", "Latin-1 caf\xE9 stays"},  // 0xE9 is no stop byte
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "input '" << row.input << "'");
    EXPECT_EQ(FilterDescription(row.input), row.expected);
  }
}

TEST(DescFilterTest, PassLeavesTextAlone) {
  EXPECT_EQ(PassDescription("  *NEW* tools\t"), "  *NEW* tools\t");
}

}  // namespace
