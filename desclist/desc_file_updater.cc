#include "desclist/desc_file_updater.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "config/settings.h"
#include "desclist/byte_buffer.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr char kDosEof = 0x1A;
constexpr size_t kNameColumns = 12;

// NameMatches for a line whose first byte does not settle it: the first two
// ASCII bytes that differ even with the case bit set settle it without the
// full comparison (up to there every byte was a character of its own).
bool NameMatchesAfterFirst(const char* line, size_t length, const std::string& file) {
  const size_t common = std::min(length, file.size());
  for (size_t i = 1; i < common; ++i) {
    const unsigned char a = static_cast<unsigned char>(line[i]);
    const unsigned char b = static_cast<unsigned char>(file[i]);
    if ((a | b) >= 0x80) break;
    if ((a | 0x20) != (b | 0x20)) return false;
  }
  const void* space = std::memchr(line, ' ', length);
  return space != nullptr && text::EqualsIgnoreCase(line, static_cast<const char*>(space) - line,
                                                    file.data(), file.size());
}

// Whether the bytes of `line` before its first space equal `file`, letter
// case ignored; a line without a space never matches. Most lines of a long
// list part from the name at their first byte, which is looked at here, in
// the list scan itself.
inline bool NameMatches(const char* line, size_t length, const std::string& file) {
  const unsigned char first = static_cast<unsigned char>(line[0]);
  const unsigned char name = file.empty() ? 0 : static_cast<unsigned char>(file[0]);
  if ((first | name) < 0x80 && (first | 0x20) != (name | 0x20)) return false;
  return NameMatchesAfterFirst(line, length, file);
}

}  // namespace

std::string CDescFileUpdater::LeftoverPath() const {
  const char separators[] = {platform_->Separator(), '/', '\0'};
  return TempPath(Path, separators);
}

CDescFileUpdater::CDescFileUpdater(CPlatform* platform) : platform_(platform) { ForgetData(); }

CDescFileUpdater::~CDescFileUpdater() = default;

void CDescFileUpdater::Configure(CSettings* settings, const std::string& path) {
  settings_ = settings;
  Path = path;
  Filter = settings_ != nullptr && settings_->DescFilter != 0 ? FilterDescription : PassDescription;
}

void CDescFileUpdater::ForgetData() {
  std::string().swap(Data);
  Size = 0;
}

int32_t CDescFileUpdater::Update(const std::string& file, const std::string& description,
                                 std::string* filtered) {
  *filtered = Filter(description);
  // A list too large for memory is a list that cannot be written; the run
  // goes on with the next TIC.
  try {
    return Rewrite(file, *filtered);
  } catch (const std::bad_alloc&) {
    ForgetData();
    return 0;
  }
}

bool CDescFileUpdater::ExtendsTo(const std::string& file, const std::string& entry,
                                 std::string* tail) const {
  text::CLineScanner lines(Data.data(), Size);
  size_t pos = 0;
  while (pos < Size) {
    const size_t begin = pos;
    const size_t end = lines.Next(&pos);
    if (end == begin) return false;  // a blank line goes
    if (NameMatches(Data.data() + begin, end - begin, file)) {
      // Only a last line that already is the entry may stay: the list then
      // is what it is to become.
      tail->clear();
      return Data.compare(begin, std::string::npos, entry) == 0;
    }
    if (pos == end + 2 && Data[end] == '\r') continue;
    // The last line may still lack its CR LF, or its LF.
    if (pos != Size) return false;
    *tail = end == Size ? "\r\n" : Data[end] == '\r' ? "\n" : "";
    if (tail->empty()) return false;
    *tail += entry;
    return true;
  }
  *tail = entry;
  return true;
}

int32_t CDescFileUpdater::Rewrite(const std::string& file, const std::string& filtered) {
  std::string entry = file + "  ";
  if (file.size() < kNameColumns) entry.append(kNameColumns - file.size(), ' ');
  entry += filtered;
  entry += "\r\n";

  // Read and write share one open, so no other run can slip an entry in
  // between and have it thrown away by this rewrite.
  std::unique_ptr<CPlatformFile> list;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  for (int round = 0;; ++round) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    const int wait_ms = left > 0 ? static_cast<int>(left) : 0;
    list = platform_->OpenExclusive(Path, CPlatform::kReadWriteExisting, wait_ms);
    if (list != nullptr) break;
    // The open cannot tell a missing list from one another run holds, but
    // the creation takes only a free name, so a held list is never replaced.
    if (platform_->CreateWhole(Path, entry)) return 1;
    // Something stands there now: a list another run created a moment ago,
    // which the next round opens; one held for longer than the wait; or
    // something that is no list. A list that cannot be opened at all is not
    // tried for ever.
    if (wait_ms == 0 || round == kMaxOpenRounds) return 0;
    const CPlatform::EEntryKind standing = platform_->EntryKind(Path);
    if (standing == CPlatform::kNoEntry || standing == CPlatform::kDirectoryEntry) return 0;
  }
  if (!list->ReadAll(&Data) || Data.size() > UINT32_MAX) {
    ForgetData();
    return 0;
  }
  Size = static_cast<uint32_t>(Data.size());

  // A DOS end-of-file mark at the end (possibly followed by line ends) is
  // dropped with the line ends around it; readers that stop at the mark
  // would otherwise never see the new entry.
  size_t end = Size;
  bool has_eof_mark = false;
  while (end > 0 && (Data[end - 1] == '\r' || Data[end - 1] == '\n' || Data[end - 1] == kDosEof)) {
    if (Data[end - 1] == kDosEof) has_eof_mark = true;
    --end;
  }
  if (!has_eof_mark) end = Size;

  // Most updates only add the entry: every line is kept as it stands. Then
  // the entry is appended to the held list; an append that fails is cut back.
  int32_t written = 0;
  std::string tail;
  if (!has_eof_mark && ExtendsTo(file, entry, &tail)) {
    if (tail.empty() || (list->SeekToEnd() && list->Write(tail))) {
      written = 1;
      if (cut_short_) platform_->RemoveFile(LeftoverPath());
    } else {
      list->Truncate(Size);  // part of the entry may have reached the file
    }
  } else {
    // Every kept line gains at most a CR LF, so the new contents never
    // exceed one and a half times the old ones plus the entry.
    CByteBuffer buffer(static_cast<uint32_t>(
        std::min<uint64_t>(Size + (Size + 1) / 2 + entry.size(), UINT32_MAX)));
    text::CLineScanner lines(Data.data(), end);
    bool ok = true;
    size_t pos = 0;
    do {
      const size_t begin = pos;
      const size_t line_end = lines.Next(&pos);
      const size_t length = line_end - begin;
      if (length > 0 && !NameMatches(Data.data() + begin, length, file)) {
        ok = ok && buffer.Append(Data.data() + begin, static_cast<uint32_t>(length)) &&
             buffer.Append("\r\n", 2);
      }
    } while (pos < end);
    ok = ok && buffer.Append(entry.data(), static_cast<uint32_t>(entry.size()));
    written = ok && platform_->ReplaceContents(&list, Path, buffer.Bytes()) ? 1 : 0;
  }
  list.reset();
  ForgetData();
  return written;
}
