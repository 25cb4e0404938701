// What the fuzz targets share: a property check that stops the fuzzer with
// the failed condition and the bytes involved, and a few helpers.
#ifndef QUARVEL_FUZZ_FUZZ_CHECK_H_
#define QUARVEL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// `bytes` as a C string literal would spell them, for failure reports.
inline std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] inline void Fail(const char* condition, const char* file, int line,
                              const std::string& what) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, condition, what.c_str());
  std::abort();
}

// Each line of `bytes` ends in CR LF: no CR without an LF after it, no LF
// without a CR before it, and nothing after the last CR LF.
inline bool AllLinesEndInCrLf(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return bytes.empty() || (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);
}

inline bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace fuzz

// Stops the run when `condition` is false; `what` (a std::string expression)
// says which input and values were involved.
#define FUZZ_CHECK(condition, what)                                         \
  do {                                                                      \
    if (!(condition)) ::fuzz::Fail(#condition, __FILE__, __LINE__, (what)); \
  } while (0)

#endif  // QUARVEL_FUZZ_FUZZ_CHECK_H_
