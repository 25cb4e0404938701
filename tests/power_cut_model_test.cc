// A power cut at every change a small run makes, on a host kept in memory
// whose changes are volatile until synced. The cut keeps one of the two ends
// of what a file system may keep: only what was synced; or every name as it
// stands while unsynced bytes are lost (a list that grew by appends keeps
// its length with NUL bytes where its new lines were, other files are
// empty). The next run finishes every delivery; nothing a TIC announced is
// lost once the run has synced it, and no list loses a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/inbound_pass.h"
#include "config/settings.h"
#include "fuzz/memory_platform.h"

namespace {

struct CAnnouncedFile {
  const char* tic;
  const char* area;
  const char* file;
  const char* bytes;
};

// A new area, an entry appended, an entry replaced, and a file that never came.
const CAnnouncedFile kFiles[] = {
    {"/in/a.tic", "AREA1", "NEW.ZIP", "new file"},
    {"/in/b.tic", "AREA2", "ADD.ZIP", "added file"},
    {"/in/c.tic", "AREA2", "REPL.ZIP", "replacing file"},
};
const char kOldLine[] = "OLD.ZIP       Old file";

std::string Tic(const char* area, const char* file) {
  return std::string("Area ") + area + "\r\nFile " + file + "\r\nDesc From the hub\r\n";
}

// The tree on the disk before the run, then the mailer's files, not synced.
void Lay(CMemoryPlatform* host) {
  host->dirs.insert({"/in", "/files", "/files/AREA2"});
  host->files["/files/AREA2/files.bbs"] =
      std::string(kOldLine) + "\r\nREPL.ZIP      Old description\r\n";
  host->files["/files/AREA2/REPL.ZIP"] = "old bytes";
  for (const CAnnouncedFile& f : kFiles) host->files[f.tic] = Tic(f.area, f.file);
  host->files["/in/d.tic"] = Tic("AREA1", "MISSING.ZIP");
  host->Durable();
  for (const CAnnouncedFile& f : kFiles) {
    host->files[std::string("/in/") + f.file] = f.bytes;
    host->unsynced.insert(std::string("/in/") + f.file);
  }
}

CSettings Settings() {
  CSettings s;
  s.Inbound = "/in";
  s.Fileecho = "/files";
  s.Descfile = "files.bbs";
  s.Logfile = "/quarvel.log";
  s.DescFilter = 1;
  return s;
}

void RunOnce(CMemoryPlatform* host) {
  CSettings settings = Settings();
  host->QueryOsVersion(&settings.OsVersion);
  CApplication app(host);
  RunInboundPass(host, &settings);
}

std::string At(const CMemoryPlatform& host, const std::string& path) {
  auto it = host.files.find(path);
  return it == host.files.end() ? std::string("(none)") : it->second;
}

// How many lines of `list` are the entry of `file`.
int Entries(const std::string& list, const std::string& file) {
  int n = 0;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find("\r\n", at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, file.size() + 2, file + "  ") == 0) ++n;
    at = end + 2;
  }
  return n;
}

// What must hold after the cut and after every later run: a TIC that is gone
// left its file in its area with one entry, whole once the run had synced
// the mailer's bytes (before, they may be lost to the cut: the mailer's
// loss); no list lost a line.
void ExpectNothingLost(const CMemoryPlatform& host, bool received) {
  for (const CAnnouncedFile& f : kFiles) {
    SCOPED_TRACE(f.file);
    const std::string area = std::string("/files/") + f.area + "/";
    if (host.files.count(f.tic) == 0) {
      const std::string bytes = At(host, area + f.file);
      EXPECT_TRUE(bytes == f.bytes || (!received && bytes.empty())) << bytes;
      EXPECT_EQ(1, Entries(At(host, area + "files.bbs"), f.file));
    }
  }
  EXPECT_NE(std::string::npos, At(host, "/files/AREA2/files.bbs").find(kOldLine));
  EXPECT_EQ(1u, host.files.count("/in/d.tic"));
}

TEST(PowerCutModelTest, ACutAtAnyChangeLosesNothingAndTheNextRunFinishes) {
  CMemoryPlatform whole;
  Lay(&whole);
  RunOnce(&whole);
  const int changes = whole.changes;
  ASSERT_GT(changes, 10);
  for (bool names_kept : {false, true}) {
    for (int cut = 0; cut <= changes; ++cut) {
      SCOPED_TRACE(testing::Message() << "cut after " << cut << " of " << changes << " changes"
                                      << (names_kept ? ", names kept" : ""));
      CMemoryPlatform host;
      Lay(&host);
      host.cut_after = cut;
      RunOnce(&host);
      // Once the inbound was synced, the mailer's files are on the disk too.
      const bool received = host.syncs > 0;
      host.PowerCut(names_kept);
      ExpectNothingLost(host, received);
      RunOnce(&host);
      ExpectNothingLost(host, received);
      for (const CAnnouncedFile& f : kFiles) {
        SCOPED_TRACE(f.file);
        // Every delivery is finished, unless its file never reached the disk
        // (the mailer had not synced it): then its TIC waits for it.
        if (host.files.count(f.tic) != 0) {
          EXPECT_FALSE(received);
          EXPECT_EQ(0u, host.files.count(std::string("/in/") + f.file));
        }
      }
      for (const auto& file : host.files) {
        EXPECT_EQ(std::string::npos, file.first.find(".moved")) << file.first;
        EXPECT_EQ(std::string::npos, file.first.find(".tmp")) << file.first;
        if (file.first.find("files.bbs") != std::string::npos) {
          EXPECT_EQ(std::string::npos, file.second.find('\0')) << file.first;
        }
      }
    }
  }
}

}  // namespace
