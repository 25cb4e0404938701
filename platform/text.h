// Text helpers shared by every subsystem. Texts are byte strings
// (std::string); nothing here depends on the host or on the C locale.
#ifndef QUARVEL_PLATFORM_TEXT_H_
#define QUARVEL_PLATFORM_TEXT_H_

#include <cstddef>
#include <cstring>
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

// Splits bytes into lines, from the start: a line ends at CR LF, at a lone
// CR or at a lone LF (TICs, description lists and the profile file alike).
// Where each kind of terminator was last seen is kept, so a text with only
// one kind of line end is still scanned once, not once per line.
class CLineScanner {
 public:
  CLineScanner(const char* data, size_t size)
      : data_(data), size_(size), next_cr_(Find('\r', 0)), next_lf_(Find('\n', 0)) {}

  // The line starting at `*pos` is [*pos, returned end); `*pos` moves past
  // its terminator (to the end of the data at the last line).
  size_t Next(size_t* pos) {
    const size_t p = *pos;
    if (next_cr_ < p) next_cr_ = Find('\r', p);
    if (next_lf_ < p) next_lf_ = Find('\n', p);
    const size_t end = next_cr_ < next_lf_ ? next_cr_ : next_lf_;
    if (end == size_) {
      *pos = size_;
    } else {
      *pos = end + (data_[end] == '\r' && end + 1 < size_ && next_lf_ == end + 1 ? 2 : 1);
    }
    return end;
  }

 private:
  size_t Find(char c, size_t from) const {
    if (from >= size_) return size_;
    const void* hit = std::memchr(data_ + from, c, size_ - from);
    return hit == nullptr ? size_ : static_cast<size_t>(static_cast<const char*>(hit) - data_);
  }

  const char* data_;
  size_t size_;
  size_t next_cr_;  // the first CR at or after the current line, or size_
  size_t next_lf_;  // the first LF at or after the current line, or size_
};

}  // namespace text

#endif  // QUARVEL_PLATFORM_TEXT_H_
