// Time of one description list update on lists of 100 to 100,000 entries,
// on the real file system ($TMPDIR, else /tmp): an entry for a new name
// (appended to the held list) and an entry replacing one in the middle of
// the list (the list rewritten and replaced, flushed to the disk). The list
// is put back to its starting state between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "config/settings.h"
#include "desclist/desc_file_updater.h"
#include "platform/platform.h"

namespace {

// The name of entry `i`: 12 bytes, as 8.3 names are.
std::string NameOf(int64_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%07lld.ZIP", static_cast<long long>(i));
  return name;
}

// A list of `entries` entries of 60 bytes each.
std::string ListOf(int64_t entries) {
  std::string list;
  list.reserve(static_cast<size_t>(entries) * 60);
  for (int64_t i = 0; i < entries; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s  Shareware utility, version %07lld, for DOS\r\n",
                  NameOf(i).c_str(), static_cast<long long>(i));
    list += line;
  }
  return list;
}

// A list file of its own in the temporary directory, removed at the end.
class CBenchList {
 public:
  CBenchList(CPlatform* platform, int64_t entries) : platform_(platform), bytes_(ListOf(entries)) {
    const char* tmp = std::getenv("TMPDIR");
    std::random_device random;
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarvel-bench-" +
            std::to_string(random()) + "-files.bbs";
    ok_ = platform_->ReplaceContents(nullptr, path_, bytes_) == 1;
  }
  virtual ~CBenchList() { platform_->RemoveFile(path_); }
  CBenchList(const CBenchList&) = delete;
  CBenchList& operator=(const CBenchList&) = delete;

  // Cuts the list back to its starting bytes after an append.
  bool CutBack() {
    std::unique_ptr<CPlatformFile> file =
        platform_->OpenExclusive(path_, CPlatform::kReadWriteExisting);
    return file != nullptr && file->Truncate(bytes_.size()) == 1;
  }
  // Puts the starting bytes back after a rewrite.
  bool Restore() { return platform_->ReplaceContents(nullptr, path_, bytes_) == 1; }

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  size_t size() const { return bytes_.size(); }

 private:
  CPlatform* platform_;
  std::string bytes_;
  std::string path_;
  bool ok_ = false;
};

int32_t UpdateOnce(CPlatform* platform, CSettings* settings, const std::string& path,
                   const std::string& file) {
  CDescFileUpdater updater(platform);
  updater.Configure(settings, path);
  std::string filtered;
  return updater.Update(file, "Benchmark entry / weekly", &filtered);
}

// Runs `file`'s update on a list of state.range(0) entries; `reset` puts the
// list back afterwards, untimed.
template <typename Reset>
void TimeUpdates(benchmark::State& state, const std::string& file, Reset reset) {
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  CSettings settings;
  settings.DescFilter = 1;
  CBenchList list(platform.get(), state.range(0));
  if (!list.ok()) {
    state.SkipWithError("cannot create the list");
    return;
  }
  for (auto _ : state) {
    if (UpdateOnce(platform.get(), &settings, list.path(), file) != 1) {
      state.SkipWithError("update failed");
      break;
    }
    state.PauseTiming();
    const bool back = reset(&list);
    state.ResumeTiming();
    if (!back) {
      state.SkipWithError("cannot put the list back");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void BM_UpdateAppendNewName(benchmark::State& state) {
  TimeUpdates(state, "NEWFILE.ZIP", [](CBenchList* list) { return list->CutBack(); });
}

void BM_UpdateReplaceMiddle(benchmark::State& state) {
  TimeUpdates(state, NameOf(state.range(0) / 2), [](CBenchList* list) { return list->Restore(); });
}

BENCHMARK(BM_UpdateAppendNewName)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_UpdateReplaceMiddle)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
