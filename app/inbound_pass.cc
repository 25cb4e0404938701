#include "app/inbound_pass.h"

// The pass (log, processor, directory search) lives here; until it is built
// a run ends right after the start-up checks.
void RunInboundPass(CPlatform* /*platform*/, CApplication* /*app*/, CSettings* /*settings*/) {}
