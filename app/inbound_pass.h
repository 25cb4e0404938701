// The second half of a run: with both directories defined, every TIC in the
// inbound directory is handed in turn to one TIC processor, and the log
// records the run.
#ifndef QUARVEL_APP_INBOUND_PASS_H_
#define QUARVEL_APP_INBOUND_PASS_H_

#include <string>
#include <vector>

class CPlatform;
class CSettings;
class CTicProcessor;

// Runs the pass over settings->Inbound: the log is opened, every "*.tic"
// entry (letter case ignored, directories too) goes through one processor in
// name order, and "Nothing to toss" is reported when there was none.
// Nothing it meets stops the pass; it reports nothing through its result.
void RunInboundPass(CPlatform* platform, CSettings* settings);

// The TICs of a pass, `names` as the processor's ListInbound gave them:
// the stale marks swept, then each TIC loaded and parsed in turn, then the
// commit. quarvel-check runs the same with a processor that records.
void PassTics(CTicProcessor* processor, const std::vector<std::string>& names);

#endif  // QUARVEL_APP_INBOUND_PASS_H_
