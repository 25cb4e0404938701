// Fuzz target: a power cut at any change of a run, on the memory host whose
// changes are volatile until synced (CMemoryPlatform::PowerCut), and then
// runs to the end. The input picks the run: its first byte the switches
// (CheckCrc, LongDesc, which end of what a file system may keep, whether the
// run after the cut is cut too), the next two the moment of the cut, and
// every further byte one TIC (its area, whether its file arrived, whether it
// replaces an entry, whether its file is spelled in another letter case,
// whether it carries Size and Crc, whether a stale mark stands beside it).
//
// Properties, after the cut and after every later run:
//  - a TIC that is gone left its file in its area with exactly one entry,
//    whole once the run had synced the inbound (before, the mailer's
//    unsynced bytes may be lost: the mailer's loss, not the run's);
//  - no list lost a line it held that no delivered TIC replaced, and none
//    holds a NUL byte once a run has written it after the cut;
//  - after a run to the end, every TIC whose file reached the disk is
//    delivered, and no mark and no temporary file is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/inbound_pass.h"
#include "config/settings.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "platform/platform.h"

namespace {

constexpr size_t kMaxTics = 8;
constexpr uint8_t kCheckCrc = 1, kLongDesc = 2, kNamesKept = 4, kCutTwice = 8;
constexpr uint8_t kArrived = 4, kReplaces = 8, kOtherCase = 16, kSizeCrc = 32, kStaleMark = 64;

struct CTicPlan {
  std::string tic, file, area, bytes;
  bool arrived, replaces;
};

std::string Hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = digits[v & 15];
  return out;
}

// Lays the tree (synced) and the mailer's files (not synced); returns the plan.
std::vector<CTicPlan> Lay(CMemoryPlatform* host, const uint8_t* tics, size_t count) {
  host->dirs.insert({"/in", "/fe", "/fe/AREA0", "/fe/AREA1"});  // AREA2 is made by the run
  for (const char* area : {"/fe/AREA0", "/fe/AREA1"}) {
    host->files[std::string(area) + "/files.bbs"] = "KEEP.ZIP      An old file\r\n";
  }
  std::vector<CTicPlan> plan;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = tics[i];
    CTicPlan t;
    t.tic = "/in/T" + std::to_string(i) + ".tic";
    t.file = "F" + std::to_string(i) + ".ZIP";
    t.area = "AREA" + std::to_string((b & 3) % 3);
    t.bytes = "bytes of " + t.file;
    t.arrived = (b & kArrived) != 0;
    t.replaces = (b & kReplaces) != 0 && t.area != "AREA2";
    std::string lines = "Area " + t.area + "\r\nFile " + t.file + "\r\nDesc Number " +
                        std::to_string(i) + "\r\nLDesc More of " + t.file + "\r\n";
    if (b & kSizeCrc) {
      lines += "Size " + std::to_string(t.bytes.size()) + "\r\nCrc " +
               Hex(Crc32(0, t.bytes.data(), t.bytes.size())) + "\r\n";
    }
    host->files[t.tic] = lines;
    if (t.replaces) host->files["/fe/" + t.area + "/files.bbs"] += t.file + "      Old entry\r\n";
    if (b & kStaleMark) host->files[t.tic + ".moved"] = "";
    plan.push_back(t);
  }
  host->Durable();
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i].arrived) continue;
    std::string name = plan[i].file;
    if (tics[i] & kOtherCase) name[0] = 'f';
    host->files["/in/" + name] = plan[i].bytes;
    host->unsynced.insert("/in/" + name);
  }
  return plan;
}

void RunOnce(CMemoryPlatform* host, uint8_t switches) {
  CSettings settings;
  settings.Inbound = "/in";
  settings.Fileecho = "/fe";
  settings.Descfile = "files.bbs";
  settings.Logfile = "/quarvel.log";
  settings.DescFilter = 1;
  settings.CheckCrc = (switches & kCheckCrc) ? 1 : 0;
  settings.LongDesc = (switches & kLongDesc) ? 1 : 0;
  host->QueryOsVersion(&settings.OsVersion);
  CApplication app(host);
  RunInboundPass(host, &settings);
}

std::string At(const CMemoryPlatform& host, const std::string& path) {
  auto it = host.files.find(path);
  return it == host.files.end() ? std::string() : it->second;
}

int EntriesOf(const std::string& list, const std::string& file) {
  int n = 0;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, file.size() + 2, file + "  ") == 0) ++n;
    at = end + 1;
  }
  return n;
}

void CheckNothingLost(const CMemoryPlatform& host, const std::vector<CTicPlan>& plan, bool received,
                      const std::string& what) {
  for (const CTicPlan& t : plan) {
    const std::string area = "/fe/" + t.area + "/";
    if (host.files.count(t.tic) != 0) continue;
    const std::string bytes = At(host, area + t.file);
    FUZZ_CHECK(bytes == t.bytes || (!received && bytes.empty()),
               what + "\n" + t.file + " holds \"" + fuzz::Escaped(bytes) + "\"");
    FUZZ_CHECK(
        EntriesOf(At(host, area + "files.bbs"), t.file) == 1,
        what + "\n" + t.file + " in \"" + fuzz::Escaped(At(host, area + "files.bbs")) + "\"");
  }
  for (const char* area : {"/fe/AREA0", "/fe/AREA1"}) {
    const std::string list = At(host, std::string(area) + "/files.bbs");
    FUZZ_CHECK(list.find("KEEP.ZIP      An old file\r\n") != std::string::npos,
               what + "\nlist \"" + fuzz::Escaped(list) + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  const uint8_t switches = bytes[0];
  const unsigned moment = static_cast<unsigned>(bytes[1]) << 8 | bytes[2];
  const size_t count = std::min(size - 3, kMaxTics);
  const std::string what = "switches " + std::to_string(switches) + ", moment " +
                           std::to_string(moment) + ", " + std::to_string(count) + " TICs";

  CMemoryPlatform whole;
  Lay(&whole, bytes + 3, count);
  RunOnce(&whole, switches);
  const int changes = whole.changes;

  CMemoryPlatform host;
  const std::vector<CTicPlan> plan = Lay(&host, bytes + 3, count);
  host.cut_after = static_cast<int>(moment % static_cast<unsigned>(changes + 1));
  RunOnce(&host, switches);
  bool received = host.syncs > 0;
  host.PowerCut((switches & kNamesKept) != 0);
  CheckNothingLost(host, plan, received, what + ", after the cut");
  if (switches & kCutTwice) {
    host.cut_after = static_cast<int>((moment >> 4) % static_cast<unsigned>(changes + 1));
    host.syncs = 0;
    RunOnce(&host, switches);
    host.PowerCut((switches & kNamesKept) != 0);
    CheckNothingLost(host, plan, received, what + ", after the second cut");
  }
  RunOnce(&host, switches);
  CheckNothingLost(host, plan, received, what + ", after a run to the end");
  for (const CTicPlan& t : plan) {
    // A TIC waits only for a file that never reached the disk.
    const bool lost = !t.arrived || !received;
    FUZZ_CHECK(host.files.count(t.tic) == 0 || lost, what + "\n" + t.tic + " waits");
  }
  for (const auto& file : host.files) {
    FUZZ_CHECK(file.first.size() < 6 || file.first.compare(file.first.size() - 6, 6, ".moved") != 0,
               what + "\nleft " + file.first);
    FUZZ_CHECK(file.first.find(".tmp") == std::string::npos, what + "\nleft " + file.first);
    if (file.first.find("files.bbs") != std::string::npos) {
      FUZZ_CHECK(file.second.find('\0') == std::string::npos,
                 what + "\n" + file.first + " \"" + fuzz::Escaped(file.second) + "\"");
    }
  }
  return 0;
}
