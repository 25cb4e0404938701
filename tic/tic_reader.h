// Reading a TIC: its bytes, and the values of its lines. A line is a keyword
// (the bytes before its first space) and a value (what follows the spaces
// after it); keywords are compared ignoring letter case.
#ifndef QUARVEL_TIC_TIC_READER_H_
#define QUARVEL_TIC_TIC_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tic/delivery.h"

class CPlatformFile;

// Reads a TIC whole. The run's reader holds it, sharing denied, so no other
// run reads it until it goes; the check's reader reads it without its lock
// and never holds it, so a run beside it is never kept from a TIC.
class CTicReader {
 public:
  virtual ~CTicReader();
  // The bytes of the plain file `path` in `*data`, and what holds it in
  // `*held` (nothing when it is not held); null then. When it could not be
  // read whole or is larger than kMaxTicSize, why, in words ("another
  // program holds it").
  virtual const char* Read(CPlatform* platform, const std::string& path, CBytes* data,
                           std::unique_ptr<CPlatformFile>* held) const;
};

class CUnlockedTicReader final : public CTicReader {
 public:
  const char* Read(CPlatform* platform, const std::string& path, CBytes* data,
                   std::unique_ptr<CPlatformFile>* held) const override;
};

// The value of the next line from `*pos` on whose keyword equals `key` in
// `*value`; false when no line is left. `*pos` moves past that line.
bool NextValue(const char* data, size_t size, const std::string& key, size_t* pos,
               std::string* value);

// The value of the first line whose keyword equals `key`, or an empty text.
std::string FirstValue(const char* data, size_t size, const std::string& key);

// Every value of the lines whose keyword equals `key`, in their order.
std::vector<std::string> EveryValue(const char* data, size_t size, const std::string& key);

// The first values of the `n` keywords `keys` in `values`, in one pass; a
// keyword without a line gives an empty value.
void FirstValues(const char* data, size_t size, const char* const* keys, std::string* const* values,
                 size_t n);

// What the TIC's Size and Crc lines say of its file.
CAnnounced ReadAnnounced(const char* data, size_t size);

// `s` without its trailing blanks and tabs.
std::string TrimmedEnd(const std::string& s);

#endif  // QUARVEL_TIC_TIC_READER_H_
