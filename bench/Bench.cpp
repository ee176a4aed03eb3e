/*
 * Implements the bench frame's shared pieces. A per-run context builds the sample folder lazily on
 * first request and reuses it afterwards, formats result lines, and joins paths under the work
 * folder. A host counts log lines and keeps only the last. Registrars, one per section file, add
 * entries to a function-local list and re-sort it by name.
 */
#include "Bench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Numbers.h"
#include "common/Stream.h"

using namespace tesspack::common;

namespace fs = std::filesystem;

namespace {

// Bytes that LZ4 or a file system cannot make much smaller, different for
// every file, and cheap to make (xorshift).
void FillSample(std::vector<uint8_t>& Buffer, uint64_t& State) {
  // Stops before a partial final word, so the caller rounds the buffer up to a multiple of 8 and
  // writes only the requested bytes.
  for (size_t I = 0; I + 8 <= Buffer.size(); I += 8) {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    std::memcpy(&Buffer[I], &State, 8);
  }
}

} // namespace

TBenchContext::TBenchContext(uint64_t DataSize, std::string WorkFolder)
    : FDataSize(DataSize), FWorkFolder(std::move(WorkFolder)) {}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  return FromPath(ToPath(Folder) / ToPath(Name));
}

void MakeFolders(const std::string& Folder) {
  // The error code swallows failures; a missing folder surfaces at the first file write.
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
}

void RemoveFile(const std::string& FileName) {
  std::error_code Error;
  fs::remove(ToPath(FileName), Error);
}

std::string TBenchContext::NewPath(const std::string& Name) const {
  return JoinPath(FWorkFolder, Name);
}

const std::string& TBenchContext::SampleFolder() {
  // Later calls reuse the first call's files without checking them.
  if (!FSampleFolder.empty())
    return FSampleFolder;
  const std::string Folder = NewPath("sample");
  // Sizes cycle by Index % 6 and the last file is cut to what remains: a DataSize of 2000 gives
  // 1024 then 976 bytes.
  const uint32_t Sizes[] = {1024, 16 * 1024, 256 * 1024, 4 * 1024 * 1024, 3000, 700 * 1024};
  std::vector<uint8_t> Buffer;
  // State carries across files, so no two files share content.
  uint64_t State = 0x9E3779B97F4A7C15ull;
  uint64_t Total = 0;
  size_t Files = 0;
  for (int Index = 0; Total < FDataSize; ++Index) {
    uint64_t Size = std::min<uint64_t>(Sizes[Index % 6], FDataSize - Total);
    // Fifty files per subfolder: dir00 holds file0000 to file0049.
    std::string Sub = JoinPath(Folder, Format("dir%02d", Index / 50));
    MakeFolders(Sub);
    std::string FileName = JoinPath(Sub, Format("file%04d.dat", Index));
    Buffer.resize(static_cast<size_t>(AlignUp64(Size, 8)));
    FillSample(Buffer, State);
    TFileStream File(ToPath(FileName), TFileOpenMode::Create);
    File.WriteBuffer(Buffer.data(), static_cast<int64_t>(Size));
    ++Files;
    Total += Size;
  }
  std::printf("sample folder: %s in %zu files\n\n", SizeToText(Total).c_str(), Files);
  FSampleFolder = Folder;
  return FSampleFolder;
}

void TBenchContext::Report(const std::string& Section, const std::string& What, uint64_t Bytes,
                           double Seconds) {
  // MiB per second, with zero time reported as 0: 2 MiB in 0.5 s gives 4.0.
  double Rate = Seconds > 0 ? double(Bytes) / double(1 << 20) / Seconds : 0;
  std::printf("%-10s %-34s %12s %9.3f s %10.1f MB/s\n", Section.c_str(), What.c_str(),
              SizeToText(Bytes).c_str(), Seconds, Rate);
  std::fflush(stdout);
}

void TBenchHost::LogLine(const std::string& Line) {
  ++LineCount;
  LastLine = Line;
}

std::vector<TBenchSection>& BenchSections() {
  // Constructed on first use, so static registrars in other files can fill it during static
  // initialization.
  static std::vector<TBenchSection> Sections;
  return Sections;
}

TBenchRegistrar::TBenchRegistrar(const char* Name, const char* Description, TBenchFunction Run) {
  auto& Sections = BenchSections();
  Sections.push_back({Name, Description, Run});
  // Re-sorting after each push keeps the list ordered at every point; duplicate names stay.
  std::sort(Sections.begin(), Sections.end(), [](const TBenchSection& A, const TBenchSection& B) {
    return std::strcmp(A.Name, B.Name) < 0;
  });
}
