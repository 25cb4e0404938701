#include "app/application.h"

#include <string>

#include "app/inbound_pass.h"
#include "app/message_table.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/platform.h"

const char kQuarvelUsage[] =
    "Usage: quarvel [--help | --version]\n"
    "Takes every TIC in the inbound, moves the file it announces into its area\n"
    "below the file-area root, writes its entry into the area's description list\n"
    "and logs the transfer, as quarvel.cfg beside the program says. Any other\n"
    "argument is ignored. quarvel-check tells what a run would do, changing\n"
    "nothing. See quarvel(1).\n";

int AnswerRequest(CPlatform* platform, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
      platform->ConsoleWrite(kQuarvelUsage);
      return 1;
    }
    if (arg == "--version" || arg == "-V") {
      const std::string banner = LoadMessage(kMsgBanner);
      platform->ConsoleWrite(banner.substr(0, banner.find('\n') + 1));
      return 1;
    }
  }
  return 0;
}

CApplication::CApplication(CPlatform* platform) : platform_(platform) {}

CApplication::~CApplication() = default;

void CApplication::Run() {
  CSettings settings;
  // The query's result is not looked at: a record it could not fill stays
  // cleared, and the log's OS line then says what little it holds.
  platform_->QueryOsVersion(&settings.OsVersion);

  PrintMessage(kMsgBanner);

  CConfigLoader loader(platform_);
  loader.SetSettings(&settings);
  loader.Load();

  // Inbound is checked first, so with both missing only its message shows.
  // Neither is written to the log: the log is opened only by the pass.
  if (settings.Inbound.empty()) {
    PrintMessage(kMsgInboundNotDefined);
    return;
  }
  if (settings.Fileecho.empty()) {
    PrintMessage(kMsgFileechoNotDefined);
    return;
  }
  RunInboundPass(platform_, &settings);
}
