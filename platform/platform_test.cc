#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/temp_tree.h"

TEST(PlatformSmoke, Basics) {
  CTempTree tree;
  auto p = CreateHostPlatform();
  auto f = p->OpenExclusive(tree.Path("a.txt"), CPlatform::kCreateKeep);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Write("hello"), 1);
  EXPECT_EQ(p->OpenExclusive(tree.Path("a.txt"), CPlatform::kReadExisting), nullptr);
  f.reset();
  auto r = p->OpenExclusive(tree.Path("a.txt"), CPlatform::kReadExisting);
  ASSERT_NE(r, nullptr);
  std::string s;
  EXPECT_EQ(r->ReadAll(&s), 1);
  EXPECT_EQ(s, "hello");
  r.reset();
  EXPECT_EQ(p->ReplaceContents(nullptr, tree.Path("a.txt"), "new"), 1);
  EXPECT_EQ(tree.Read("a.txt"), "new");
  EXPECT_EQ(p->CopyOver(tree.Path("a.txt"), tree.Path("b.txt")), 1);
  EXPECT_EQ(p->MakeDir(tree.Path("d")), 1);
  EXPECT_EQ(p->MoveOver(tree.Path("b.txt"), tree.Path("d/B.TIC")), 1);
  std::vector<std::string> names;
  EXPECT_EQ(p->FindFiles(tree.Path("d"), ".tic", &names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"B.TIC"});
  EXPECT_EQ(p->MatchName(tree.Path("d"), "b.tic"), "B.TIC");
  EXPECT_EQ(p->RemoveFile(tree.Path("d/B.TIC")), 1);
  EXPECT_EQ(p->MatchName(tree.Path("d"), "b.tic"), "b.tic");
  EXPECT_EQ(p->ProfileString(tree.Path("none"), "Q", "k", "def"), "def");
  tree.Write("q.cfg", "[quarvel]\nInbound = /in \n");
  EXPECT_EQ(p->ProfileString(tree.Path("q.cfg"), "QUARVEL", "inbound", "def"), "/in");
  EXPECT_FALSE(p->ExecutablePath().empty());
  COsVersion v;
  p->QueryOsVersion(&v);
  EXPECT_EQ(v.PlatformId, kPlatformIdOther);
  EXPECT_EQ(p->FormatLocalTime("%A %B", 0).empty(), false);
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"a.txt", "d/", "q.cfg"})) << tree.Dump();
}
