// The description filter on any bytes. The input is the description.
//
// Properties, for every input:
//  - the result is the input cut at its first stop byte outside a valid
//    UTF-8 sequence (or not cut at all) and trimmed of spaces at both ends:
//    it equals the input's bytes from some point on, with nothing but spaces
//    before it and between its end and the cut;
//  - it holds no stop byte outside a valid UTF-8 sequence, and filtering it
//    again changes nothing;
//  - the pass-through filter returns its input unchanged.
// UTF-8 validity is judged here by a table of its own (well-formed sequences
// as the Unicode standard lists them), not by the program's text helpers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "desclist/desc_filter.h"
#include "fuzz/fuzz_check.h"

namespace {

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The length of the well-formed UTF-8 multi-byte sequence at s[i], or 0.
size_t WellFormed(const std::string& s, size_t i) {
  const size_t left = s.size() - i;
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = at(0);
  if (InRange(c, 0xC2, 0xDF)) return left >= 2 && InRange(at(1), 0x80, 0xBF) ? 2 : 0;
  if (InRange(c, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return InRange(at(1), lo, hi) && InRange(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (InRange(c, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return InRange(at(1), lo, hi) && InRange(at(2), 0x80, 0xBF) && InRange(at(3), 0x80, 0xBF) ? 4
                                                                                              : 0;
  }
  return 0;
}

bool IsStopByte(unsigned char c) {
  if (InRange(c, 0x01, 0x1F) || InRange(c, 0xB0, 0xDF)) return true;
  return c != 0 && std::strchr("$#%^*@~`'|/\\_", c) != nullptr;
}

// Where the filter must cut `s`: its first stop byte outside a sequence.
size_t CutPoint(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = WellFormed(s, i);
    if (n > 0) {
      i += n;
    } else if (IsStopByte(static_cast<unsigned char>(s[i]))) {
      break;
    } else {
      ++i;
    }
  }
  return i;
}

bool OnlySpaces(const std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (s[i] != ' ') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string result = FilterDescription(input);
  // Failure reports are built only when a property fails.
  auto what = [&] { return "input \"" + fuzz::Escaped(input) + "\""; };
  auto said = [&] { return what() + "\nresult \"" + fuzz::Escaped(result) + "\""; };

  // The input cut at some point and trimmed of spaces.
  const size_t cut = CutPoint(input);
  size_t lead = 0;
  while (lead < cut && input[lead] == ' ') ++lead;
  FUZZ_CHECK(result.size() <= cut - lead, said());
  FUZZ_CHECK(input.compare(lead, result.size(), result) == 0, said());
  FUZZ_CHECK(OnlySpaces(input, lead + result.size(), cut), said());
  FUZZ_CHECK(result.empty() || (result.front() != ' ' && result.back() != ' '), said());

  // No stop byte outside a valid sequence, so a second pass keeps it whole.
  FUZZ_CHECK(CutPoint(result) == result.size(), said());
  FUZZ_CHECK(FilterDescription(result) == result, said());

  FUZZ_CHECK(PassDescription(input) == input, what());
  return 0;
}
