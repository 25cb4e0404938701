/*
 * Supplies the copying step that the base class's Deliver calls to relocate a file, together with
 * the decision_ it acts on.
 */
#include "tic/copy_tic_processor.h"

#include <string>

#include "platform/platform.h"

namespace {

int CopyThenRemove(CPlatform* platform, const std::string& from, const std::string& to,
                   const uint32_t* crc) {
  // Leaving here on a failed copy keeps the source in place.
  if (!platform->CopyOver(from, to, crc)) return 0;
  // A file copied onto itself must not then be deleted.
  if (from != to) platform->RemoveFile(from);
  return 1;
}

}  // namespace

CCopyTicProcessor::CCopyTicProcessor(CPlatform* platform) : CTicProcessor(platform) {}

CCopyTicProcessor::~CCopyTicProcessor() = default;

int32_t CCopyTicProcessor::Process() { return Deliver(decision_, &CopyThenRemove); }
