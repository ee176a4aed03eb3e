// The device operations against the simulator's realistic link: the wall
// time of Upload, Verify and Download next to the simulated time of the
// library calls they made. The difference is the tool's own cost per
// operation (connect, transfer file, comparison, waiting for the worker).
//
// Then the program's own overhead: whole runs of tesspack-cli (process start
// to exit) uploading and downloading a 7 MiB image through a library whose
// every transfer takes the same fixed time, against the wall time spent
// inside the library's calls as the simulator records it. Last, three
// devices uploaded at once (--all-probes) against one.
//
// The simulator is taken from the build tree (<build>/devsim beside
// <build>/bin) and installed afresh in the run's work folder, with its own
// device state and a statistics file.
#include "Bench.h"
#include "BenchProcess.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "device/DeviceOperations.h"
#include "image/ImageBuilder.h"
#include "image/ImageReader.h"

using namespace tesspack::common;
using namespace tesspack::image;
using namespace tesspack::device;

namespace fs = std::filesystem;

namespace {

// Enough for several chunks of every kind while keeping the realistic
// link's run time in the order of a minute.
constexpr uint64_t DeviceDataLimit = 4u << 20;

struct TSimInstall {
  std::string Folder;
  std::string StatsFile;
};

// The realistic link of the simulator's defaults.
const char* const RealisticLink = "Profile=realistic\n";
// Every transfer call takes 100 ms, whatever it moves; nothing else takes time.
constexpr int FixedTransferUs = 100000;
const char* const FixedTimeLink = "Profile=realistic\nCallLatencyUs=100000\nReadBytesPerSecond=0\n"
                                  "WriteBytesPerSecond=0\nEraseUsPer4K=0\nProgramUsPer4K=0\n";

// Link: the [Simulator] keys of the link model.
TSimInstall InstallSimulator(TBenchContext& Context, const std::string& Name, const char* Link) {
  const fs::path Built = fs::path(Platform::GetExeFolder()) / ".." / "devsim";
  if (!fs::exists(Built / "lib" / "libCubeProgrammer_API.so"))
    throw EError("device simulator not found in " + Built.lexically_normal().string());
  TSimInstall Install;
  Install.Folder = Context.NewPath(Name);
  const fs::path Folder(Install.Folder);
  fs::create_directories(Folder / "lib");
  fs::copy(Built / "bin", Folder / "bin", fs::copy_options::recursive);
  fs::copy_file(Built / "lib" / "libCubeProgrammer_API.so",
                Folder / "lib" / "libCubeProgrammer_API.so");
  // The Qt stand-in the simulator needs beside itself (Linux).
  if (fs::exists(Built / "lib" / "libQt6Core.so.6"))
    fs::copy_file(Built / "lib" / "libQt6Core.so.6", Folder / "lib" / "libQt6Core.so.6");
  Install.StatsFile = (Folder / "lib" / "stats.log").string();
  std::ofstream Ini(Folder / "lib" / "devsim.ini");
  Ini << "[Simulator]\nStateFolder=../state\nStatsFile=stats.log\n" << Link;
  if (!Ini)
    throw EError("cannot write the simulator's settings in " + Install.Folder);
  return Install;
}

// The library calls recorded since the last call; the file is emptied for
// the next operation.
struct TLibraryTime {
  double Simulated = 0; // seconds of the link model
  double Wall = 0;      // seconds really spent inside the calls
  int Calls = 0;
  int Transfers = 0; // calls with a simulated time
};

TLibraryTime TakeLibraryTime(const std::string& StatsFile) {
  TLibraryTime Time;
  uint64_t SimulatedUs = 0, WallUs = 0;
  {
    std::ifstream In(StatsFile);
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream Fields(Line);
      std::string Export;
      uint64_t Simulated = 0, Wall = 0;
      if (Fields >> Export >> Simulated >> Wall) {
        SimulatedUs += Simulated;
        WallUs += Wall;
        ++Time.Calls;
        Time.Transfers += Simulated != 0 ? 1 : 0;
      }
    }
  }
  std::error_code Error;
  fs::remove(StatsFile, Error);
  Time.Simulated = static_cast<double>(SimulatedUs) / 1e6;
  Time.Wall = static_cast<double>(WallUs) / 1e6;
  return Time;
}

// Four files of FileSize bytes each, for the image code to pack.
std::string MakeInputFolder(TBenchContext& Context, const std::string& Name, uint64_t FileSize) {
  const std::string Folder = Context.NewPath(Name);
  MakeFolders(Folder);
  const uint64_t Files = 4;
  uint32_t Seed = 12345;
  for (uint64_t I = 0; I < Files; ++I) {
    std::vector<uint8_t> Data(static_cast<size_t>(FileSize));
    for (auto& B : Data) {
      Seed = Seed * 1103515245u + 12345u;
      B = static_cast<uint8_t>(Seed >> 16);
    }
    TFileStream File(ToPath(JoinPath(Folder, Format("file%llu.bin", (unsigned long long)I))),
                     TFileOpenMode::Create);
    File.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  }
  return Folder;
}

// Runs the operation and prints its wall time against the simulated time
// of its library calls (the ratio is whole run / inside the library);
// returns the wall time in seconds.
double Measure(const char* What, const TSimInstall& Sim, uint64_t Bytes,
               void (*Operation)(TOperationHost&, const TDeviceOptions&),
               const TDeviceOptions& Options) {
  TBenchHost Host;
  TStopwatch Time;
  Operation(Host, Options);
  const double Seconds = Time.Seconds();
  const TLibraryTime Library = TakeLibraryTime(Sim.StatsFile);
  std::printf("%-10s %-34s %12s %9.3f s  simulated %.3f s in %d calls  ratio %.4f (+%.2f %%)\n",
              "device", What, SizeToText(Bytes).c_str(), Seconds, Library.Simulated,
              Library.Transfers, Seconds / Library.Simulated,
              (Seconds / Library.Simulated - 1) * 100);
  return Seconds;
}

// The image of four files of FileSize bytes, built by the image code.
std::string BuildDeviceImage(TBenchContext& Context, const std::string& Name, uint64_t FileSize) {
  TBenchHost BuildHost;
  TBuildOptions Build;
  Build.InputPath = ToPath(MakeInputFolder(Context, Name + "-input", FileSize));
  Build.OutputFile = ToPath(Context.NewPath(Name + ".bin"));
  BuildImage(BuildHost, Build);
  return FromPath(Build.OutputFile);
}

std::string LastLines(const std::string& FileName, size_t Count) {
  std::vector<std::string> Lines;
  std::ifstream In(FileName);
  for (std::string Line; std::getline(In, Line);)
    Lines.push_back(Line);
  std::string Text;
  for (size_t I = Lines.size() > Count ? Lines.size() - Count : 0; I < Lines.size(); ++I)
    Text += "\n  " + Lines[I];
  return Text;
}

// Whole runs of the command-line program, process start to exit, against
// the wall time spent inside the library's calls: the median of Runs runs.
void MeasureWholeRun(TBenchContext& Context, const char* What, const TSimInstall& Sim,
                     uint64_t Bytes, const std::vector<std::string>& Arguments, int Runs) {
  std::string Cli = (fs::path(Platform::GetExeFolder()) / "tesspack-cli").string();
  if (!fs::exists(Cli) && fs::exists(Cli + ".exe"))
    Cli += ".exe";
  const std::string Log = Context.NewPath("cli.log");
  std::vector<std::string> Full = Arguments;
  Full.insert(Full.end(), {"--programmer", Sim.Folder, "--region", "0090100000 # 15 MB", "--loader",
                           "MX25U12835F_TESSERA"});
  struct TRun {
    double Seconds;
    TLibraryTime Library;
  };
  std::vector<TRun> Done;
  TakeLibraryTime(Sim.StatsFile);
  for (int I = 0; I < Runs; ++I) {
    TStopwatch Time;
    const int Status = RunChildProcess(Cli, Full, Log);
    const double Seconds = Time.Seconds();
    if (Status != 0)
      throw EError(Format("%s: tesspack-cli ended with status %d:", What, Status) +
                   LastLines(Log, 4));
    Done.push_back({Seconds, TakeLibraryTime(Sim.StatsFile)});
  }
  std::sort(Done.begin(), Done.end(), [](const TRun& A, const TRun& B) {
    return A.Seconds / A.Library.Wall < B.Seconds / B.Library.Wall;
  });
  const TRun& Median = Done[Done.size() / 2];
  const double Ratio = Median.Seconds / Median.Library.Wall;
  std::printf("%-10s %-34s %12s %9.3f s  inside the library %.3f s in %d calls (%d transfers)  "
              "ratio %.4f (+%.1f ms)\n",
              "device", What, SizeToText(Bytes).c_str(), Median.Seconds, Median.Library.Wall,
              Median.Library.Calls, Median.Library.Transfers, Ratio,
              (Median.Seconds - Median.Library.Wall) * 1000);
}

// The program's own overhead: everything outside the library's calls, with
// a library whose transfers take a fixed time.
void RunOverhead(TBenchContext& Context) {
  const TSimInstall Sim = InstallSimulator(Context, "devsim-fixed", FixedTimeLink);
  constexpr int Runs = 5;
  const std::string Image = BuildDeviceImage(Context, "overhead", (7u << 20) / 4);
  const uint64_t Size = static_cast<uint64_t>(fs::file_size(Image));
  const std::string Back = Context.NewPath("overhead-download.bin");
  std::printf("%-10s %-34s every transfer call takes %d ms; whole runs of tesspack-cli, median "
              "of %d\n",
              "device", "program overhead", FixedTransferUs / 1000, Runs);
  MeasureWholeRun(Context, "tesspack-cli upload", Sim, Size, {"upload", Image}, Runs);
  MeasureWholeRun(Context, "tesspack-cli download", Sim, Size, {"download", Back}, Runs);
  const std::string Tiny = BuildDeviceImage(Context, "overhead-tiny", 256);
  MeasureWholeRun(Context, "tesspack-cli upload, tiny image", Sim,
                  static_cast<uint64_t>(fs::file_size(Tiny)), {"upload", Tiny}, Runs);
}

// The median wall time of Runs whole runs of tesspack-cli with Arguments.
double MedianRun(TBenchContext& Context, const char* What,
                 const std::vector<std::string>& Arguments, int Runs) {
  std::string Cli = (fs::path(Platform::GetExeFolder()) / "tesspack-cli").string();
  if (!fs::exists(Cli) && fs::exists(Cli + ".exe"))
    Cli += ".exe";
  const std::string Log = Context.NewPath("cli.log");
  std::vector<double> Times;
  for (int I = 0; I < Runs; ++I) {
    TStopwatch Time;
    const int Status = RunChildProcess(Cli, Arguments, Log);
    Times.push_back(Time.Seconds());
    if (Status != 0)
      throw EError(Format("%s: tesspack-cli ended with status %d:", What, Status) +
                   LastLines(Log, 4));
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

// Three devices flashed at once (--all-probes: one child per probe) against
// one, on the realistic link: the children's transfers overlap, so the
// ratio stays near 1.
void RunParallel(TBenchContext& Context) {
  const std::string Link = std::string(RealisticLink) + "[Probes]\nCount=3\n";
  const TSimInstall Sim = InstallSimulator(Context, "devsim-three", Link.c_str());
  const std::string Image = BuildDeviceImage(Context, "parallel", (256u << 10) / 4 - 4096);
  const uint64_t Size = static_cast<uint64_t>(fs::file_size(Image));
  constexpr int Runs = 3;
  const std::vector<std::string> Common = {"upload",       Image,
                                           "--programmer", Sim.Folder,
                                           "--region",     "0090100000 # 15 MB",
                                           "--loader",     "MX25U12835F_TESSERA"};
  std::vector<std::string> One = Common, Three = Common;
  One.insert(One.end(), {"--serial", "0670FF3638425743"});
  Three.push_back("--all-probes");
  const double OneTime = MedianRun(Context, "upload, one device", One, Runs);
  const double ThreeTime = MedianRun(Context, "upload --all-probes, three devices", Three, Runs);
  std::printf("%-10s %-34s %12s %9.3f s  one device %.3f s, median of %d\n", "device",
              "upload --all-probes, 3 devices", SizeToText(Size).c_str(), ThreeTime, OneTime, Runs);
  std::printf("%-10s %-34s ratio %.3f (goal <= 1.2)  %s\n", "device", "3 devices / 1 device",
              ThreeTime / OneTime, ThreeTime / OneTime <= 1.2 ? "met" : "MISSED");
}

// Flips one byte in the middle of the image's first file, as a rebuild with
// one changed file would.
void ChangeOneFile(const std::string& ImageFile) {
  TFileStream File(ToPath(ImageFile), TFileOpenMode::ReadWrite);
  TDirectoryEntry Entry;
  if (!ReadDirectoryEntry(File, 0, Entry) || Entry.Header.DataSize == 0)
    throw EError("no file in " + ImageFile);
  uint8_t Byte = 0;
  File.SetPosition(static_cast<int64_t>(Entry.DataStart + Entry.Header.DataSize / 2));
  File.ReadBuffer(&Byte, 1);
  Byte ^= 0x01;
  File.Seek(-1, TSeekOrigin::Current);
  File.WriteBuffer(&Byte, 1);
}

void RunDevice(TBenchContext& Context) {
  const TSimInstall Sim = InstallSimulator(Context, "devsim", RealisticLink);
  const uint64_t Size = std::min<uint64_t>(Context.DataSize(), DeviceDataLimit);

  // Build the image with the image code, so the download reads a real
  // directory and stops at the used size.
  TDeviceOptions Options;
  Options.CubeProgPath = ToPath(Sim.Folder);
  Options.ExternalLoader1 = "MX25U12835F_TESSERA";
  Options.FileSystem = "0090100000 # 15 MB";
  Options.ImageFile = ToPath(BuildDeviceImage(Context, "device", Size / 4 - 4096));
  const uint64_t ImageSize = static_cast<uint64_t>(fs::file_size(Options.ImageFile));

  const double Full = Measure("UploadImage (realistic link)", Sim, ImageSize, UploadImage, Options);
  Measure("VerifyImage (realistic link)", Sim, ImageSize, VerifyImage, Options);
  TDeviceOptions Back = Options;
  Back.ImageFile = ToPath(Context.NewPath("download.bin"));
  Measure("DownloadImage (realistic link)", Sim, ImageSize, DownloadImage, Back);

  // Re-flashing only what changed, against the full upload above.
  TDeviceOptions Skip = Options;
  Skip.SkipUnchanged = true;
  const double Unchanged =
      Measure("UploadImage --skip-unchanged, same", Sim, ImageSize, UploadImage, Skip);
  ChangeOneFile(FromPath(Options.ImageFile));
  const double OneFile =
      Measure("UploadImage --skip-unchanged, 1 file", Sim, ImageSize, UploadImage, Skip);
  std::printf("%-10s %-34s unchanged %.3f of a full upload, one changed file %.3f\n", "device",
              "skip-unchanged ratios", Unchanged / Full, OneFile / Full);

  RunOverhead(Context);
  RunParallel(Context);
}

} // namespace

TESSPACK_BENCH_SECTION("device",
                       "Upload, Verify and Download on the simulator's realistic link: "
                       "wall time against the simulated time of the library calls; whole "
                       "tesspack-cli runs against the time inside the library",
                       RunDevice);
