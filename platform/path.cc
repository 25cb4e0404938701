/*
 * Treats paths as plain byte strings and never asks the host whether anything exists. NativePath,
 * PathProblem and IsReservedName follow the CPathRules passed in, so either host's rules can be
 * applied on any host. From ParentDir on no rules are taken and both separators count, except in
 * TempPath, whose caller names them. TempPath builds on TempName, and IsTempName matches the
 * leading dot and suffix that TempName gives both of its forms.
 */
#include "platform/path.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempSuffixSize = sizeof(kTempSuffix) - 1;
// ".<base>.tmp" stays within the 255 bytes a name may have everywhere.
constexpr size_t kLongestPlainBase = 255 - 1 - kTempSuffixSize;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const CPathRules& PosixPathRules() {
  // The member defaults are the POSIX rules. Being static, the object outlives a CPlatform that
  // keeps a pointer to it.
  static const CPathRules rules;
  return rules;
}

const CPathRules& WindowsPathRules() {
  // The values are matched to CPathRules by position, so they must stay in the order of its
  // fields.
  static const CPathRules rules = {
      '\\', true, 255, 259, "it is longer than the host takes (259 bytes)", true, true};
  return rules;
}

std::string NativePath(const CPathRules& rules, const std::string& path) {
  std::string out = path;
  if (!rules.takes_both) std::replace(out.begin(), out.end(), '\\', rules.separator);
  return out;
}

const char* PathProblem(const CPathRules& rules, const std::string& path) {
  size_t start = 0;
  // Runs one step past the last byte so that the final level is measured too: "a/bc" is checked at
  // i = 1 (1 byte) and at i = 4 (2 bytes).
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && !(rules.takes_both && path[i] == '\\')) continue;
    if (i - start > rules.longest_name) {
      return "a name in it is longer than the host stores (255 bytes)";
    }
    start = i + 1;
  }
  if (path.size() > rules.longest_path) return rules.path_too_long;
  return nullptr;
}

bool IsReservedName(const CPathRules& rules, const std::string& name) {
  if (!rules.device_names) return false;
  // The host reads the name up to its first dot, trailing blanks dropped, as
  // the device; "CON.tic" and "con " are the console. Only ASCII letters
  // spell a device, so ASCII upper case is enough to compare.
  size_t end = std::min(name.find('.'), name.size());
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string base(name, 0, end);
  std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The size test keeps "COM10" an ordinary name, the digit range "COM0".
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string ParentDir(const std::string& path) {
  const size_t cut = path.find_last_of(kAnySeparators);
  if (cut == std::string::npos) return ".";
  // "/a" gives "/" and "C:\a" gives "C:\", while "in/a" gives "in". Testing cut == 0 first keeps
  // cut - 1 from wrapping.
  return cut == 0 || path[cut - 1] == ':' ? path.substr(0, cut + 1) : path.substr(0, cut);
}

std::string StripSeparator(const std::string& dir) {
  if (dir.size() > 1 && IsAnySeparator(dir.back()) && dir[dir.size() - 2] != ':') {
    return dir.substr(0, dir.size() - 1);
  }
  return dir;
}

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of(kAnySeparators);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsRelativePath(const std::string& path) {
  return !path.empty() && !IsAnySeparator(path[0]) && !(path.size() > 1 && path[1] == ':');
}

std::string TempName(const std::string& base) {
  if (base.size() <= kLongestPlainBase) return "." + base + kTempSuffix;
  // FNV-1a: the same long name always gives the same temporary name.
  uint64_t hash = 14695981039346656037ull;
  // Unsigned bytes keep the digest the same whether or not the host's char is signed.
  for (unsigned char c : base) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digest[17];
  std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".quarvel-") + digest + kTempSuffix;
}

std::string TempPath(const std::string& path, const char* separators) {
  const size_t cut = path.find_last_of(separators);
  if (cut == std::string::npos) return TempName(path);
  return path.substr(0, cut + 1) + TempName(path.substr(cut + 1));
}

bool IsTempName(const std::string& name) {
  // The shortest name accepted is six bytes, such as ".a.tmp"; ".tmp" itself is not one.
  if (name.size() <= 1 + kTempSuffixSize || name[0] != '.') return false;
  // Letter case ignored: on Windows ".A.TMP" is ".A.tmp".
  for (size_t i = 0; i < kTempSuffixSize; ++i) {
    if (AsciiUpper(name[name.size() - kTempSuffixSize + i]) != AsciiUpper(kTempSuffix[i])) {
      return false;
    }
  }
  return true;
}
