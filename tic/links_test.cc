#include "tic/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"

namespace {

TEST(LinksTest, FtnAddressesAsWritten) {
  const struct {
    const char* text;
    bool address;
    CFtnAddress expected;
  } rows[] = {
      {"2:5020/1", true, {2, 5020, 1, 0}},
      {" 2:5020/1\t", true, {2, 5020, 1, 0}},
      {"2:5020/1.0", true, {2, 5020, 1, 0}},
      {"2:5020/1.7", true, {2, 5020, 1, 7}},
      {"2:5020/1@fidonet", true, {2, 5020, 1, 0}},
      {"2:5020/1.7@FidoNet.org", true, {2, 5020, 1, 7}},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
      {"", false, {}},
      {"2:5020", false, {}},
      {"2/5020:1", false, {}},
      {"2:5020/", false, {}},
      {"2:5020/1.", false, {}},
      {"2:5020/1.2.3", false, {}},
      {"2:5020/1@", false, {}},
      {"2:5020/1@fido net", false, {}},
      {"2:5020/1x", false, {}},
      {"65536:1/1", false, {}},
      {"2:005020/1", false, {}},
      {"2:-5/1", false, {}},
      {"Sysop, 2:5020/1", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    CFtnAddress a;
    EXPECT_EQ(row.address, ParseFtnAddress(row.text, &a));
    if (row.address) {
      EXPECT_TRUE(a == row.expected);
    }
  }
}

// The section alone decides whether the rule applies; a section without a
// usable link takes nothing.
TEST(LinksTest, SectionWithoutUsableLinksTakesNothing) {
  CSettings s;
  CLinks links;
  links.Configure(s);
  EXPECT_EQ(ERefusal::kNone, links.Judge("", "", ""));
  s.LinksSection = 1;
  s.Links = {{"uplink", "x"}, {"2:5020/1x", "y"}};
  links.Configure(s);
  EXPECT_TRUE(links.Active() && links.Empty());
  EXPECT_EQ((std::vector<std::string>{"uplink", "2:5020/1x"}), links.Unusable());
  EXPECT_EQ(ERefusal::kNoLinks, links.Judge("2:5020/1", "x", ""));
  // The first line of an address is its link; this node's own addresses
  // that are no address are told apart.
  s.Links = {{"2:5020/1", "first"}, {"2:5020/1.0@fidonet", "second"}};
  s.Address = "2:221/5  nowhere";
  links.Configure(s);
  EXPECT_EQ(ERefusal::kNone, links.Judge("2:5020/1", "FIRST", "Sysop 2:221/5"));
  EXPECT_EQ(ERefusal::kWrongPassword, links.Judge("2:5020/1", "second", ""));
  EXPECT_EQ(ERefusal::kOtherNode, links.Judge("2:5020/1", "first", "2:221/6"));
  // A To that names no address is not another node's.
  EXPECT_EQ(ERefusal::kNone, links.Judge("2:5020/1", "first", "Sysop"));
  EXPECT_EQ(std::vector<std::string>{"nowhere"}, links.UnusableOwn());
  // An Address that names no address leaves no To line this node's.
  s.Address = "nowhere";
  links.Configure(s);
  EXPECT_EQ(ERefusal::kOtherNode, links.Judge("2:5020/1", "first", "2:221/5"));
  EXPECT_EQ(ERefusal::kNone, links.Judge("2:5020/1", "first", ""));
}

}  // namespace
