/*
 * Gives the base class's Deliver a relocation step that hands its paths, checksum and result
 * pointers straight to the platform's MoveOver and returns that call's result.
 */
#include "tic/move_tic_processor.h"

#include <string>

#include "platform/platform.h"

namespace {

int Move(CPlatform* platform, const std::string& from, const std::string& to, const uint32_t* crc,
         bool* kept, CPlatform::EReason* why) {
  return platform->MoveOver(from, to, crc, kept, why);
}

}  // namespace

CMoveTicProcessor::CMoveTicProcessor(CPlatform* platform) : CTicProcessor(platform) {}

CMoveTicProcessor::~CMoveTicProcessor() = default;

int32_t CMoveTicProcessor::Process() { return Deliver(&Move); }
