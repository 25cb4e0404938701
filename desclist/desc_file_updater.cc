#include "desclist/desc_file_updater.h"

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

uint32_t ClampToBuffer(size_t n) {
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Collects the new contents of a list without copying what it keeps of the
// old ones for as long as it can. While the new contents repeat the old ones
// byte for byte only their length is counted; bytes past the old end go to
// a small tail. Only once the new contents part from the old (a line
// dropped, re-ended or replaced) is the whole list built in a buffer.
class CListBuilder {
 public:
  CListBuilder(const char* old, size_t old_size, size_t full_capacity, size_t tail_capacity)
      : old_(old),
        old_size_(old_size),
        full_capacity_(full_capacity),
        tail_(ClampToBuffer(tail_capacity)) {}
  virtual ~CListBuilder() = default;
  CListBuilder(const CListBuilder&) = delete;
  CListBuilder& operator=(const CListBuilder&) = delete;

  // Appends the old bytes [offset, offset + count).
  void CopyOld(size_t offset, size_t count) {
    if (count == 0) return;
    if (full_ == nullptr && offset == same_ && same_ + count <= old_size_) {
      same_ += count;
      return;
    }
    Add(old_ + offset, count);
  }

  // Appends new bytes.
  void Add(const char* bytes, size_t count) {
    if (count == 0) return;
    if (full_ != nullptr) {
      Put(full_.get(), bytes, count);
      return;
    }
    if (same_ == old_size_) {
      Put(&tail_, bytes, count);
      return;
    }
    const size_t overlap = count < old_size_ - same_ ? count : old_size_ - same_;
    if (std::memcmp(bytes, old_ + same_, overlap) == 0) {
      same_ += overlap;
      if (overlap < count) Put(&tail_, bytes + overlap, count - overlap);
      return;
    }
    Part();
    Put(full_.get(), bytes, count);
  }

  // Ends the collection: new contents that repeat only part of the old ones
  // are a change as well. With `extend_allowed` off every change is built
  // whole.
  void Finish(bool extend_allowed) {
    if (full_ == nullptr && (same_ < old_size_ || !extend_allowed)) Part();
  }

  // Whether the new contents are the old ones followed by Tail().
  bool Extends() const { return full_ == nullptr; }
  const CByteBuffer& Tail() const { return tail_; }
  const CByteBuffer& Full() const { return *full_; }
  // False when an append did not fit in memory.
  bool ok() const { return ok_; }

 private:
  // The new contents part from the old: everything collected so far goes
  // into the full buffer.
  void Part() {
    full_ = std::make_unique<CByteBuffer>(ClampToBuffer(full_capacity_));
    Put(full_.get(), old_, same_);
    Put(full_.get(), tail_.GetData(), tail_.GetSize());
  }

  void Put(CByteBuffer* buffer, const char* bytes, size_t count) {
    if (count == 0) return;
    if (count > UINT32_MAX || !buffer->Append(bytes, static_cast<uint32_t>(count))) ok_ = false;
  }

  const char* old_;
  size_t old_size_;
  size_t full_capacity_;
  size_t same_ = 0;  // the new contents so far equal old_[0, same_)
  CByteBuffer tail_;
  std::unique_ptr<CByteBuffer> full_;
  bool ok_ = true;
};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the bytes of `line` before its first space equal `file`, letter
// case ignored; a line without a space never matches. Most lines part from
// the name at their first byte, so plain ASCII is compared in place and only
// a line with other bytes goes through the full comparison.
bool NameMatches(const char* line, size_t length, const std::string& file) {
  const size_t n = file.size();
  size_t i = 0;
  for (; i < length && i < n; ++i) {
    if (static_cast<unsigned char>(line[i] | file[i]) >= 0x80) {
      const void* space = std::memchr(line, ' ', length);
      return space != nullptr &&
             text::EqualsIgnoreCase(line, static_cast<const char*>(space) - line, file.data(), n);
    }
    // A name that ends before the file's cannot equal it: no letter folds
    // into nothing.
    if (line[i] == ' ' || AsciiUpper(line[i]) != AsciiUpper(file[i])) return false;
  }
  return i == n && i < length && line[i] == ' ';
}

}  // namespace

std::string CDescFileUpdater::LeftoverPath() const {
  const char separators[] = {platform_->Separator(), '/', '\0'};
  const size_t cut = Path.find_last_of(separators);
  if (cut == std::string::npos) return TempName(Path);
  return Path.substr(0, cut + 1) + TempName(Path.substr(cut + 1));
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
  next_lf_from_ = 1;
  next_lf_ = 0;
}

void CDescFileUpdater::LineAt(size_t pos, size_t end, size_t* length, size_t* terminator) {
  const char* data = Data.data();
  // The next LF is remembered: in a list of lone CRs it lies far ahead (or
  // nowhere) and is looked for once, not once per line.
  if (next_lf_ < pos || next_lf_from_ > pos) {
    const void* lf = pos < Data.size() ? std::memchr(data + pos, '\n', Data.size() - pos) : nullptr;
    next_lf_from_ = pos;
    next_lf_ = lf != nullptr ? static_cast<const char*>(lf) - data : Data.size();
  }
  size_t stop = next_lf_ < end ? next_lf_ : end;
  // A CR ends the line too; it can only stand before the LF, in the line itself.
  const void* cr = std::memchr(data + pos, '\r', stop - pos);
  if (cr != nullptr) stop = static_cast<const char*>(cr) - data;
  *length = stop - pos;
  if (stop == end) {
    *terminator = 0;
  } else if (data[stop] == '\r' && stop + 1 < end && data[stop + 1] == '\n') {
    *terminator = 2;
  } else {
    *terminator = 1;
  }
}

std::string CDescFileUpdater::ReadLine(uint32_t* pos) {
  if (*pos >= Size) {
    *pos = Size;
    return std::string();
  }
  size_t length = 0;
  size_t terminator = 0;
  LineAt(*pos, Size, &length, &terminator);
  std::string line = Data.substr(*pos, length);
  *pos = static_cast<uint32_t>(*pos + length + terminator);
  return line;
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
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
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
  next_lf_from_ = 1;
  next_lf_ = 0;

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

  // Every kept line is a line of at least one byte that gains at most a CR
  // LF, so the new contents never exceed one and a half times the old ones
  // plus the entry: the buffer never has to grow.
  CListBuilder builder(Data.data(), Size, Size + (Size + 1) / 2 + entry.size() + 2,
                       entry.size() + 2);
  size_t pos = 0;
  size_t kept_from = 0;  // start of the old bytes kept as they stand, not yet handed on
  do {
    size_t length = 0;
    size_t terminator = 0;
    LineAt(pos, end, &length, &terminator);
    const char* line = Data.data() + pos;
    const bool keep = length > 0 && !NameMatches(line, length, file);
    if (!keep || terminator != 2) {
      builder.CopyOld(kept_from, pos - kept_from);
      if (keep) {
        builder.CopyOld(pos, length);
        builder.Add("\r\n", 2);
      }
      kept_from = pos + length + terminator;
    }
    pos += length + terminator;
  } while (pos < end);
  builder.CopyOld(kept_from, pos - kept_from);
  builder.Add(entry.data(), entry.size());
  builder.Finish(append_shortcut_);
  if (!builder.ok()) {
    ForgetData();
    return 0;
  }

  int32_t written = 0;
  if (builder.Extends()) {
    const CByteBuffer& tail = builder.Tail();
    if (tail.GetSize() == 0 ||
        (list->SeekToEnd() && list->Write(tail.GetData(), tail.GetSize()))) {
      written = 1;
      if (cut_short_) platform_->RemoveFile(LeftoverPath());
    } else {
      // Part of the tail may have reached the file.
      list->Truncate(Size);
    }
  } else {
    written = platform_->ReplaceContents(&list, Path, builder.Full().Bytes()) ? 1 : 0;
  }
  list.reset();
  ForgetData();
  return written;
}
