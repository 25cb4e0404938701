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

  // Delivers the TIC (see CTicProcessor::Deliver), copying the file over any
  // existing target and deleting the source only once the copy is whole.
  // 1 when the delivery is complete.
  int32_t Process() override;
};

#endif  // QUARVEL_TIC_COPY_TIC_PROCESSOR_H_
