#include "tic/tic_processor.h"

#include <cstring>
#include <new>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Both separators count in values from a TIC and in configured directories.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes Windows refuses in any name; a TIC holding one names nothing here.
bool IsRefusedByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
         c == ':';
}

// The length of `s` without its trailing spaces and dots, which Windows drops
// from every name it creates ('NODEDIFF.' is NODEDIFF).
size_t StoredLength(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '.')) --n;
  return n;
}

std::string StoredName(const std::string& s) {
  return s.substr(0, StoredLength(s.data(), s.size()));
}

}  // namespace

CTicProcessor::CTicProcessor(CPlatform* platform) : platform_(platform) {}

CTicProcessor::~CTicProcessor() = default;

void CTicProcessor::Attach(CSettings* settings, CLogWriter* log) {
  settings_ = settings;
  log_ = log;
  FileechoDir = platform_->NativePath(settings->Fileecho);
  InboundDir = platform_->NativePath(settings->Inbound);
  DescName = settings->Descfile;
  const char separator = platform_->Separator();
  // An empty directory stays empty (the current directory) rather than
  // becoming the root of the file system.
  for (std::string* dir : {&FileechoDir, &InboundDir}) {
    if (!dir->empty() && !IsSeparator(dir->back())) dir->push_back(separator);
  }
}

void CTicProcessor::SetTicPath(const std::string& path) { TicPath = path; }

int32_t CTicProcessor::LoadTic() {
  std::string().swap(Data);
  Size = 0;
  tic_file_.reset();
  // Only a plain file is opened: a link could lead to any file (or to
  // /dev/zero), a FIFO would never end.
  std::unique_ptr<CPlatformFile> file =
      platform_->OpenExclusive(TicPath, CPlatform::kReadPlainExisting);
  if (!file) return 0;
  const int64_t size = file->Size();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxTicSize) return 0;
  // A TIC that does not arrive whole is treated as one that could not be
  // opened: half a TIC could name the wrong file or area.
  try {
    if (!file->ReadAll(&Data) || Data.size() > kMaxTicSize) {
      std::string().swap(Data);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(Data);
    return 0;
  }
  Size = static_cast<uint32_t>(Data.size());
  tic_file_ = std::move(file);
  return 1;
}

std::string CTicProcessor::Lookup(const std::string& key) {
  // Every lookup reads the TIC from its start; only the value found is copied.
  const char* data = Data.data();
  text::CLineScanner lines(data, Size);
  size_t pos = 0;
  while (pos < Size) {
    const size_t begin = pos;
    const size_t end = lines.Next(&pos);
    const void* space = std::memchr(data + begin, ' ', end - begin);
    if (space == nullptr) continue;
    const size_t keyword_size = static_cast<const char*>(space) - (data + begin);
    if (!text::EqualsIgnoreCase(data + begin, keyword_size, key.data(), key.size())) continue;
    size_t value = begin + keyword_size + 1;
    while (value < end && data[value] == ' ') ++value;
    return Data.substr(value, end - value);
  }
  return std::string();
}

void CTicProcessor::LookupValues() {
  Area_ = Lookup("AREA");
  Desc_ = Lookup("DESC");
  File_ = Lookup("FILE");
}

int32_t CTicProcessor::Parse() {
  LookupValues();
  MakeAreaDirs();
  Process();
  return 1;
}

const char* CTicProcessor::FileProblem() const {
  if (File_.empty()) return "FILE is empty";
  for (char c : File_) {
    if (IsSeparator(c)) return "FILE holds a directory separator";
    if (IsRefusedByte(c)) return "FILE holds a control byte or one of <>:\"|?*";
  }
  const size_t stored = StoredLength(File_.data(), File_.size());
  if (stored == 0) return "FILE is only dots and spaces";
  if (platform_->IsReservedName(File_)) return "FILE names a device";
  // Moving a file named like the list would replace the area's list with
  // whatever the sender put in it.
  if (text::EqualsIgnoreCase(File_.data(), stored, DescName.data(),
                             StoredLength(DescName.data(), DescName.size()))) {
    return "FILE is the name of the description list";
  }
  // A file of that name would be taken over by the next rewrite of the list
  // or copy of the file it stands for.
  if (IsTempName(File_.substr(0, stored))) return "FILE is the name of a temporary file";
  return nullptr;
}

const char* CTicProcessor::AreaProblem() const {
  if (Area_.empty()) return nullptr;  // the file-area root itself
  if (IsSeparator(Area_[0])) return "AREA starts with a directory separator";
  for (char c : Area_) {
    if (IsRefusedByte(c)) return "AREA holds a control byte or one of <>:\"|?*";
  }
  // Every level must name something: no doubled or trailing separator, no
  // '.' or '..', nothing that is only spaces and dots.
  size_t start = 0;
  for (size_t i = 0; i <= Area_.size(); ++i) {
    if (i < Area_.size() && !IsSeparator(Area_[i])) continue;
    if (StoredLength(Area_.data() + start, i - start) == 0) {
      return "AREA has a level that is empty or only dots and spaces";
    }
    if (platform_->IsReservedName(Area_.substr(start, i - start))) {
      return "AREA names a device";
    }
    start = i + 1;
  }
  return nullptr;
}

std::string CTicProcessor::DirArg(const std::string& dir) {
  // The root ('/') and a drive's root ('C:\') keep their separator.
  if (dir.size() > 1 && IsSeparator(dir.back()) && dir[dir.size() - 2] != ':') {
    return dir.substr(0, dir.size() - 1);
  }
  return dir;
}

std::string CTicProcessor::AreaDir() {
  if (!IsAreaUsable()) return std::string();
  const char separator = platform_->Separator();
  std::string dir = FileechoDir;
  if (Area_.empty()) return dir;
  size_t start = 0;
  for (size_t i = 0; i <= Area_.size(); ++i) {
    if (i < Area_.size() && !IsSeparator(Area_[i])) continue;
    const std::string level = Area_.substr(start, StoredLength(Area_.data() + start, i - start));
    // A level that exists in another letter case is that level.
    dir += platform_->MatchName(DirArg(dir), level);
    dir.push_back(separator);
    start = i + 1;
  }
  return dir;
}

void CTicProcessor::MakeAreaDirs() {
  if (!IsAreaUsable()) return;
  const std::string path = AreaDir();
  // An area that is there needs nothing made: one look instead of a call
  // for every level of the path.
  if (platform_->EntryKind(DirArg(path)) == CPlatform::kDirectoryEntry) return;
  static const char kSeparators[] = "\\/";
  const size_t first = path.find_first_of(kSeparators);
  // The part before the first separator (a drive, or a relative directory
  // the sysop names) is never created; an existing level simply refuses to
  // be made again.
  std::string prefix;
  size_t j = first == std::string::npos ? first : path.find_first_of(kSeparators, first + 1);
  // The area directory ends in a separator, so the last level is made too.
  for (; j != std::string::npos; j = path.find_first_of(kSeparators, j + 1)) {
    prefix.assign(path, 0, j);
    platform_->MakeDir(prefix);
  }
}

int32_t CTicProcessor::Process() { return 0; }

CDelivery CTicProcessor::Decide() {
  CDelivery d;
  d.tic = TicPath;
  d.area = Area_;
  d.file = File_;
  d.desc = Desc_;
  d.mark = TicPath + kMarkSuffix;
  d.verdict = Judge(&d);
  // A mark beside a file still (or again) in the inbound is taken over by
  // the delivery, so it is not looked for then; for a file gone from the
  // inbound Judge has looked already.
  if (d.verdict != EVerdict::kMove && d.verdict != EVerdict::kFinish &&
      d.verdict != EVerdict::kFileMissing) {
    d.mark_stands = MarkStands(d.mark);
  }
  return d;
}

EVerdict CTicProcessor::Judge(CDelivery* d) {
  if (tic_file_ == nullptr) return EVerdict::kUnreadable;
  d->problem = FileProblem();
  if (d->problem != nullptr) return EVerdict::kFileNotUsable;
  d->problem = AreaProblem();
  if (d->problem != nullptr) return EVerdict::kAreaNotUsable;

  const std::string name = StoredName(File_);
  // The file as the TIC spells it is the one meant; only when there is none
  // is the inbound searched for another spelling.
  d->source = InboundDir + name;
  CPlatform::EEntryKind source_kind = platform_->EntryKind(d->source);
  if (source_kind == CPlatform::kNoEntry) {
    const std::string spelled = platform_->MatchName(DirArg(InboundDir), name);
    if (spelled != name) {
      d->source = InboundDir + spelled;
      source_kind = platform_->EntryKind(d->source);
    }
  }
  d->area_dir = AreaDir();
  d->target = d->area_dir + name;
  // The file takes the TIC's spelling; a file of the area whose name
  // differs only in case is the one it replaces.
  const std::string existing = platform_->MatchName(DirArg(d->area_dir), name);
  if (existing != name) d->replaced = d->area_dir + existing;
  d->list = d->area_dir + platform_->MatchName(DirArg(d->area_dir), DescName);

  if (source_kind == CPlatform::kNoEntry) {
    // Gone from the inbound and in the area: the mark says this TIC put it
    // there. Without a mark a file of that name in the area is an older
    // one, and the TIC waits for its own.
    d->mark_stands = MarkStands(d->mark);
    return d->mark_stands && platform_->EntryKind(d->target) == CPlatform::kPlainFile
               ? EVerdict::kFinish
               : EVerdict::kFileMissing;
  }
  if (source_kind != CPlatform::kPlainFile) return EVerdict::kFileNotPlain;
  if (platform_->EntryKind(d->area_dir + existing) == CPlatform::kDirectoryEntry) {
    return EVerdict::kTargetIsDirectory;
  }
  return EVerdict::kMove;
}

bool CTicProcessor::MarkStands(const std::string& mark) {
  uint64_t size = 0;
  // An announced file that merely ends in ".moved" is no mark: marks are empty.
  return platform_->EntryKind(mark, &size) == CPlatform::kPlainFile && size == 0;
}

std::vector<std::string> CTicProcessor::OrphanMarks() {
  std::vector<std::string> marks;
  std::vector<std::string> orphans;
  if (!platform_->FindFiles(DirArg(InboundDir), kMarkSuffix, &marks)) return orphans;
  const size_t suffix = std::strlen(kMarkSuffix);
  for (const std::string& mark : marks) {
    // A mark is made only while its TIC stands and goes after it, so a mark
    // without its TIC is one a killed run left (or one a run is about to
    // remove anyway).
    const std::string path = InboundDir + mark;
    if (platform_->EntryKind(path.substr(0, path.size() - suffix)) != CPlatform::kNoEntry) continue;
    if (MarkStands(path)) orphans.push_back(mark);
  }
  return orphans;
}

void CTicProcessor::RemoveOrphanMarks() {
  for (const std::string& mark : OrphanMarks()) platform_->RemoveFile(InboundDir + mark);
}

void CTicProcessor::CantMove(const std::string& file) {
  if (log_ != nullptr) log_->WriteLine("Can't move file " + file);
}

int32_t CTicProcessor::Deliver(const CDelivery& d, RelocateFn relocate) {
  int32_t delivered = 0;
  if (d.verdict == EVerdict::kFinish) {
    delivered = Finish(d);
  } else if (d.verdict != EVerdict::kMove) {
    // The mark of a TIC whose file is neither in the inbound nor in its area
    // says nothing any more. An unreadable TIC may be another run's, mark and all.
    if (d.mark_stands && d.verdict != EVerdict::kUnreadable) platform_->RemoveFile(d.mark);
    CantMove(d.file);
  } else if (!platform_->CreateEmpty(d.mark) && !MarkStands(d.mark)) {
    // Without its mark the file does not leave: a kill after the move could
    // not be told from an older file of the same name.
    CantMove(d.file);
  } else if (!relocate(platform_, d.source, d.target)) {
    platform_->RemoveFile(d.mark);
    CantMove(d.file);
  } else {
    // The old spelling goes only now that the new file is in place.
    if (!d.replaced.empty() && d.replaced != d.source) platform_->RemoveFile(d.replaced);
    delivered = Finish(d);
  }
  tic_file_.reset();
  return delivered;
}

int32_t CTicProcessor::Finish(const CDelivery& d) {
  std::string filtered;
  CDescFileUpdater updater(platform_);
  updater.Configure(settings_, d.list);
  // A delivery cut short may have been cut in the middle of a rewrite.
  updater.SetCutShort(d.mark_stands);
  if (!updater.Update(d.file, d.desc, &filtered)) {
    // The file stays in its area; the TIC and its mark stay, and a later run
    // writes the entry.
    if (log_ != nullptr) log_->WriteLine("Can't update description list for " + d.file);
    return 0;
  }
  // The TIC goes first: a mark left alone by a kill is removed by the next
  // run, while a TIC left without its mark would wait for ever for a file
  // that is already in its area.
  platform_->RemoveFile(d.tic);
  platform_->RemoveFile(d.mark);
  if (log_ != nullptr) log_->WriteTransfer(d.file, d.area, filtered);
  return 1;
}
