// The rules a host sets for paths, in one place: which separator it writes,
// which it takes, how long a name and a path may be, and which names it keeps
// for devices. Each host describes itself with a CPathRules; everything else
// here is plain text work on top of such a description, the same on every
// host.
#ifndef QUARVEL_PLATFORM_PATH_H_
#define QUARVEL_PLATFORM_PATH_H_

#include <cstddef>
#include <string>

struct CPathRules {
  char separator = '/';        // the one the host writes
  bool takes_both = false;     // '/' and '\\' both end a level (Windows)
  size_t longest_name = 255;   // bytes one level may have
  size_t longest_path = 4095;  // bytes a whole path may have
  const char* path_too_long = "it is longer than the host takes (4095 bytes)";
  bool device_names = false;       // CON, PRN, ... name devices (Windows)
  bool names_ignore_case = false;  // "A.ZIP" and "a.zip" name one file (Windows)
};

// The rules of POSIX hosts and of Windows.
const CPathRules& PosixPathRules();
const CPathRules& WindowsPathRules();

// The separators that end a level of a path on some host.
constexpr char kAnySeparators[] = "/\\";

// Whether `c` ends a level of a path on some host ('/' or '\\').
inline bool IsAnySeparator(char c) { return c == '/' || c == '\\'; }

// `path` with every separator the host does not take turned into its own:
// on POSIX every '\' becomes '/'; where both are taken the path stays.
std::string NativePath(const CPathRules& rules, const std::string& path);
// Why `path` cannot name anything under `rules`, or null: a level longer than
// the host stores, or else a whole path longer than it takes.
const char* PathProblem(const CPathRules& rules, const std::string& path);
// Whether `name` (one level of a path) is a name the host keeps for a device:
// under device names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in
// any letter case, with or without an extension or trailing blanks ("con.tic",
// "NUL ", "Lpt1.txt"). False for every other name, and everywhere else.
bool IsReservedName(const CPathRules& rules, const std::string& name);

// The directory `path` lies in, either separator ending a level: "." for a
// bare name; the root ("/") and a drive's root ("C:\\") keep their separator.
std::string ParentDir(const std::string& path);
// `dir` without one trailing separator (either one); the root ("/") and a
// drive's root ("C:\\") keep theirs.
std::string StripSeparator(const std::string& dir);
// The last level of `path` (after its last separator, either one).
std::string BaseName(const std::string& path);
// Whether `path` is taken from the current directory: it starts with neither
// a separator nor a drive ("C:").
bool IsRelativePath(const std::string& path);

// The name of the temporary file that stands for `base` while it is being
// written (a list rewritten, a file copied across file systems), in the same
// directory: ".<base>.tmp" ("." + a digest of the name for a very long one).
// One name for each final name, so the run that retries or finishes a write
// a killed run cut short reuses what that run left, and it goes.
std::string TempName(const std::string& base);
// Whether `name` is such a temporary file's name.
bool IsTempName(const std::string& name);
// The path of the temporary file that stands for the file at `path`: TempName
// of its last name, in its directory. A name ends at any of `separators`.
std::string TempPath(const std::string& path, const char* separators);

#endif  // QUARVEL_PLATFORM_PATH_H_
