// Text helpers shared by every subsystem. Texts are byte strings
// (std::string); nothing here depends on the host or on the C locale.
#ifndef QUARVEL_PLATFORM_TEXT_H_
#define QUARVEL_PLATFORM_TEXT_H_

#include <cstddef>
#include <string>

namespace text {

// Upper-cases ASCII letters and, inside every complete valid UTF-8 sequence,
// the letter to its simple capital form (Latin-1 and Latin Extended-A,
// Greek, Cyrillic). Bytes that are not part of a valid UTF-8 sequence stay.
std::string Upper(const std::string& s);

// Compares `a` and `b` as Upper would see them, without building copies.
bool EqualsIgnoreCase(const char* a, size_t a_len, const char* b, size_t b_len);
inline bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return EqualsIgnoreCase(a.data(), a.size(), b.data(), b.size());
}

// The length of the valid UTF-8 multi-byte sequence that starts at s[i]
// (2 to 4), or 0 when s[i] does not start one (ASCII, a stray byte, an
// overlong or incomplete sequence).
size_t Utf8SequenceLength(const char* s, size_t size, size_t i);

// The first `n` bytes (the whole text when n exceeds its length).
std::string Left(const std::string& s, size_t n);
// The last `n` bytes (the whole text when n exceeds its length).
std::string Right(const std::string& s, size_t n);

// Removes every leading (TrimLeft) or trailing (TrimRight) byte found in `chars`.
std::string TrimLeft(const std::string& s, const char* chars);
std::string TrimRight(const std::string& s, const char* chars);
inline std::string Trim(const std::string& s, const char* chars) {
  return TrimLeft(TrimRight(s, chars), chars);
}

bool EndsWith(const std::string& s, const std::string& suffix);

}  // namespace text

#endif  // QUARVEL_PLATFORM_TEXT_H_
