#include "tic/links.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Reads the decimal number at `*at` in `s` up to `stop` (or the end when
// `stop` is 0) and moves past it and the stop; false without a digit, with
// more than five, above 65535, or when another byte comes first.
bool Number(const std::string& s, size_t* at, char stop, uint32_t* value) {
  size_t i = *at;
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - *at < 6) v = v * 10 + (s[i++] - '0');
  if (i == *at || i - *at > 5 || v > 65535) return false;
  if (stop != 0) {
    if (i == s.size() || s[i] != stop) return false;
    ++i;
  }
  *at = i;
  *value = v;
  return true;
}

// The address a To line names: the whole value, or what follows its last
// comma or blank ("Sysop Name, 2:221/2"); false when it names none.
bool AddressedTo(const std::string& to, CFtnAddress* address) {
  const std::string value = Trimmed(to);
  if (ParseFtnAddress(value, address)) return true;
  const size_t cut = value.find_last_of(", \t");
  return cut != std::string::npos && ParseFtnAddress(value.substr(cut + 1), address);
}

}  // namespace

bool CFtnAddress::operator<(const CFtnAddress& o) const {
  return std::tie(zone, net, node, point) < std::tie(o.zone, o.net, o.node, o.point);
}

bool ParseFtnAddress(const std::string& text, CFtnAddress* address) {
  const std::string s = Trimmed(text);
  // The domain does not count, but it must name something.
  const size_t at_sign = s.find('@');
  if (at_sign != std::string::npos &&
      (at_sign + 1 == s.size() || s.find_first_of(" \t@", at_sign + 1) != std::string::npos)) {
    return false;
  }
  const std::string numbers = s.substr(0, at_sign);
  CFtnAddress a;
  size_t at = 0;
  if (!Number(numbers, &at, ':', &a.zone) || !Number(numbers, &at, '/', &a.net)) return false;
  const bool has_point = numbers.find('.', at) != std::string::npos;
  if (!Number(numbers, &at, has_point ? '.' : 0, &a.node)) return false;
  if (has_point && !Number(numbers, &at, 0, &a.point)) return false;
  if (at != numbers.size()) return false;
  *address = a;
  return true;
}

const char* RefusalText(ERefusal refusal) {
  switch (refusal) {
    case ERefusal::kNone:
      break;
    case ERefusal::kNoLinks:
      return "no link is listed in [LINKS]";
    case ERefusal::kNoFrom:
      return "no From address";
    case ERefusal::kNoSuchLink:
      return "no such link";
    case ERefusal::kWrongPassword:
      return "wrong password";
    case ERefusal::kOtherNode:
      return "addressed to another node";
  }
  return "";
}

void CLinks::Configure(const CSettings& settings) {
  *this = CLinks();
  active_ = settings.LinksSection != 0;
  for (const auto& line : settings.Links) {
    CFtnAddress address;
    if (!ParseFtnAddress(line.first, &address)) {
      unusable_.push_back(line.first);
      continue;
    }
    links_.emplace_back(address, line.second);
    addresses_.push_back(line.first);
  }
  // The first line of an address is its link, as the first line of a key
  // is its value.
  std::stable_sort(links_.begin(), links_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  links_.erase(std::unique(links_.begin(), links_.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               links_.end());
  const std::string& own = settings.Address;
  for (size_t i = 0; i < own.size();) {
    while (i < own.size() && IsBlank(own[i])) ++i;
    const size_t end = std::min(own.find_first_of(" \t", i), own.size());
    if (end == i) break;
    const std::string word = own.substr(i, end - i);
    check_to_ = true;
    CFtnAddress address;
    if (ParseFtnAddress(word, &address)) {
      own_.push_back(address);
    } else {
      unusable_own_.push_back(word);
    }
    i = end;
  }
}

ERefusal CLinks::Judge(const std::string& from, const std::string& pw,
                       const std::string& to) const {
  if (!active_) return ERefusal::kNone;
  if (links_.empty()) return ERefusal::kNoLinks;
  CFtnAddress sender;
  if (!ParseFtnAddress(from, &sender)) return ERefusal::kNoFrom;
  const auto link = std::lower_bound(links_.begin(), links_.end(), sender,
                                     [](const std::pair<CFtnAddress, std::string>& l,
                                        const CFtnAddress& a) { return l.first < a; });
  if (link == links_.end() || !(link->first == sender)) return ERefusal::kNoSuchLink;
  if (!text::EqualsIgnoreCase(Trimmed(pw), link->second)) return ERefusal::kWrongPassword;
  CFtnAddress addressee;
  if (check_to_ && !to.empty() && AddressedTo(to, &addressee) &&
      std::find(own_.begin(), own_.end(), addressee) == own_.end()) {
    return ERefusal::kOtherNode;
  }
  return ERefusal::kNone;
}
