#include "tic/decider.h"

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tic/area_paths.h"
#include "tic/links.h"
#include "tic/names.h"
#include "tic/tic_reader.h"

namespace {

// How many set-aside copies of one TIC's name are tried (NAME.bad.1 on).
constexpr int kMaxBadCopies = 9999;

}  // namespace

bool CInboundFacts::List() {
  listed_ = true;
  if (!platform_->FindFiles(StripSeparator(inbound_), "", &names_)) {
    names_.clear();
    return false;
  }
  return true;
}

const std::vector<std::string>& CInboundFacts::Names() {
  if (!listed_) List();
  return names_;
}

bool CInboundFacts::AnnouncedByAnother(const std::string& name, const std::string& tic) {
  if (!announced_read_) {
    announced_read_ = true;
    // TICs this run holds are known from what it read; the others are read
    // without their lock, as only their FILE line is wanted.
    for (const std::string& file : held_()) announced_.insert(text::Upper(StoredName(file)));
    CBytes data;
    for (const std::string& entry : Names()) {
      const std::string path = inbound_ + entry;
      if (!IsTicName(entry) || path == tic || !platform_->ReadUnlocked(path, &data) ||
          data.size() > kMaxTicSize) {
        continue;
      }
      size_t pos = 0;
      std::string file;
      if (NextValue(data.data(), data.size(), "FILE", &pos, &file)) {
        announced_.insert(text::Upper(StoredName(file)));
      }
    }
  }
  return announced_.count(text::Upper(StoredName(name))) != 0;
}

bool CInboundFacts::KeptMark(const std::string& mark, std::string* source) const {
  const auto kept = kept_marks_.find(mark);
  if (kept == kept_marks_.end()) return false;
  if (source != nullptr) *source = kept->second;
  return true;
}

CDelivery CDecider::Decide(const CTicValues& tic, bool sweeping) const {
  CDelivery d;
  d.tic = tic.tic;
  d.area = tic.area;
  d.file = tic.file;
  d.desc = tic.desc;
  d.mark = tic.tic + kMarkSuffix;
  if (settings_ != nullptr && settings_->LongDesc)
    d.long_desc = EveryValue(tic.data, tic.size, "LDESC");
  d.verdict = FindVerdict(tic, sweeping, &d);
  // A mark beside a file still in the inbound was swept at the start of the
  // run, and a delivery takes over one made since, so it is not looked for
  // then; for a file gone from the inbound FindVerdict has looked already.
  if (d.verdict != EVerdict::kMove && d.verdict != EVerdict::kFinish &&
      d.verdict != EVerdict::kFileMissing && d.verdict != EVerdict::kRefused) {
    d.mark_stands = IsMark(d.mark);
  }
  return d;
}

EVerdict CDecider::FindVerdict(const CTicValues& tic, bool sweeping, CDelivery* d) const {
  // A sender who may not deliver has nothing made or looked at for it.
  if (tic.unread == nullptr && Refuses(tic, d)) return EVerdict::kRefused;
  // The area is made for every TIC whose AREA is usable, as long as a run
  // can make it.
  const char* area_problem = AreaProblem(*platform_, tic.area);
  const char* unreachable = nullptr;
  if (area_problem == nullptr) {
    d->area_dir = AreaDir(platform_, dirs_->fileecho, tic.area);
    if (platform_->PathProblem(d->area_dir) == nullptr) {
      unreachable = PlanDirs(platform_, d->area_dir, &d->make_dirs, &d->problem_path);
    }
  }
  if (tic.unread != nullptr) {
    d->problem = tic.unread;
    return EVerdict::kUnreadable;
  }
  d->problem = FileProblem(*platform_, tic.file, dirs_->desc_name);
  if (d->problem != nullptr) return EVerdict::kFileNotUsable;
  d->problem = area_problem;
  if (d->problem != nullptr) return EVerdict::kAreaNotUsable;

  const std::string name = StoredName(tic.file);
  const CPlatform::EEntryKind source_kind = FindPaths(name, d);
  if (FindPathTooLong(d)) return EVerdict::kNameTooLong;
  if (unreachable != nullptr) {
    d->problem = unreachable;
    return EVerdict::kAreaUnreachable;
  }
  d->problem_path.clear();
  if (FinishesKept(tic, sweeping, d)) return EVerdict::kFinish;
  return FileVerdict(tic, name, source_kind, d);
}

bool CDecider::Refuses(const CTicValues& tic, CDelivery* d) const {
  d->refusal = links_->Judge(tic.from, tic.pw, tic.to);
  if (d->refusal == ERefusal::kNone) return false;
  d->from = TrimmedEnd(tic.from);
  d->problem = RefusalText(d->refusal);
  int n = 0;
  if (d->refusal != ERefusal::kNoLinks) d->set_aside = FreeBadName(tic.tic, &n);
  return true;
}

bool CDecider::FinishesKept(const CTicValues& tic, bool sweeping, CDelivery* d) const {
  // A mark the sweep kept stands for a move that was made: a copy whose
  // source is still there, or (while another file of the name lies in the
  // inbound) a move whose file in the area is the TIC's. With CheckCrc
  // either is finished only when the area's file matches the TIC.
  std::string copied;  // the source of a copy cut short
  uint64_t target_size = 0;
  if (sweeping || !facts_->KeptMark(d->mark, &copied) || !IsMark(d->mark) ||
      platform_->EntryKind(d->target, &target_size) != CPlatform::kPlainFile) {
    return false;
  }
  if ((copied.empty() || settings_->CheckCrc) &&
      !FileMatches(d->target, target_size, ReadAnnounced(tic.data, tic.size), nullptr)) {
    return false;
  }
  d->mark_stands = true;
  // The source whose copy is whole in the area goes once it is durable;
  // nothing else of the inbound does.
  d->copy_left = !copied.empty();
  if (d->copy_left) d->source = copied;
  return true;
}

EVerdict CDecider::FileVerdict(const CTicValues& tic, const std::string& name,
                               CPlatform::EEntryKind source_kind, CDelivery* d) const {
  d->file_judged = true;
  // The file is held against what its TIC says of it only when the sysop
  // asks for it.
  if (settings_->CheckCrc && !MatchAnnounced(tic, name, d, &source_kind)) {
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
  if (KindAt(platform_, d->area_dir, existing) == CPlatform::kDirectoryEntry) {
    return EVerdict::kTargetIsDirectory;
  }
  return EVerdict::kMove;
}

CPlatform::EEntryKind CDecider::FindPaths(const std::string& name, CDelivery* d) const {
  // The file as the TIC spells it is the one meant; only when there is none
  // is the inbound searched for another spelling.
  const std::string& inbound = dirs_->inbound;
  d->source = inbound + name;
  CPlatform::EEntryKind kind = platform_->EntryKind(d->source, &d->file_size);
  if (kind == CPlatform::kNoEntry) {
    const std::string spelled = platform_->MatchName(StripSeparator(inbound), name);
    if (spelled != name) {
      d->source = inbound + spelled;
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
  d->list = d->area_dir + platform_->MatchName(area, dirs_->desc_name);
  return kind;
}

bool CDecider::FindPathTooLong(CDelivery* d) const {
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

bool CDecider::MatchAnnounced(const CTicValues& tic, const std::string& name, CDelivery* d,
                              CPlatform::EEntryKind* source_kind) const {
  d->announced = ReadAnnounced(tic.data, tic.size);
  const bool plain = *source_kind == CPlatform::kPlainFile;
  // A copy across file systems reads the file anyway, and checks it then;
  // when it finds other bytes, the mailer's second copy is looked for.
  d->crc_at_copy = plain && d->announced.has_crc &&
                   (!d->announced.has_size || d->file_size == d->announced.size) &&
                   !platform_->SameFileSystem(StripSeparator(dirs_->inbound),
                                              d->make_dirs.empty() ? StripSeparator(d->area_dir)
                                                                   : ParentDir(d->make_dirs[0]));
  if (d->crc_at_copy || (!d->announced.has_size && !d->announced.has_crc)) return true;
  CompareFile(tic.tic, name, plain, d);
  if (!d->paired.empty()) {
    // The mailer's second copy is this TIC's file.
    d->source = dirs_->inbound + d->paired;
    *source_kind = CPlatform::kPlainFile;
    d->source_present = true;
    return true;
  }
  return !(d->compared && !d->matches);
}

void CDecider::Compare(const CTicValues& tic, CDelivery* d) const {
  d->announced = ReadAnnounced(tic.data, tic.size);
  if (!d->announced.has_size && !d->announced.has_crc) return;
  CompareFile(tic.tic, StoredName(tic.file),
              platform_->EntryKind(d->source) == CPlatform::kPlainFile, d);
}

void CDecider::CompareFile(const std::string& tic, const std::string& name, bool plain,
                           CDelivery* d) const {
  d->compared = plain;
  d->matches = plain && FileMatches(d->source, d->file_size, d->announced, d);
  if (!d->matches) d->paired = PairedCopy(name, d->announced, tic);
}

bool CDecider::FileMatches(const std::string& path, uint64_t size, const CAnnounced& announced,
                           CDelivery* d) const {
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

bool CDecider::CopyFoundOtherBytes(CDelivery* d) const {
  d->paired = PairedCopy(StoredName(d->file), d->announced, d->tic);
  if (d->paired.empty()) {
    d->verdict = EVerdict::kMismatch;
    return false;
  }
  d->source = dirs_->inbound + d->paired;
  return true;
}

std::string CDecider::PairedCopy(const std::string& name, const CAnnounced& announced,
                                 const std::string& tic) const {
  for (const std::string& entry : facts_->Names()) {
    // The mailer keeps the name it was sent and adds ".1", ".2", ...
    const std::string base = SecondCopyOf(entry);
    if (base.size() != name.size() || !text::EqualsIgnoreCase(base, name)) continue;
    uint64_t size = 0;
    const std::string path = dirs_->inbound + entry;
    if (platform_->EntryKind(path, &size) == CPlatform::kPlainFile &&
        FileMatches(path, size, announced, nullptr) && !facts_->AnnouncedByAnother(entry, tic)) {
      return entry;
    }
  }
  return std::string();
}

bool CDecider::IsMark(const std::string& mark) const {
  uint64_t size = 0;
  // An announced file that merely ends in ".moved" is no mark: marks are empty.
  return platform_->EntryKind(mark, &size) == CPlatform::kPlainFile && size == 0;
}

bool CDecider::SameBytes(const std::string& a, const std::string& b) const {
  uint64_t size_a = 0, size_b = 0;
  uint32_t crc_a = 0, crc_b = 0;
  return platform_->EntryKind(a, &size_a) == CPlatform::kPlainFile &&
         platform_->EntryKind(b, &size_b) == CPlatform::kPlainFile && size_a == size_b &&
         platform_->FileCrc(a, &crc_a, &size_a) && platform_->FileCrc(b, &crc_b, &size_b) &&
         crc_a == crc_b && size_a == size_b;
}

std::string CDecider::FreeBadName(const std::string& tic, int* n) const {
  for (; *n <= kMaxBadCopies; ++*n) {
    std::string name = BadName(tic, *n);
    if (platform_->EntryKind(name) == CPlatform::kNoEntry) return name;
  }
  return std::string();
}
