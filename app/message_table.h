// The table of numbered messages, built into the program. Number 7 has no
// entry; an unknown number gives an empty text.
#ifndef QUARVEL_APP_MESSAGE_TABLE_H_
#define QUARVEL_APP_MESSAGE_TABLE_H_

#include <string>

#include "log/log_writer.h"

class CPlatform;
struct COsVersion;

enum EMessage {
  kMsgBanner = 1,
  kMsgLogTitle = 2,
  kMsgRunningUnderWindows = 3,
  kMsgBuild = 4,
  kMsgStartStamp = 5,
  kMsgEndStamp = 6,
  kMsgInboundNotDefined = 8,
  kMsgFileechoNotDefined = 9,
  kMsgNothingToToss = 10,
};

std::string LoadMessage(int number);

// Prints message `number`, converted for the console, and a line feed.
void PrintMessage(CPlatform* platform, int number);

// The second line of a new log: the system the log was started on, from
// its version record.
std::string OsLine(const COsVersion& version);

// The log's texts from the table, with the OS line for `version`.
CLogTexts LogTexts(const COsVersion& version);

#endif  // QUARVEL_APP_MESSAGE_TABLE_H_
