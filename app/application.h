// The program: start-up checks, then one pass over the inbound directory.
#ifndef QUARVEL_APP_APPLICATION_H_
#define QUARVEL_APP_APPLICATION_H_

#include "app/message_table.h"

class CPlatform;

// Answers a request on the command line, which a run otherwise ignores:
// "--help", "-h", "-?" or "/?" print a short usage, "--version" or "-V" the
// banner's first line, the version. The first argument that is one of
// these counts; every other argument is ignored. Returns 1 when a request
// was answered (the program then ends, exit code 0, without a run), 0 when
// the run goes ahead.
int AnswerRequest(CPlatform* platform, int argc, const char* const* argv);
// The usage text AnswerRequest prints.
extern const char kQuarvelUsage[];

class CApplication {
 public:
  explicit CApplication(CPlatform* platform);
  virtual ~CApplication();

  void Run();
  // Prints table message `number`, converted for the console, and a line feed.
  void PrintMessage(int number) { ::PrintMessage(platform_, number); }

 private:
  CPlatform* platform_;
};

#endif  // QUARVEL_APP_APPLICATION_H_
