// The image layer: BuildImage and ExtractImage against `cp -r` of the same
// folder, measured in the same run, for a few big files (--size split in
// four: 4 x 64 MiB by default) and for 20,000 small files of 0.2-2 KB in
// 200 folders, where the cost per file weighs more than the bytes. All
// files are in the page cache (just written): this measures the code, not
// the disk. Each case runs several rounds of copy, build and extract into
// fresh targets, with the dirty pages written back before each timing (the
// previous step's write-back must not be charged to the next) and the copy
// first in one round, last in the next; the figures are medians, the
// ratios taken round by round. The peak memory is each
// operation's own where the system can reset the peak (Linux), else the
// process's so far.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Bench.h"
#include "BenchMemory.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "image/ImageBuilder.h"
#include "image/ImageDirectory.h"
#include "image/ImageReader.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

constexpr int Rounds = 7;

std::string Quoted(const std::string& Path) {
  std::string Result = "'";
  for (char C : Path)
    Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t N = Values.size();
  return N == 0 ? 0.0 : N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

// Dirty pages of the step before go to the disk before the next is timed.
void Settle() {
  (void)std::system("sync");
}

void RemoveAll(const std::string& Path) {
  std::error_code Error;
  std::filesystem::remove_all(ToPath(Path), Error);
}

struct TSeries {
  std::vector<double> Seconds, Ratios;
  uint64_t Peak = 0;
};

void ReportSeries(TBenchContext& Context, const std::string& What, uint64_t Bytes,
                  const TSeries& Series) {
  Context.Report("image", What, Bytes, Median(Series.Seconds));
  if (Series.Ratios.empty())
    return;
  const auto [Low, High] = std::minmax_element(Series.Ratios.begin(), Series.Ratios.end());
  std::printf("%-10s %-34s %12s %9.2fx of cp -r (%.2f-%.2f), peak memory %s\n", "image", "", "",
              Median(Series.Ratios), *Low, *High, SizeToText(Series.Peak).c_str());
  std::fflush(stdout);
}

// Times `cp -r`, BuildImage and ExtractImage of one folder, Rounds times.
void CompareWithCopy(TBenchContext& Context, const std::string& Folder, uint64_t Bytes,
                     const std::string& Name, const std::string& What) {
  const std::string CopyTarget = Context.NewPath(Name + "-copy");
  const std::string Command = "cp -r " + Quoted(Folder) + " " + Quoted(CopyTarget);
  TBuildOptions Build;
  Build.InputPath = ToPath(Folder);
  Build.OutputFile = ToPath(Context.NewPath(Name + ".bin"));
  TExtractOptions Extract;
  Extract.InputFile = Build.OutputFile;
  Extract.OutputPath = ToPath(Context.NewPath(Name + "-extracted"));

  TSeries Copy, Built, Extracted;
  TBenchHost Host;
  for (int Round = 0; Round < Rounds; ++Round) {
    RemoveAll(CopyTarget);
    RemoveAll(FromPath(Extract.OutputPath));
    RemoveFile(FromPath(Build.OutputFile));
    const auto Time = [&](TSeries& Series, auto&& Operation) {
      Settle();
      ResetPeakMemory();
      TStopwatch Stopwatch;
      Operation();
      Series.Seconds.push_back(Stopwatch.Seconds());
      Series.Peak = std::max(Series.Peak, PeakMemoryBytes());
    };
    const auto CopyFolder = [&] {
      if (std::system(Command.c_str()) != 0)
        throw EError("cp -r failed: " + Command);
    };
    // The copy goes first in one round and last in the next, so that
    // neither side always follows the same step.
    if (Round % 2 == 0)
      Time(Copy, CopyFolder);
    Time(Built, [&] { BuildImage(Host, Build); });
    Time(Extracted, [&] { ExtractImage(Host, Extract); });
    if (Round % 2 == 1)
      Time(Copy, CopyFolder);
    const double CopySeconds = Copy.Seconds.back();
    for (TSeries* Series : {&Built, &Extracted})
      Series->Ratios.push_back(CopySeconds > 0 ? Series->Seconds.back() / CopySeconds : 0.0);
  }
  ReportSeries(Context, "cp -r " + What, Bytes, Copy);
  ReportSeries(Context, "BuildImage " + What, Bytes, Built);
  ReportSeries(Context, "ExtractImage " + What, Bytes, Extracted);

  TFileStream Image(Build.OutputFile, TFileOpenMode::Read);
  TDirectoryInfo Info;
  TStopwatch ListTime;
  ReadDirectoryEntries(Image, Info);
  std::printf("%-10s %-34s %12s %9.3f s\n", "image",
              Format("  ReadDirectoryEntries (%d entries)", Info.Count).c_str(), "",
              ListTime.Seconds());
}

void WriteSample(const std::string& FileName, size_t Size, uint64_t& State) {
  std::string Data(Size, '\0');
  for (char& C : Data) {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    C = static_cast<char>(State >> 56);
  }
  TFileStream File(ToPath(FileName), TFileOpenMode::Create);
  StreamWriteString(File, Data);
}

void RunBigFiles(TBenchContext& Context) {
  const std::string Folder = Context.NewPath("big");
  MakeFolders(Folder);
  const uint64_t Each = Context.DataSize() / 4;
  uint64_t State = 1;
  for (int I = 0; I < 4; ++I) {
    // Written in 1 MiB pieces: the sample must not raise the peak memory.
    TFileStream File(ToPath(JoinPath(Folder, Format("big%d.bin", I))), TFileOpenMode::Create);
    std::string Piece(1 << 20, '\0');
    for (uint64_t Done = 0; Done < Each; Done += Piece.size()) {
      for (char& C : Piece) {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        C = static_cast<char>(State >> 56);
      }
      File.WriteBuffer(Piece.data(),
                       static_cast<int64_t>(std::min<uint64_t>(Piece.size(), Each - Done)));
    }
  }
  CompareWithCopy(Context, Folder, 4 * Each, "big",
                  Format("(4 files of %s)", SizeToText(Each).c_str()));
}

void RunSmallFiles(TBenchContext& Context) {
  const int Count = 20000;
  const std::string Folder = Context.NewPath("small");
  uint64_t State = 2, Bytes = 0;
  for (int I = 0; I < Count; ++I) {
    std::string Sub = JoinPath(Folder, Format("d%03d", I / 100));
    if (I % 100 == 0)
      MakeFolders(Sub);
    const size_t Size = 200 + static_cast<size_t>(State >> 33) % 1849;
    WriteSample(JoinPath(Sub, Format("f%05d.txt", I)), Size, State);
    Bytes += Size;
  }
  CompareWithCopy(Context, Folder, Bytes, "small", Format("(%d files of 0.2-2 KB)", Count));
}

void RunImageSection(TBenchContext& Context) {
  // The machine's load: a shared machine makes every figure noisier.
  std::ifstream Load("/proc/loadavg");
  std::string OneMinute, FiveMinutes;
  if (Load >> OneMinute >> FiveMinutes)
    std::printf("image      load average %s %s; medians of %d rounds\n", OneMinute.c_str(),
                FiveMinutes.c_str(), Rounds);
  RunBigFiles(Context);
  RunSmallFiles(Context);
}

} // namespace

TESSPACK_BENCH_SECTION("image", "BuildImage and ExtractImage against cp -r of the same folder",
                       RunImageSection);
