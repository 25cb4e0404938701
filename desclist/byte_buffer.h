// A growable block of bytes that collects the new contents of a description
// list. It grows to exactly what an append needs and no further, so a caller
// that knows how much it will append creates it with that capacity.
#ifndef QUARVEL_DESCLIST_BYTE_BUFFER_H_
#define QUARVEL_DESCLIST_BYTE_BUFFER_H_

#include <cstdint>
#include <string>

class CByteBuffer {
 public:
  // Allocates `capacity` bytes; a capacity of 0 still gives a buffer that
  // accepts appends.
  explicit CByteBuffer(uint32_t capacity);
  virtual ~CByteBuffer();
  CByteBuffer(const CByteBuffer&) = delete;
  CByteBuffer& operator=(const CByteBuffer&) = delete;

  // Appends `count` bytes. When they do not fit, the storage is replaced by
  // one of exactly the used size + `count` bytes. Returns 0, with nothing
  // changed, when `count` is 0, when the buffer has no storage (its
  // allocation failed) or when growing fails.
  int32_t Append(const char* bytes, uint32_t count);

  const char* GetData() const { return storage_.data(); }
  uint32_t GetSize() const { return size_; }
  uint32_t GetCapacity() const { return capacity_; }
  // The used bytes as one text, for writers that take a text, without a copy.
  const std::string& Bytes() const { return storage_; }

 private:
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  // Holds exactly the used bytes; its allocation is at least `capacity_`
  // bytes, so appends within the capacity never move it.
  std::string storage_;
  bool has_storage_ = false;
};

#endif  // QUARVEL_DESCLIST_BYTE_BUFFER_H_
