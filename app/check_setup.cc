#include <algorithm>
#include <string>
#include <vector>

#include "app/check_findings.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/links.h"
#include "tic/tic_processor.h"

namespace {

// What a switch's value does: the ok text, or a trap when the value looks
// like "off" but is read as on.
std::string SwitchFinding(const std::string& shown, const std::string& value, int32_t on,
                          std::vector<std::string>* traps) {
  // Entries must be upper case, because the value is upper-cased before the comparison: "Yes"
  // matches "YES".
  static const char* const kMeantOn[] = {"YES", "Y", "ON", "TRUE", "1"};
  // Whether the switch is on comes from the settings, not from the text. The list above only
  // decides if an "on" was plainly meant: "off" read as on is not in it and becomes a trap.
  if (!on) return shown + " (off)";
  if (std::find(std::begin(kMeantOn), std::end(kMeantOn), text::Upper(value)) !=
      std::end(kMeantOn)) {
    return shown + " (on)";
  }
  traps->push_back(shown + (value.empty() ? " (empty)" : "") +
                   " switches it on: only \"no\" switches it off");
  // The empty text never reaches the user: a trap was just added, and SayKeys prints the ok text
  // only when there are no traps.
  return std::string();
}

// What the limit `limit` does.
std::string LimitMeaning(uint16_t limit) {
  return limit == 0 ? "no limit"
                    : "descriptions in the log cut to " + std::to_string(limit) + " bytes";
}

// What CutSymbols' value does: the ok text, or a trap when the number read
// is not the one written.
std::string LimitFinding(const std::string& shown, const std::string& value, uint16_t limit,
                         std::vector<std::string>* traps) {
  const std::string read = std::to_string(limit);
  const std::string meaning = LimitMeaning(limit);
  if (value == read) return shown + " (" + meaning + ")";
  const size_t digits = !value.empty() && value[0] == '-' ? 1 : 0;
  const bool number = value.find_first_not_of("0123456789", digits) == std::string::npos;
  traps->push_back(shown + " is read as " + read + ", " + meaning +
                   (number ? " (only its low 16 bits count)"
                           : " (reading stops at the first character that is not a digit)"));
  return std::string();
}

// What an absent key means.
std::string DefaultFinding(const CConfigKey& key) {
  const std::string unset = std::string(key.name) + " is not set (default: ";
  switch (key.kind) {
    case kLogKey:
      return unset + "no log)";
    case kLimitKey:
      return unset + key.fallback + ", " + LimitMeaning(0) + ")";
    case kSwitchKey:
      return unset + (CConfigLoader::ParseFlag(key.fallback) ? "on)" : "off)");
    default:
      return unset + key.fallback + ")";
  }
}

// What the value of a key that is there does: the ok text, and a trap each
// in `*traps`.
std::string ValueFinding(CPlatform* platform, const CConfigKey& key, const std::string& value,
                         const std::string& shown, const CSettings& s,
                         std::vector<std::string>* traps) {
  if (key.kind == kLimitKey) return LimitFinding(shown, value, s.*key.limit, traps);
  if (key.kind == kSwitchKey) return SwitchFinding(shown, value, s.*key.flag, traps);
  if (key.kind != kListNameKey && IsRelativePath(platform->NativePath(value))) {
    traps->push_back(shown +
                     " is a relative path: a run takes it from the directory it is started in"
                     " (now " +
                     platform->CurrentDirectory() + "; under cron, the home directory)");
  }
  return shown + (key.kind == kLogKey && value.empty() ? " (no log)" : "");
}

// The error of a key whose value (none when `absent`) keeps every run from
// delivering, or an empty text when the value is usable.
std::string StopFinding(const CConfigKey& key, const std::string& value, bool absent,
                        const std::string& shown, const CSettings& s) {
  const std::string name = key.name;
  if (key.kind == kDirectoryKey && (absent || value.empty())) {
    // A run looks at Inbound first: with both missing it names only Inbound.
    const bool named = key.text == &CSettings::Inbound || !s.Inbound.empty();
    return (absent ? name + " is not set" : shown + " is empty") + ": a run stops" +
           (named ? " with \"" + name + " dir not defined\"" : std::string());
  }
  if (key.kind == kListNameKey && !absent && value.empty()) {
    return shown + " is empty: no description list can be written, so no delivery completes";
  }
  return std::string();
}

// Says what `key` does with `value`, or with its default when `absent`.
void SayKey(CPlatform* platform, CFindings* findings, const CConfigKey& key,
            const std::string& value, bool absent, const CSettings& s) {
  // A value whose end or ';' could be misread is shown in quotes, so its
  // blanks show.
  const bool quote = value.find(';') != std::string::npos ||
                     (!value.empty() && (value.back() == ' ' || value.back() == '\t'));
  const std::string shown = std::string(key.name) + "=" + (quote ? "\"" + value + "\"" : value);
  const std::string stop = StopFinding(key, value, absent, shown, s);
  if (!stop.empty()) {
    findings->Say(kError, stop);
    return;
  }
  std::vector<std::string> traps;  // a warning each
  const std::string ok =
      absent ? DefaultFinding(key) : ValueFinding(platform, key, value, shown, s, &traps);
  for (const char c : {';', '#'}) {
    if (value.find(c) != std::string::npos && !absent) {
      traps.push_back(shown + " holds '" + c +
                      "': it is part of the value (only a line"
                      " that starts with ';' is a comment)");
    }
  }
  if (traps.empty()) findings->Say(kOk, ok);
  for (const std::string& trap : traps) findings->Say(kWarning, trap);
}

}  // namespace

// The level is both the index into the prefixes and the measure of severity, so the order of
// ELevel, from mild to severe, must match the array. The worst level can only rise: an ok after an
// error leaves the error standing.
void CFindings::Say(ELevel level, const std::string& text) {
  static const char* const kPrefix[] = {"ok: ", "warning: ", "error: "};
  platform_->ConsoleWrite(kPrefix[level] + text + "\n");
  worst_ = std::max(worst_, level);
}

std::string SayConfiguration(CPlatform* platform, CFindings* findings, const CConfigLoader& loader,
                             const std::string& given) {
  const std::string exe = platform->ExecutablePath();
  std::string config = given.empty() ? loader.ConfigPath(exe) : given;
  // The file as the sysop edits it, and the link it was reached through.
  const std::string real = config.empty() ? config : platform->ResolvedPath(config);
  const std::string named = real == config ? config : real + " (through " + config + ")";
  const CPlatform::CPathStatus status = platform->StatusOf(config);
  if (config.empty()) {
    findings->Say(kError,
                  "no configuration file: the program's own path cannot be found, so a run reads"
                  " none and every key takes its default");
  } else if (!status.exists) {
    findings->Say(kError, "no configuration file " + named +
                              (given.empty() ? " (looked beside " + exe + ")" : std::string()) +
                              ": every key takes its default");
  } else if (status.directory || !platform->MayRead(config)) {
    findings->Say(kError,
                  "configuration " + named + " cannot be read: every key takes its default");
  } else {
    findings->Say(
        kOk, "configuration " + named +
                 (given.empty() ? std::string() : " (as given; quarvel reads the one beside it)"));
  }

  return config;
}

void SayKeys(CPlatform* platform, CFindings* findings, const std::string& config,
             const CSettings& s) {
  // No value from a profile file can hold a line end, so this one tells an
  // absent key from every value the file could give.
  static const char kAbsent[] = "\n";
  for (const CConfigKey& key : CConfigLoader::kKeys) {
    // This node's addresses are said with the links.
    if (key.kind == kAddressKey) continue;
    const std::string value =
        config.empty()
            ? kAbsent
            : platform->ProfileString(config, CConfigLoader::kSection, key.name, kAbsent);
    SayKey(platform, findings, key, value, value == kAbsent, s);
  }
}

namespace {

// Where Debian's binkd keeps its configuration.
const char kBinkdConfig[] = "/etc/binkd/binkd.cfg";

std::string Joined(const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : ", ") + w;
  return all;
}

// The value of binkd's `keyword` in its configuration `text`: the word after
// the keyword on the first line that has it ('#' starts a comment); empty
// when there is none.
std::string BinkdValue(const std::string& text, const std::string& keyword) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.resize(comment);
    const size_t kb = line.find_first_not_of(" \t");
    if (kb == std::string::npos) continue;
    const size_t ke = line.find_first_of(" \t", kb);
    if (ke == std::string::npos || line.compare(kb, ke - kb, keyword) != 0) continue;
    const size_t vb = line.find_first_not_of(" \t", ke);
    if (vb == std::string::npos) continue;
    return line.substr(vb, line.find_first_of(" \t", vb) - vb);
  }
  return std::string();
}

// `path` as a directory to compare: links resolved, no separator at its end.
std::string ComparableDir(CPlatform* platform, const std::string& path) {
  std::string dir = platform->ResolvedPath(platform->NativePath(path));
  while (dir.size() > 1 && IsAnySeparator(dir.back())) dir.pop_back();
  return dir;
}

}  // namespace

namespace {

const char kHowTo[] =
    "list your uplink under [LINKS] as its address and the TIC password it uses"
    " (2:5020/1=PASSWORD)";

// The lines of a [LINKS] section: those a run ignores, and the links it
// takes TICs from (never their passwords).
void SayLinkLines(CFindings* findings, const CLinks& links, const CSettings& s) {
  for (const std::string& key : links.Unusable()) {
    findings->Say(kWarning, "[LINKS] line " + key +
                                " is no FTN address (zone:net/node, .point and @domain may"
                                " follow): a run ignores it");
  }
  if (links.Empty()) {
    findings->Say(kError, std::string("[LINKS] lists no link: a run takes no TIC (each waits"
                                      " in the inbound); ") +
                              kHowTo);
    return;
  }
  std::vector<std::string> shown;
  for (const std::string& address : links.Addresses()) {
    const auto line = std::find_if(s.Links.begin(), s.Links.end(),
                                   [&](const auto& l) { return l.first == address; });
    shown.push_back(address + (line->second.empty() ? " (no password)" : ""));
  }
  findings->Say(kOk,
                "[LINKS]: a run takes TICs only from these links, each with its own"
                " password: " +
                    Joined(shown));
}

// This node's Address, which a TIC's To line must name.
void SayOwnAddress(CFindings* findings, const CLinks& links, const CSettings& s) {
  for (const std::string& word : links.UnusableOwn()) {
    findings->Say(kWarning,
                  "Address " + word + " is no FTN address: a TIC addressed to it is refused");
  }
  if (s.Address.empty()) {
    findings->Say(kOk, "Address is not set: a run does not look at a TIC's To line");
  } else if (links.UnusableOwn().empty()) {
    findings->Say(kOk, "Address=" + s.Address + ": a TIC addressed to another node is refused");
  }
}

// Whether Debian's binkd puts the files of sessions without a password into
// the Inbound.
void SayBinkdInbound(CPlatform* platform, CFindings* findings, const CSettings& s) {
  if (s.Inbound.empty() || platform->EntryKind(kBinkdConfig) == CPlatform::kNoEntry) return;
  CBytes bytes;
  if (!platform->ReadUnlocked(platform->ResolvedPath(kBinkdConfig), &bytes)) return;
  const std::string nonsecure =
      BinkdValue(std::string(bytes.begin(), bytes.end()), "inbound-nonsecure");
  if (!nonsecure.empty() &&
      ComparableDir(platform, nonsecure) == ComparableDir(platform, s.Inbound)) {
    findings->Say(kWarning, std::string(kBinkdConfig) + " has inbound-nonsecure " + nonsecure +
                                ", the Inbound: files from sessions without a password arrive"
                                " where a run takes its TICs; give inbound-nonsecure a"
                                " directory of its own");
  }
}

}  // namespace

void SayLinks(CPlatform* platform, CFindings* findings, const std::string& config,
              const CSettings& s) {
  CLinks links;
  links.Configure(s);
  if (!links.Active()) {
    findings->Say(kWarning, std::string("no [LINKS] section: a run takes a TIC from any node whose"
                                        " files reach the inbound; ") +
                                kHowTo + ", and a run takes TICs only from the links listed");
  } else {
    SayLinkLines(findings, links, s);
    SayOwnAddress(findings, links, s);
  }
  const bool passwords =
      std::any_of(s.Links.begin(), s.Links.end(), [](const auto& l) { return !l.second.empty(); });
  if (passwords && !config.empty() && platform->ReadableByAll(config)) {
    findings->Say(kWarning, "configuration " + config +
                                " holds link passwords and every user may read it: let only"
                                " the run's user and group read it (chmod 640)");
  }
  SayBinkdInbound(platform, findings, s);
}

bool SayDirectory(CPlatform* platform, CFindings* findings, const char* key,
                  const std::string& path, const char* when_missing, bool* writable) {
  const std::string label = std::string(key) + " directory " + path;
  const CPlatform::CPathStatus status = platform->StatusOf(path);
  if (writable != nullptr) *writable = false;
  if (!status.exists) {
    findings->Say(kError, label + " does not exist: " + when_missing);
    return false;
  }
  if (!status.directory) {
    findings->Say(kError, label + " is not a directory");
    return false;
  }
  if (!platform->MayRead(path)) {
    findings->Say(kError, label + " cannot be read by this user");
    return false;
  }
  const bool can_write = platform->MayWrite(path);
  if (writable != nullptr) *writable = can_write;
  findings->Say(can_write ? kOk : kError, label + (can_write ? ": readable and writable"
                                                             : " cannot be written by this user"));
  return true;
}

void SayFileecho(CPlatform* platform, CFindings* findings, CTicProcessor* processor,
                 const std::string& path) {
  const CPlatform::CPathStatus status = platform->StatusOf(path);
  if (status.exists) {
    SayDirectory(platform, findings, "Fileecho", path, "");
    return;
  }
  // What the run would make for a TIC without AREA: the root itself.
  std::vector<std::string> make;
  std::string where;
  const char* why = processor->PlanDirs(path + platform->Separator(), &make, &where);
  if (why == nullptr && !make.empty() && !platform->MayWrite(ParentDir(make.front()))) {
    findings->Say(kError, "Fileecho directory " + path +
                              " does not exist, and this user cannot make it: " +
                              ParentDir(make.front()) + " cannot be written");
  } else if (why == nullptr) {
    findings->Say(kWarning,
                  "Fileecho directory " + path +
                      " does not exist yet: a run makes it, and every missing level above it,"
                      " for its first TIC");
  } else {
    findings->Say(kError, "Fileecho directory " + path +
                              " does not exist, and no run can make it: " + where + " " + why);
  }
}

void SayLog(CPlatform* platform, CFindings* findings, const std::string& path) {
  const CPlatform::CPathStatus status = platform->StatusOf(path);
  if (status.exists) {
    if (status.directory) {
      findings->Say(kWarning, "log " + path + " is a directory: a run writes no log");
    } else if (!platform->MayWrite(path)) {
      findings->Say(kWarning,
                    "log " + path + " cannot be written by this user: a run writes no log");
    } else {
      findings->Say(kOk, "log " + path + ": a run appends to it");
    }
    return;
  }
  const std::string dir = ParentDir(path);
  const CPlatform::CPathStatus parent = platform->StatusOf(dir);
  // The log is the only thing a run does not make for itself, and without it
  // a run says nothing of what it could not do.
  if (!parent.exists || !parent.directory) {
    findings->Say(kWarning, "log directory " + dir +
                                " does not exist: a run writes no log, and says"
                                " nothing of it");
  } else if (!platform->MayWrite(dir)) {
    findings->Say(kWarning,
                  "log directory " + dir + " cannot be written by this user: a run writes no log");
  } else {
    findings->Say(kOk, "log " + path + ": a run creates it");
  }
}
