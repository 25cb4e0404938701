#include "desclist/desc_file_updater.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "config/settings.h"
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

// Where the text of a list ends: before a DOS end-of-file mark at its end
// and the line ends around it (readers that stop at the mark would never
// see a new entry after it), and before a tail of NUL bytes a power cut
// left where entries were being appended; else at its last byte.
size_t TextEnd(const CBytes& data) {
  size_t end = data.size();
  bool cut = false;
  while (end > 0 && (data[end - 1] == '\r' || data[end - 1] == '\n' || data[end - 1] == kDosEof ||
                     data[end - 1] == '\0')) {
    if (data[end - 1] == kDosEof || data[end - 1] == '\0') cut = true;
    --end;
  }
  return cut ? end : data.size();
}

// Whether `lines` (whole lines) appear in `data` from the start of a line on.
bool HoldsLine(const CBytes& data, const std::string& lines) {
  const auto end = data.end();
  for (auto at = data.begin();; ++at) {
    at = std::search(at, end, lines.begin(), lines.end());
    if (at == end) return false;
    if (at == data.begin() || at[-1] == '\n') return true;
  }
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
  CBytes().swap(Data);
  Size = 0;
}

int32_t CDescFileUpdater::Update(const std::string& file, const std::string& description,
                                 std::string* filtered) {
  *filtered = Filter(description);
  // A list too large for memory is a list that cannot be written; the run
  // goes on with the next TIC.
  int32_t written = 0;
  try {
    written = Write(file, *filtered);
  } catch (const std::bad_alloc&) {
  }
  ForgetData();
  return written;
}

void CDescFileUpdater::Hold() {
  held_ = platform_->OpenExclusive(Path, CPlatform::kReadWriteExisting, lock_wait_ms_);
  hold_failed_ = held_ == nullptr && platform_->EntryKind(Path) != CPlatform::kNoEntry;
}

CDescFileUpdater::EOpened CDescFileUpdater::OpenList(const std::string& entry,
                                                     std::unique_ptr<CPlatformFile>* list) {
  if (held_ != nullptr) {
    *list = std::move(held_);
    return kOpened;
  }
  if (hold_failed_) return kFailed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  for (int round = 0;; ++round) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    const int wait_ms = left > 0 ? static_cast<int>(left) : 0;
    *list = platform_->OpenExclusive(Path, CPlatform::kReadWriteExisting, wait_ms);
    if (*list != nullptr) return kOpened;
    // The open cannot tell a missing list from one another run holds, but
    // the creation takes only a free name, so a held list is never replaced.
    if (platform_->CreateWhole(Path, entry)) return kCreated;
    // Something is there now: a list another run created a moment ago,
    // which the next round opens; one held for longer than the wait; or
    // something that is no list. A list that cannot be opened at all is not
    // tried for ever.
    if (wait_ms == 0 || round == kMaxOpenRounds) return kFailed;
    const CPlatform::EEntryKind found = platform_->EntryKind(Path);
    if (found == CPlatform::kNoEntry || found == CPlatform::kDirectoryEntry) return kFailed;
  }
}

size_t CDescFileUpdater::BuildContents(const std::string& file, const std::string& entry,
                                       bool drop_continuation, std::string* rest) const {
  const size_t end = TextEnd(Data);
  text::CLineScanner lines(Data.data(), end);
  size_t same = 0;
  bool changed = end < Size;
  bool under_replaced = false;  // the line before was a replaced entry or its continuation
  size_t pos = 0;
  while (pos < end) {
    const size_t begin = pos;
    const size_t line_end = lines.Next(&pos);
    const size_t length = line_end - begin;
    bool kept = length > 0 && !NameMatches(Data.data() + begin, length, file);
    if (drop_continuation) {
      const bool continues = length > 0 && (Data[begin] == ' ' || Data[begin] == '\t');
      if (under_replaced && continues) {
        kept = false;  // a continuation line of the replaced entry
      } else {
        under_replaced = !kept && length > 0;
      }
    }
    // The scanner steps two bytes past a line only when it ends in CR LF.
    if (!changed && kept && pos == line_end + 2) {
      same = pos;
      continue;
    }
    changed = true;
    if (!kept) continue;
    // Every kept line gains at most a CR LF, so the rest never exceeds one
    // and a half times the old bytes it comes from plus the entry.
    if (rest->empty()) rest->reserve(end - begin + (end - begin + 1) / 2 + entry.size());
    rest->append(Data.data() + begin, length).append("\r\n", 2);
  }
  rest->append(entry);
  return same;
}

std::string CDescFileUpdater::Entry(const std::string& file, const std::string& filtered,
                                    bool long_desc) const {
  std::string entry = file + "  ";
  if (file.size() < kNameColumns) entry.append(kNameColumns - file.size(), ' ');
  entry += filtered;
  entry += "\r\n";
  if (!long_desc) return entry;
  for (const std::string& line : continuation_) {
    const std::string text = Filter(line);
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    entry.append(kNameColumns + 2, ' ').append(text).append("\r\n");
  }
  return entry;
}

int32_t CDescFileUpdater::Write(const std::string& file, const std::string& filtered) {
  const bool long_desc = settings_ != nullptr && settings_->LongDesc != 0;
  const std::string entry = Entry(file, filtered, long_desc);

  // Read and write share one open, so no other run can slip an entry in
  // between and have it thrown away by this write.
  std::unique_ptr<CPlatformFile> list;
  const EOpened opened = OpenList(entry, &list);
  if (opened != kOpened) return opened == kCreated ? 1 : 0;
  if (!list->ReadAll(&Data) || Data.size() > UINT32_MAX) return 0;
  Size = static_cast<uint32_t>(Data.size());

  // A delivery cut short after its entry was written finds it in place and
  // leaves the list as it is (unless a torn tail is to be dropped).
  if (cut_short_ && TextEnd(Data) == Data.size() && HoldsLine(Data, entry)) {
    platform_->RemoveFile(LeftoverPath());
    return 1;
  }
  std::string rest;
  const size_t same = BuildContents(file, entry, long_desc, &rest);
  return WriteContents(&list, same, &rest);
}

int32_t CDescFileUpdater::WriteContents(std::unique_ptr<CPlatformFile>* list, size_t same,
                                        std::string* rest) {
  const size_t old_rest = Size - same;
  // (An empty list has no bytes to compare: its buffer may be no block at all.)
  if (rest->size() < old_rest ||
      (old_rest != 0 && std::memcmp(Data.data() + same, rest->data(), old_rest) != 0)) {
    rest->insert(0, Data.data(), same);
    return platform_->ReplaceContents(list, Path, *rest) ? 1 : 0;
  }
  // The new contents start with the old bytes (most updates only add the
  // entry): the rest is appended to the held list, and an append that fails
  // is cut back, as part of it may have reached the file.
  const size_t tail = rest->size() - old_rest;
  if (tail > 0 && !((*list)->SeekToEnd() && (*list)->Write(rest->data() + old_rest, tail))) {
    (*list)->Truncate(Size);
    return 0;
  }
  if (cut_short_) platform_->RemoveFile(LeftoverPath());
  return 1;
}
