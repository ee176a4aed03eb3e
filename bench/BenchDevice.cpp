// The device operations against the simulator's realistic link: the wall
// time of Upload, Verify and Download next to the simulated time of the
// library calls they made. The difference is the tool's own cost per
// operation (connect, transfer file, comparison, waiting for the worker).
//
// The simulator is taken from the build tree (<build>/devsim beside
// <build>/bin) and installed afresh in the run's work folder, with its own
// device state and a statistics file.
#include "Bench.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common.h"
#include "DeviceOperations.h"
#include "Error.h"
#include "ImageBuilder.h"
#include "ImageReader.h"
#include "Platform.h"
#include "Stream.h"

namespace fs = std::filesystem;

namespace {

// Enough for several chunks of every kind while keeping the realistic
// link's run time in the order of a minute.
constexpr uint64_t DeviceDataLimit = 4u << 20;

struct TSimInstall {
  std::string Folder;
  std::string StatsFile;
};

TSimInstall InstallSimulator(TBenchContext& Context) {
  const fs::path Built = fs::path(Platform::GetExeFolder()) / ".." / "devsim";
  if (!fs::exists(Built / "lib" / "libCubeProgrammer_API.so"))
    throw EError("device simulator not found in " + Built.lexically_normal().string());
  TSimInstall Install;
  Install.Folder = Context.NewPath("devsim");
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
  Ini << "[Simulator]\nStateFolder=../state\nProfile=realistic\nStatsFile=stats.log\n";
  if (!Ini)
    throw EError("cannot write the simulator's settings in " + Install.Folder);
  return Install;
}

// Simulated microseconds of the library calls recorded since the last call,
// and how many there were; the file is emptied for the next operation.
uint64_t TakeSimulatedUs(const std::string& StatsFile, int& Calls) {
  uint64_t Total = 0;
  Calls = 0;
  {
    std::ifstream In(StatsFile);
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream Fields(Line);
      std::string Export;
      uint64_t Us = 0;
      if (Fields >> Export >> Us) {
        Total += Us;
        ++Calls;
      }
    }
  }
  std::error_code Error;
  fs::remove(StatsFile, Error);
  return Total;
}

// A few files of Size bytes together, for the image code to pack.
std::string MakeInputFolder(TBenchContext& Context, uint64_t Size) {
  const std::string Folder = Context.NewPath("device-input");
  ForceDirectories(Folder);
  const uint64_t Files = 4;
  uint32_t Seed = 12345;
  for (uint64_t I = 0; I < Files; ++I) {
    std::vector<uint8_t> Data(static_cast<size_t>(Size / Files - 4096));
    for (auto& B : Data) {
      Seed = Seed * 1103515245u + 12345u;
      B = static_cast<uint8_t>(Seed >> 16);
    }
    TFileStream File(IncludeTrailingPathDelimiter(Folder) +
                         Format("file%llu.bin", (unsigned long long)I),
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
  int Calls = 0;
  const double Simulated = static_cast<double>(TakeSimulatedUs(Sim.StatsFile, Calls)) / 1e6;
  std::printf("%-10s %-34s %12s %9.3f s  simulated %.3f s in %d calls  ratio %.4f (+%.2f %%)\n",
              "device", What, SizeToText(Bytes).c_str(), Seconds, Simulated, Calls,
              Seconds / Simulated, (Seconds / Simulated - 1) * 100);
  return Seconds;
}

// Flips one byte in the middle of the image's first file, as a rebuild with
// one changed file would.
void ChangeOneFile(const std::string& ImageFile) {
  TFileStream File(ImageFile, TFileOpenMode::ReadWrite);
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
  const TSimInstall Sim = InstallSimulator(Context);
  const uint64_t Size = std::min<uint64_t>(Context.DataSize(), DeviceDataLimit);

  // Build the image with the image code, so the download reads a real
  // directory and stops at the used size.
  TDeviceOptions Options;
  Options.CubeProgPath = Sim.Folder;
  Options.ExternalLoader1 = "MX25U12835F_TESSERA";
  Options.FileSystem = "0090100000 # 15 MB";
  Options.ImageFile = Context.NewPath("device.bin");
  TBenchHost BuildHost;
  TBuildOptions Build;
  Build.InputPath = MakeInputFolder(Context, Size);
  Build.OutputFile = Options.ImageFile;
  BuildImage(BuildHost, Build);
  const uint64_t ImageSize = static_cast<uint64_t>(fs::file_size(Options.ImageFile));

  const double Full = Measure("UploadImage (realistic link)", Sim, ImageSize, UploadImage, Options);
  Measure("VerifyImage (realistic link)", Sim, ImageSize, VerifyImage, Options);
  TDeviceOptions Back = Options;
  Back.ImageFile = Context.NewPath("download.bin");
  Measure("DownloadImage (realistic link)", Sim, ImageSize, DownloadImage, Back);

  // Re-flashing only what changed, against the full upload above.
  TDeviceOptions Skip = Options;
  Skip.SkipUnchanged = true;
  const double Unchanged =
      Measure("UploadImage --skip-unchanged, same", Sim, ImageSize, UploadImage, Skip);
  ChangeOneFile(Options.ImageFile);
  const double OneFile =
      Measure("UploadImage --skip-unchanged, 1 file", Sim, ImageSize, UploadImage, Skip);
  std::printf("%-10s %-34s unchanged %.3f of a full upload, one changed file %.3f\n", "device",
              "skip-unchanged ratios", Unchanged / Full, OneFile / Full);
}

} // namespace

TESSPACK_BENCH_SECTION("device",
                       "Upload, Verify and Download on the simulator's realistic link: "
                       "wall time against the simulated time of the library calls",
                       RunDevice);
