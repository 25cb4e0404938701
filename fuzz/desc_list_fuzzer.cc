// The description-list rewrite on any old list, file name and description,
// through the real CDescFileUpdater on a host kept in memory.
//
// Input: a first line of a switch byte and the file name, a second line with
// the description, then the old list's bytes. The bits of the switch byte
// ('0' to '9' and 'A' to 'O' are handy): 1 filter the description, 2 no
// list yet, 4 every write fails half-way, 8 every replacement of a file
// fails, 64 LongDesc on. A CR in the name is dropped (a TIC value never
// holds one); with LongDesc a CR in the description line ends the
// description and each LDesc line after it, else it is dropped too.
//
// Properties, for every input:
//  - the entry is the name, padded to 12 bytes, two spaces and the
//    description through the filter; with LongDesc each LDesc line follows
//    through the filter, indented to the description column, a blank one
//    left out;
//  - a rewritten list holds every non-blank line of the old list whose name
//    (the bytes before its first space) differs from the file's, letter case
//    ignored, in order, each now ending in CR LF, and with LongDesc none of
//    the lines starting with a blank or a TAB right below a replaced entry
//    (a blank line ends them); a DOS end-of-file mark at the end is gone;
//    the new entry comes last: exactly what a plain reading of the old list
//    gives;
//  - Update returns 1 exactly when the list was written, and a list that was
//    not written holds its old bytes (a missing one stays missing);
//  - the description handed back is the filtered one either way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "desclist/desc_filter.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "platform/text.h"

namespace {

const char kList[] = "/fe/AREA/files.bbs";

std::string WithoutCr(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '\r') out += c;
  }
  return out;
}

// `s` cut at each CR.
std::vector<std::string> SplitAtCr(const std::string& s) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == '\r') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The entry, by a plain reading: name, padding, description, LDesc lines.
std::string PlainEntry(const std::string& file, const std::string& filtered,
                       const std::vector<std::string>& continuation, bool filter) {
  std::string entry = file + "  ";
  if (file.size() < 12) entry += std::string(12 - file.size(), ' ');
  entry += filtered + "\r\n";
  for (const std::string& line : continuation) {
    const std::string text = filter ? FilterDescription(line) : line;
    if (text.find_first_not_of(" \t") != std::string::npos)
      entry += std::string(14, ' ') + text + "\r\n";
  }
  return entry;
}

// The list a rewrite must produce, by a plain reading of the old one.
std::string PlainRewrite(const std::string& old, const std::string& file, const std::string& entry,
                         bool long_desc) {
  // A DOS end-of-file mark at the end, or a tail of NUL bytes a power cut
  // left, goes with the line ends around it.
  size_t end = old.size();
  while (end > 0 && (old[end - 1] == '\r' || old[end - 1] == '\n' || old[end - 1] == '\x1A' ||
                     old[end - 1] == '\0')) {
    --end;
  }
  if (old.find_first_of(std::string("\x1A\0", 2), end) == std::string::npos) end = old.size();
  const std::string key = text::Upper(file);
  std::string out;
  size_t pos = 0;
  bool below_replaced =
      false;  // the line before was a replaced entry or one of its continuation lines
  while (pos < end) {
    size_t stop = pos;
    while (stop < end && old[stop] != '\r' && old[stop] != '\n') ++stop;
    const std::string line = old.substr(pos, stop - pos);
    pos = stop;
    if (pos < end) pos += (old[pos] == '\r' && pos + 1 < end && old[pos + 1] == '\n') ? 2 : 1;
    if (line.empty()) {
      below_replaced = false;
      continue;
    }
    if (long_desc && below_replaced && (line[0] == ' ' || line[0] == '\t')) continue;
    const size_t space = line.find(' ');
    below_replaced = space != std::string::npos && text::Upper(line.substr(0, space)) == key;
    if (below_replaced) continue;
    out += line + "\r\n";
  }
  return out + entry;
}

struct CResult {
  int32_t written;
  std::string filtered;
  bool exists;
  std::string list;
};

CResult Run(int switches, const std::string& file, const std::string& desc,
            const std::vector<std::string>& continuation, const std::string& old) {
  CMemoryPlatform host;
  host.dirs.insert("/fe");
  host.dirs.insert("/fe/AREA");
  if ((switches & 2) == 0) host.files[kList] = old;
  host.fail_writes = (switches & 4) != 0;
  host.fail_replace = (switches & 8) != 0;
  CSettings settings;
  settings.DescFilter = switches & 1;
  settings.LongDesc = (switches & 64) != 0 ? 1 : 0;
  CDescFileUpdater updater(&host);
  updater.Configure(&settings, kList);
  updater.SetContinuation(continuation);
  CResult r;
  r.written = updater.Update(file, desc, &r.filtered);
  r.exists = host.files.count(kList) != 0;
  if (r.exists) r.list = host.files[kList];
  // Nothing but the list is ever written.
  for (const auto& entry : host.files) {
    if (entry.first != kList)
      fuzz::Fail("only the list is written", __FILE__, __LINE__, entry.first);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\n');
  const std::string head = input.substr(0, first);
  const size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
  const int switches = head.empty() ? 0 : static_cast<unsigned char>(head[0]);
  const std::string file = WithoutCr(head.empty() ? head : head.substr(1));
  const std::string desc_line =
      first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const bool long_desc = (switches & 64) != 0;
  std::vector<std::string> continuation = SplitAtCr(desc_line);
  const std::string desc = long_desc ? continuation.front() : WithoutCr(desc_line);
  continuation.erase(continuation.begin());
  if (!long_desc) continuation.clear();
  const std::string old = second == std::string::npos ? std::string() : input.substr(second + 1);
  const bool had_list = (switches & 2) == 0;
  // Failure reports are built only when a property fails.
  auto what = [&] {
    std::string lines;
    for (const std::string& line : continuation) lines += " \"" + fuzz::Escaped(line) + "\"";
    return "switches " + std::to_string(switches & 79) + " file \"" + fuzz::Escaped(file) +
           "\" description \"" + fuzz::Escaped(desc) + "\" LDesc" + lines + "\nold list \"" +
           fuzz::Escaped(old) + "\"";
  };

  const std::string filtered = (switches & 1) != 0 ? FilterDescription(desc) : desc;
  // The entry is what the updater writes into a list of its own: the same
  // bytes whatever the old list held.
  const CResult alone = Run((switches & 65) | 2, file, desc, continuation, std::string());
  FUZZ_CHECK(alone.written == 1 && alone.exists, what());
  const std::string& entry = alone.list;
  FUZZ_CHECK(entry == PlainEntry(file, filtered, continuation, (switches & 1) != 0),
             what() + "\nentry \"" + fuzz::Escaped(entry) + "\"");
  FUZZ_CHECK(fuzz::AllLinesEndInCrLf(entry), what());
  const std::string expected = had_list ? PlainRewrite(old, file, entry, long_desc) : entry;

  {
    const CResult r = Run(switches, file, desc, continuation, old);
    auto said = [&] {
      return what() + "\nwritten " + std::to_string(r.written) + ", list \"" +
             fuzz::Escaped(r.list) + "\"\nexpected \"" + fuzz::Escaped(expected) + "\"";
    };
    FUZZ_CHECK(r.filtered == filtered, said());
    if (r.written == 1) {
      FUZZ_CHECK(r.exists && r.list == expected, said());
      FUZZ_CHECK(fuzz::AllLinesEndInCrLf(r.list), said());
      FUZZ_CHECK(fuzz::EndsWith(r.list, entry), said());
    } else {
      // All or nothing: the old bytes, or still no list.
      FUZZ_CHECK(r.exists == had_list && (!had_list || r.list == old), said());
      FUZZ_CHECK((switches & 12) != 0, said());
    }
    // With every write failing, only a list that already is what it should
    // become counts as written.
    if ((switches & 12) == 12 && r.written == 1) FUZZ_CHECK(had_list && old == expected, said());
  }
  return 0;
}
