#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The simple capital form of code point `cp`, or `cp` itself. Covers the
// scripts file names and descriptions are written in: Latin (Latin-1,
// Extended-A, Extended Additional), Greek, Cyrillic and Armenian.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp < 0x100) {
    if (cp == 0xB5) return 0x39C;  // micro sign: Greek capital mu
    if (cp == 0xFF) return 0x178;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    return cp;
  }
  if (cp < 0x180) {  // Latin Extended-A: pairs, capital first
    if (cp == 0x131) return 'I';  // dotless i
    if (cp == 0x17F) return 'S';  // long s
    if (cp <= 0x137 || (cp >= 0x14A && cp <= 0x177)) return (cp & 1) ? cp - 1 : cp;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
      return (cp & 1) ? cp : cp - 1;
    }
    return cp;
  }
  if (cp < 0x370) return cp;
  if (cp < 0x400) {  // Greek
    if (cp >= 0x3B1 && cp <= 0x3CB) return cp == 0x3C2 ? 0x3A3 : cp - 0x20;  // final sigma
    switch (cp) {
      case 0x3AC: return 0x386;
      case 0x3AD: return 0x388;
      case 0x3AE: return 0x389;
      case 0x3AF: return 0x38A;
      case 0x3CC: return 0x38C;
      case 0x3CD: return 0x38E;
      case 0x3CE: return 0x38F;
      case 0x3D0: return 0x392;
      case 0x3D1: return 0x398;
      case 0x3D5: return 0x3A6;
      case 0x3D6: return 0x3A0;
      case 0x3D7: return 0x3CF;
      case 0x3F0: return 0x39A;
      case 0x3F1: return 0x3A1;
      case 0x3F2: return 0x3F9;
      case 0x3F3: return 0x37F;
      case 0x3F5: return 0x395;
      case 0x3F8: return 0x3F7;
      case 0x3FB: return 0x3FA;
      case 0x37B: return 0x3FD;
      case 0x37C: return 0x3FE;
      case 0x37D: return 0x3FF;
      default: break;
    }
    if (cp >= 0x3D8 && cp <= 0x3EF) return (cp & 1) ? cp - 1 : cp;
    return cp;
  }
  if (cp < 0x530) {  // Cyrillic and its supplement
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) ||
        (cp >= 0x4D0 && cp <= 0x52F)) {
      return (cp & 1) ? cp - 1 : cp;
    }
    if (cp >= 0x4C1 && cp <= 0x4CE) return (cp & 1) ? cp : cp - 1;
    if (cp == 0x4CF) return 0x4C0;
    return cp;
  }
  if (cp >= 0x561 && cp <= 0x586) return cp - 0x30;  // Armenian
  if (cp >= 0x1E00 && cp <= 0x1EFF) {                 // Latin Extended Additional
    if (cp <= 0x1E95 || cp >= 0x1EA0) return (cp & 1) ? cp - 1 : cp;
    if (cp == 0x1E9B) return 0x1E60;
    return cp;
  }
  return cp;
}

uint32_t Decode(const unsigned char* p, size_t n) {
  switch (n) {
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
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
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;   // surrogate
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
  const size_t size = s.size();
  const char* d = s.data();
  size_t i = 0;
  while (i < size) {
    unsigned char c = static_cast<unsigned char>(d[i]);
    if (c < 0x80) {
      out.push_back(AsciiUpper(d[i]));
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(d, size, i);
    if (n == 0) {
      out.push_back(d[i]);  // not part of a valid sequence: kept as it is
      ++i;
      continue;
    }
    uint32_t cp = Decode(reinterpret_cast<const unsigned char*>(d + i), n);
    uint32_t up = UpperCodePoint(cp);
    if (up == cp) {
      out.append(d + i, n);
    } else {
      Encode(up, &out);
    }
    i += n;
  }
  return out;
}

bool EqualsIgnoreCase(const char* a, size_t a_len, const char* b, size_t b_len) {
  size_t i = 0, j = 0;
  while (i < a_len && j < b_len) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    if ((ca | cb) < 0x80) {
      if (AsciiUpper(a[i]) != AsciiUpper(b[j])) return false;
      ++i;
      ++j;
      continue;
    }
    if (NextFolded(a, a_len, &i) != NextFolded(b, b_len, &j)) return false;
  }
  return i == a_len && j == b_len;
}

std::string Left(const std::string& s, size_t n) { return n >= s.size() ? s : s.substr(0, n); }

std::string Right(const std::string& s, size_t n) {
  return n >= s.size() ? s : s.substr(s.size() - n);
}

std::string TrimLeft(const std::string& s, const char* chars) {
  size_t start = s.find_first_not_of(chars);
  return start == std::string::npos ? std::string() : s.substr(start);
}

std::string TrimRight(const std::string& s, const char* chars) {
  size_t end = s.find_last_not_of(chars);
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         std::memcmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace text
