#include "tic/tic_processor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// How many set-aside copies of one TIC's name are tried (NAME.bad.1 on).
constexpr int kMaxBadCopies = 9999;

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

// The line [begin, end) of `data` as a keyword (the bytes before its first
// space) and where its value starts (past the spaces after the keyword);
// false for a line without a space.
bool SplitLine(const char* data, size_t begin, size_t end, size_t* keyword_size, size_t* value) {
  const void* space = std::memchr(data + begin, ' ', end - begin);
  if (space == nullptr) return false;
  *keyword_size = static_cast<size_t>(static_cast<const char*>(space) - (data + begin));
  size_t at = begin + *keyword_size + 1;
  while (at < end && data[at] == ' ') ++at;
  *value = at;
  return true;
}

// The value of the next line from `*pos` on whose keyword equals `key`
// (case ignored) in `value`; false when no line is left. `*pos` moves past
// that line.
bool NextValue(const CBytes& data, size_t size, const std::string& key, size_t* pos,
               std::string* value) {
  text::CLineScanner lines(data.data(), size);
  while (*pos < size) {
    const size_t begin = *pos;
    const size_t end = lines.Next(pos);
    size_t keyword_size = 0, at = 0;
    if (SplitLine(data.data(), begin, end, &keyword_size, &at) &&
        text::EqualsIgnoreCase(data.data() + begin, keyword_size, key.data(), key.size())) {
      value->assign(data.data() + at, end - at);
      return true;
    }
  }
  return false;
}

// The values of the first lines whose keywords equal `keys` (case ignored),
// as Lookup finds each, in one pass; a key without a line gives an empty value.
template <size_t N>
void FirstValues(const CBytes& data, size_t size, const char* const (&keys)[N],
                 std::string* const (&values)[N]) {
  bool found[N] = {};
  size_t left = N;
  text::CLineScanner lines(data.data(), size);
  for (size_t pos = 0; pos < size && left > 0;) {
    const size_t begin = pos;
    const size_t end = lines.Next(&pos);
    size_t keyword_size = 0, at = 0;
    if (!SplitLine(data.data(), begin, end, &keyword_size, &at)) continue;
    for (size_t i = 0; i < N; ++i) {
      if (!found[i] && text::EqualsIgnoreCase(data.data() + begin, keyword_size, keys[i],
                                              std::strlen(keys[i]))) {
        values[i]->assign(data.data() + at, end - at);
        found[i] = true;
        --left;
        break;
      }
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (!found[i]) values[i]->clear();
  }
}

// `s` without its trailing blanks and tabs.
std::string TrimmedEnd(const std::string& s) {
  const size_t end = s.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

std::string StoredName(const std::string& name) {
  return name.substr(0, StoredLength(name.data(), name.size()));
}

bool IsTicName(const std::string& name) {
  static const char kTic[] = ".tic";
  const size_t suffix = std::strlen(kTic);
  return name.size() >= suffix &&
         text::EqualsIgnoreCase(name.data() + name.size() - suffix, suffix, kTic, suffix);
}

bool IsMarkName(const std::string& name) {
  // A TIC's name as the inbound pass takes it, then ".moved" as the run
  // writes it.
  const size_t suffix = std::strlen(kMarkSuffix);
  return name.size() > suffix && name.compare(name.size() - suffix, suffix, kMarkSuffix) == 0 &&
         IsTicName(name.substr(0, name.size() - suffix));
}

CTicProcessor::CTicProcessor(CPlatform* platform) : platform_(platform) {}

CTicProcessor::~CTicProcessor() = default;

void CTicProcessor::Attach(CSettings* settings, CLogWriter* log) {
  settings_ = settings;
  log_ = log;
  FileechoDir = platform_->NativePath(settings->Fileecho);
  InboundDir = platform_->NativePath(settings->Inbound);
  DescName = settings->Descfile;
  links_.Configure(*settings);
  const char separator = platform_->Separator();
  // An empty directory stays empty (the current directory) rather than
  // becoming the root of the file system.
  for (std::string* dir : {&FileechoDir, &InboundDir}) {
    if (!dir->empty() && !IsSeparator(dir->back())) dir->push_back(separator);
  }
}

void CTicProcessor::SetTicPath(const std::string& path) { TicPath = path; }

int32_t CTicProcessor::LoadTic() {
  CBytes().swap(Data);
  Size = 0;
  tic_file_.reset();
  loaded_ = look_only_ ? ReadTicUnlocked() : ReadTicHeld();
  if (!loaded_) {
    // A TIC that does not arrive whole is treated as one that could not be
    // opened: half a TIC could name the wrong file or area.
    CBytes().swap(Data);
    return 0;
  }
  Size = static_cast<uint32_t>(Data.size());
  return 1;
}

bool CTicProcessor::ReadTicHeld() {
  // Only a plain file is opened: a link could lead to any file (or to
  // /dev/zero), a FIFO would never end.
  std::unique_ptr<CPlatformFile> file =
      platform_->OpenExclusive(TicPath, CPlatform::kReadPlainExisting);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxTicSize) return false;
  try {
    if (!file->ReadAll(&Data) || Data.size() > kMaxTicSize) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  tic_file_ = std::move(file);
  return true;
}

bool CTicProcessor::ReadTicUnlocked() {
  uint64_t size = 0;
  return platform_->EntryKind(TicPath, &size) == CPlatform::kPlainFile && size <= kMaxTicSize &&
         !platform_->IsHeld(TicPath) && platform_->ReadUnlocked(TicPath, &Data) &&
         Data.size() <= kMaxTicSize;
}

std::string CTicProcessor::Lookup(const std::string& key) {
  // Every lookup reads the TIC from its start; only the value found is copied.
  size_t pos = 0;
  std::string value;
  NextValue(Data, Size, key, &pos, &value);
  return value;
}

std::vector<std::string> CTicProcessor::LookupAll(const std::string& key) {
  std::vector<std::string> values;
  size_t pos = 0;
  for (std::string value; NextValue(Data, Size, key, &pos, &value);) values.push_back(value);
  return values;
}

CAnnounced CTicProcessor::Announced() {
  CAnnounced a;
  const std::string size = TrimmedEnd(Lookup("SIZE"));
  if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos) {
    a.has_size = true;
    // Leading zeros count for nothing; a number too large for any file
    // matches none.
    const size_t digits = size.find_first_not_of('0');
    a.size = digits == std::string::npos ? 0
             : size.size() - digits > 19 ? UINT64_MAX
                                         : std::strtoull(size.c_str() + digits, nullptr, 10);
  }
  const std::string crc = TrimmedEnd(Lookup("CRC"));
  if (!crc.empty() && crc.size() <= 8 &&
      crc.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    a.has_crc = true;
    a.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
  } else {
    a.crc_unreadable = !crc.empty();
  }
  return a;
}

bool CTicProcessor::FileMatches(const std::string& path, uint64_t size, const CAnnounced& announced,
                                CDelivery* d) {
  // A size that differs settles it without reading the file.
  if (announced.has_size && size != announced.size) return false;
  if (!announced.has_crc) return true;
  uint32_t crc = 0;
  if (!platform_->FileCrc(path, &crc, &size)) return false;
  if (d != nullptr) {
    d->file_crc_known = true;
    d->file_crc = crc;
    d->file_size = size;
  }
  return crc == announced.crc && (!announced.has_size || size == announced.size);
}

std::string CTicProcessor::PairedCopy(const std::string& name, const CAnnounced& announced) {
  if (!inbound_listed_) ListInbound(nullptr);
  for (const std::string& entry : inbound_names_) {
    // The mailer keeps the name it was sent and adds ".1", ".2", ...
    if (entry.size() < name.size() + 2 || entry[name.size()] != '.' ||
        entry.find_first_not_of("0123456789", name.size() + 1) != std::string::npos ||
        !text::EqualsIgnoreCase(entry.data(), name.size(), name.data(), name.size())) {
      continue;
    }
    uint64_t size = 0;
    const std::string path = InboundDir + entry;
    if (platform_->EntryKind(path, &size) == CPlatform::kPlainFile &&
        FileMatches(path, size, announced, nullptr) && !AnnouncedByAnother(entry)) {
      return entry;
    }
  }
  return std::string();
}

void CTicProcessor::LookupValues() {
  if (links_.Active()) {
    static const char* const kKeys[] = {"AREA", "DESC", "FILE", "FROM", "PW", "TO"};
    std::string* const values[] = {&Area, &Desc, &File, &from_, &pw_, &to_};
    FirstValues(Data, Size, kKeys, values);
    return;
  }
  static const char* const kKeys[] = {"AREA", "DESC", "FILE"};
  std::string* const values[] = {&Area, &Desc, &File};
  FirstValues(Data, Size, kKeys, values);
}

int32_t CTicProcessor::Parse() {
  LookupValues();
  decision_ = Decide();
  // The area is made whatever then becomes of the file, so a TIC that waits
  // finds it there.
  for (const std::string& dir : decision_.make_dirs) platform_->MakeDir(dir);
  Process();
  return 1;
}

const char* CTicProcessor::FileProblem() const {
  if (File.empty()) return "FILE is empty";
  for (char c : File) {
    if (IsSeparator(c)) return "FILE holds a directory separator";
    if (IsRefusedByte(c)) return "FILE holds a control byte or one of <>:\"|?*";
  }
  const size_t stored = StoredLength(File.data(), File.size());
  if (stored == 0) return "FILE is only dots and spaces";
  if (platform_->IsReservedName(File)) return "FILE names a device";
  // Moving a file named like the list would replace the area's list with
  // whatever the sender put in it.
  if (text::EqualsIgnoreCase(File.data(), stored, DescName.data(),
                             StoredLength(DescName.data(), DescName.size()))) {
    return "FILE is the name of the description list";
  }
  // A file of that name would be taken over by the next rewrite of the list
  // or copy of the file it stands for.
  if (IsTempName(File.substr(0, stored))) return "FILE is the name of a temporary file";
  return nullptr;
}

const char* CTicProcessor::AreaProblem() const {
  if (Area.empty()) return nullptr;  // the file-area root itself
  if (IsSeparator(Area[0])) return "AREA starts with a directory separator";
  for (char c : Area) {
    if (IsRefusedByte(c)) return "AREA holds a control byte or one of <>:\"|?*";
  }
  // Every level must name something: no doubled or trailing separator, no
  // '.' or '..', nothing that is only spaces and dots.
  size_t start = 0;
  for (size_t i = 0; i <= Area.size(); ++i) {
    if (i < Area.size() && !IsSeparator(Area[i])) continue;
    if (StoredLength(Area.data() + start, i - start) == 0) {
      return "AREA has a level that is empty or only dots and spaces";
    }
    if (platform_->IsReservedName(Area.substr(start, i - start))) {
      return "AREA names a device";
    }
    start = i + 1;
  }
  return nullptr;
}

std::string CTicProcessor::StripSeparator(const std::string& dir) {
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
  if (Area.empty()) return dir;
  size_t start = 0;
  for (size_t i = 0; i <= Area.size(); ++i) {
    if (i < Area.size() && !IsSeparator(Area[i])) continue;
    const std::string level = Area.substr(start, StoredLength(Area.data() + start, i - start));
    // A level that exists in another letter case is that level.
    dir += platform_->MatchName(StripSeparator(dir), level);
    dir.push_back(separator);
    start = i + 1;
  }
  return dir;
}

void CTicProcessor::MakeAreaDirs() {
  for (const std::string& dir : Decide().make_dirs) platform_->MakeDir(dir);
}

const char* CTicProcessor::PlanDirs(const std::string& dir, std::vector<std::string>* make,
                                    std::string* where) {
  static const char kSeparators[] = "\\/";
  make->clear();
  const size_t first = dir.find_first_of(kSeparators);
  if (first == std::string::npos) return nullptr;
  // An area that stands is told by one look, or by the listing that gave
  // its spelling.
  const size_t last = dir.find_last_of(kSeparators);
  CPlatform::CPathStatus deepest;
  if (last > first) {
    deepest = LevelStatus(dir.substr(0, last));
    if (deepest.directory) return nullptr;
  }
  std::vector<size_t> cuts;  // where each level below the first one ends
  for (size_t j = dir.find_first_of(kSeparators, first + 1); j != std::string::npos;
       j = dir.find_first_of(kSeparators, j + 1)) {
    cuts.push_back(j);
  }
  // From the deepest level up to the first that stands.
  size_t standing = cuts.size();
  for (; standing > 0; --standing) {
    const std::string level = dir.substr(0, cuts[standing - 1]);
    const CPlatform::CPathStatus status = standing == cuts.size() ? deepest : LevelStatus(level);
    if (!status.exists) continue;
    if (status.directory) break;
    *where = level;
    return "is not a directory";
  }
  if (standing == 0 && first > 0 && dir[first - 1] != ':') {
    // A relative path's first directory is the sysop's to make.
    const std::string level = dir.substr(0, first);
    const CPlatform::CPathStatus status = platform_->StatusOf(level);
    if (!status.exists || !status.directory) {
      *where = level;
      return status.exists ? "is not a directory"
                           : "does not exist, and a run never makes the first directory of a"
                             " relative path";
    }
  }
  for (size_t i = standing; i < cuts.size(); ++i) make->push_back(dir.substr(0, cuts[i]));
  return nullptr;
}

int32_t CTicProcessor::Process() { return 0; }

CDelivery CTicProcessor::Decide() {
  CDelivery d;
  d.tic = TicPath;
  d.area = Area;
  d.file = File;
  d.desc = Desc;
  d.mark = TicPath + kMarkSuffix;
  if (settings_ != nullptr && settings_->LongDesc) d.long_desc = LookupAll("LDESC");
  d.verdict = FindVerdict(&d);
  // A mark beside a file still in the inbound was swept at the start of the
  // run, and a delivery takes over one made since, so it is not looked for
  // then; for a file gone from the inbound FindVerdict has looked already.
  if (d.verdict != EVerdict::kMove && d.verdict != EVerdict::kFinish &&
      d.verdict != EVerdict::kFileMissing && d.verdict != EVerdict::kRefused) {
    d.mark_stands = IsMark(d.mark);
  }
  return d;
}

EVerdict CTicProcessor::FindVerdict(CDelivery* d) {
  // A sender who may not deliver has nothing made or looked at for it.
  if (loaded_) {
    d->refusal = links_.Judge(from_, pw_, to_);
    if (d->refusal != ERefusal::kNone) {
      d->from = TrimmedEnd(from_);
      d->problem = RefusalText(d->refusal);
      int n = 0;
      if (d->refusal != ERefusal::kNoLinks) d->set_aside = FreeBadName(TicPath, &n);
      return EVerdict::kRefused;
    }
  }
  // The area is made for every TIC whose AREA is usable, as long as a run
  // can make it.
  const char* area_problem = AreaProblem();
  const char* unreachable = nullptr;
  if (area_problem == nullptr) {
    d->area_dir = AreaDir();
    if (platform_->PathProblem(d->area_dir) == nullptr) {
      unreachable = PlanDirs(d->area_dir, &d->make_dirs, &d->problem_path);
    }
  }
  if (!loaded_) {
    d->problem = TicProblem();
    return EVerdict::kUnreadable;
  }
  d->problem = FileProblem();
  if (d->problem != nullptr) return EVerdict::kFileNotUsable;
  d->problem = area_problem;
  if (d->problem != nullptr) return EVerdict::kAreaNotUsable;

  const std::string name = StoredName(File);
  CPlatform::EEntryKind source_kind = FindPaths(name, d);
  if (FindPathTooLong(d)) return EVerdict::kNameTooLong;
  if (unreachable != nullptr) {
    d->problem = unreachable;
    return EVerdict::kAreaUnreachable;
  }
  d->problem_path.clear();
  // A mark the sweep kept stands for a move that was made: a copy whose
  // source is still there, or (while another file of the name lies in the
  // inbound) a move whose file in the area is the TIC's. With CheckCrc
  // either is finished only when the area's file matches the TIC.
  const auto kept = sweeping_ ? kept_marks_.end() : kept_marks_.find(d->mark);
  uint64_t target_size = 0;
  if (kept != kept_marks_.end() && IsMark(d->mark) &&
      platform_->EntryKind(d->target, &target_size) == CPlatform::kPlainFile &&
      ((!kept->second.empty() && !settings_->CheckCrc) ||
       FileMatches(d->target, target_size, Announced(), nullptr))) {
    d->mark_stands = true;
    // The source whose copy is whole in the area goes once it is durable;
    // nothing else of the inbound does.
    d->copy_left = !kept->second.empty();
    if (d->copy_left) d->source = kept->second;
    return EVerdict::kFinish;
  }
  // The file is held against what its TIC says of it only when the sysop
  // asks for it (and for a look, which tells what a run with it would do).
  if ((settings_->CheckCrc || look_only_) && !MatchAnnounced(name, d, &source_kind)) {
    return EVerdict::kMismatch;
  }
  if (!d->source_present) {
    // Gone from the inbound and in the area: the mark says this TIC put it
    // there. Without a mark a file of that name in the area is an older
    // one, and the TIC waits for its own.
    d->mark_stands = IsMark(d->mark);
    return d->mark_stands && platform_->EntryKind(d->target) == CPlatform::kPlainFile
               ? EVerdict::kFinish
               : EVerdict::kFileMissing;
  }
  if (source_kind != CPlatform::kPlainFile) return EVerdict::kFileNotPlain;
  // A new name needs no look for a directory there: a rename onto one made
  // since the area was listed fails by itself.
  const std::string existing = d->replaced.empty() ? name : d->replaced.substr(d->area_dir.size());
  if (KindAt(d->area_dir, existing) == CPlatform::kDirectoryEntry) {
    return EVerdict::kTargetIsDirectory;
  }
  return EVerdict::kMove;
}

CPlatform::EEntryKind CTicProcessor::FindPaths(const std::string& name, CDelivery* d) {
  // The file as the TIC spells it is the one meant; only when there is none
  // is the inbound searched for another spelling.
  d->source = InboundDir + name;
  CPlatform::EEntryKind kind = platform_->EntryKind(d->source, &d->file_size);
  if (kind == CPlatform::kNoEntry) {
    const std::string spelled = platform_->MatchName(StripSeparator(InboundDir), name);
    if (spelled != name) {
      d->source = InboundDir + spelled;
      kind = platform_->EntryKind(d->source, &d->file_size);
    }
  }
  d->source_present = kind != CPlatform::kNoEntry;
  d->target = d->area_dir + name;
  // The file takes the TIC's spelling; a file of the area whose name
  // differs only in case is the one it replaces.
  const std::string area = StripSeparator(d->area_dir);
  const std::string existing = platform_->MatchName(area, name);
  if (existing != name) d->replaced = d->area_dir + existing;
  d->list = d->area_dir + platform_->MatchName(area, DescName);
  return kind;
}

CPlatform::EEntryKind CTicProcessor::KindAt(const std::string& dir, const std::string& name) {
  CPlatform::EEntryKind kind = CPlatform::kNoEntry;
  if (platform_->ListedKind(StripSeparator(dir), name, &kind)) return kind;
  return platform_->EntryKind(dir + name);
}

CPlatform::CPathStatus CTicProcessor::LevelStatus(const std::string& level) {
  const size_t cut = level.find_last_of("\\/");
  CPlatform::EEntryKind kind = CPlatform::kNoEntry;
  // The area's levels were listed when AreaDir matched their spellings.
  if (cut != std::string::npos && cut > 0 &&
      platform_->ListedKind(level.substr(0, cut), level.substr(cut + 1), &kind) &&
      (kind == CPlatform::kNoEntry || kind == CPlatform::kDirectoryEntry)) {
    CPlatform::CPathStatus status;
    status.exists = status.directory = kind == CPlatform::kDirectoryEntry;
    return status;
  }
  return platform_->StatusOf(level);
}

bool CTicProcessor::FindPathTooLong(CDelivery* d) {
  // Every path the delivery makes must fit the host, the mark first: it is
  // made before anything moves.
  for (const std::string* path : {&d->mark, &d->area_dir, &d->target, &d->list}) {
    d->problem = platform_->PathProblem(*path);
    if (d->problem == nullptr) continue;
    d->problem_path = path == &d->area_dir ? StripSeparator(*path) : *path;
    d->make_dirs.clear();
    return true;
  }
  return false;
}

bool CTicProcessor::MatchAnnounced(const std::string& name, CDelivery* d,
                                   CPlatform::EEntryKind* source_kind) {
  d->announced = Announced();
  const bool plain = *source_kind == CPlatform::kPlainFile;
  // A copy across file systems reads the file anyway, and checks it then;
  // when it finds other bytes, the mailer's second copy is looked for.
  d->crc_at_copy = !look_only_ && plain && d->announced.has_crc &&
                   (!d->announced.has_size || d->file_size == d->announced.size) &&
                   !platform_->SameFileSystem(StripSeparator(InboundDir),
                                              d->make_dirs.empty() ? StripSeparator(d->area_dir)
                                                                   : ParentDir(d->make_dirs[0]));
  if (d->crc_at_copy || (!d->announced.has_size && !d->announced.has_crc)) return true;
  d->compared = plain;
  d->matches = plain && FileMatches(d->source, d->file_size, d->announced, d);
  if (!d->matches) d->paired = PairedCopy(name, d->announced);
  if (settings_->CheckCrc && !d->paired.empty()) {
    // The mailer's second copy is this TIC's file.
    d->source = InboundDir + d->paired;
    *source_kind = CPlatform::kPlainFile;
    d->source_present = true;
    return true;
  }
  return !(settings_->CheckCrc && d->compared && !d->matches);
}

const char* CTicProcessor::TicProblem() {
  uint64_t size = 0;
  switch (platform_->EntryKind(TicPath, &size)) {
    case CPlatform::kNoEntry:
      return "it is gone";
    case CPlatform::kDirectoryEntry:
      return "it is a directory";
    case CPlatform::kOtherEntry:
      return "it is a symbolic link, FIFO or device";
    case CPlatform::kPlainFile:
      break;
  }
  if (size > kMaxTicSize) return "it is over 1 MiB";
  return platform_->MayRead(TicPath) ? "another program holds it" : "this user may not read it";
}

bool CTicProcessor::IsMark(const std::string& mark) {
  uint64_t size = 0;
  // An announced file that merely ends in ".moved" is no mark: marks are empty.
  return platform_->EntryKind(mark, &size) == CPlatform::kPlainFile && size == 0;
}

int32_t CTicProcessor::ListInbound(std::vector<std::string>* tics) {
  if (tics != nullptr) tics->clear();
  inbound_listed_ = true;
  if (!platform_->FindFiles(StripSeparator(InboundDir), "", &inbound_names_)) {
    inbound_names_.clear();
    return 0;
  }
  for (const std::string& name : inbound_names_) {
    if (tics != nullptr && IsTicName(name)) tics->push_back(name);
  }
  return 1;
}

std::vector<CTicProcessor::CStaleMark> CTicProcessor::SweepMarks(bool remove) {
  std::vector<CStaleMark> stale;
  if (!inbound_listed_) ListInbound(nullptr);
  const size_t suffix = std::strlen(kMarkSuffix);
  // Loading and deciding TICs below leaves the names as they are.
  for (const std::string& name : inbound_names_) {
    if (!IsMarkName(name)) continue;  // not a mark, or an announced file, say "flag.moved"
    const std::string mark = InboundDir + name;
    if (!IsMark(mark)) continue;
    SetTicPath(mark.substr(0, mark.size() - suffix));
    if (platform_->EntryKind(TicPath) == CPlatform::kNoEntry) {
      // A mark is made only while its TIC stands and goes after it.
      if (remove) platform_->RemoveFile(mark);
      stale.push_back({name, true});
      continue;
    }
    // Held, its TIC is no other run's now; a TIC another run holds keeps its
    // mark for that run.
    if (!LoadTic()) continue;
    LookupValues();
    // The mark goes while the file its delivery would take is still in the
    // inbound; with CheckCrc only a file that matches the TIC is that file:
    // another one of its name came after the move, which is finished.
    sweeping_ = true;
    const CDelivery d = Decide();
    sweeping_ = false;
    // A copy across file systems that is whole in the area while its
    // source is still there was cut short after the copy: its entry may
    // stand already, and it is finished rather than made again.
    const bool copied =
        d.verdict == EVerdict::kMove &&
        !platform_->SameFileSystem(StripSeparator(InboundDir), StripSeparator(d.area_dir)) &&
        SameBytes(d.source, d.target);
    if (!copied && (settings_->CheckCrc ? d.verdict == EVerdict::kMove : d.source_present)) {
      if (remove && platform_->RemoveFile(mark)) swept_.insert(TicPath);
      stale.push_back({name, false});
    } else if (settings_->CheckCrc || copied) {
      kept_marks_[mark] = copied ? d.source : std::string();
    }
    tic_file_.reset();
  }
  return stale;
}

bool CTicProcessor::AnnouncedByAnother(const std::string& name) {
  if (!announced_read_) {
    announced_read_ = true;
    if (!inbound_listed_) ListInbound(nullptr);
    // TICs this run holds are known from what it read; the others are read
    // without their lock, as only their FILE line is wanted.
    for (const CStaged& s : staged_) announced_names_.insert(text::Upper(StoredName(s.d.file)));
    CBytes data;
    for (const std::string& entry : inbound_names_) {
      const std::string path = InboundDir + entry;
      if (!IsTicName(entry) || path == TicPath || !platform_->ReadUnlocked(path, &data) ||
          data.size() > kMaxTicSize) {
        continue;
      }
      size_t pos = 0;
      std::string file;
      if (NextValue(data, data.size(), "FILE", &pos, &file)) {
        announced_names_.insert(text::Upper(StoredName(file)));
      }
    }
  }
  return announced_names_.count(text::Upper(StoredName(name))) != 0;
}

bool CTicProcessor::SameBytes(const std::string& a, const std::string& b) {
  uint64_t size_a = 0, size_b = 0;
  uint32_t crc_a = 0, crc_b = 0;
  return platform_->EntryKind(a, &size_a) == CPlatform::kPlainFile &&
         platform_->EntryKind(b, &size_b) == CPlatform::kPlainFile && size_a == size_b &&
         platform_->FileCrc(a, &crc_a, &size_a) && platform_->FileCrc(b, &crc_b, &size_b) &&
         crc_a == crc_b && size_a == size_b;
}

std::string CTicProcessor::FreeBadName(const std::string& tic, int* n) {
  for (; *n <= kMaxBadCopies; ++*n) {
    std::string name = tic + kBadSuffix;
    if (*n > 0) name += "." + std::to_string(*n);
    if (platform_->EntryKind(name) == CPlatform::kNoEntry) return name;
  }
  return std::string();
}

void CTicProcessor::SetAside(CStaged* s) {
  const CDelivery& d = s->d;
  // While no link is listed every TIC waits as it came, so the first
  // deliveries go through once the sysop lists the uplink; the pass says
  // so once.
  if (d.refusal == ERefusal::kNoLinks) return;
  const size_t cut = d.tic.find_last_of("\\/");
  const std::string name = cut == std::string::npos ? d.tic : d.tic.substr(cut + 1);
  // The next free name: nothing is renamed over another file.
  int n = 0;
  std::string taken = FreeBadName(d.tic, &n);
  CPlatform::ERenameResult result = CPlatform::kTargetExists;
  while (!taken.empty()) {
    result = platform_->RenameNew(d.tic, taken);
    // A name taken since it was looked at: the next one.
    if (result != CPlatform::kTargetExists) break;
    ++n;
    taken = FreeBadName(d.tic, &n);
  }
  std::string line = "TIC " + name;
  if (d.refusal != ERefusal::kNoFrom) line += " from " + d.from;
  line += std::string(" refused: ") + RefusalText(d.refusal);
  if (result == CPlatform::kRenamed) {
    line += "; renamed " + taken.substr(d.tic.size() - name.size());
  } else {
    line += "; it cannot be renamed and stays";
  }
  Say(s, line);
}
