#include "platform/name_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A host whose directories are lists of names, counting its listings. A
// name ending in '/' is a directory, one ending in '?' gives no kind.
class NameCacheTest : public ::testing::Test {
 protected:
  std::map<std::string, std::vector<std::string>> dirs_ = {
      {"/area", {"pktview.zip", "PktView.Zip", "files.bbs", "SUB/", "odd?"}}, {"/in", {"A.TIC"}}};
  int listings_ = 0;
  CNameCache cache_{[this](const std::string& dir, const CNameCache::Visit& visit) {
    ++listings_;
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) return false;
    for (std::string name : it->second) {
      const char last = name.back();
      if (last == '/' || last == '?') name.pop_back();
      visit(name, last == '/'   ? CNameCache::kDirectory
                  : last == '?' ? CNameCache::kUnknown
                                : CNameCache::kFile);
    }
    return true;
  }};
};

TEST_F(NameCacheTest, ExactSpellingWinsElseTheFirstInByteOrder) {
  const struct {
    const char* name;
    const char* expected;
  } rows[] = {
      {"pktview.zip", "pktview.zip"},  // exact
      {"PKTVIEW.ZIP", "PktView.Zip"},  // 'P' sorts before 'p'
      {"FILES.BBS", "files.bbs"},
      {"other.zip", "other.zip"},  // not there: the name itself
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, cache_.Match("/area", row.name)) << row.name;
  EXPECT_EQ("x", cache_.Match("/missing", "x"));  // an unreadable directory is empty
  EXPECT_EQ(2, listings_);                        // each directory listed once
}

TEST_F(NameCacheTest, FollowsThisProcessesChangesNotAnothers) {
  EXPECT_EQ("A.TIC", cache_.Match("/in", "a.tic"));
  cache_.Changed("/in", "B.TIC", CNameCache::kFile);
  cache_.Changed("/in", "A.TIC", CNameCache::kNone);
  EXPECT_EQ("B.TIC", cache_.Match("/in", "b.tic"));
  EXPECT_EQ("a.tic", cache_.Match("/in", "a.tic"));
  // Another process's change after the listing is not seen.
  dirs_["/in"].push_back("C.TIC");
  EXPECT_EQ("c.tic", cache_.Match("/in", "c.tic"));
  EXPECT_EQ("PktView.Zip", cache_.Match("/area", "PKTVIEW.ZIP"));
  // Changes in a directory not listed yet wait for its listing.
  cache_.Changed("/other", "x", CNameCache::kFile);
  EXPECT_EQ(2, listings_);
}

TEST_F(NameCacheTest, KindIsToldOnlyForAnExactSpellingInADirectoryListed) {
  EXPECT_EQ(CNameCache::kUnknown, cache_.Kind("/area", "files.bbs"));  // not listed yet
  EXPECT_EQ(0, listings_);                                             // and not listed by asking
  cache_.Match("/area", "x");
  const struct {
    const char* name;
    CNameCache::EKind kind;
  } rows[] = {
      {"files.bbs", CNameCache::kFile},    {"SUB", CNameCache::kDirectory},
      {"odd", CNameCache::kUnknown},        // the listing gave no kind
      {"FILES.BBS", CNameCache::kUnknown},  // another spelling: it may be this one
      {"other.zip", CNameCache::kNone},
  };
  for (const auto& row : rows) EXPECT_EQ(row.kind, cache_.Kind("/area", row.name)) << row.name;
  cache_.Changed("/area", "NEW", CNameCache::kDirectory);
  cache_.Changed("/area", "files.bbs", CNameCache::kNone);
  EXPECT_EQ(CNameCache::kDirectory, cache_.Kind("/area", "NEW"));
  EXPECT_EQ(CNameCache::kNone, cache_.Kind("/area", "files.bbs"));
}

}  // namespace
