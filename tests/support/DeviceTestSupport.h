// Shared set-up of the device tests and of the command-line program's device commands:
// a fresh simulated device, a work folder, options pointing at both, and small image makers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceOperations.h"
#include "support/DevsimFixture.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

// The region the simulator declares by default, on the MX25U12835F loader.
constexpr uint32_t NorRegion = 0x90100000;

class TDeviceTest : public ::testing::Test {
protected:
  TDeviceTest();
  ~TDeviceTest() override;

  TDevsimFixture Sim;
  TTempFolder WorkFolder;
  std::filesystem::path Work{WorkFolder.Path()};
  TTestHost Host;
  tesspack::device::TDeviceOptions Options;
  // The temporary folder while the test runs (TMPDIR; TMP on Windows): where the
  // transfer files are made.
  std::filesystem::path TempFolder{Work / "tmp"};

  // The names of the files in Folder, sorted.
  static std::vector<std::string> FilesIn(const std::filesystem::path& Folder);
  // The transfer files ("tesspack-XXXXXX.bin") left in TempFolder.
  std::vector<std::string> TransferFiles() const;

  // The trace with the temporary folder in setLoadersPath replaced by "<bin>".
  std::vector<std::string> Trace() const;
  // The trace lines that start with one of the prefixes.
  std::vector<std::string> Trace(const std::vector<std::string>& Prefixes) const;
  // The log lines from the first that starts with From up to the end.
  std::vector<std::string> LogFrom(const std::string& From) const;

  void WriteFile(const std::filesystem::path& Path, const std::vector<uint8_t>& Data) const;
  std::vector<uint8_t> ReadFile(const std::filesystem::path& Path) const;

private:
  std::optional<std::string> FPreviousTmpDir;
};

// The opening lines every device operation logs with the default probe.
std::vector<std::string> OpeningLines();
// The closing lines: optional DEBUG line (the default Debug words), reset,
// disconnect.
std::vector<std::string> ClosingLines(bool WithDebug);
// True when Line is a timing line ("%.2f seconds => %.2f KB/s").
bool IsTimingLine(const std::string& Line);

// One directory entry of a hand-made image.
struct TEntrySpec {
  std::string Name;
  uint32_t DataSize = 0;
  uint32_t DataOffset = 0; // 0: placed by the format's rules
  uint8_t Flags = 0;
  uint16_t EntrySize = 0; // 0: by the format's rules
};
// An image by the format's rules (data bytes follow a pattern per file),
// or with the fields the specs force. PadTo512: add the tail padding.
std::vector<uint8_t> MakeImage(const std::vector<TEntrySpec>& Entries, bool PadTo512 = true);
// Bytes that are not 0xFF and differ from chunk to chunk.
std::vector<uint8_t> PatternBytes(size_t Size, uint32_t Seed);

// Writes one directory entry header and its name at At into Region.
void PutEntry(std::vector<uint8_t>& Region, size_t At, const std::string& Name, uint16_t EntrySize,
              uint32_t DataSize, uint32_t DataOffset, uint8_t Flags = 0);
// A loader file of our own in the simulated installation, serving Size
// bytes of flash at Address.
void AddLoader(const TDevsimFixture& Sim, const std::string& Name, uint32_t Address, uint32_t Size);
// Whether a progress history reaches the positions Settled (the chunk
// boundaries, in order) with nothing else in it but positions that lie
// strictly between two of them: what the library reports within a chunk,
// which depends on how fast it runs.
testing::AssertionResult ProgressSettles(const std::vector<int64_t>& History,
                                         const std::vector<int64_t>& Settled);
// Appends Tail to Lines.
void Append(std::vector<std::string>& Lines, const std::vector<std::string>& Tail);
