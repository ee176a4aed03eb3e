// Asks the device's boot firmware which file-system regions it declares.
#include <cstring>

#include "common/Error.h"
#include "common/Format.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceOperations.h"
#include "device/DeviceSession.h"
#include "product/RegionText.h"
#include "programmer/CubeProg.h"
#include "programmer/Installation.h"

namespace tesspack::device {

using namespace common;
using namespace product;
using namespace programmer;

namespace {

constexpr uint32_t ResetVectorAddress = 0x08000004;
constexpr uint32_t InternalFlashStart = 0x08000000;
constexpr uint32_t InternalFlashProbeEnd = 0x08040000; // the block must end below this
constexpr uint32_t BootBlockSize = 136;
constexpr uint32_t LegacyHandlerAddress = 0x0801A000;
constexpr uint32_t LegacyRegionSize = 0xF00000;
constexpr uint32_t ErasedWord = 0xFFFFFFFF;

uint32_t ReadWord(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// For each device address, the name of the installation's first external
// loader (in the loader list's order) whose record says it reaches it, or
// "". Each loader is handed to the library only to read its record; a loader
// the library refuses tells nothing.
std::vector<std::string> LoadersReaching(TCubeProg& CubeProg,
                                         const std::filesystem::path& CubeProgPath,
                                         const std::vector<uint64_t>& Addresses) {
  std::vector<std::string> Result(Addresses.size());
  std::vector<std::string> Names;
  if (Addresses.empty() || !ListExternalLoaders(CubeProgPath, Names))
    return Result;
  for (const std::string& Name : Names) {
    TLoaderWindow Window;
    try {
      Window = CubeProg.SetExternalLoader(Name);
    } catch (const EAbortError&) {
      throw;
    } catch (const EError&) {
      continue;
    }
    for (size_t I = 0; I < Addresses.size(); ++I)
      if (Result[I].empty() && Addresses[I] <= LastReachableAddress &&
          Window.Holds(MapDeviceAddress(Addresses[I])))
        Result[I] = Name;
  }
  return Result;
}

} // namespace

void ReadFileSystemInfo(TOperationHost& Host, const TDeviceOptions& Given,
                        std::vector<std::string>& Regions, bool& Refilled) {
  std::vector<std::string> Loaders;
  ReadFileSystemInfo(Host, Given, Regions, Loaders, Refilled);
}

void ReadFileSystemInfo(TOperationHost& Host, const TDeviceOptions& Given,
                        std::vector<std::string>& Regions, std::vector<std::string>& Loaders,
                        bool& Refilled) {
  const TDeviceOptions Options = WithAbsolutePaths(Given);
  Refilled = false;
  if (Options.CubeProgPath.empty())
    return;
  // The regions are kept even when the reset or disconnect fails afterwards.
  RunDeviceSession(Host, Options, TRegion(), false, [&](TDeviceSession& Session) {
    TCubeProg& CubeProg = Session.CubeProg();
    Host.Log("");
    Host.Log("Read file system information ...");
    Host.Log("");

    uint8_t Vector[4];
    Host.Log(Format("READ %.8X - %.8X ...", ResetVectorAddress, ResetVectorAddress + 3));
    CubeProg.ReadMemory(ResetVectorAddress, sizeof(Vector), Vector);
    const uint32_t Handler = ReadWord(Vector) & ~uint32_t(1); // bit 0 is the Thumb bit
    if (Handler < InternalFlashStart || uint64_t(Handler) + BootBlockSize >= InternalFlashProbeEnd)
      return;

    uint8_t Block[BootBlockSize];
    Host.Log(Format("READ %.8X - %.8X ...", Handler, Handler + BootBlockSize - 1));
    CubeProg.ReadMemory(Handler, BootBlockSize, Block);

    Regions.clear();
    Loaders.clear();
    std::vector<uint64_t> Addresses;
    Refilled = true;
    if (std::memcmp(Block + 64, "CFG", 3) == 0) {
      const uint8_t Version = Block[67];
      for (int I = 0; I < 4; ++I) {
        uint64_t Address = ReadWord(Block + 68 + 8 * I);
        uint64_t Size = ReadWord(Block + 72 + 8 * I);
        if (Version >= 3) { // version 3 counts in KiB, so regions can lie beyond 4 GiB
          Address *= 1024;
          Size *= 1024;
        }
        if (Address == 0 || Size == 0)
          continue;
        Addresses.push_back(Address);
        Regions.push_back(Format(Version >= 3 ? "%.10llX # " : "%.8llX # ",
                                 static_cast<unsigned long long>(Address)) +
                          RegionSizeText(Size));
      }
    } else if (Handler == LegacyHandlerAddress) {
      const uint32_t Address = ReadWord(Block + 12);
      if (Address != ErasedWord) {
        Addresses.push_back(Address);
        Regions.push_back(Format("%.8X # ", Address) + RegionSizeText(LegacyRegionSize));
      }
    }
    Loaders = LoadersReaching(CubeProg, Options.CubeProgPath, Addresses);
  });
}

} // namespace tesspack::device
