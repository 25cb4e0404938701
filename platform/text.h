// Text helpers shared by every subsystem. Texts are byte strings
// (std::string); nothing here depends on the host or on the C locale.
#ifndef QUARVEL_PLATFORM_TEXT_H_
#define QUARVEL_PLATFORM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first CR or LF in [from, size) of `data`, or `size`: one byte at a
// time, for texts shorter than the scanner's block and hosts without SSE2.
inline size_t FindLineEnd(const char* data, size_t size, size_t from) {
  while (from < size && data[from] != '\r' && data[from] != '\n') ++from;
  return from;
}

// Splits bytes into lines, from the start: a line ends at CR LF, at a lone
// CR or at a lone LF (TICs, description lists and the profile file alike).
// With SSE2 it looks at 32 bytes at a time for CR and LF together and keeps
// where they are in the last block it read, so the lines that end inside one
// block read it once; a block never reaches past the data (the last one is
// the data's last 32 bytes, and a shorter text is looked at byte by byte).
class CLineScanner {
 public:
  CLineScanner(const char* data, size_t size) : data_(data), size_(size), block_(size) {}

  // The line starting at `*pos` is [*pos, returned end); `*pos` moves past
  // its terminator (to the end of the data at the last line).
  size_t Next(size_t* pos) {
    const size_t end = Find(*pos);
    if (end >= size_) {
      *pos = size_;
      return size_;
    }
    *pos = end + (data_[end] == '\r' && end + 1 < size_ && data_[end + 1] == '\n' ? 2 : 1);
    return end;
  }

 private:
#if defined(__SSE2__)
  static constexpr size_t kBlock = 32;

  // Bit i is set when p[i] is CR or LF.
  static uint32_t Mask(const char* p) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto low = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf))));
    const auto high = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf))));
    return low | high << 16;
  }

  size_t Find(size_t p) {
    if (size_ < kBlock) return FindLineEnd(data_, size_, p);
    // An unsigned distance: a position before the block is far from it too.
    const size_t at = p - block_;
    if (at < kBlock) {
      const uint32_t rest = mask_ >> at;
      if (rest != 0) return p + static_cast<size_t>(__builtin_ctz(rest));
      p = block_ + kBlock;
    }
    while (p < size_) {
      block_ = p <= size_ - kBlock ? p : size_ - kBlock;
      mask_ = Mask(data_ + block_);
      const uint32_t rest = mask_ >> (p - block_);
      if (rest != 0) return p + static_cast<size_t>(__builtin_ctz(rest));
      p = block_ + kBlock;
    }
    return size_;
  }
#else
  size_t Find(size_t p) const { return FindLineEnd(data_, size_, p); }
#endif

  const char* data_;
  size_t size_;
  size_t block_;       // where the block last read starts (size_ before the first)
  uint32_t mask_ = 0;  // the CRs and LFs of that block, as Mask gives them
};

}  // namespace text

#endif  // QUARVEL_PLATFORM_TEXT_H_
