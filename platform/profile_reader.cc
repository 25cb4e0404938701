#include "platform/profile_reader.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace profile {
namespace {

// The bytes the Windows reader drops around names and values.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

// Narrows [*begin, *end) past blanks at both ends.
inline void Trim(const char** begin, const char** end) {
  while (*begin < *end && IsBlank(**begin)) ++*begin;
  while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

std::string TrimmedName(const std::string& name) {
  const char* b = name.data();
  const char* e = b + name.size();
  Trim(&b, &e);
  return std::string(b, e);
}

std::string Cut(std::string value) {
  size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  if (value.size() > kMaxValueBytes) value.resize(kMaxValueBytes);
  return value;
}

// Calls `entry(key_begin, key_end, equals_sign, line_end)` for every "key=value" line of
// the first section named `section`, the key trimmed, until it returns
// true. False when there is no such section.
template <typename Entry>
bool ScanSection(const std::string& contents, const std::string& section, Entry entry) {
  const std::string want_section = TrimmedName(section);
  const char* p = contents.data();
  const char* const end = p + contents.size();
  if (contents.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;

  // 0: before the wanted section, 1: inside it, 2: past it (nothing to find).
  int state = 0;
  text::CLineScanner lines(p, static_cast<size_t>(end - p));
  size_t pos = 0;
  while (p + pos < end && state < 2) {
    const char* b = p + pos;
    const char* e = p + lines.Next(&pos);

    Trim(&b, &e);
    if (b == e || *b == ';') continue;
    if (*b == '[') {
      const char* close = static_cast<const char*>(std::memchr(b, ']', e - b));
      if (close == nullptr) continue;  // not a section header
      const char* nb = b + 1;
      const char* ne = close;
      Trim(&nb, &ne);
      if (state == 1) {
        state = 2;  // only the first section of the name is searched
      } else if (text::EqualsIgnoreCase(nb, ne - nb, want_section.data(), want_section.size())) {
        state = 1;
      }
      continue;
    }
    if (state != 1) continue;
    const char* eq = static_cast<const char*>(std::memchr(b, '=', e - b));
    if (eq == nullptr) continue;
    const char* kb = b;
    const char* ke = eq;
    Trim(&kb, &ke);
    if (entry(kb, ke, eq, e)) break;
  }
  return state > 0;
}

}  // namespace

std::string ProfileValue(const std::string& contents, const std::string& section,
                         const std::string& key, const std::string& fallback) {
  const std::string want_key = TrimmedName(key);
  std::string value;
  bool found = false;
  ScanSection(contents, section,
              [&](const char* kb, const char* ke, const char* eq, const char* e) {
                if (!text::EqualsIgnoreCase(kb, ke - kb, want_key.data(), want_key.size()))
                  return false;
                const char* vb = eq + 1;
                const char* ve = e;
                Trim(&vb, &ve);
                if (ve - vb >= 2 && (*vb == '"' || *vb == '\'') && ve[-1] == *vb) {
                  ++vb;
                  --ve;
                }
                value.assign(vb, ve);
                found = true;
                return true;
              });
  return Cut(found ? value : fallback);
}

bool ProfileKeys(const std::string& contents, const std::string& section,
                 std::vector<std::string>* keys) {
  keys->clear();
  std::set<std::string> seen;  // upper-cased
  const bool there =
      ScanSection(contents, section, [&](const char* kb, const char* ke, const char*, const char*) {
        // A later line of a key already listed is never read.
        std::string key(kb, ke);
        if (seen.insert(text::Upper(key)).second) keys->push_back(std::move(key));
        return false;
      });
  return there;
}

}  // namespace profile
