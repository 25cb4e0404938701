#include "tic/copy_tic_processor.h"

#include <string>

#include "platform/platform.h"

namespace {

// The source goes once the copy is durable.
int CopyThenRemove(CPlatform* platform, const std::string& from, const std::string& to,
                   const uint32_t* crc, bool* kept, CPlatform::EReason* why) {
  if (!platform->CopyOver(from, to, crc, why)) return 0;
  // A file copied onto itself must not then be deleted.
  *kept = from != to;
  return 1;
}

}  // namespace

CCopyTicProcessor::CCopyTicProcessor(CPlatform* platform) : CTicProcessor(platform) {}

CCopyTicProcessor::~CCopyTicProcessor() = default;

int32_t CCopyTicProcessor::Process() { return Deliver(&CopyThenRemove); }
