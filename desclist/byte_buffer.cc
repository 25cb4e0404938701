#include "desclist/byte_buffer.h"

#include <cstdint>
#include <new>

CByteBuffer::CByteBuffer(uint32_t capacity) {
  // Running out of memory is not an error the program reports: the buffer
  // is left without storage and refuses every append.
  try {
    storage_.reserve(capacity);
    capacity_ = capacity;
    has_storage_ = true;
  } catch (const std::bad_alloc&) {
  }
}

CByteBuffer::~CByteBuffer() = default;

int32_t CByteBuffer::Append(const char* bytes, uint32_t count) {
  if (!has_storage_ || count == 0) return 0;
  if (count > UINT32_MAX - size_) return 0;
  const uint32_t needed = size_ + count;
  if (needed > capacity_) {
    try {
      std::string grown;
      grown.reserve(needed);
      grown.append(storage_);
      storage_.swap(grown);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    capacity_ = needed;
  }
  storage_.append(bytes, count);
  size_ = needed;
  return 1;
}
