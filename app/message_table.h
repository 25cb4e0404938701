// The table of numbered messages, built into the program. Number 7 has no
// entry; an unknown number gives an empty text.
#ifndef QUARVEL_APP_MESSAGE_TABLE_H_
#define QUARVEL_APP_MESSAGE_TABLE_H_

#include <string>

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

#endif  // QUARVEL_APP_MESSAGE_TABLE_H_
