// Reads one TIC file at a time, pulls out its AREA, DESC and FILE values,
// creates the area's directory below the file-area root and hands over to
// Process, which the relocation variants override. One processor serves every
// TIC of a run; each TIC replaces the previous one's contents.
//
// Calling order: Attach once; then for each TIC SetTicPath, LoadTic, Parse.
#ifndef QUARVEL_TIC_TIC_PROCESSOR_H_
#define QUARVEL_TIC_TIC_PROCESSOR_H_

#include <cstdint>
#include <string>

class CLogWriter;
class CPlatform;
class CSettings;

class CTicProcessor {
 public:
  explicit CTicProcessor(CPlatform* platform);
  virtual ~CTicProcessor();

  void Attach(CSettings* settings, CLogWriter* log);
  void SetTicPath(const std::string& path);
  // 1 when the whole TIC was read; 0 (and no contents) when it could not be
  // opened (missing, a directory, held by another process) or read whole.
  int32_t LoadTic();
  // The line starting at `*pos`; CR LF, a lone CR and a lone LF each end it.
  std::string ReadLine(uint32_t* pos);
  // The value of the first line whose keyword equals `key` (case ignored),
  // or an empty text.
  std::string Lookup(const std::string& key);
  // Looks up AREA, DESC and FILE, makes the area directories, calls Process.
  // Always 1.
  int32_t Parse();
  // Creates every missing level of the area directory; nothing when AREA is
  // not usable.
  void MakeAreaDirs();
  // Relocates the announced file. The base does nothing and returns 0.
  virtual int32_t Process();

  // Whether the current FILE / AREA value may decide a file-system path.
  int32_t IsFileUsable() const;
  int32_t IsAreaUsable() const;

  const std::string& Area() const { return Area_; }
  const std::string& File() const { return File_; }
  const std::string& Desc() const { return Desc_; }

 protected:
  CLogWriter* log_ = nullptr;
  std::string TicPath;
  CSettings* settings_ = nullptr;
  std::string DescName;
  uint32_t Size = 0;
  std::string Area_;
  std::string File_;
  std::string Desc_;
  std::string Data;
  std::string InboundDir;
  std::string FileechoDir;
  CPlatform* platform_;
};

#endif  // QUARVEL_TIC_TIC_PROCESSOR_H_
