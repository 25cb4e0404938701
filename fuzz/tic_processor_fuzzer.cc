// One TIC, any bytes, through the steps of a run on a host kept in memory:
// the inbound listing, the sweep of marks, LoadTic and Parse (Lookup, the
// usability tests, the area directories, the decision, the move or the end
// of a delivery cut short, the list entry, the log line).
//
// Input: a switch byte, then the TIC file. The switches:
//     1  CheckCrc on
//     2  LongDesc on
//     4  the announced file is left out of the inbound
//     8  a mailer's second copy of it beside it, its name in the other
//        letter case followed by ".1" (other bytes), and NAME.01a with the
//        same bytes, which is no second copy
//    16  the TIC's mark beside it
//    32  the announced file in area NodeDiff already (as a run cut short
//        after its move leaves it), and an older file there of its name in
//        the other letter case
//    64  a mark whose TIC is gone, and a file ending in ".moved" that is no
//        mark
//   128  the inbound on another file system than the areas, so a move is a
//        copy that checks the CRC as it goes
// A file the switches put beside the announced one is left out when its
// name differs from the announced name only in letter case.
//
// Properties, for every input:
//  - a TIC over 1 MiB is not read: nothing is named, made or moved, the log
//    says "Can't move file " and nothing more, and the TIC and its mark stay;
//  - Lookup finds what a plain reading of the lines finds (lines end at CR
//    LF, a lone CR or a lone LF; the keyword is what precedes the first
//    space, upper-cased; the value follows the spaces after it), and the
//    line scanner walks the same lines;
//  - FILE and AREA are usable exactly when they name paths of plain names;
//  - a path built from a usable AREA and FILE lies below the file-area root
//    (the source in the inbound), level by level: no level is empty, '.',
//    '..', ends in a space or a dot, or holds a control byte, a separator or
//    a byte Windows refuses; the directories made are exactly the missing
//    levels from the root down to the area, and none when a level stands
//    as a file;
//  - what becomes of the TIC is what a plain reading of it and of the
//    inbound says: its file is delivered (the announced file, or with
//    CheckCrc the second copy when only that matches the Size and Crc
//    lines), a delivery cut short is finished (no file in the inbound, its
//    mark and the file in its area), the file is refused ("File NAME does
//    not match its TIC"), or nothing happens ("Can't move file NAME");
//  - a delivery moves what it delivers into its area under the TIC's name
//    (a finish moves nothing), writes the list as the old one less an entry
//    of that name (with LongDesc, and its continuation lines) followed by
//    the entry (with LongDesc, and the LDesc lines), logs and echoes the
//    transfer, and removes the TIC; an older file of the name in another
//    letter case goes when a delivery cut short is finished or follows a
//    swept mark; otherwise nothing moves and the TIC stays;
//  - afterwards no mark stands beside a TIC that was read, and a mark whose
//    TIC is gone is gone;
//  - every other file and directory stays as it was, and nothing is written
//    outside the areas, the inbound and the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_filter.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/area_paths.h"
#include "tic/delivery.h"
#include "tic/links.h"
#include "tic/move_tic_processor.h"

namespace {

const char kRoot[] = "/fe";
const char kInbound[] = "/in";
const char kTicName[] = "fuzz.tic";
const char kTic[] = "/in/fuzz.tic";
const char kMark[] = "/in/fuzz.tic.moved";
const char kLog[] = "/log/quarvel.log";
const char kArea[] = "/fe/NodeDiff";
const char kList[] = "/fe/NodeDiff/FILES.BBS";
const char kOldList[] =
    "OLD.ZIP       An old entry\r\n"
    "              its second line\r\n";
// Their CRC-32s are CA67472A and B27F7432.
const char kFileBytes[] = "announced file";
const char kCopyBytes[] = "second copy";
const char kOlderBytes[] = "older file";

enum ESwitch {
  kCheckCrc = 1,
  kLongDesc = 2,
  kFileLeftOut = 4,
  kSecondCopy = 8,
  kOwnMark = 16,
  kInArea = 32,
  kOtherMarks = 64,
  kOtherFileSystem = 128,
};

struct CLine {
  size_t begin, end, next;
};

// The lines of a TIC as a plain reading sees them.
std::vector<CLine> Lines(const std::string& data) {
  std::vector<CLine> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = pos;
    while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
    size_t next = end;
    if (next < data.size())
      next += (data[next] == '\r' && next + 1 < data.size() && data[next + 1] == '\n') ? 2 : 1;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// The values of the lines whose keyword is `key`, in their order.
std::vector<std::string> PlainLookupAll(const std::string& data, const std::vector<CLine>& lines,
                                        const std::string& key) {
  const std::string want = text::Upper(key);
  std::vector<std::string> values;
  for (const CLine& line : lines) {
    const std::string bytes = data.substr(line.begin, line.end - line.begin);
    const size_t space = bytes.find(' ');
    if (bytes.empty() || space == std::string::npos) continue;
    if (text::Upper(bytes.substr(0, space)) != want) continue;
    size_t value = space + 1;
    while (value < bytes.size() && bytes[value] == ' ') ++value;
    values.push_back(bytes.substr(value));
  }
  return values;
}

std::string PlainLookup(const std::string& data, const std::vector<CLine>& lines,
                        const std::string& key) {
  const std::vector<std::string> values = PlainLookupAll(data, lines, key);
  return values.empty() ? std::string() : values.front();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// `name` with its ASCII letters in the other case.
std::string OtherCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

bool IsRefused(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string("<>:\"|?*").find(c) != std::string::npos;
}

// A name as Windows stores it: without trailing spaces and dots.
std::string Stored(const std::string& name) {
  size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '.')) --n;
  return name.substr(0, n);
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> levels(1);
  for (char c : s) {
    if (IsSeparator(c)) {
      levels.emplace_back();
    } else {
      levels.back() += c;
    }
  }
  return levels;
}

bool ExpectFileUsable(const std::string& file, const std::string& desc_name) {
  if (file.empty()) return false;
  for (char c : file) {
    if (IsSeparator(c) || IsRefused(c)) return false;
  }
  const std::string stored = Stored(file);
  // A name of the program's own temporary files (".NAME.tmp") is refused too.
  const bool temp = stored.size() > 5 && stored[0] == '.' &&
                    text::EqualsIgnoreCase(stored.substr(stored.size() - 4), ".tmp");
  return !stored.empty() && !text::EqualsIgnoreCase(stored, Stored(desc_name)) && !temp;
}

bool ExpectAreaUsable(const std::string& area) {
  if (area.empty()) return true;
  if (IsSeparator(area[0])) return false;
  for (char c : area) {
    if (IsRefused(c)) return false;
  }
  for (const std::string& level : Split(area)) {
    if (Stored(level).empty()) return false;
  }
  return true;
}

// A level of a path the processor built may name a file or a directory.
bool SafeLevel(const std::string& level) {
  if (level.empty() || level == "." || level == "..") return false;
  if (level.back() == ' ' || level.back() == '.') return false;
  for (char c : level) {
    if (IsSeparator(c) || IsRefused(c)) return false;
  }
  return true;
}

// The levels of `path` below `dir`, or nothing when it does not lie there.
bool LevelsBelow(const std::string& path, const std::string& dir,
                 std::vector<std::string>* levels) {
  const std::string prefix = dir + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  *levels = Split(path.substr(prefix.size()));
  return true;
}

// What a TIC's Size and Crc lines say, by a plain reading: decimal digits
// (at most 19), and 1 to 8 hex digits, each without the blanks and TABs
// after it; anything else is no line.
struct CPlainAnnounced {
  bool has_size = false;
  uint64_t size = 0;
  bool has_crc = false;
  uint32_t crc = 0;

  bool too_large = false;  // a Size no file can have

  bool Fits(const std::string& bytes) const {
    return !too_large && (!has_size || bytes.size() == size) &&
           (!has_crc || Crc32(0, bytes.data(), bytes.size()) == crc);
  }
};

std::string WithoutTrailingBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

CPlainAnnounced PlainAnnounced(const std::string& size_line, const std::string& crc_line) {
  CPlainAnnounced a;
  const std::string size = WithoutTrailingBlanks(size_line);
  const std::string crc = WithoutTrailingBlanks(crc_line);
  // Any number of digits; leading zeros count for nothing.
  if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos) {
    a.has_size = true;
    const std::string digits = size.substr(std::min(size.find_first_not_of('0'), size.size()));
    a.too_large = digits.size() > 19;
    if (!a.too_large) a.size = std::strtoull(digits.c_str(), nullptr, 10);
  }
  if (!crc.empty() && crc.size() <= 8 &&
      crc.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    a.has_crc = true;
    a.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
  }
  return a;
}

// The entry a delivery writes, by a plain reading: the name padded to 12
// bytes and two spaces, the filtered description; with LongDesc each LDesc
// line filtered and indented to the description column, blank ones left
// out, the first standing in for a missing Desc. `*logged` gets the
// description the entry line shows.
std::string PlainEntry(const std::string& file, const std::string& desc,
                       const std::vector<std::string>& ldesc, bool long_desc, std::string* logged) {
  const bool first_stands_in = long_desc && desc.empty() && !ldesc.empty();
  *logged = FilterDescription(first_stands_in ? ldesc.front() : desc);
  std::string entry = file + "  ";
  if (file.size() < 12) entry.append(12 - file.size(), ' ');
  entry += *logged + "\r\n";
  if (!long_desc) return entry;
  for (size_t i = first_stands_in ? 1 : 0; i < ldesc.size(); ++i) {
    const std::string line = FilterDescription(ldesc[i]);
    if (line.find_first_not_of(" \t") != std::string::npos)
      entry += std::string(14, ' ') + line + "\r\n";
  }
  return entry;
}

using CProcessor = CMoveTicProcessor;

// What becomes of the TIC.
enum class EOutcome {
  kLeft,      // nothing moves: "Can't move file NAME"
  kRefused,   // "File NAME does not match its TIC"
  kMoved,     // a file is moved into its area and listed
  kFinished,  // the file is in its area already and is listed
};

}  // namespace

// The TIC judged with links: refused exactly when the rule refuses its
// first From, Pw and To lines as a plain reading finds them, and then with
// nothing to make.
void CheckLinks(const std::string& data, const std::vector<CLine>& lines) {
  if (data.size() > kMaxTicSize) return;
  CMemoryPlatform look;
  for (const char* dir : {kRoot, kInbound}) look.dirs.insert(dir);
  look.files[kTic] = data;
  CSettings settings;
  settings.Inbound = kInbound;
  settings.Fileecho = kRoot;
  settings.Descfile = "files.bbs";
  settings.LinksSection = 1;
  settings.Links = {{"2:5020/1", "secret"}, {"2:5020/2@fidonet", ""}};
  settings.Address = "2:5020/1042 2:5020/1042.1";
  look.QueryOsVersion(&settings.OsVersion);
  CLinks links;
  links.Configure(settings);
  CProcessor judged(&look);
  judged.Attach(&settings, nullptr);
  judged.SetTicPath(kTic);
  const std::string what = "TIC \"" + fuzz::Escaped(data) + "\" judged with links";
  FUZZ_CHECK(judged.LoadTic() == 1, what);
  judged.LookupValues();
  const CDelivery d = judged.Decide();
  const ERefusal refusal =
      links.Judge(PlainLookup(data, lines, "From"), PlainLookup(data, lines, "Pw"),
                  PlainLookup(data, lines, "To"));
  FUZZ_CHECK(
      (d.verdict == EVerdict::kRefused) == (refusal != ERefusal::kNone) && d.refusal == refusal,
      what);
  if (d.verdict == EVerdict::kRefused) FUZZ_CHECK(d.make_dirs.empty(), what);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const unsigned switches = size > 0 ? bytes[0] : 0;
  const std::string data =
      size > 0 ? std::string(reinterpret_cast<const char*>(bytes) + 1, size - 1) : std::string();
  // Failure reports are built only when a property fails.
  auto what = [&] {
    return "switches " + std::to_string(switches) + " TIC \"" + fuzz::Escaped(data) + "\"";
  };

  CMemoryPlatform host;
  for (const char* dir : {kRoot, kInbound, "/log", kArea}) host.dirs.insert(dir);
  if (switches & kOtherFileSystem) host.other_file_system = kInbound;
  host.files[kList] = kOldList;
  host.files[kTic] = data;

  // The files beside the TIC, by a plain reading of its FILE.
  const std::vector<CLine> lines = Lines(data);
  CheckLinks(data, lines);
  const std::string name = Stored(PlainLookup(data, lines, "FILE"));
  const bool plain_name = !name.empty() && name.find('/') == std::string::npos;
  const std::string announced = std::string(kInbound) + "/" + name;
  const std::string second = std::string(kInbound) + "/" + OtherCase(name) + ".1";
  const std::string older = std::string(kArea) + "/" + OtherCase(name);
  auto beside = [&](const std::string& entry, const std::string& bytes) {
    if (!text::EqualsIgnoreCase(entry, name))
      host.files[std::string(kInbound) + "/" + entry] = bytes;
  };
  if (plain_name && announced != kTic && (switches & kFileLeftOut) == 0) {
    host.files[announced] = kFileBytes;
  }
  if (plain_name && (switches & kSecondCopy)) {
    host.files[second] = kCopyBytes;
    host.files[announced + ".01a"] = kCopyBytes;
  }
  if (switches & kOwnMark) beside("fuzz.tic.moved", "");
  if (plain_name && (switches & kInArea) && !text::EqualsIgnoreCase(name, "FILES.BBS")) {
    host.files[older] = kOlderBytes;
    host.files[std::string(kArea) + "/" + name] = kFileBytes;
  }
  const bool other_marks = (switches & kOtherMarks) && !text::EqualsIgnoreCase(name, "GONE.TIC");
  if (other_marks) {
    beside("GONE.TIC.moved", "");
    beside("x.moved", "");
  }
  const std::map<std::string, std::string> files_before = host.files;
  const std::set<std::string> dirs_before = host.dirs;
  auto before = [&](const std::string& path) {
    auto it = files_before.find(path);
    return it == files_before.end() ? nullptr : &it->second;
  };

  CSettings settings;
  settings.Inbound = "\\in\\";  // the sysop's own separators, turned into the host's
  settings.Fileecho = kRoot;
  settings.Descfile = "files.bbs";
  settings.Logfile = kLog;
  settings.OnScreen = settings.DescFilter = settings.DescInLog = 1;
  settings.CheckCrc = (switches & kCheckCrc) ? 1 : 0;
  settings.LongDesc = (switches & kLongDesc) ? 1 : 0;
  host.QueryOsVersion(&settings.OsVersion);

  CLogWriter log(&host);
  log.SetSettings(&settings);
  log.SetEnabled(1);
  log.Open();
  const std::string log_head = host.files[kLog];

  // As a run: the inbound read once, its marks swept, then the TIC.
  CProcessor processor(&host);
  processor.Attach(&settings, &log);
  std::vector<std::string> tics;
  FUZZ_CHECK(processor.ListInbound(&tics) == 1, what());
  FUZZ_CHECK(std::find(tics.begin(), tics.end(), kTicName) != tics.end(), what());
  processor.SweepMarks();
  processor.SetTicPath(kTic);
  const bool oversize = data.size() > kMaxTicSize;
  FUZZ_CHECK(processor.LoadTic() == (oversize ? 0 : 1), what());

  std::map<std::string, std::string> expected = files_before;
  // A mark whose TIC is gone goes before any TIC is handled.
  if (other_marks) expected.erase(std::string(kInbound) + "/GONE.TIC.moved");
  expected.erase(kLog);

  if (!oversize) {
    // The line scanner and Lookup against a plain reading.
    text::CLineScanner scanner(data.data(), data.size());
    size_t pos = 0;
    for (const CLine& line : lines) {
      FUZZ_CHECK(pos == line.begin, what());
      FUZZ_CHECK(scanner.Next(&pos) == line.end, what());
    }
    FUZZ_CHECK(pos == data.size(), what());
    std::vector<std::string> keys = {"AREA", "desc", "File", "ORIGIN", "", "ı"};
    if (!lines.empty()) {
      const std::string first = data.substr(lines[0].begin, lines[0].end - lines[0].begin);
      keys.push_back(first.substr(0, first.find(' ')));
    }
    for (const std::string& key : keys) {
      const std::string found = processor.Lookup(key);
      const std::string plain = PlainLookup(data, lines, key);
      FUZZ_CHECK(found == plain, what() + "\nkey \"" + fuzz::Escaped(key) + "\" found \"" +
                                     fuzz::Escaped(found) + "\" plain reading \"" +
                                     fuzz::Escaped(plain) + "\"");
    }
  }

  processor.Parse();
  processor.Commit();
  const std::string area = processor.GetArea();
  const std::string file = processor.GetFile();
  auto said = [&] {
    return what() + "\nAREA \"" + fuzz::Escaped(area) + "\" FILE \"" + fuzz::Escaped(file) + "\"";
  };
  const std::string log_body = host.files[kLog].substr(log_head.size());
  auto ends_as_expected = [&] {
    std::map<std::string, std::string> now = host.files;
    now.erase(kLog);
    return now == expected;
  };

  if (oversize) {
    // Not read: nothing named, made or moved; the TIC and its mark stay.
    FUZZ_CHECK(area.empty() && file.empty() && processor.GetDesc().empty(), said());
    FUZZ_CHECK(host.made_dirs.empty() && host.dirs == dirs_before, said());
    FUZZ_CHECK(host.relocations.empty(), said());
    FUZZ_CHECK(log_body == "Can't move file \r\n", said());
    FUZZ_CHECK(host.console.empty(), said());
    FUZZ_CHECK(ends_as_expected(), said());
    log.Close();
    return 0;
  }

  FUZZ_CHECK(area == PlainLookup(data, lines, "AREA"), said());
  FUZZ_CHECK(file == PlainLookup(data, lines, "FILE"), said());
  const std::string desc = PlainLookup(data, lines, "DESC");
  FUZZ_CHECK(processor.GetDesc() == desc, said());

  const bool file_usable = processor.IsFileUsable() == 1;
  const bool area_usable = processor.IsAreaUsable() == 1;
  FUZZ_CHECK(file_usable == ExpectFileUsable(file, settings.Descfile), said());
  FUZZ_CHECK(area_usable == ExpectAreaUsable(area), said());

  // The directories: none for an unusable AREA, else the missing levels from
  // the root down to the area, in order, each below the root; none when a
  // level stands as a file.
  std::string area_dir = area_usable ? AreaDir(&host, std::string(kRoot) + "/", area) : "";
  bool blocked = false;
  if (!area_usable) {
    FUZZ_CHECK(host.made_dirs.empty(), said());
    FUZZ_CHECK(area_dir.empty(), said());
  } else {
    FUZZ_CHECK(!area_dir.empty() && area_dir.back() == '/', said());
    area_dir.pop_back();
    std::vector<std::string> levels;
    FUZZ_CHECK(area_dir == kRoot || LevelsBelow(area_dir, kRoot, &levels), said());
    FUZZ_CHECK(levels.size() == (area.empty() ? 0 : Split(area).size()), said());
    std::vector<std::string> chain = {kRoot};
    for (const std::string& level : levels) {
      FUZZ_CHECK(SafeLevel(level), said() + "\nlevel \"" + fuzz::Escaped(level) + "\"");
      chain.push_back(chain.back() + "/" + level);
    }
    // Only the levels that are missing are made, from the top down; an area
    // that is there already gets no MakeDir at all.
    std::vector<std::string> missing;
    for (const std::string& dir : chain) {
      if (before(dir) != nullptr) blocked = true;
      if (dirs_before.count(dir) == 0) missing.push_back(dir);
    }
    if (blocked) missing.clear();
    FUZZ_CHECK(host.made_dirs == missing, said());
    std::set<std::string> dirs = dirs_before;
    dirs.insert(missing.begin(), missing.end());
    FUZZ_CHECK(host.dirs == dirs, said());
  }

  // What a plain reading of the TIC and of the inbound says becomes of it.
  const std::string* mark = before(kMark);
  EOutcome outcome = EOutcome::kLeft;
  bool copy_left = false;  // a finish that removes the source
  std::string from;        // what is moved into the area
  const std::string target = area_dir + "/" + name;
  if (file_usable && area_usable && !blocked) {
    // The file of the TIC's name; failing that, one in another letter case
    // (the TIC itself is the only one there can be).
    if (before(announced) != nullptr) {
      from = announced;
    } else if (text::EqualsIgnoreCase(name, kTicName)) {
      from = kTic;
    }
    const CPlainAnnounced a =
        PlainAnnounced(PlainLookup(data, lines, "SIZE"), PlainLookup(data, lines, "CRC"));
    const bool copy_fits = before(second) != nullptr && a.Fits(kCopyBytes);
    bool checked_at_copy = false;
    if (settings.CheckCrc && (a.has_size || a.has_crc)) {
      if (!from.empty()) {
        const std::string& file_bytes = *before(from);
        // Across file systems the copy checks the CRC (and one that finds
        // other bytes takes the mailer's second copy when that matches).
        checked_at_copy = (switches & kOtherFileSystem) && a.has_crc &&
                          (!a.has_size || file_bytes.size() == a.size);
        if (!checked_at_copy && !a.Fits(file_bytes)) {
          if (copy_fits) {
            from = second;
          } else if (mark != nullptr && mark->empty() && before(target) != nullptr &&
                     a.Fits(*before(target))) {
            // The mark stays while what lies in the inbound is not the TIC's
            // file: the file in the area is, and its delivery is finished.
            outcome = EOutcome::kFinished;
            from.clear();
          } else {
            outcome = EOutcome::kRefused;
          }
        }
      } else if (copy_fits) {
        from = second;
      }
    }
    // Nothing is moved over a directory of the area of the file's name, nor
    // without the mark, whose name a file that is no mark may hold.
    const bool stuck = dirs_before.count(area_dir + "/" + host.MatchName(area_dir, name)) != 0 ||
                       (mark != nullptr && !mark->empty());
    if (outcome == EOutcome::kRefused) {
      // Refused before anything else is looked at.
    } else if (from.empty()) {
      if (mark != nullptr && mark->empty() && before(target) != nullptr) {
        outcome = EOutcome::kFinished;
      }
    } else if (!stuck) {
      outcome = EOutcome::kMoved;
      if (checked_at_copy && !a.Fits(*before(from))) {
        if (copy_fits) {
          from = second;
        } else {
          outcome = EOutcome::kRefused;
        }
      }
      // Across file systems, the TIC's mark beside a file that is whole in
      // its area as well is a copy cut short before its source went: it is
      // finished, and that source goes.
      if (outcome == EOutcome::kMoved && (switches & kOtherFileSystem) && mark != nullptr &&
          before(target) != nullptr && *before(target) == *before(from) &&
          (!settings.CheckCrc || a.Fits(*before(target)))) {
        outcome = EOutcome::kFinished;
        copy_left = true;
      }
    }
  }
  auto decided = [&] {
    return said() + "\noutcome " + std::to_string(static_cast<int>(outcome)) + " from \"" +
           fuzz::Escaped(from) + "\"\nlog \"" + fuzz::Escaped(log_body) + "\"";
  };

  // A mark beside a TIC that was read never outlives the run.
  if (mark != nullptr && mark->empty()) expected.erase(kMark);

  if (outcome == EOutcome::kLeft || outcome == EOutcome::kRefused) {
    FUZZ_CHECK(host.relocations.empty(), decided());
    FUZZ_CHECK(host.console.empty(), decided());
    FUZZ_CHECK(
        log_body == (outcome == EOutcome::kLeft ? "Can't move file " + file
                                                : "File " + file + " does not match its TIC") +
                        "\r\n",
        decided());
    FUZZ_CHECK(ends_as_expected(), decided());
    log.Close();
    return 0;
  }

  if (outcome == EOutcome::kMoved) {
    FUZZ_CHECK(host.relocations.size() == 1, decided());
    const std::string& source = host.relocations[0].first;
    const std::string& moved_to = host.relocations[0].second;
    auto moved = [&] {
      return decided() + "\nsource \"" + fuzz::Escaped(source) + "\" target \"" +
             fuzz::Escaped(moved_to) + "\"";
    };
    std::vector<std::string> levels;
    FUZZ_CHECK(LevelsBelow(source, kInbound, &levels) && levels.size() == 1, moved());
    FUZZ_CHECK(SafeLevel(levels[0]), moved());
    FUZZ_CHECK(LevelsBelow(moved_to, area_dir, &levels) && levels.size() == 1, moved());
    FUZZ_CHECK(SafeLevel(levels[0]), moved());
    FUZZ_CHECK(source == from && moved_to == target, moved());
    expected[target] = *before(from);
    expected.erase(from);
  } else {
    FUZZ_CHECK(host.relocations.empty(), decided());
    if (copy_left) expected.erase(from);
  }
  // The TIC goes once its file is in its area and listed. An older file of
  // the name in another letter case goes once the new one is there, when
  // a run may have been cut short before it went: the delivery is finished,
  // or follows a mark that was swept.
  expected.erase(kTic);
  if (outcome == EOutcome::kFinished || (mark != nullptr && mark->empty())) {
    if (area_dir == kArea && older != std::string(kArea) + "/" + name) expected.erase(older);
  }
  std::string logged;
  const bool long_desc = settings.LongDesc != 0;
  const std::string entry =
      PlainEntry(file, desc, PlainLookupAll(data, lines, "LDESC"), long_desc, &logged);
  const std::string list = area_dir + "/" + host.MatchName(area_dir, "files.bbs");
  if (list != kList) {
    expected[list] = entry;
  } else if (text::EqualsIgnoreCase(file, "OLD.ZIP")) {
    // The old entry is replaced; with LongDesc its continuation line goes with it.
    expected[list] = (long_desc ? std::string() : "              its second line\r\n") + entry;
  } else {
    expected[list] = kOldList + entry;
  }
  FUZZ_CHECK(log_body == file + " ---> " + area + " (" + logged + ")\r\n", decided());
  FUZZ_CHECK(host.console == file + " ---> " + area + "\n", decided());
  FUZZ_CHECK(ends_as_expected(), decided() + "\nlist \"" + fuzz::Escaped(host.files[list]) +
                                     "\"\nexpected \"" + fuzz::Escaped(expected[list]) + "\"");
  log.Close();
  return 0;
}
