/*
 * Checks the case folding, UTF-8 validation and line splitting of the text helpers with tables of
 * inputs and expected results. Each test loops over its rows and puts a label or the row's bytes
 * in hex into SCOPED_TRACE, so a failure names its row even where the text is unprintable. The
 * comparison rows also go through Upper, which keeps the two foldings in step, and the scanner is
 * checked against both a written-out result and the plain byte loop. Many literals hold UTF-8
 * text, so the source has to be stored and compiled as UTF-8.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes bytes as unsigned char because a signed 0xE9 would be negative and c >> 4 would index
// before kDigits. Here it gives "E9 ", and the space after each byte is why callers append "vs "
// or "at " without a leading one.
std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(TextTest, UpperFoldsLettersAndLeavesEveryOtherByte) {
  struct Row {
    const char* label;
    std::string in, out;
  };
  // Literals such as "\xC3" "a" are split because a hex escape swallows the hex digits that follow
  // it. Malformed bytes stay while their neighbours still fold: D0 B0 E2 82 becomes D0 90 E2 82.
  // The result may also be shorter than the input, as the two-byte dotless i becomes a plain I.
  const Row rows[] = {
      {"ascii", "files.bbs ~Zz_09", "FILES.BBS ~ZZ_09"},
      {"latin-1", "été àçñöø þ", "ÉTÉ ÀÇÑÖØ Þ"},
      {"y diaeresis leaves latin-1", "ÿ", "Ÿ"},
      {"no capital", "ß ÷ × ª", "ß ÷ × ª"},
      {"micro sign", "µ", "Μ"},
      {"latin extended-a", "ąćęłńśźż ďěňřšťůž őű ĳ ŀ", "ĄĆĘŁŃŚŹŻ ĎĚŇŘŠŤŮŽ ŐŰ Ĳ Ŀ"},
      {"already capital", "ĄĆĘŁ ŸŽ", "ĄĆĘŁ ŸŽ"},
      {"kra has no capital", "ĸ ŉ", "ĸ ŉ"},
      {"dotless i and long s", "ı ſ", "I S"},
      {"greek", "αβγδεζηθικλμνξοπρστυφχψω", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ"},
      {"greek final sigma", "λόγος", "ΛΌΓΟΣ"},
      {"greek tonos and dialytika", "άέήίόύώ ϊϋ", "ΆΈΉΊΌΎΏ ΪΫ"},
      {"greek with no simple capital", "ΐ ΰ", "ΐ ΰ"},
      {"cyrillic", "привет, мир", "ПРИВЕТ, МИР"},
      {"cyrillic U+0450..045F", "ѐёђѓєѕіїјљњћќѝўџ", "ЀЁЂЃЄЅІЇЈЉЊЋЌЍЎЏ"},
      {"cyrillic pairs U+0460..04FF", "ѡ ѻ ґ ҙ ҿ ӂ ӎ ӑ ӛ ӿ ӏ", "Ѡ Ѻ Ґ Ҙ Ҿ Ӂ Ӎ Ӑ Ӛ Ӿ Ӏ"},
      {"cyrillic signs", "҂ ҃", "҂ ҃"},
      {"latin extended-b", "ș ț ǎ ƒ ǆ", "Ș Ț Ǎ Ƒ Ǆ"},
      {"vietnamese", "ạ ế ỹ", "Ạ Ế Ỹ"},
      {"four-byte sequence",
       "\xF0\x9F\x98\x80"
       "a",
       "\xF0\x9F\x98\x80"
       "A"},
      {"cp1252 bytes", "\xE9t\xE9", "\xE9T\xE9"},
      {"DOS pseudographics", "\xB0\xB1\xB2\xDB", "\xB0\xB1\xB2\xDB"},
      {"lone continuation",
       "\xA9"
       "a",
       "\xA9"
       "A"},
      {"lead without continuation",
       "\xC3"
       "a",
       "\xC3"
       "A"},
      {"lead at the end", "a\xC3", "A\xC3"},
      {"overlong two bytes", "\xC1\xA1", "\xC1\xA1"},
      {"overlong three bytes", "\xE0\x81\xA1", "\xE0\x81\xA1"},
      {"overlong four bytes", "\xF0\x80\x81\xA1", "\xF0\x80\x81\xA1"},
      {"surrogate",
       "\xED\xA0\x80"
       "a",
       "\xED\xA0\x80"
       "A"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut three-byte sequence", "\xD0\xB0\xE2\x82", "\xD0\x90\xE2\x82"},
      {"embedded NUL", std::string("a\0b", 3), std::string("A\0B", 3)},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string got = text::Upper(row.in);
    EXPECT_EQ(got, row.out) << Hex(got) << "vs " << Hex(row.out);
  }
}

TEST(TextTest, EqualsIgnoreCaseAgreesWithUpper) {
  struct Row {
    std::string a, b;
    bool equal;
  };
  // Equal texts may differ in length (dotless i has two bytes, "i" has one), so sizes alone cannot
  // settle the answer. The row with a trailing NUL shows that the byte counts as text.
  const Row rows[] = {
      {"files.bbs", "FILES.BBS", true},
      {"Files.Bbs", "files.bbx", false},
      {"Ёлка.tic", "ёЛКА.TIC", true},
      {"ΛΌΓΟΣ", "λόγος", true},
      {"ς", "σ", true},
      {"ı", "i", true},
      {"été", "ÉTÉ", true},
      {"straße", "STRASSE", false},
      {"\xE9", "\xC9", false},  // not UTF-8: compared as bytes
      {"\xE9", "\xE9", true},
      {"é", "\xC3", false},
      {"a", "ab", false},
      {"ab", "a", false},
      {"", "", true},
      {std::string("a\0", 2), "A", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Hex(row.a) + "/ " + Hex(row.b));
    // Both argument orders are tried, so a prefix must be told apart whichever side it is on.
    EXPECT_EQ(text::EqualsIgnoreCase(row.a, row.b), row.equal);
    EXPECT_EQ(text::EqualsIgnoreCase(row.b, row.a), row.equal);
    EXPECT_EQ(text::Upper(row.a) == text::Upper(row.b), row.equal);
  }
}

TEST(TextTest, Utf8SequenceLengthAcceptsOnlyCompleteValidSequences) {
  struct Row {
    std::string s;
    size_t at, length;
  };
  // Most rows pair the last value on one side of a limit with the first on the other: C1 BF is
  // overlong and C2 80 is the smallest two-byte form, ED 9F BF comes just before the surrogates,
  // and F4 8F BF BF is U+10FFFF. The last row asks for an index past the end, which must give 0.
  const Row rows[] = {
      {"a", 0, 0},
      {"é", 0, 2},
      {"é", 1, 0},
      {"€", 0, 3},
      {"\xF0\x9F\x98\x80", 0, 4},
      {"\xC2\x80", 0, 2},
      {"\xC1\xBF", 0, 0},
      {"\xDF\xBF", 0, 2},
      {"\xE0\xA0\x80", 0, 3},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xED\x9F\xBF", 0, 3},
      {"\xED\xA0\x80", 0, 0},
      {"\xEF\xBF\xBF", 0, 3},
      {"\xF0\x90\x80\x80", 0, 4},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xF4\x8F\xBF\xBF", 0, 4},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},
      {"\xE2\x82"
       "a",
       0, 0},
      {"x", 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Hex(row.s) + "at " + std::to_string(row.at));
    EXPECT_EQ(text::Utf8SequenceLength(row.s.data(), row.s.size(), row.at), row.length);
  }
}

// Each line with "|" for its end and where the next one starts. The long
// rows cross the scanner's 32-byte blocks (and 16-byte halves); every line
// end also agrees with FindLineEnd, the byte loop other hosts scan with.
TEST(TextTest, LineScannerEndsLinesAtCrLfCrAndLf) {
  const auto x = [](size_t n) { return std::string(n, 'x'); };
  struct Row {
    std::string data;
    std::string lines;
  };
  // In the row of 31 x's, CR is byte 31 and LF byte 32, so the pair straddles two blocks and must
  // still count as one end. LF CR, in contrast, is two ends. A terminator at the very end adds no
  // empty line after it.
  std::vector<Row> rows = {
      {"", ""},
      {"a", "a|"},
      {"a\r\nb\r\n", "a|b|"},
      {"a\nb", "a|b|"},
      {"a\rb\r", "a|b|"},
      {"a\n\r\nb\r", "a||b|"},
      {"\r\r\n\n", "|||"},
      {"a\n\rb", "a||b|"},
      {"x\r", "x|"},
      {x(31) + "\r\nb", x(31) + "|b|"},
      {x(15) + "\r\n" + x(14) + "\r\n" + x(30), x(15) + "|" + x(14) + "|" + x(30) + "|"},
      {x(31) + "\r" + x(31) + "\r" + x(40), x(31) + "|" + x(31) + "|" + x(40) + "|"},
      {x(63) + "\r\n", x(63) + "|"},
      {x(40) + "\r", x(40) + "|"},
      {x(100), x(100) + "|"},
      {std::string(70, '\n'), std::string(70, '|')},
      {std::string(70, '\r'), std::string(70, '|')},
      {"a\n" + x(30) + "\r\nyy\rz\n", "a|" + x(30) + "|yy|z|"},
      {std::string("\0\x8D\x8A\xFF\x0D\x80", 6) + x(30) + "\n\x8A",
       std::string("\0\x8D\x8A\xFF|\x80", 6) + x(30) + "|\x8A|"},
  };
  Row mixed;
  const char* const kEnds[] = {"\r\n", "\r", "\n"};
  // Lengths run from 0 to 36 while the ends cycle, so line ends fall at many offsets within a
  // block. The one empty line, at i = 37, follows a CR LF; after a lone CR, an LF ending it would
  // merge with that CR and upset the expected text.
  for (size_t i = 1; i < 70; ++i) {
    mixed.data += x(i % 37) + kEnds[i % 3];
    mixed.lines += x(i % 37) + "|";
  }
  rows.push_back(mixed);
  for (const Row& row : rows) {
    SCOPED_TRACE(Hex(row.data));
    // One scanner serves the whole row, so later calls use the block kept from earlier ones.
    text::CLineScanner lines(row.data.data(), row.data.size());
    std::string seen;
    size_t pos = 0;
    while (pos < row.data.size()) {
      const size_t begin = pos;
      const size_t end = lines.Next(&pos);
      ASSERT_LE(end, pos);
      EXPECT_EQ(text::FindLineEnd(row.data.data(), row.data.size(), begin), end);
      seen += row.data.substr(begin, end - begin) + "|";
    }
    EXPECT_EQ(row.lines, seen);
    // The position must stop exactly at the size, also when the last byte is a lone CR with
    // nothing after it to look at.
    EXPECT_EQ(row.data.size(), pos);
  }
}

}  // namespace
