// The relocation that copies the announced file into its area and then
// deletes it from the inbound directory.
#ifndef QUARVEL_TIC_COPY_TIC_PROCESSOR_H_
#define QUARVEL_TIC_COPY_TIC_PROCESSOR_H_

#include <cstdint>

#include "tic/tic_processor.h"

class CCopyTicProcessor : public CTicProcessor {
 public:
  explicit CCopyTicProcessor(CPlatform* platform);
  ~CCopyTicProcessor() override;

  // Copies the file over any existing target, deletes the source only when
  // the copy is whole, then deletes the TIC, writes the list entry and logs
  // the transfer. On failure logs "Can't move file " and the name and leaves
  // the source and the TIC where they are. 1 when the file was relocated.
  int32_t Process() override;
};

#endif  // QUARVEL_TIC_COPY_TIC_PROCESSOR_H_
