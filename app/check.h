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
// 0 when nothing needs the sysop (every TIC would be delivered, or waits for
// its file less than a day), 1 when something does (a warning: a TIC
// waiting longer, a refused TIC, a file no TIC names lying in the inbound
// for more than a day, a trap), 2 when the configuration keeps any run from
// working or no run as this user can make an area (or the arguments are
// not understood).
int RunCheck(CPlatform* platform, const std::vector<std::string>& args);

#endif  // QUARVEL_APP_CHECK_H_
