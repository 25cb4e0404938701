// An open file of the host, and the buffer a file is read whole into.
#ifndef QUARVEL_PLATFORM_PLATFORM_FILE_H_
#define QUARVEL_PLATFORM_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// An allocator whose elements, made without a value, are left as they are:
// a buffer grown to be read into is not zeroed first.
template <typename T>
struct CUnfilledAllocator {
  using value_type = T;
  CUnfilledAllocator() = default;
  template <typename U>
  explicit CUnfilledAllocator(const CUnfilledAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const CUnfilledAllocator&, const CUnfilledAllocator&) { return true; }
  friend bool operator!=(const CUnfilledAllocator&, const CUnfilledAllocator&) { return false; }
};

// The bytes of a file read whole.
using CBytes = std::vector<char, CUnfilledAllocator<char>>;

// An open file, held with sharing denied to every other open (in this process
// or another) until it is destroyed.
class CPlatformFile {
 public:
  virtual ~CPlatformFile();
  // Reads the whole file from its start into `bytes` (replacing what it
  // held): one read of one byte more than its size, more only when it grew.
  // Returns 1 only when every byte of the file arrived.
  int ReadAll(CBytes* bytes);
  // Reads up to `size` bytes at the current position into `data`; `*got`
  // gets how many arrived, 0 at the end of the file. 0 on a read error.
  virtual int Read(char* data, size_t size, size_t* got) = 0;
  // Writes at the current position. Returns 1 only when every byte was written.
  virtual int Write(const char* data, size_t size) = 0;
  int Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  // Moves the position to `offset` bytes from the start.
  virtual int Seek(uint64_t offset) = 0;
  // Moves the position to the end of the file.
  int SeekToEnd() {
    const int64_t size = Size();
    return size >= 0 && Seek(static_cast<uint64_t>(size)) ? 1 : 0;
  }
  // Cuts the file to `size` bytes and moves the position there.
  virtual int Truncate(uint64_t size) = 0;
  // Flushes what was written to the file to the disk (its data, and of its
  // metadata what reading it back needs). Returns 1 when that succeeded.
  virtual int Sync() = 0;
  // The file's current size, or -1 when it cannot be told.
  virtual int64_t Size() = 0;
};

#endif  // QUARVEL_PLATFORM_PLATFORM_FILE_H_
