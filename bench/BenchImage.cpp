// The image layer: BuildImage and ExtractImage against a plain copy of the
// same files with the same 1 MiB read/write loop, so the difference is the
// image code's own cost. All files are in the page cache (just written):
// this measures the code, not the disk.
#include "Bench.h"

#include "Common.h"
#include "ImageBuilder.h"
#include "ImageReader.h"
#include "Stream.h"

namespace {

uint64_t CopyFiles(const std::vector<std::string>& Files, const std::string& From,
                   const std::string& To) {
  uint64_t Bytes = 0;
  for (const std::string& Source : Files) {
    std::string Target =
        IncludeTrailingPathDelimiter(To) + Source.substr(IncludeTrailingPathDelimiter(From).size());
    ForceDirectories(ExtractFileDir(Target));
    TFileStream Input(Source, TFileOpenMode::Read);
    TFileStream Output(Target, TFileOpenMode::Create);
    int64_t Size = Input.Size();
    Output.CopyFrom(Input, Size);
    Bytes += static_cast<uint64_t>(Size);
  }
  return Bytes;
}

// Copies the files plainly, then builds them into an image and extracts it,
// each timed against the same byte count. Returns the image's path.
std::string CompareWithCopy(TBenchContext& Context, const std::vector<std::string>& Files,
                            const std::string& Folder, const std::string& Name,
                            const std::string& What) {
  TStopwatch CopyTime;
  const uint64_t Bytes = CopyFiles(Files, Folder, Context.NewPath(Name + "-copy"));
  Context.Report("image", "plain copy " + What, Bytes, CopyTime.Seconds());

  TBenchHost Host;
  TBuildOptions Build;
  Build.InputPath = Folder;
  Build.OutputFile = Context.NewPath(Name + ".bin");
  TStopwatch BuildTime;
  BuildImage(Host, Build);
  Context.Report("image", "BuildImage " + What, Bytes, BuildTime.Seconds());

  TExtractOptions Extract;
  Extract.InputFile = Build.OutputFile;
  Extract.OutputPath = Context.NewPath(Name + "-extracted");
  TStopwatch ExtractTime;
  ExtractImage(Host, Extract);
  Context.Report("image", "ExtractImage " + What, Bytes, ExtractTime.Seconds());
  return Build.OutputFile;
}

void RunImage(TBenchContext& Context) {
  const auto& Files = Context.SampleFiles();
  const std::string ImageFile = CompareWithCopy(Context, Files, Context.SampleFolder(), "large",
                                                Format("(%zu files)", Files.size()));

  TFileStream Image(ImageFile, TFileOpenMode::Read);
  std::vector<std::string> Names, Sizes;
  TDirectoryInfo Info;
  TStopwatch ListTime;
  ReadDirectory(Image, &Names, &Sizes, Info);
  double Seconds = ListTime.Seconds();
  std::printf("%-10s %-34s %12s %9.3f s\n", "image",
              Format("ReadDirectory (%d entries)", Info.Count).c_str(), "", Seconds);
}

// Per-file cost: many small files, where opening and the directory entry
// weigh more than the bytes.
void RunSmallFiles(TBenchContext& Context) {
  const int Count = 5000;
  const std::string Folder = Context.NewPath("small");
  std::string Data(4096, 'x');
  std::vector<std::string> Files;
  for (int I = 0; I < Count; ++I) {
    std::string Sub = IncludeTrailingPathDelimiter(Folder) + Format("d%02d", I / 500);
    ForceDirectories(Sub);
    Files.push_back(IncludeTrailingPathDelimiter(Sub) + Format("f%05d.txt", I));
    TFileStream File(Files.back(), TFileOpenMode::Create);
    StreamWriteString(File, Data);
  }
  CompareWithCopy(Context, Files, Folder, "small", Format("(%d files of 4 KB)", Count));
}

void RunImageSection(TBenchContext& Context) {
  RunImage(Context);
  RunSmallFiles(Context);
}

} // namespace

TESSPACK_BENCH_SECTION("image", "BuildImage, ExtractImage and a plain copy of the same files",
                       RunImageSection);
