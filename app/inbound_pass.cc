#include "app/inbound_pass.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/message_table.h"
#include "config/settings.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "tic/copy_tic_processor.h"
#include "tic/move_tic_processor.h"
#include "tic/tic_processor.h"

namespace {

std::unique_ptr<CTicProcessor> CreateProcessor(CPlatform* platform, const COsVersion& os) {
  // Windows 95/98 copies and deletes; NT and every other host move, which is
  // a single rename within one file system.
  if (os.PlatformId == kPlatformIdWindows9x) {
    return std::make_unique<CCopyTicProcessor>(platform);
  }
  return std::make_unique<CMoveTicProcessor>(platform);
}

}  // namespace

void PassTics(CTicProcessor* processor, const std::vector<std::string>& names) {
  processor->SweepMarks();
  const std::string& root = processor->GetInboundDir();
  for (const std::string& name : names) {
    processor->SetTicPath(root + name);
    // Running out of memory on one TIC is that TIC's failure; the run goes on.
    try {
      processor->LoadTic();  // an unreadable TIC still reaches Process, which logs it
      processor->Parse();
    } catch (const std::bad_alloc&) {
      try {
        processor->GiveUp();
      } catch (const std::bad_alloc&) {
      }
    }
  }
  processor->Commit();
}

void RunInboundPass(CPlatform* platform, CSettings* settings) {
  CLogWriter log(platform);
  log.SetSettings(settings);
  log.SetTexts(LogTexts(settings->OsVersion));
  log.SetEnabled(settings->Logfile.empty() ? 0 : 1);
  log.Open();

  std::unique_ptr<CTicProcessor> processor = CreateProcessor(platform, settings->OsVersion);
  processor->Attach(settings, &log);

  // The directory is read once, here: TICs that arrive while the pass runs
  // wait for the next run, and deleting handled TICs cannot disturb the loop.
  // A missing or unreadable inbound is handled like an empty one.
  std::vector<std::string> names;
  processor->ListInbound(&names);

  // Every TIC then waits as it came (the processor sets none aside).
  if (processor->Links().Active() && processor->Links().Empty()) {
    log.WriteLine("No link is listed in [LINKS]: no TIC is taken");
  }
  PassTics(processor.get(), names);

  if (names.empty()) {
    log.WriteLine(LoadMessage(kMsgNothingToToss));
    PrintMessage(platform, kMsgNothingToToss);
  }
  log.Close();
}
