// Rebuilds through the package cache and conversion on several threads:
// whole runs of `tesspack-cli build` (child processes, as a user runs them)
// on a folder of 24 ELF programs of 1 MiB and 8 MiB of other files, against
// `cp -r` of the same folder, also a child process. Each figure is the
// median of a few rounds; every step starts with the dirty pages of the
// step before written back. "Nothing changed" is the folder and the image
// as the build before left them; with the image removed the build writes
// it again (the figure has no goal). Printed beside each figure: the goal
// it is held to and whether the measurement meets it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Bench.h"
#include "BenchProcess.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;
namespace fs = std::filesystem;

namespace {

constexpr int Rounds = 7;
constexpr int Programs = 24;
constexpr size_t ProgramSize = 1 << 20;
constexpr size_t OtherFiles = 16;
constexpr size_t OtherFileSize = 512 << 10;

uint64_t Next(uint64_t& State) {
  State = State * 6364136223846793005ull + 1442695040888963407ull;
  return State >> 33;
}

// Machine code as a compiler leaves it: instructions from a small set of
// encodings with varied registers and offsets, literal pools of addresses,
// tables of constants and zero-filled data. LZ4 HC packs it to about half.
std::vector<uint8_t> ProgramText(size_t Size, uint64_t Seed) {
  std::vector<uint8_t> Bytes;
  Bytes.reserve(Size);
  uint64_t State = Seed;
  static const uint16_t Opcodes[] = {0x4600, 0x6800, 0x6000, 0x2000, 0x3000, 0xB500, 0xBD00,
                                     0x4770, 0xE000, 0xD000, 0x1C00, 0x4280, 0xF000, 0x8800};
  while (Bytes.size() < Size) {
    const uint64_t Kind = Next(State) % 16;
    if (Kind < 12) { // a run of instructions
      for (int I = 0, N = 8 + static_cast<int>(Next(State) % 24); I < N; ++I) {
        const uint16_t Op = Opcodes[Next(State) % std::size(Opcodes)];
        const uint16_t Word = static_cast<uint16_t>(Op | (Next(State) % 64));
        Bytes.push_back(static_cast<uint8_t>(Word));
        Bytes.push_back(static_cast<uint8_t>(Word >> 8));
      }
    } else if (Kind < 14) { // a literal pool: addresses in a few regions
      for (int I = 0, N = 2 + static_cast<int>(Next(State) % 6); I < N; ++I) {
        const uint32_t Address = 0x24000000u + static_cast<uint32_t>(Next(State) % 0x40000) * 4;
        for (int B = 0; B < 4; ++B)
          Bytes.push_back(static_cast<uint8_t>(Address >> (8 * B)));
      }
    } else if (Kind < 15) { // constants
      for (int I = 0, N = 16 + static_cast<int>(Next(State) % 48); I < N; ++I)
        Bytes.push_back(static_cast<uint8_t>(Next(State)));
    } else { // zero-filled data
      Bytes.insert(Bytes.end(), 32 + Next(State) % 480, 0);
    }
  }
  Bytes.resize(Size);
  return Bytes;
}

void WriteBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  TFileStream File(ToPath(FileName), TFileOpenMode::Create);
  File.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void WriteProgram(const std::string& Folder, int Index, uint64_t Seed) {
  // The ELF's own headers take a few hundred bytes of the 1 MiB.
  const std::vector<uint8_t> Elf =
      MakeElf({{0x24000000, ProgramText(ProgramSize - 64 * 1024 - 256, Seed)},
               {0x20000000, ProgramText(64 * 1024, Seed + 1)}});
  WriteBytes(JoinPath(Folder, Format("app%02d.elf", Index)), Elf);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t N = Values.size();
  return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

void RemoveAll(const std::string& Path) {
  std::error_code Error;
  fs::remove_all(ToPath(Path), Error);
}

void Settle() {
  (void)std::system("sync");
}

std::string CopyProgram() {
  for (const char* Path : {"/bin/cp", "/usr/bin/cp"})
    if (std::filesystem::is_regular_file(Path))
      return Path;
  throw EError("cp not found");
}

void Goal(const char* What, double Measured, const char* Relation, double Goal, bool Met) {
  std::printf("%-10s %-52s goal %s %.2f  measured %.2f  %s\n", "rebuild", What, Relation, Goal,
              Measured, Met ? "pass" : "FAIL");
  std::fflush(stdout);
}

void RunRebuildSection(TBenchContext& Context) {
  const std::string Folder = Context.NewPath("programs");
  MakeFolders(Folder);
  for (int I = 0; I < Programs; ++I)
    WriteProgram(Folder, I, 1000 + static_cast<uint64_t>(I));
  uint64_t State = 5;
  for (size_t I = 0; I < OtherFiles; ++I) {
    std::vector<uint8_t> Data(OtherFileSize);
    for (uint8_t& B : Data)
      B = static_cast<uint8_t>(Next(State));
    WriteBytes(JoinPath(Folder, Format("data%02zu.bin", I)), Data);
  }
  const uint64_t Bytes = Programs * ProgramSize + OtherFiles * OtherFileSize;

  const std::string Cli = (fs::path(Platform::GetExeFolder()) / "tesspack-cli").string();
  const std::string Cache = Context.NewPath("cache");
  const std::string Image = Context.NewPath("image.bin");
  const std::string Copy = Context.NewPath("copy");
  const std::string Log = Context.NewPath("log.txt");
  // The cache of this run only: XDG_CACHE_HOME on POSIX systems,
  // LOCALAPPDATA on Windows (each ignores the other).
  const std::vector<std::pair<std::string, std::string>> Environment = {{"XDG_CACHE_HOME", Cache},
                                                                        {"LOCALAPPDATA", Cache}};
  const std::string CopyCommand = CopyProgram();

  const auto Time = [&](const std::string& Program, const std::vector<std::string>& Arguments) {
    Settle();
    TStopwatch Stopwatch;
    const int Status = RunChildProcess(Program, Arguments, Log, Environment);
    const double Seconds = Stopwatch.Seconds();
    if (Status != 0)
      throw EError(Format("%s ended with status %d", Program.c_str(), Status));
    return Seconds;
  };
  // Like the copy, into a place that is free (replacing the image of the
  // step before would charge its removal to this one), except where the
  // image is part of what has not changed.
  const auto Build = [&](std::vector<std::string> Extra, bool KeepImage = false) {
    if (!KeepImage)
      RemoveFile(Image);
    std::vector<std::string> Arguments = {"build", Folder, Image};
    Arguments.insert(Arguments.end(), Extra.begin(), Extra.end());
    return Time(Cli, Arguments);
  };

  // A build trusts a file's times only when they lie 2 s before it starts
  // (a file system may keep times to 2 s); a program is built from files a
  // compiler wrote earlier, so the first build of a round starts that long
  // after the last program was written.
  auto Written = std::chrono::steady_clock::now();
  const auto SettleWritten = [&] {
    std::this_thread::sleep_until(Written + std::chrono::milliseconds(2100));
  };
  std::vector<double> CopyTimes, First, FirstOne, Unchanged, ImageRemoved, Changed;
  for (int Round = 0; Round < Rounds; ++Round) {
    RemoveAll(Copy);
    CopyTimes.push_back(Time(CopyCommand, {"-r", Folder, Copy}));
    RemoveAll(Cache);
    FirstOne.push_back(Build({"--jobs", "1"}));
    RemoveAll(Cache);
    SettleWritten();
    First.push_back(Build({"--jobs", "2"}));
    Unchanged.push_back(Build({"--jobs", "2"}, true));
    ImageRemoved.push_back(Build({"--jobs", "2"}));
    // A program not seen before in any round.
    WriteProgram(Folder, Round % Programs, 5000 + static_cast<uint64_t>(Round));
    Written = std::chrono::steady_clock::now();
    Changed.push_back(Build({"--jobs", "2"}));
  }
  // The machine's load: on a shared machine threads get no core of their
  // own, and every figure is noisier.
  std::string LoadAverage = "unknown";
  std::ifstream Load("/proc/loadavg");
  std::getline(Load, LoadAverage);
  std::printf("rebuild    %d ELF programs of 1 MiB and %zu other files of %zu KiB; %u cores here, "
              "load average %s; medians of %d rounds\n",
              Programs, OtherFiles, OtherFileSize >> 10, std::thread::hardware_concurrency(),
              LoadAverage.c_str(), Rounds);
  Context.Report("rebuild", "cp -r", Bytes, Median(CopyTimes));
  Context.Report("rebuild", "first build, --jobs 1", Bytes, Median(FirstOne));
  Context.Report("rebuild", "first build, --jobs 2", Bytes, Median(First));
  Context.Report("rebuild", "rebuild, nothing changed", Bytes, Median(Unchanged));
  Context.Report("rebuild", "rebuild, unchanged, image removed", Bytes, Median(ImageRemoved));
  Context.Report("rebuild", "rebuild, one program changed", Bytes, Median(Changed));

  const double UnchangedRatio = Median(Unchanged) / Median(CopyTimes);
  const double ChangedRatio = Median(Changed) / Median(First);
  const double Speedup = Median(FirstOne) / Median(First);
  Goal("rebuild, nothing changed / cp -r", UnchangedRatio, "<=", 1.3, UnchangedRatio <= 1.3);
  Goal("rebuild, one changed / first build", ChangedRatio, "<=", 0.15, ChangedRatio <= 0.15);
  Goal("first build --jobs 1 / --jobs 2", Speedup, ">=", 1.6, Speedup >= 1.6);
  RemoveAll(Copy);
}

} // namespace

TESSPACK_BENCH_SECTION("rebuild",
                       "tesspack-cli build with the package cache and on 2 threads, against cp -r",
                       RunRebuildSection);
