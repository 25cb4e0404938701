#include "tic/names.h"

#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

bool EndsWithIgnoreCase(const std::string& name, size_t end, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return end >= n && text::EqualsIgnoreCase(name.data() + end - n, n, suffix, n);
}

// Where the digits after the last '.' of `name` start, or npos when `name`
// does not end in '.' and at least one digit.
size_t DigitsAfterDot(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == name.size() ||
      name.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
    return std::string::npos;
  }
  return dot + 1;
}

}  // namespace

bool IsTicName(const std::string& name) { return EndsWithIgnoreCase(name, name.size(), ".tic"); }

bool IsMarkName(const std::string& name) {
  // A TIC's name as the inbound pass takes it, then ".moved" as the run
  // writes it.
  const size_t suffix = std::strlen(kMarkSuffix);
  return name.size() > suffix && name.compare(name.size() - suffix, suffix, kMarkSuffix) == 0 &&
         EndsWithIgnoreCase(name, name.size() - suffix, ".tic");
}

std::string SecondCopyOf(const std::string& name) {
  const size_t digits = DigitsAfterDot(name);
  return digits == std::string::npos ? std::string() : name.substr(0, digits - 1);
}

std::string BadName(const std::string& tic, int n) {
  std::string name = tic + kBadSuffix;
  if (n > 0) name += "." + std::to_string(n);
  return name;
}

std::string SetAsideTicName(const std::string& name) {
  const size_t digits = DigitsAfterDot(name);
  const size_t end = digits == std::string::npos ? name.size() : digits - 1;
  const size_t suffix = std::strlen(kBadSuffix);
  if (end < suffix + 4 || name.compare(end - suffix, suffix, kBadSuffix) != 0 ||
      !EndsWithIgnoreCase(name, end - suffix, ".tic")) {
    return std::string();
  }
  return name.substr(0, end - suffix);
}

size_t StoredLength(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '.')) --n;
  return n;
}

std::string StoredName(const std::string& name) {
  return name.substr(0, StoredLength(name.data(), name.size()));
}
