// One TIC, any bytes, through the real reader and relocation on a host kept
// in memory: LoadTic, Parse (Lookup, the usability tests, the area
// directories), the move, the list entry and the log line. The input is the
// TIC file.
//
// Properties, for every input:
//  - Lookup finds what a plain reading of the lines finds (lines end at CR
//    LF, a lone CR or a lone LF; the keyword is what precedes the first
//    space, upper-cased; the value follows the spaces after it), and the
//    line scanner walks the same lines;
//  - FILE and AREA are usable exactly when they name paths of plain names;
//  - a path built from a usable AREA and FILE lies below the file-area root
//    (the source in the inbound), level by level: no level is empty, '.',
//    '..', ends in a space or a dot, or holds a control byte, a separator or
//    a byte Windows refuses; the directories made are exactly the levels
//    from the root down to the area;
//  - nothing is made, moved or written anywhere else: with an unusable value
//    no directory is made (for AREA), nothing is moved, and the log says
//    "Can't move file " and the name;
//  - a relocated file gets its entry at the end of its area's list;
//  - with [LINKS], a TIC is refused exactly when the rule refuses its
//    first From, Pw and To lines as a plain reading finds them, and a
//    refused TIC has nothing made for it.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "desclist/desc_filter.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "log/log_writer.h"
#include "platform/text.h"
#include "tic/links.h"
#include "tic/move_tic_processor.h"

namespace {

const char kRoot[] = "/fe";
const char kInbound[] = "/in";
const char kTic[] = "/in/fuzz.tic";
const char kLog[] = "/log/quarvel.log";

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

std::string PlainLookup(const std::string& data, const std::vector<CLine>& lines,
                        const std::string& key) {
  const std::string want = text::Upper(key);
  for (const CLine& line : lines) {
    const std::string bytes = data.substr(line.begin, line.end - line.begin);
    const size_t space = bytes.find(' ');
    if (bytes.empty() || space == std::string::npos) continue;
    if (text::Upper(bytes.substr(0, space)) != want) continue;
    size_t value = space + 1;
    while (value < bytes.size() && bytes[value] == ' ') ++value;
    return bytes.substr(value);
  }
  return std::string();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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

class CProcessor : public CMoveTicProcessor {
 public:
  using CMoveTicProcessor::AreaDir;
  using CMoveTicProcessor::CMoveTicProcessor;
};

// The entry the updater writes for `file` into a list of its own.
std::string EntryAlone(const std::string& file, const std::string& desc) {
  CMemoryPlatform host;
  host.dirs.insert("/a");
  CSettings settings;
  settings.DescFilter = 1;
  CDescFileUpdater updater(&host);
  updater.Configure(&settings, "/a/files.bbs");
  std::string filtered;
  updater.Update(file, desc, &filtered);
  return host.files["/a/files.bbs"];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  // Failure reports are built only when a property fails.
  auto what = [&] { return "TIC \"" + fuzz::Escaped(data) + "\""; };

  CMemoryPlatform host;
  for (const char* dir : {kRoot, kInbound, "/log", "/fe/NodeDiff"}) host.dirs.insert(dir);
  const std::string old_list = "OLD.ZIP       An old entry\r\n";
  host.files["/fe/NodeDiff/FILES.BBS"] = old_list;
  host.files[kTic] = data;

  CSettings settings;
  settings.Inbound = "\\in\\";  // the sysop's own separators, turned into the host's
  settings.Fileecho = kRoot;
  settings.Descfile = "files.bbs";
  settings.Logfile = kLog;
  settings.OnScreen = settings.DescFilter = settings.DescInLog = 1;
  host.QueryOsVersion(&settings.OsVersion);

  CLogWriter log(&host);
  log.SetSettings(&settings);
  log.SetEnabled(1);
  log.Open();
  const std::string log_head = host.files[kLog];

  CProcessor processor(&host);
  processor.Attach(&settings, &log);
  processor.SetTicPath(kTic);
  FUZZ_CHECK(processor.LoadTic() == 1, what());

  // The line scanner and Lookup against a plain reading.
  const std::vector<CLine> lines = Lines(data);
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

  // The announced file is in the inbound (unless FILE names the TIC itself),
  // so every usable TIC walks the whole road.
  const std::string announced =
      std::string(kInbound) + "/" + Stored(PlainLookup(data, lines, "FILE"));
  if (announced != kTic && announced.back() != '/') host.files[announced] = "announced file";

  const std::set<std::string> dirs_before = host.dirs;
  processor.Parse();
  processor.Commit();
  const std::string area = processor.GetArea();
  const std::string file = processor.GetFile();
  auto said = [&] {
    return what() + "\nAREA \"" + fuzz::Escaped(area) + "\" FILE \"" + fuzz::Escaped(file) + "\"";
  };
  FUZZ_CHECK(area == PlainLookup(data, lines, "AREA"), said());
  FUZZ_CHECK(file == PlainLookup(data, lines, "FILE"), said());
  FUZZ_CHECK(processor.GetDesc() == PlainLookup(data, lines, "DESC"), said());

  const bool file_usable = processor.IsFileUsable() == 1;
  const bool area_usable = processor.IsAreaUsable() == 1;
  FUZZ_CHECK(file_usable == ExpectFileUsable(file, settings.Descfile), said());
  FUZZ_CHECK(area_usable == ExpectAreaUsable(area), said());

  // The directories: none for an unusable AREA, else the missing levels from
  // the root down to the area, in order, each below the root.
  std::string area_dir = processor.AreaDir();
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
      if (dirs_before.count(dir) == 0) missing.push_back(dir);
    }
    FUZZ_CHECK(host.made_dirs == missing, said());
  }

  const std::string log_body = host.files[kLog].substr(log_head.size());
  if (!file_usable || !area_usable) {
    FUZZ_CHECK(host.relocations.empty(), said());
    FUZZ_CHECK(host.files.count(kTic) == 1, said());
    FUZZ_CHECK(log_body == "Can't move file " + file + "\r\n", said());
  } else if (host.dirs.count(processor.AreaDir() +
                             host.MatchName(processor.AreaDir(), Stored(file))) != 0) {
    // FILE names a directory of the area: there is nothing to move over it.
    FUZZ_CHECK(host.relocations.empty(), said());
    FUZZ_CHECK(log_body == "Can't move file " + file + "\r\n", said());
    FUZZ_CHECK(host.files.count(kTic) == 1, said());
    FUZZ_CHECK(host.files.count(std::string(kTic) + ".moved") == 0, said());
    FUZZ_CHECK(host.console.find(" ---> ") == std::string::npos, said());
    FUZZ_CHECK(host.files["/fe/NodeDiff/FILES.BBS"] == old_list, said());
  } else {
    FUZZ_CHECK(host.relocations.size() == 1, said());
    const std::string& source = host.relocations[0].first;
    const std::string& target = host.relocations[0].second;
    auto moved = [&] {
      return said() + "\nsource \"" + fuzz::Escaped(source) + "\" target \"" +
             fuzz::Escaped(target) + "\"";
    };
    std::vector<std::string> levels;
    FUZZ_CHECK(LevelsBelow(source, kInbound, &levels) && levels.size() == 1, moved());
    FUZZ_CHECK(SafeLevel(levels[0]), moved());
    FUZZ_CHECK(LevelsBelow(target, area_dir, &levels) && levels.size() == 1, moved());
    FUZZ_CHECK(SafeLevel(levels[0]), moved());
    FUZZ_CHECK(levels[0] == Stored(file), moved());
    // The TIC goes once its file has moved (unless it announced itself).
    if (source != kTic) FUZZ_CHECK(host.files.count(kTic) == 0, moved());

    const std::string filtered = FilterDescription(processor.GetDesc());
    const std::string entry = EntryAlone(file, processor.GetDesc());
    const std::string list = area_dir + "/" + host.MatchName(area_dir, "files.bbs");
    FUZZ_CHECK(host.files.count(list) == 1 && fuzz::EndsWith(host.files[list], entry), moved());
    FUZZ_CHECK(log_body == file + " ---> " + area + " (" + filtered + ")\r\n", moved());
    FUZZ_CHECK(host.console == file + " ---> " + area + "\n", moved());
  }

  // Nothing outside the file areas, the inbound and the log.
  for (const auto& entry : host.files) {
    const std::string& path = entry.first;
    FUZZ_CHECK(path == kLog || path == kTic || path == announced || path.compare(0, 4, "/fe/") == 0,
               said() + "\nfile \"" + fuzz::Escaped(path) + "\"");
  }
  for (const std::string& dir : host.dirs) {
    FUZZ_CHECK(dir == "/" || dir == kInbound || dir == "/log" || dir == kRoot ||
                   dir.compare(0, 4, "/fe/") == 0,
               said() + "\ndirectory \"" + fuzz::Escaped(dir) + "\"");
  }
  log.Close();

  // The same TIC judged with links: refused exactly when the rule refuses
  // its first From, Pw and To lines, and then with nothing to make.
  CMemoryPlatform look;
  for (const char* dir : {kRoot, kInbound}) look.dirs.insert(dir);
  look.files[kTic] = data;
  settings.LinksSection = 1;
  settings.Links = {{"2:5020/1", "secret"}, {"2:5020/2@fidonet", ""}};
  settings.Address = "2:5020/1042 2:5020/1042.1";
  CLinks links;
  links.Configure(settings);
  CProcessor judged(&look);
  judged.Attach(&settings, nullptr);
  judged.SetTicPath(kTic);
  FUZZ_CHECK(judged.LoadTic() == 1, what());
  judged.LookupValues();
  const CDelivery d = judged.Decide();
  const ERefusal refusal =
      links.Judge(PlainLookup(data, lines, "From"), PlainLookup(data, lines, "Pw"),
                  PlainLookup(data, lines, "To"));
  FUZZ_CHECK(
      (d.verdict == EVerdict::kRefused) == (refusal != ERefusal::kNone) && d.refusal == refusal,
      what());
  if (d.verdict == EVerdict::kRefused) FUZZ_CHECK(d.make_dirs.empty(), what());
  return 0;
}
