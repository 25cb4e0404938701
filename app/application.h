// The program: start-up checks, then one pass over the inbound directory.
#ifndef QUARVEL_APP_APPLICATION_H_
#define QUARVEL_APP_APPLICATION_H_

#include "app/message_table.h"

class CPlatform;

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
