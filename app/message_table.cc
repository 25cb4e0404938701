#include "app/message_table.h"

namespace {

struct CMessageEntry {
  int number;
  const char* text;
};

// The banner ends every line in a line feed; PrintMessage adds one more, so
// an empty line separates it from whatever follows.
constexpr CMessageEntry kMessages[] = {
    {kMsgBanner,
     "Quarvel ver 3.5\n"
     "FidoNet file-echo processor. Copyright (c) quarvel developers\n"
     "Free software; comments and bug reports are welcome at\n"
     "         dev@quarvel.invalid\n"},
    {kMsgLogTitle, "Quarvel log file"},
    {kMsgRunningUnderWindows, "Running under Windows "},
    {kMsgBuild, "Build"},
    {kMsgStartStamp, "=== Start  %H:%M:%S  %A, %d %B %Y"},
    {kMsgEndStamp, "=== End    %H:%M:%S  %A, %d %B %Y"},
    {kMsgInboundNotDefined, "Inbound dir not defined"},
    {kMsgFileechoNotDefined, "Fileecho dir not defined"},
    {kMsgNothingToToss, "Nothing to toss"},
};

}  // namespace

std::string LoadMessage(int number) {
  for (const CMessageEntry& entry : kMessages) {
    if (entry.number == number) return entry.text;
  }
  return std::string();
}
