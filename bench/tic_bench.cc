// How fast a TIC's values are found: Parse looks up AREA, DESC and FILE,
// each a pass over the whole TIC from its start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tic/tic_processor.h"

namespace {

// A TIC of about 2 KiB as a hub's tosser writes it: the three values the
// program needs scattered between path, seen-by and long-description lines.
std::string RealisticTic() {
  std::string tic =
      "Created by the hub's tosser\r\n"
      "Area NODEDIFF\r\n"
      "Areadesc Weekly nodelist differences for zone 2\r\n"
      "Origin 2:5020/1\r\n"
      "From 2:5020/1\r\n"
      "To 2:5020/1042\r\n"
      "Replaces NODEDIFF.*\r\n";
  for (int i = 0; i < 8; ++i) {
    tic += "Ldesc Line " + std::to_string(i) +
           " of the long description: changes to the zone 2 nodelist this week\r\n";
  }
  for (int i = 0; i < 6; ++i) {
    tic += "Path 2:5020/" + std::to_string(i + 1) + " 1591287303 Thu Jun 04 16:15:03 2020 UTC\r\n";
  }
  for (int i = 0; tic.size() < 1900; ++i)
    tic += "Seenby 2:5020/" + std::to_string(100 + i) + "\r\n";
  tic +=
      "Crc AF083B2D\r\n"
      "Size 51200\r\n"
      "Desc Weekly nodelist diff\r\n"
      "Pw SECRET\r\n"
      "File NODEDIFF.A23\r\n";
  return tic;
}

// Holds the TIC in memory as LoadTic leaves it, so only the lookups are
// measured.
class CBenchTicProcessor : public CTicProcessor {
 public:
  CBenchTicProcessor() : CTicProcessor(nullptr) {
    const std::string tic = RealisticTic();
    Data.assign(tic.begin(), tic.end());
    Size = static_cast<uint32_t>(Data.size());
  }
};

void BM_LookupParseValues(benchmark::State& state) {
  CBenchTicProcessor processor;
  for (auto _ : state) {
    std::string area = processor.Lookup("AREA");
    std::string desc = processor.Lookup("DESC");
    std::string file = processor.Lookup("FILE");
    benchmark::DoNotOptimize(area);
    benchmark::DoNotOptimize(desc);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 *
                          static_cast<int64_t>(RealisticTic().size()));
}
BENCHMARK(BM_LookupParseValues);

void BM_LookupMissingKey(benchmark::State& state) {
  CBenchTicProcessor processor;
  for (auto _ : state) {
    std::string value = processor.Lookup("MAGIC");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_LookupMissingKey);

}  // namespace
