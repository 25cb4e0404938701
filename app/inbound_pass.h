// The second half of a run: with both directories defined, every TIC in the
// inbound directory is handed in turn to one TIC processor, and the log
// records the run.
#ifndef QUARVEL_APP_INBOUND_PASS_H_
#define QUARVEL_APP_INBOUND_PASS_H_

class CPlatform;
class CSettings;

// Runs the pass over settings->Inbound: the log is opened, every "*.tic"
// entry (letter case ignored, directories too) goes through one processor in
// name order, and "Nothing to toss" is reported when there was none.
// Nothing it meets stops the pass; it reports nothing through its result.
void RunInboundPass(CPlatform* platform, CSettings* settings);

#endif  // QUARVEL_APP_INBOUND_PASS_H_
