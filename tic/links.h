// Who may deliver: when the configuration has a [LINKS] section, a TIC is
// taken only from a listed link that gives that link's password, and (when
// this node's own addresses are set) only when it is addressed to this node.
// One rule for the run and for quarvel-check, which shows its verdicts.
//
// FTN addresses are zone:net/node, optionally .point and @domain; point 0 is
// no point, and the domain and letter case do not count. A value that is no
// such address names none.
#ifndef QUARVEL_TIC_LINKS_H_
#define QUARVEL_TIC_LINKS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CSettings;

struct CFtnAddress {
  uint32_t zone = 0;
  uint32_t net = 0;
  uint32_t node = 0;
  uint32_t point = 0;
  bool operator==(const CFtnAddress& o) const {
    return zone == o.zone && net == o.net && node == o.node && point == o.point;
  }
  bool operator<(const CFtnAddress& o) const;
};

// Reads `text` (blanks around it dropped) as an FTN address; false when it
// is none. Each number is at most 65535.
bool ParseFtnAddress(const std::string& text, CFtnAddress* address);

// Why a TIC is not taken from its sender.
enum class ERefusal {
  kNone,           // taken
  kNoLinks,        // [LINKS] lists no link: the TIC waits, untouched
  kNoFrom,         // no From line, or one that names no address
  kNoSuchLink,     // From names a node that is no listed link
  kWrongPassword,  // Pw is not the link's password
  kOtherNode,      // To names an address that is not this node's
};

// What a refusal says in the log and in the check ("wrong password").
const char* RefusalText(ERefusal refusal);

class CLinks {
 public:
  // Takes the links and this node's addresses from `settings`; without a
  // [LINKS] section every TIC is taken.
  void Configure(const CSettings& settings);

  // Whether a [LINKS] section rules the run.
  bool Active() const { return active_; }
  // Whether it lists no usable link (then no TIC is taken at all).
  bool Empty() const { return links_.empty(); }
  // The listed links' addresses as the configuration writes them, in its
  // order, and the keys of [LINKS] that are no FTN address (a run ignores
  // them).
  const std::vector<std::string>& Addresses() const { return addresses_; }
  const std::vector<std::string>& Unusable() const { return unusable_; }
  // This node's addresses that are no FTN address.
  const std::vector<std::string>& UnusableOwn() const { return unusable_own_; }

  // The verdict on a TIC whose first From, Pw and To lines have these
  // values (empty when missing). Never kNone while Active() and Empty().
  ERefusal Judge(const std::string& from, const std::string& pw, const std::string& to) const;

 private:
  bool active_ = false;
  // Sorted by address; the first line of an address counts.
  std::vector<std::pair<CFtnAddress, std::string>> links_;
  // Whether Address names anything: then a To line must name one of `own_`.
  bool check_to_ = false;
  std::vector<CFtnAddress> own_;
  std::vector<std::string> addresses_;
  std::vector<std::string> unusable_;
  std::vector<std::string> unusable_own_;
};

#endif  // QUARVEL_TIC_LINKS_H_
