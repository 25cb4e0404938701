#include "log/log_writer.h"

#include <string>

#include "config/settings.h"
#include "platform/platform.h"

CLogWriter::CLogWriter(CPlatform* platform) : platform_(platform) {}

CLogWriter::~CLogWriter() = default;

void CLogWriter::SetSettings(CSettings* settings) { settings_ = settings; }

void CLogWriter::SetEnabled(int32_t enabled) { enabled_ = enabled; }

void CLogWriter::Open() {
  if (!enabled_ || settings_ == nullptr) return;
  const std::string path = platform_->NativePath(settings_->Logfile);

  // Whether the log is new is decided only by whether it may be read. A log
  // held by another run, or anything else the open below refuses, turns the
  // log off for this run whatever this says.
  const bool existed = platform_->MayRead(path) != 0;

  file_ = platform_->OpenExclusive(path, CPlatform::kCreateKeep);
  if (!file_) {
    enabled_ = 0;
    return;
  }
  file_->SeekToEnd();
  end_ = file_->Size();

  // The lines of the start are written in one write. Each stamp reads the clock
  // when it is written.
  const std::string head = existed ? "" : texts_.title + "\r\n" + texts_.os_line + "\r\n\r\n";
  WriteLines(head + platform_->FormatLocalTime(texts_.start_stamp, platform_->Now()) + "\r\n");
}

void CLogWriter::WriteLine(const std::string& text) { WriteLines(text + "\r\n"); }

void CLogWriter::WriteLines(const std::string& lines) {
  if (!enabled_ || !file_) return;
  if (file_->Write(lines)) {
    if (end_ >= 0) end_ += static_cast<int64_t>(lines.size());
    return;
  }
  // Whatever part of the lines reached the file is cut off again, so that the next
  // line (or the next run's start stamp) does not continue a broken one.
  if (end_ < 0 || !file_->Truncate(static_cast<uint64_t>(end_))) end_ = file_->Size();
  // Lines that failed together are written again one at a time: on a full disk each
  // line that still fits reaches the log.
  const size_t second = lines.find("\r\n") + 2;
  if (second < lines.size()) {
    WriteLines(lines.substr(0, second));
    WriteLines(lines.substr(second));
  }
}

void CLogWriter::WriteTransfer(const std::string& file, const std::string& area,
                               const std::string& description) {
  if (settings_ == nullptr) return;
  std::string line;
  line.reserve(file.size() + area.size() + description.size() + 10);
  line.append(file).append(" ---> ").append(area);
  // The echo does not depend on the log, and never shows the description.
  if (settings_->OnScreen) platform_->ConsoleWrite(line + "\n");
  if (!enabled_ || !file_) return;
  if (settings_->DescInLog) {
    // CutSymbols keeps that many bytes of the description (0: all of it).
    const size_t shown = settings_->CutSymbols != 0 ? settings_->CutSymbols : std::string::npos;
    line.append(" (").append(description, 0, shown).append(")");
  }
  WriteLines(line.append("\r\n"));
}

void CLogWriter::Close() {
  if (!enabled_ || !file_) return;
  WriteLines(platform_->FormatLocalTime(texts_.end_stamp, platform_->Now()) + "\r\n\r\n\r\n");
  file_.reset();
}
