#include "tic/tic_processor.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "log/log_writer.h"
#include "platform/platform.h"
#include "tic/area_paths.h"
#include "tic/names.h"
#include "tic/tic_reader.h"

namespace {

// The run's reader: every TIC held from its reading until it goes.
const CTicReader kHeldReader;

}  // namespace

CTicProcessor::CTicProcessor(CPlatform* platform)
    : platform_(platform),
      reader_(&kHeldReader),
      facts_(platform, [this] { return ActiveDeliverer()->HeldFiles(); }),
      decider_(platform, nullptr, &links_, &dirs_, &facts_) {}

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
    if (!dir->empty() && !IsAnySeparator(dir->back())) dir->push_back(separator);
  }
  dirs_ = CRunDirs{InboundDir, FileechoDir, DescName};
  facts_.SetInbound(InboundDir);
  decider_ = CDecider(platform_, settings, &links_, &dirs_, &facts_);
  batch_ = std::make_unique<CBatchDeliverer>(platform_, settings, log, &dirs_, &decider_, &facts_);
}

CDeliverer* CTicProcessor::ActiveDeliverer() const {
  return deliverer_ != nullptr ? deliverer_ : batch_.get();
}

void CTicProcessor::SetTicPath(const std::string& path) { TicPath = path; }

int32_t CTicProcessor::LoadTic() {
  CBytes().swap(Data);
  Size = 0;
  tic_file_.reset();
  unread_ = reader_->Read(platform_, TicPath, &Data, &tic_file_);
  if (unread_ != nullptr) {
    // A TIC that does not arrive whole is treated as one that could not be
    // opened: half a TIC could name the wrong file or area.
    CBytes().swap(Data);
    tic_file_.reset();
    return 0;
  }
  Size = static_cast<uint32_t>(Data.size());
  return 1;
}

std::string CTicProcessor::Lookup(const std::string& key) {
  return FirstValue(Data.data(), Size, key);
}

void CTicProcessor::FindValues(const CBytes& data, size_t size, std::string* area,
                               std::string* desc, std::string* file, std::string* from,
                               std::string* pw, std::string* to) const {
  static const char* const kKeys[] = {"AREA", "DESC", "FILE", "FROM", "PW", "TO"};
  std::string* const values[] = {area, desc, file, from, pw, to};
  FirstValues(data.data(), size, kKeys, values, links_.Active() ? 6 : 3);
}

void CTicProcessor::LookupValues() {
  FindValues(Data, Size, &Area, &Desc, &File, &from_, &pw_, &to_);
}

int32_t CTicProcessor::Parse() {
  LookupValues();
  Process();
  return 1;
}

int32_t CTicProcessor::Process() { return 0; }

int32_t CTicProcessor::Deliver(CDeliverer::RelocateFn relocate) {
  return ActiveDeliverer()->Deliver(Decide(), std::move(tic_file_), relocate,
                                    [this] { return Decide(); });
}

void CTicProcessor::Commit() { ActiveDeliverer()->Commit(); }

void CTicProcessor::GiveUp() {
  tic_file_.reset();
  ActiveDeliverer()->GiveUp(File);
}

CTicValues CTicProcessor::Values() const {
  return CTicValues{TicPath, unread_, Area, Desc, File, from_, pw_, to_, Data.data(), Size};
}

CDelivery CTicProcessor::Decide() { return decider_.Decide(Values(), false); }

void CTicProcessor::Compare(CDelivery* d) { decider_.Compare(Values(), d); }

const char* CTicProcessor::PlanDirs(const std::string& dir, std::vector<std::string>* make,
                                    std::string* where) {
  return ::PlanDirs(platform_, dir, make, where);
}

const char* CTicProcessor::FileProblem() const { return ::FileProblem(*platform_, File, DescName); }

const char* CTicProcessor::AreaProblem() const { return ::AreaProblem(*platform_, Area); }

int32_t CTicProcessor::ListInbound(std::vector<std::string>* tics) {
  if (tics != nullptr) tics->clear();
  if (!facts_.List()) return 0;
  if (tics == nullptr) return 1;
  for (const std::string& name : facts_.Names()) {
    if (IsTicName(name)) tics->push_back(name);
  }
  return 1;
}

std::vector<CTicProcessor::CStaleMark> CTicProcessor::SweepMarks() {
  std::vector<CStaleMark> stale;
  const size_t suffix = std::strlen(kMarkSuffix);
  for (const std::string& name : facts_.Names()) {
    if (!IsMarkName(name)) continue;  // not a mark, or an announced file, say "flag.moved"
    const std::string mark = InboundDir + name;
    if (!decider_.IsMark(mark)) continue;
    const std::string tic = mark.substr(0, mark.size() - suffix);
    if (platform_->EntryKind(tic) == CPlatform::kNoEntry) {
      // A mark is made only while its TIC stands and goes after it.
      ActiveDeliverer()->RemoveStaleMark(mark, true);
      stale.push_back({name, true});
      continue;
    }
    SweepMark(name, tic, &stale);
  }
  return stale;
}

void CTicProcessor::SweepMark(const std::string& name, const std::string& tic,
                              std::vector<CStaleMark>* stale) {
  // Read (held, by the run), its TIC is no other run's now; a TIC another
  // run holds keeps its mark for that run.
  CBytes data;
  std::unique_ptr<CPlatformFile> held;
  if (reader_->Read(platform_, tic, &data, &held) != nullptr) return;
  std::string area, desc, file, from, pw, to;
  FindValues(data, data.size(), &area, &desc, &file, &from, &pw, &to);
  // The mark goes while the file its delivery would take is still in the
  // inbound; with CheckCrc only a file that matches the TIC is that file:
  // another one of its name came after the move, which is finished.
  const CTicValues values{tic, nullptr, area, desc, file, from, pw, to, data.data(), data.size()};
  const CDelivery d = decider_.Decide(values, true);
  // A copy across file systems that is whole in the area while its
  // source is still there was cut short after the copy: its entry may
  // stand already, and it is finished rather than made again.
  const bool copied =
      d.verdict == EVerdict::kMove &&
      !platform_->SameFileSystem(StripSeparator(InboundDir), StripSeparator(d.area_dir)) &&
      decider_.SameBytes(d.source, d.target);
  const std::string mark = tic + kMarkSuffix;
  if (!copied && (settings_->CheckCrc ? d.verdict == EVerdict::kMove : d.source_present)) {
    if (ActiveDeliverer()->RemoveStaleMark(mark, false)) facts_.NoteSwept(tic);
    stale->push_back({name, false});
  } else if (settings_->CheckCrc || copied) {
    facts_.KeepMark(mark, copied ? d.source : std::string());
  }
}
