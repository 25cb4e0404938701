// quarvel-check: tells a sysop what the next run would do, and why, without
// changing anything. It reads the configuration a run reads, judges every
// key, the directories and the log, and asks the same TIC processor a run
// uses for its decision on every TIC in the inbound, in the run's order,
// without carrying any of them out.
//
// Output: one finding a line, "ok: ", "warning: " or "error: " and the text.
// Nothing is created, changed or deleted, and TICs are read without their
// lock (a TIC a run holds is told from the system's table of locks), so a
// run beside a check never puts a TIC off.
#ifndef QUARVEL_APP_CHECK_H_
#define QUARVEL_APP_CHECK_H_

#include <string>
#include <vector>

class CPlatform;

// Runs the check for the command-line arguments (without the program's own
// name): none, one configuration file to read instead of the quarvel.cfg
// beside the executable, "--help" or "--version". Returns the exit status:
// 0 when a run would deliver every TIC and nothing is wrong, 1 when a TIC
// waits or anything warns, 2 when the configuration keeps any run from
// working (or the arguments are not understood).
int RunCheck(CPlatform* platform, const std::vector<std::string>& args);

#endif  // QUARVEL_APP_CHECK_H_
