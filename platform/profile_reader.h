// The profile (INI) reader behind CPlatform::ProfileString, written once for
// every host. It reads a profile the way the Windows profile reader does:
//  - a line "[name]" opens section `name` (blanks inside the brackets and
//    anything after ']' do not count); a line with '[' but no ']' opens none;
//  - "key=value" lines are split at the first '='; a line without '=' is
//    ignored, and so are lines whose first non-blank is ';' (a '#' or a ';'
//    after a value is ordinary text);
//  - section and key names match without regard to case, and the names looked
//    up are trimmed as the file's are;
//  - blanks, tabs, vertical tabs, form feeds and 0x1A bytes around a key and
//    around a value are dropped; then one pair of matching double or single
//    quotes around the whole value goes (a quote at one end only stays);
//  - "Key=" gives an empty value, not the fallback;
//  - the first occurrence of a key wins, and only the first section with the
//    name is searched; keys before the first section belong to none;
//  - a value ends at a NUL byte and is cut to 1023 bytes (so is the fallback);
//  - CR LF, LF and CR all end a line; a UTF-8 byte-order mark is skipped.
#ifndef QUARVEL_PLATFORM_PROFILE_READER_H_
#define QUARVEL_PLATFORM_PROFILE_READER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace profile {

// The longest value handed back, in bytes.
constexpr size_t kMaxValueBytes = 1023;

// The value of `key` in `section` of the profile text `contents`, or
// `fallback` when the section or the key is not there.
std::string ProfileValue(const std::string& contents, const std::string& section,
                         const std::string& key, const std::string& fallback);

// The names of the keys of `section` in `contents`, each once (the first
// spelling met; names that differ only in letter case are one key), in their
// order; false (and no keys) when there is no such section.
bool ProfileKeys(const std::string& contents, const std::string& section,
                 std::vector<std::string>* keys);

}  // namespace profile

#endif  // QUARVEL_PLATFORM_PROFILE_READER_H_
