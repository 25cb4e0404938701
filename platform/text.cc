#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Letters with a simple capital form, from the Unicode character database,
// for Latin-1, Latin Extended-A and -B, Greek, Cyrillic (with its
// supplement), Armenian and Latin Extended Additional. Each row covers the
// code points first..last (every one, or every other one when step is 2),
// whose capital is the code point plus delta.
struct CCaseRun {
  uint32_t first, last;
  int32_t delta;
  uint32_t step;
};
constexpr CCaseRun kCaseRuns[] = {
    {0x00B5, 0x00B5, 743, 1}, {0x00E0, 0x00F6, -32, 1},   {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1}, {0x0101, 0x012F, -1, 2},    {0x0131, 0x0131, -232, 1},
    {0x0133, 0x0137, -1, 2},  {0x013A, 0x0148, -1, 2},    {0x014B, 0x0177, -1, 2},
    {0x017A, 0x017E, -1, 2},  {0x017F, 0x017F, -300, 1},  {0x0180, 0x0180, 195, 1},
    {0x0183, 0x0185, -1, 2},  {0x0188, 0x0188, -1, 1},    {0x018C, 0x018C, -1, 1},
    {0x0192, 0x0192, -1, 1},  {0x0195, 0x0195, 97, 1},    {0x0199, 0x0199, -1, 1},
    {0x019A, 0x019A, 163, 1}, {0x019E, 0x019E, 130, 1},   {0x01A1, 0x01A5, -1, 2},
    {0x01A8, 0x01A8, -1, 1},  {0x01AD, 0x01AD, -1, 1},    {0x01B0, 0x01B0, -1, 1},
    {0x01B4, 0x01B6, -1, 2},  {0x01B9, 0x01B9, -1, 1},    {0x01BD, 0x01BD, -1, 1},
    {0x01BF, 0x01BF, 56, 1},  {0x01C5, 0x01C5, -1, 1},    {0x01C6, 0x01C6, -2, 1},
    {0x01C8, 0x01C8, -1, 1},  {0x01C9, 0x01C9, -2, 1},    {0x01CB, 0x01CB, -1, 1},
    {0x01CC, 0x01CC, -2, 1},  {0x01CE, 0x01DC, -1, 2},    {0x01DD, 0x01DD, -79, 1},
    {0x01DF, 0x01EF, -1, 2},  {0x01F2, 0x01F2, -1, 1},    {0x01F3, 0x01F3, -2, 1},
    {0x01F5, 0x01F5, -1, 1},  {0x01F9, 0x021F, -1, 2},    {0x0223, 0x0233, -1, 2},
    {0x023C, 0x023C, -1, 1},  {0x023F, 0x0240, 10815, 1}, {0x0242, 0x0242, -1, 1},
    {0x0247, 0x024F, -1, 2},  {0x0371, 0x0373, -1, 2},    {0x0377, 0x0377, -1, 1},
    {0x037B, 0x037D, 130, 1}, {0x03AC, 0x03AC, -38, 1},   {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1}, {0x03C2, 0x03C2, -31, 1},   {0x03C3, 0x03CB, -32, 1},
    {0x03CC, 0x03CC, -64, 1}, {0x03CD, 0x03CE, -63, 1},   {0x03D0, 0x03D0, -62, 1},
    {0x03D1, 0x03D1, -57, 1}, {0x03D5, 0x03D5, -47, 1},   {0x03D6, 0x03D6, -54, 1},
    {0x03D7, 0x03D7, -8, 1},  {0x03D9, 0x03EF, -1, 2},    {0x03F0, 0x03F0, -86, 1},
    {0x03F1, 0x03F1, -80, 1}, {0x03F2, 0x03F2, 7, 1},     {0x03F3, 0x03F3, -116, 1},
    {0x03F5, 0x03F5, -96, 1}, {0x03F8, 0x03F8, -1, 1},    {0x03FB, 0x03FB, -1, 1},
    {0x0430, 0x044F, -32, 1}, {0x0450, 0x045F, -80, 1},   {0x0461, 0x0481, -1, 2},
    {0x048B, 0x04BF, -1, 2},  {0x04C2, 0x04CE, -1, 2},    {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},  {0x0561, 0x0586, -48, 1},   {0x1E01, 0x1E95, -1, 2},
    {0x1E9B, 0x1E9B, -59, 1}, {0x1EA1, 0x1EFF, -1, 2},
};

// The simple capital form of code point `cp`, or `cp` itself.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  // The last run starting at or before cp.
  size_t lo = 0, hi = sizeof(kCaseRuns) / sizeof(kCaseRuns[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kCaseRuns[mid].first <= cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return cp;
  const CCaseRun& run = kCaseRuns[lo - 1];
  if (cp > run.last || (cp - run.first) % run.step != 0) return cp;
  return static_cast<uint32_t>(static_cast<int32_t>(cp) + run.delta);
}

uint32_t Decode(const unsigned char* p, size_t n) {
  switch (n) {
    case 2:
      return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3:
      return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
      return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
             (p[3] & 0x3Fu);
  }
}

void Encode(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The next unit of `s` from position *i as Upper sees it: an upper-cased
// code point for ASCII and valid sequences, or 0x110000 + byte for a byte
// that belongs to no valid sequence (so it never equals a code point).
inline uint32_t NextFolded(const char* s, size_t size, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  if (c < 0x80) {
    ++*i;
    return (c >= 'a' && c <= 'z') ? c - 32u : c;
  }
  size_t n = Utf8SequenceLength(s, size, *i);
  if (n == 0) {
    ++*i;
    return 0x110000u + c;
  }
  uint32_t cp = UpperCodePoint(Decode(reinterpret_cast<const unsigned char*>(s + *i), n));
  *i += n;
  return cp;
}

}  // namespace

size_t Utf8SequenceLength(const char* s, size_t size, size_t i) {
  if (i >= size) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + i;
  size_t left = size - i;
  unsigned char c = p[0];
  if (c < 0xC2 || c > 0xF4) return 0;  // ASCII, a continuation byte, or an overlong lead
  if (c < 0xE0) return (left >= 2 && IsContinuation(p[1])) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
    return 0;
  }
  if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
  if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
  return 4;
}

std::string Upper(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const uint32_t unit = NextFolded(s.data(), s.size(), &i);
    if (unit < 0x110000u) {
      Encode(unit, &out);
    } else {
      out.push_back(s[start]);  // not part of a valid sequence: kept as it is
    }
  }
  return out;
}

bool EqualsIgnoreCase(const char* a, size_t a_len, const char* b, size_t b_len) {
  size_t i = 0, j = 0;
  while (i < a_len && j < b_len) {
    if (NextFolded(a, a_len, &i) != NextFolded(b, b_len, &j)) return false;
  }
  return i == a_len && j == b_len;
}

}  // namespace text
