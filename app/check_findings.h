// The findings quarvel-check prints, one a line ("ok: ", "warning: " or
// "error: " and the text), and those it makes of the set-up: the keys, the
// two directories and the log. The TICs' findings are in check.cc.
#ifndef QUARVEL_APP_CHECK_FINDINGS_H_
#define QUARVEL_APP_CHECK_FINDINGS_H_

#include <string>

class CConfigLoader;
class CPlatform;
class CSettings;
class CTicProcessor;

enum ELevel { kOk, kWarning, kError };

// Prints findings and keeps the worst level said, which is the exit status.
class CFindings {
 public:
  explicit CFindings(CPlatform* platform) : platform_(platform) {}
  void Say(ELevel level, const std::string& text);
  ELevel Worst() const { return worst_; }

 private:
  CPlatform* platform_;
  ELevel worst_ = kOk;
};

// The configuration file a run reads (`given` instead, when not empty), as
// the sysop knows it: the file a link leads to, and the link. Returns its
// path, empty when there is none.
std::string SayConfiguration(CPlatform* platform, CFindings* findings, const CConfigLoader& loader,
                             const std::string& given);
// Every key of `config` (none when it is empty) in the order a run reads
// it, as `settings` holds what a run makes of it, with its traps.
void SayKeys(CPlatform* platform, CFindings* findings, const std::string& config,
             const CSettings& settings);
// Who may deliver: the [LINKS] section of `config` (its addresses, never a
// password) and this node's Address, and the two ways strangers' files reach
// the inbound unseen: a configuration every user may read while it holds
// passwords, and Debian's binkd taking unauthenticated sessions into Inbound.
void SayLinks(CPlatform* platform, CFindings* findings, const std::string& config,
              const CSettings& settings);
// Whether a run can list the directory `path` of `key`; `*writable` (when
// given) tells whether it can change it.
bool SayDirectory(CPlatform* platform, CFindings* findings, const char* key,
                  const std::string& path, const char* when_missing, bool* writable = nullptr);
// The file-area root, and whether `processor`'s run can make it when missing.
void SayFileecho(CPlatform* platform, CFindings* findings, CTicProcessor* processor,
                 const std::string& path);
// Whether a run can write the log `path`.
void SayLog(CPlatform* platform, CFindings* findings, const std::string& path);

#endif  // QUARVEL_APP_CHECK_FINDINGS_H_
