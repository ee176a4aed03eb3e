/*
 * Test harness for device operations. TDeviceTest gives each test its own simulator copy, a work
 * folder and TDeviceOptions pointing at both. For the test's lifetime it also redirects the
 * temporary-folder environment variable, so transfer files land where TransferFiles can list them.
 * Trace and LogFrom read back what the simulator traced and what the host logged, with
 * run-specific paths masked. The free functions build expected log text, hand-made flash images
 * whose entries and data follow a fixed little-endian layout, extra loader files in the simulated
 * installation, and a checker for progress histories.
 */
#include "support/DeviceTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "common/Files.h"
#include "support/TestEnvironment.h"

using namespace tesspack::device;

namespace fs = std::filesystem;

TDeviceTest::TDeviceTest() {
  // Operations load the fixture's private library copy from this folder.
  Options.CubeProgPath = tesspack::common::ToPath(Sim.Folder());
  Options.ResetMode = tesspack::programmer::TResetMode::Hardware;
  Options.ExternalLoader1 = "MX25U12835F_TESSERA";
  Options.FileSystem = "0090100000 # 15 MB";
  Options.ImageFile = Work / "image.bin";
  // The operations' transfer files land in a folder of this test's own.
  fs::create_directories(TempFolder);
  // The old value is saved before it is overwritten so that the destructor can put it back;
  // nullopt means the variable was unset.
  FPreviousTmpDir = GetEnvironment(TempFolderVariable());
  SetEnvironment(TempFolderVariable(), TempFolder.string());
}

TDeviceTest::~TDeviceTest() {
  // Restores the environment exactly, unsetting the variable again if it had no value before, so
  // later tests see the original environment.
  if (FPreviousTmpDir)
    SetEnvironment(TempFolderVariable(), *FPreviousTmpDir);
  else
    UnsetEnvironment(TempFolderVariable());
}

std::vector<std::string> TDeviceTest::FilesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  // A missing folder gives an empty list instead of a filesystem error, and sorting makes the
  // result independent of directory iteration order.
  if (fs::exists(Folder))
    for (const auto& E : fs::directory_iterator(Folder))
      Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::vector<std::string> TDeviceTest::TransferFiles() const {
  std::vector<std::string> Names;
  for (const auto& Name : FilesIn(TempFolder))
    if (std::regex_match(Name, std::regex(R"(tesspack-\w{6}\.bin)")))
      Names.push_back(Name);
  return Names;
}

std::vector<std::string> TDeviceTest::Trace() const {
  std::vector<std::string> Lines = Sim.TraceLines();
  // The fixture's folder is a randomly named path, so this one line is masked to keep expected
  // traces equal across runs. Only whole-line matches are rewritten.
  const std::string Bin = "setLoadersPath path=" + (fs::path(Sim.Folder()) / "bin").string();
  for (auto& L : Lines)
    if (L == Bin)
      L = "setLoadersPath path=<bin>";
  return Lines;
}

std::vector<std::string> TDeviceTest::Trace(const std::vector<std::string>& Prefixes) const {
  std::vector<std::string> Result;
  for (const auto& L : Trace())
    for (const auto& P : Prefixes)
      if (L.rfind(P, 0) == 0) {
        Result.push_back(L);
        break;
      }
  return Result;
}

std::vector<std::string> TDeviceTest::LogFrom(const std::string& From) const {
  for (size_t I = 0; I < Host.Lines.size(); ++I)
    if (Host.Lines[I].rfind(From, 0) == 0)
      return std::vector<std::string>(Host.Lines.begin() + static_cast<long>(I), Host.Lines.end());
  return {};
}

void TDeviceTest::WriteFile(const fs::path& Path, const std::vector<uint8_t>& Data) const {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  // Checked after the write, so both a failed open and a short write throw.
  if (!Out)
    throw std::runtime_error("cannot write " + Path.string());
}

std::vector<uint8_t> TDeviceTest::ReadFile(const fs::path& Path) const {
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    throw std::runtime_error("cannot read " + Path.string());
  // Binary mode, so the bytes come back without newline translation.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

std::vector<std::string> OpeningLines() {
  return {"ST-LINK connect ...",
          "",
          "Serial Number    = 0670FF3638425743",
          "Firmware Version = V3J7M2",
          "Target Voltage   = 3.28",
          "Frequency        = 4000 kHz"};
}

std::vector<std::string> ClosingLines(bool WithDebug) {
  std::vector<std::string> Lines;
  if (WithDebug) {
    Lines.push_back("");
    Lines.push_back(
        "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 00000000 00000000 00000000");
  }
  for (const char* L : {"", "ST-LINK reset ...", "", "ST-LINK disconnect ..."})
    Lines.push_back(L);
  return Lines;
}

bool IsTimingLine(const std::string& Line) {
  // Both numbers need exactly two decimals and the line nothing else around them, e.g. "1.25
  // seconds => 812.40 KB/s".
  static const std::regex Pattern(R"(^\d+\.\d\d seconds => \d+\.\d\d KB/s$)");
  return std::regex_match(Line, Pattern);
}

namespace {

// Writes little-endian whatever the host byte order is; only the low 16 bits of V are kept.
void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I)
    B[At + static_cast<size_t>(I)] = static_cast<uint8_t>(V >> (8 * I));
}

uint64_t Align(uint64_t V, uint64_t A) {
  // Rounds V up to a multiple of A, which must be nonzero: Align(21, 4) = 24 and Align(24, 4) =
  // 24.
  return (V + A - 1) / A * A;
}

} // namespace

std::vector<uint8_t> PatternBytes(size_t Size, uint32_t Seed) {
  std::vector<uint8_t> Data(Size);
  // The multiplier is odd, so distinct seeds give distinct starting states.
  uint32_t X = Seed * 2654435761u + 1;
  for (auto& B : Data) {
    // One linear congruential step per byte. The byte takes bits 16 to 22 of the state, so it
    // stays at or below 0x7F and never equals the 0xFF fill that MakeImage uses for gaps.
    X = X * 1103515245u + 12345u;
    B = static_cast<uint8_t>(X >> 16) & 0x7F; // never 0xFF
  }
  return Data;
}

std::vector<uint8_t> MakeImage(const std::vector<TEntrySpec>& Entries, bool PadTo512) {
  uint64_t DirectoryEntries = 0;
  std::vector<uint16_t> Sizes;
  for (const auto& E : Entries) {
    // The 18-byte header plus the name and its NUL, rounded up to 4: name "ab" gives 21, which
    // rounds to 24.
    const uint16_t Natural = static_cast<uint16_t>(Align(18 + E.Name.size() + 1, 4));
    Sizes.push_back(E.EntrySize ? E.EntrySize : Natural);
    // The directory size always uses the natural sizes, so a forced EntrySize changes only the
    // stored field, not where later entries or data go.
    DirectoryEntries += Natural; // the layout of a well-formed directory
  }
  // 1024 bytes plus the entries, rounded up to 16: one 24-byte entry gives 1048, then 1056. Any
  // part of the directory not written stays 0xFF.
  const uint64_t DirectorySize = Align(1024 + DirectoryEntries, 16);
  std::vector<uint8_t> Image(DirectorySize, 0xFF);
  uint64_t DataEnd = DirectorySize, EntryStart = 0;
  for (size_t I = 0; I < Entries.size(); ++I) {
    const TEntrySpec& E = Entries[I];
    const uint64_t Start =
        E.DataOffset ? uint64_t(E.DataOffset) * ((E.Flags & 1) ? 512 : 1) : Align(DataEnd, 16);
    // Header and name, then the data (unless it lies beyond what a test
    // can hold; those entries only describe far-away data).
    Put32(Image, EntryStart, 0x454C4946);
    Put16(Image, EntryStart + 4, Sizes[I]);
    Image[EntryStart + 6] = 0;
    Image[EntryStart + 7] = E.Flags;
    Put32(Image, EntryStart + 8, E.DataSize);
    // The field keeps a forced DataOffset as given (in units, not bytes); otherwise it holds the
    // computed byte offset.
    Put32(Image, EntryStart + 12, E.DataOffset ? E.DataOffset : static_cast<uint32_t>(Start));
    Put16(Image, EntryStart + 16, 18);
    std::copy(E.Name.begin(), E.Name.end(), Image.begin() + static_cast<long>(EntryStart + 18));
    Image[EntryStart + 18 + E.Name.size()] = 0;
    // Advances by the natural size even when EntrySize was forced.
    EntryStart += Align(18 + E.Name.size() + 1, 4);
    // Past 64 MiB nothing is written and DataEnd stays put, so the next automatically placed entry
    // follows the last data actually written.
    if (Start + E.DataSize <= (64u << 20)) {
      if (Image.size() < Start + E.DataSize)
        Image.resize(Start + E.DataSize, 0xFF);
      // Seed I + 1 gives each entry its own pattern.
      const auto Data = PatternBytes(E.DataSize, static_cast<uint32_t>(I + 1));
      std::copy(Data.begin(), Data.end(), Image.begin() + static_cast<long>(Start));
      DataEnd = Start + E.DataSize;
    }
  }
  if (PadTo512)
    Image.resize(Align(Image.size(), 512), 0xFF);
  return Image;
}

void PutEntry(std::vector<uint8_t>& Region, size_t At, const std::string& Name, uint16_t EntrySize,
              uint32_t DataSize, uint32_t DataOffset, uint8_t Flags) {
  // Grows Region with 0xFF only as far as the header, name and NUL need. EntrySize is stored as
  // given, and nothing is aligned.
  if (Region.size() < At + 18 + Name.size() + 1)
    Region.resize(At + 18 + Name.size() + 1, 0xFF);
  Put32(Region, At, 0x454C4946);
  Put16(Region, At + 4, EntrySize);
  Region[At + 6] = 0;
  Region[At + 7] = Flags;
  Put32(Region, At + 8, DataSize);
  Put32(Region, At + 12, DataOffset);
  Put16(Region, At + 16, 18);
  std::copy(Name.begin(), Name.end(), Region.begin() + static_cast<long>(At + 18));
  Region[At + 18 + Name.size()] = 0;
}

void AddLoader(const TDevsimFixture& Sim, const std::string& Name, uint32_t Address,
               uint32_t Size) {
  // Goes into the fixture's bin/ExternalLoader folder beside the copied loaders, as plain
  // key=value text.
  std::ofstream Out(fs::path(Sim.Folder()) / "bin" / "ExternalLoader" / (Name + ".stldr"));
  char Text[160];
  std::snprintf(Text, sizeof(Text),
                "DeviceName=%s\nDeviceType=5\nAddress=0x%08X\nSize=0x%08X\nSectorSize="
                "0x1000\nPageSize=0x100\n",
                Name.c_str(), Address, Size);
  Out << Text;
  if (!Out)
    throw std::runtime_error("cannot write loader " + Name);
}

void Append(std::vector<std::string>& Lines, const std::vector<std::string>& Tail) {
  Lines.insert(Lines.end(), Tail.begin(), Tail.end());
}

testing::AssertionResult ProgressSettles(const std::vector<int64_t>& History,
                                         const std::vector<int64_t>& Settled) {
  size_t Next = 0;
  for (const int64_t Position : History) {
    // Each settled position must appear, in order; a match advances Next.
    if (Next < Settled.size() && Position == Settled[Next]) {
      ++Next;
      continue;
    }
    // Any other position must lie strictly between the last reached and the next settled one. So
    // anything before the first settled position, after the last, or a repeat of a settled value
    // fails: with Settled {100, 200}, {100, 150, 200} passes, while {50, 100, 200} and {100, 200,
    // 200} fail.
    const bool Within = Next > 0 && Next < Settled.size() && Position > Settled[Next - 1] &&
                        Position < Settled[Next];
    if (!Within)
      return testing::AssertionFailure() << "position " << Position << " out of place";
  }
  // Reaching only some of the settled positions also fails.
  if (Next != Settled.size())
    return testing::AssertionFailure() << "only " << Next << " of the positions reached";
  return testing::AssertionSuccess();
}
