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

  // Moves the file over any existing target, then deletes the TIC, writes
  // the list entry and logs the transfer. On failure logs "Can't move file "
  // and the name and leaves the file and the TIC where they are. 1 when the
  // file was relocated.
  int32_t Process() override;
};

#endif  // QUARVEL_TIC_MOVE_TIC_PROCESSOR_H_
