// The profile reader on any profile text.
//
// Input: a first line "section<TAB>key<TAB>fallback" (parts missing are
// empty), a line feed, then the profile text. Without a line feed the whole
// input is the profile and "QUARVEL" / "Inbound" / "" are looked up.
//
// Properties, for every input:
//  - no value handed back is longer than 1023 bytes or holds a NUL, and one
//    read from the file (not the fallback) holds no line end;
//  - a key that cannot occur in the text (it holds a byte the text lacks)
//    gives the fallback, cut as values are;
//  - a section and key put in front of the text are found, and give their
//    value with blanks around it and one pair of matching quotes removed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/profile_reader.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

// The fallback as it comes back: up to a NUL, at most 1023 bytes.
std::string AsValue(std::string s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  if (s.size() > profile::kMaxValueBytes) s.resize(profile::kMaxValueBytes);
  return s;
}

// `s` without the bytes that would end a line or a name early.
std::string Tame(const std::string& s, const char* drop) {
  std::string out;
  for (char c : s) {
    bool dropped = c == '\r' || c == '\n' || c == '\0';
    for (const char* d = drop; *d != '\0' && !dropped; ++d) dropped = c == *d;
    if (!dropped) out += c;
  }
  return out;
}

// A byte from 0x01 to 0x08 that `text` does not hold (0 when it holds all):
// no blank, letter or line end, so a name holding it cannot match any in
// `text`, whatever letter case and blanks do.
char AbsentByte(const std::string& text) {
  bool seen[9] = {};
  for (unsigned char c : text) {
    if (c >= 1 && c <= 8) seen[c] = true;
  }
  for (int c = 1; c <= 8; ++c) {
    if (!seen[c]) return static_cast<char>(c);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string section = "QUARVEL", key = "Inbound", fallback, contents = input;
  const size_t newline = input.find('\n');
  if (newline != std::string::npos) {
    const std::string head = input.substr(0, newline);
    contents = input.substr(newline + 1);
    const size_t tab1 = head.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : head.find('\t', tab1 + 1);
    section = head.substr(0, tab1);
    key = tab1 == std::string::npos ? std::string() : head.substr(tab1 + 1, tab2 - tab1 - 1);
    fallback = tab2 == std::string::npos ? std::string() : head.substr(tab2 + 1);
  }
  // Failure reports are built only when a property fails.
  auto what = [&] {
    return "section \"" + fuzz::Escaped(section) + "\" key \"" + fuzz::Escaped(key) +
           "\" fallback \"" + fuzz::Escaped(fallback) + "\"\ncontents \"" +
           fuzz::Escaped(contents) + "\"";
  };

  const std::string value = profile::ProfileValue(contents, section, key, fallback);
  auto said = [&] { return what() + "\nvalue \"" + fuzz::Escaped(value) + "\""; };
  FUZZ_CHECK(value.size() <= 1023, said());
  FUZZ_CHECK(value.find('\0') == std::string::npos, said());
  if (value != AsValue(fallback)) {
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos, said());
  }

  const char absent = AbsentByte(contents);
  if (absent == 0) return 0;

  // An absent key gives the fallback.
  const std::string missing_key = key + absent;
  FUZZ_CHECK(profile::ProfileValue(contents, section, missing_key, fallback) == AsValue(fallback),
             what());

  // A section and key of their own, in front of the text, are found. Their
  // value is the profile text itself made into one line.
  const std::string own_section = Tame(section, "[]") + absent;
  const std::string own_key = Tame(key, "=;[") + absent;
  const std::string raw_value = Tame(contents, "");
  const std::string profile =
      "[" + own_section + "]\r\n" + own_key + "=" + raw_value + "\r\n" + contents;
  std::string expected = raw_value;
  size_t b = 0, e = expected.size();
  while (b < e && IsBlank(expected[b])) ++b;
  while (e > b && IsBlank(expected[e - 1])) --e;
  expected = expected.substr(b, e - b);
  if (expected.size() >= 2 && (expected[0] == '"' || expected[0] == '\'') &&
      expected.back() == expected[0]) {
    expected = expected.substr(1, expected.size() - 2);
  }
  expected = AsValue(expected);
  const std::string found = profile::ProfileValue(profile, own_section, own_key, fallback);
  FUZZ_CHECK(found == expected, what() + "\nfound \"" + fuzz::Escaped(found) + "\"\nexpected \"" +
                                    fuzz::Escaped(expected) + "\"");
  return 0;
}
