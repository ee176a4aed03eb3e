#include "convert/LZ4.h"

#include <climits>

#include "common/DynamicLibrary.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"

namespace tesspack::convert {

using namespace common;

namespace {

constexpr int CompressionLevel = 12;
constexpr const char* CompressFunctionName = "LZ4_compressHC2_limitedOutput";

using TCompressFunction = int (*)(const char* Source, char* Dest, int SourceSize, int DestCapacity,
                                  int Level);

// The first of Names that loads, for the length of one call; unloaded on
// every way out, errors included.
TDynamicLibrary LoadFirst(const std::vector<std::string>& Names, std::string& LoadedName) {
  // A file that is there but does not load says more than the names that
  // are not there at all: the first such failure is reported.
  std::string Failure, Tried;
  for (const std::string& Name : Names) {
    int Error = 0;
    std::string Text;
    TDynamicLibrary Library = TDynamicLibrary::Load(ToPath(Name), Error, Text);
    if (Library) {
      LoadedName = Name;
      return Library;
    }
    if (Failure.empty() && !Platform::IsLibraryMissing(Error))
      Failure = Format("Could not load LZ4 library \"%s\": %s (error %d)", Name.c_str(),
                       Text.c_str(), Error);
    Tried += (Tried.empty() ? "\"" : ", \"") + Name + "\"";
  }
  if (!Failure.empty())
    throw EError(Failure);
  throw EError("Could not load LZ4 library: " + Tried + " not found in " + LZ4SearchPlaces());
}

} // namespace

int LZ4CompressHCFrom(const std::vector<std::string>& LibraryNames, const void* Source,
                      int SourceSize, void* Dest, int DestCapacity) {
  std::string Name;
  TDynamicLibrary Library = LoadFirst(LibraryNames, Name);
  auto Compress = Library.Proc<TCompressFunction>(CompressFunctionName);
  // A library of another make or version: better to stop than to call
  // something that is not there.
  if (!Compress)
    throw EError(Format("Could not find function \"%s\" in LZ4 library \"%s\"",
                        CompressFunctionName, Name.c_str()));
  if (SourceSize <= 0 || DestCapacity <= 0)
    return 0;
  int Result = Compress(static_cast<const char*>(Source), static_cast<char*>(Dest), SourceSize,
                        DestCapacity, CompressionLevel);
  return Result > 0 && Result <= DestCapacity ? Result : 0;
}

int LZ4CompressHC(const void* Source, int SourceSize, void* Dest, int DestCapacity) {
  return LZ4CompressHCFrom(LZ4LibraryNames(), Source, SourceSize, Dest, DestCapacity);
}

void LZ4CompressStream(TMemoryStream& Source, TMemoryStream& Dest) {
  int64_t Size = Source.Size();
  // The library takes int sizes; a source it cannot take stays uncompressed
  // (an empty block), which the callers treat as "does not shrink".
  if (Size > INT_MAX)
    return;
  // Twice the source always holds an LZ4 block of it (its worst case is
  // the source plus a small fraction).
  int64_t Capacity = Size * 2 < INT_MAX ? Size * 2 : INT_MAX;
  std::vector<uint8_t> Output(static_cast<size_t>(Capacity));
  int Written = LZ4CompressHC(Source.Memory(), static_cast<int>(Size), Output.data(),
                              static_cast<int>(Capacity));
  Dest.WriteBuffer(Output.data(), Written);
}

} // namespace tesspack::convert
