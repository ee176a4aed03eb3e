/*
 * Wraps the simulator library loaded through SimLoad. The constructor resolves each entry point by
 * name into the public function-pointer members and throws if the library or any export is
 * missing; the destructor unloads it. Open and List set the loaders path before listing probes,
 * and Open then connects the first one. Choose, Read, Download and Write each wrap a single call,
 * while Bytes and Word build and decode byte vectors for the tests.
 */
#include "SimLibrary.h"
#include "support/DevsimFixture.h"

#include "support/SimLoader.h"

#include <filesystem>
#include <fstream>

TSimLibrary::TSimLibrary(const std::string& Path) {
  std::string Error;
  FHandle = SimLoad(Path, Error);
  if (FHandle == nullptr)
    throw std::runtime_error("cannot load " + Path + ": " + Error);
  auto Resolve = [this](auto& Slot, const char* Name) {
    // The symbol is cast to the slot's own pointer type, so each member's declared signature
    // decides how its export is called.
    Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(SimSymbol(FHandle, Name));
    if (Slot == nullptr)
      throw std::runtime_error(std::string("missing export ") + Name);
  };
  Resolve(setDisplayCallbacks, "setDisplayCallbacks");
  Resolve(getStLinkList, "getStLinkList");
  Resolve(setLoadersPath, "setLoadersPath");
  Resolve(connectStLink, "connectStLink");
  Resolve(disconnect, "disconnect");
  Resolve(readMemory, "readMemory");
  Resolve(writeMemory, "writeMemory");
  Resolve(deleteInterfaceList, "deleteInterfaceList");
  Resolve(setExternalLoaderPath, "setExternalLoaderPath");
  Resolve(deleteLoaders, "deleteLoaders");
  Resolve(removeExternalLoader, "removeExternalLoader");
  Resolve(getCancelPointer, "getCancelPointer");
  Resolve(saveMemoryToFile, "saveMemoryToFile");
  Resolve(downloadFile, "downloadFile");
  Resolve(sectorErase, "sectorErase");
  Resolve(reset, "reset");
  Resolve(freeLibraryMemory, "freeLibraryMemory");
}

TSimLibrary::~TSimLibrary() {
  SimUnload(FHandle);
}

void TSimLibrary::Open(const std::string& Folder) {
  // The loaders path comes first because Current lists no probe before it is set.
  setLoadersPath((std::filesystem::path(Folder) / "bin").string().c_str());
  unsigned char* List = nullptr;
  if (getStLinkList(&List, 0) < 1)
    throw std::runtime_error("no probe");
  // The first record starts the list whatever the release; speed 0 suits both.
  TProbeRecord First{};
  // Only the 308 bytes both releases share are copied. ProbeSpeed stays 0 from the
  // value-initialised record, which Current accepts and Old ignores.
  std::memcpy(First.Bytes, List, 308);
  if (connectStLink(First) != 0)
    throw std::runtime_error("connect failed");
}

int TSimLibrary::List(const TDevsimFixture& Sim, std::vector<TProbeRecord>& Probes) {
  setLoadersPath((Sim.Folder() + "/bin").c_str());
  unsigned char* List = nullptr;
  int Count = getStLinkList(&List, 0);
  // A negative count yields an empty vector, but that count is still returned unchanged.
  Probes.assign(Count > 0 ? static_cast<size_t>(Count) : 0, TProbeRecord{});
  for (size_t I = 0; I < Probes.size(); ++I)
    std::memcpy(Probes[I].Bytes, List + I * Sim.ProbeRecordSize(), Sim.ProbeRecordSize());
  return Count;
}

bool TSimLibrary::Choose(const char* Name) {
  std::string File = std::string(Name);
  // Only a name with no dot anywhere gets the suffix: "X" becomes "X.stldr", while "X.bin" is kept
  // as given.
  if (File.find('.') == std::string::npos)
    File += ".stldr"; // the file name both releases open alike
  unsigned char* Info = nullptr;
  setExternalLoaderPath(File.c_str(), &Info);
  return Info != nullptr;
}

std::vector<uint8_t> TSimLibrary::Read(uint32_t Address, uint32_t Size) {
  unsigned char* Data = nullptr;
  int Status = readMemory(Address, &Data, Size);
  if (Status != 0)
    throw std::runtime_error("readMemory failed (" + std::to_string(Status) + ")");
  // Size bytes are copied out of the buffer the library returned, so the caller's data no longer
  // depends on that buffer.
  return std::vector<uint8_t>(Data, Data + Size);
}

int TSimLibrary::Download(const std::string& Folder, uint32_t Address,
                          const std::vector<uint8_t>& Data, unsigned SkipErase, unsigned Verify) {
  // Every call truncates and rewrites the same chunk.bin, so each Download replaces the previous
  // file's contents.
  std::filesystem::path File = std::filesystem::path(Folder) / "chunk.bin";
  std::ofstream(File, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return downloadFile(File.wstring().c_str(), Address, SkipErase, Verify, L"");
}

int TSimLibrary::Write(uint32_t Address, std::vector<uint8_t> Data) {
  // Data is taken by value so that its bytes can be passed as the non-const char* that writeMemory
  // declares.
  return writeMemory(Address, reinterpret_cast<char*>(Data.data()),
                     static_cast<unsigned>(Data.size()));
}

std::vector<uint8_t> Bytes(size_t Size, uint8_t Value) {
  return std::vector<uint8_t>(Size, Value);
}

uint32_t Word(const std::vector<uint8_t>& Data, size_t Offset) {
  // Bytes are combined little-endian, so 01 02 03 04 gives 0x04030201. The top byte is shifted as
  // uint32_t.
  return Data[Offset] | Data[Offset + 1] << 8 | Data[Offset + 2] << 16 |
         static_cast<uint32_t>(Data[Offset + 3]) << 24;
}
