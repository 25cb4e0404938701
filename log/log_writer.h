// The run's log file and the console echo of transfers.
//
// Calling order: SetSettings, SetTexts and SetEnabled, then Open, any number
// of WriteLine and WriteTransfer, then Close. With the log disabled (Logfile empty, or the file
// could not be opened or locked) every log operation does nothing; the
// console echo of WriteTransfer still happens.
//
// A write that fails on the open log is not reported and does not stop the
// run: moving files matters more than recording them. The failed line is cut
// off the file again, so the log only ever holds whole lines, and every later
// line is still tried.
#ifndef QUARVEL_LOG_LOG_WRITER_H_
#define QUARVEL_LOG_LOG_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>

class CPlatform;
class CPlatformFile;
class CSettings;

// The log's fixed texts, which the program's message table provides.
struct CLogTexts {
  std::string title;        // the first line of a new log
  std::string os_line;      // its second line: the system it was started on
  std::string start_stamp;  // strftime formats of the run's stamps
  std::string end_stamp;
};

class CLogWriter {
 public:
  explicit CLogWriter(CPlatform* platform);
  virtual ~CLogWriter();

  void SetSettings(CSettings* settings);
  void SetTexts(const CLogTexts& texts) { texts_ = texts; }
  void SetEnabled(int32_t enabled);
  // Opens the log (held exclusively until Close) and writes the head of the
  // run: title, OS line and an empty line for a new file, then the start stamp.
  void Open();
  void WriteLine(const std::string& text);
  // Echoes "file ---> area" when OnScreen is on, and logs it, with the
  // description when DescInLog is on.
  void WriteTransfer(const std::string& file, const std::string& area,
                     const std::string& description);
  // Writes the end stamp and two empty lines, and closes the file.
  void Close();

 private:
  // Writes whole lines, each ended in CR LF, in one write; when that fails
  // the file is cut back to the last whole line and they are written one at a time.
  void WriteLines(const std::string& lines);

  CSettings* settings_ = nullptr;
  CLogTexts texts_;
  std::unique_ptr<CPlatformFile> file_;
  int32_t enabled_ = 0;
  CPlatform* platform_;
  int64_t end_ = -1;  // the file's length after the last whole line; -1: unknown
};

#endif  // QUARVEL_LOG_LOG_WRITER_H_
