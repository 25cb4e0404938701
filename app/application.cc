#include "app/application.h"

#include <string>

#include "app/inbound_pass.h"
#include "app/message_table.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "platform/platform.h"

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
  // Neither goes to the log: the log is opened only by the pass.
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
