// The image layer: BuildImage and ExtractImage against `cp -r` of the same
// folder, measured in the same run, for a few big files (--size split in
// four: 4 x 64 MiB by default) and for 20,000 small files of 0.2-2 KB in
// 200 folders, where the cost per file weighs more than the bytes. All
// files are in the page cache (just written): this measures the code, not
// the disk. The peak memory is the process's so far.
#include <cstdlib>

#include "Bench.h"
#include "BenchMemory.h"
#include "Common.h"
#include "ImageBuilder.h"
#include "ImageReader.h"
#include "Stream.h"

namespace {

std::string Quoted(const std::string& Path) {
  std::string Result = "'";
  for (char C : Path)
    Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

void Ratio(const char* What, double Seconds, double CopySeconds) {
  std::printf("%-10s %-34s %12s %9.2fx of cp -r, peak memory %s\n", "image", What, "",
              CopySeconds > 0 ? Seconds / CopySeconds : 0.0, SizeToText(PeakMemoryBytes()).c_str());
  std::fflush(stdout);
}

// Times `cp -r`, BuildImage and ExtractImage of one folder.
void CompareWithCopy(TBenchContext& Context, const std::string& Folder, uint64_t Bytes,
                     const std::string& Name, const std::string& What) {
  TStopwatch CopyTime;
  const std::string Command =
      "cp -r " + Quoted(Folder) + " " + Quoted(Context.NewPath(Name + "-copy"));
  if (std::system(Command.c_str()) != 0) {
    std::printf("image      cp -r failed: %s\n", Command.c_str());
    return;
  }
  const double CopySeconds = CopyTime.Seconds();
  Context.Report("image", "cp -r " + What, Bytes, CopySeconds);

  TBenchHost Host;
  TBuildOptions Build;
  Build.InputPath = Folder;
  Build.OutputFile = Context.NewPath(Name + ".bin");
  TStopwatch BuildTime;
  BuildImage(Host, Build);
  const double BuildSeconds = BuildTime.Seconds();
  Context.Report("image", "BuildImage " + What, Bytes, BuildSeconds);
  Ratio("  BuildImage", BuildSeconds, CopySeconds);

  TExtractOptions Extract;
  Extract.InputFile = Build.OutputFile;
  Extract.OutputPath = Context.NewPath(Name + "-extracted");
  TStopwatch ExtractTime;
  ExtractImage(Host, Extract);
  const double ExtractSeconds = ExtractTime.Seconds();
  Context.Report("image", "ExtractImage " + What, Bytes, ExtractSeconds);
  Ratio("  ExtractImage", ExtractSeconds, CopySeconds);

  TFileStream Image(Build.OutputFile, TFileOpenMode::Read);
  std::vector<std::string> Names, Sizes;
  TDirectoryInfo Info;
  TStopwatch ListTime;
  ReadDirectory(Image, &Names, &Sizes, Info);
  std::printf("%-10s %-34s %12s %9.3f s\n", "image",
              Format("  ReadDirectory (%d entries)", Info.Count).c_str(), "", ListTime.Seconds());
}

void WriteSample(const std::string& FileName, size_t Size, uint64_t& State) {
  std::string Data(Size, '\0');
  for (char& C : Data) {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    C = static_cast<char>(State >> 56);
  }
  TFileStream File(FileName, TFileOpenMode::Create);
  StreamWriteString(File, Data);
}

void RunBigFiles(TBenchContext& Context) {
  const std::string Folder = Context.NewPath("big");
  ForceDirectories(Folder);
  const uint64_t Each = Context.DataSize() / 4;
  uint64_t State = 1;
  for (int I = 0; I < 4; ++I) {
    // Written in 1 MiB pieces: the sample must not raise the peak memory.
    TFileStream File(IncludeTrailingPathDelimiter(Folder) + Format("big%d.bin", I),
                     TFileOpenMode::Create);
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
    std::string Sub = IncludeTrailingPathDelimiter(Folder) + Format("d%03d", I / 100);
    if (I % 100 == 0)
      ForceDirectories(Sub);
    const size_t Size = 200 + static_cast<size_t>(State >> 33) % 1849;
    WriteSample(IncludeTrailingPathDelimiter(Sub) + Format("f%05d.txt", I), Size, State);
    Bytes += Size;
  }
  CompareWithCopy(Context, Folder, Bytes, "small", Format("(%d files of 0.2-2 KB)", Count));
}

void RunImageSection(TBenchContext& Context) {
  RunBigFiles(Context);
  RunSmallFiles(Context);
}

} // namespace

TESSPACK_BENCH_SECTION("image", "BuildImage and ExtractImage against cp -r of the same folder",
                       RunImageSection);
