// The relocation that moves the announced file into its area (across file
// systems too).
#ifndef QUARVEL_TIC_MOVE_TIC_PROCESSOR_H_
#define QUARVEL_TIC_MOVE_TIC_PROCESSOR_H_

#include <cstdint>

#include "tic/tic_processor.h"

class CMoveTicProcessor : public CTicProcessor {
 public:
  explicit CMoveTicProcessor(CPlatform* platform);
  ~CMoveTicProcessor() override;

  // Delivers the TIC (see CTicProcessor::Deliver), moving the file over any
  // existing target. 1 when the delivery is complete.
  int32_t Process() override;
};

#endif  // QUARVEL_TIC_MOVE_TIC_PROCESSOR_H_
