#include "convert/Tqx.h"

#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#include "common/Error.h"
#include "common/Stream.h"
#include "convert/Elf.h"
#include "convert/LZ4.h"

namespace tesspack::convert {

using namespace common;

// Packages and ELF files are little-endian and are read and written as
// plain records.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint64_t HeaderSize = sizeof(TTqxHeader);
constexpr uint64_t RecordSize = sizeof(TTqxSegment);

// Offsets are 32-bit: a package that would reach past 4 GiB cannot be
// described, so it is refused instead of being written with wrapped offsets.
void CheckPackageSize(uint64_t End) {
  if (End > UINT32_MAX)
    throw EError("The executable package would be larger than 4 GiB");
}

// The package is written front to back with its table left blank, then the
// table once every segment's stored size is known: only one segment is
// held at a time, never the whole package.
class TPackageWriter {
public:
  TPackageWriter(TStream& Output, const TTqxHeader& Header, size_t SegmentCount)
      : FOutput(Output), FStart(Output.Position()) {
    FTable.reserve(SegmentCount);
    Output.WriteBuffer(&Header, sizeof(Header));
    StreamFill(Output, 0, static_cast<uint32_t>(RecordSize * SegmentCount));
    FEnd = HeaderSize + RecordSize * SegmentCount;
  }
  void Add(TTqxSegment Segment, const uint8_t* Stored) {
    CheckPackageSize(FEnd + Segment.StoredSize);
    Segment.Offset = static_cast<uint32_t>(FEnd);
    FOutput.WriteBuffer(Stored, Segment.StoredSize);
    FEnd += Segment.StoredSize;
    FTable.push_back(Segment);
  }
  // Writes the table and leaves Output at the package's end.
  void Finish() {
    FOutput.SetPosition(FStart + static_cast<int64_t>(HeaderSize));
    FOutput.WriteBuffer(FTable.data(), static_cast<int64_t>(FTable.size() * RecordSize));
    FOutput.SetPosition(FStart + static_cast<int64_t>(FEnd));
  }

private:
  TStream& FOutput;
  int64_t FStart;
  uint64_t FEnd;
  std::vector<TTqxSegment> FTable;
};

} // namespace

void ConvertElfToTqx(TStream& Input, TStream& Output, bool Compress) {
  TElfHeader Elf = ReadElfHeader(Input);
  std::vector<uint8_t> SectionNames, SymbolNames;
  LoadStringTables(Input, Elf, SectionNames, SymbolNames);

  TTqxHeader Header{TqxMagic, FindVectorTable(Input, SymbolNames), 0};
  if (!IsRamAddress(Header.VectorTable))
    throw EError(NotInRamMessage("vector table", Header.VectorTable));
  Header.SegmentCount = Elf.e_phnum;
  CheckSegmentSizes(Input, Elf);
  TPackageWriter Package(Output, Header, Elf.e_phnum);
  // One output buffer serves every segment; left uninitialised, only the
  // pages a block is written to are ever touched.
  std::unique_ptr<uint8_t[]> Block;
  for (uint32_t I = 0; I < Elf.e_phnum; ++I) {
    TElfProgramHeader Program = ReadProgramHeader(Input, Elf, I);
    std::vector<uint8_t> Raw = ReadSegmentBytes(Input, Program, I);
    TTqxSegment Segment{Program.p_paddr, Program.p_filesz, 0, Program.p_filesz};
    const uint8_t* Stored = Raw.data();
    if (Compress) {
      if (!Block)
        Block.reset(new uint8_t[TqxCompressCapacity]);
      // The library takes int sizes; a larger segment could not shrink into
      // the buffer anyway.
      int Result = Raw.size() <= INT_MAX ? LZ4CompressHC(Raw.data(), static_cast<int>(Raw.size()),
                                                         Block.get(), TqxCompressCapacity)
                                         : 0;
      if (Result != 0 && static_cast<uint32_t>(Result) < Program.p_filesz) {
        Segment.StoredSize = static_cast<uint32_t>(Result);
        Stored = Block.get();
      }
    }
    Package.Add(Segment, Stored);
  }
  Package.Finish();
}

void ReadTqxSegments(TStream& Stream, int64_t Size, TTqxHeader& Header,
                     std::vector<TTqxSegment>& Segments) {
  Segments.clear();
  if (Size < static_cast<int64_t>(HeaderSize))
    throw EError("Stream read error");
  Stream.ReadBuffer(&Header, sizeof(Header));
  // A count that reads as negative means no segments, as 0 does.
  int32_t Count = static_cast<int32_t>(Header.SegmentCount);
  if (Count <= 0)
    return;
  // Checked before allocating: a hostile count must not ask for gigabytes.
  if (HeaderSize + RecordSize * static_cast<uint64_t>(Count) > static_cast<uint64_t>(Size))
    throw EError("Stream read error");
  Segments.resize(static_cast<size_t>(Count));
  Stream.ReadBuffer(Segments.data(), static_cast<int64_t>(Segments.size() * RecordSize));
}

void CompressTqx(TStream& Input, TStream& Output) {
  const int64_t Start = Input.Position();
  const int64_t Available = std::max<int64_t>(0, Input.Size() - Start);
  TTqxHeader Header;
  std::vector<TTqxSegment> Segments;
  ReadTqxSegments(Input, Available, Header, Segments);

  // Checked before anything is read or written: the stored bytes of a
  // package lie back to back, and segments that hold more than the package
  // would be compressed again and again (4,095 records over one 64 KB
  // package took seconds and grew it 19-fold).
  const uint64_t DataStart = HeaderSize + RecordSize * Segments.size();
  uint64_t StoredBytes = 0;
  for (const TTqxSegment& Segment : Segments) {
    if (uint64_t(Segment.Offset) + Segment.StoredSize > static_cast<uint64_t>(Available))
      throw EError("Stream read error");
    StoredBytes += Segment.StoredSize;
    if (StoredBytes > static_cast<uint64_t>(Available) - DataStart)
      throw EError("The executable package is damaged: its segments overlap");
  }
  TPackageWriter Package(Output, Header, Segments.size());
  for (const TTqxSegment& Read : Segments) {
    TTqxSegment Segment = Read;
    TMemoryStream Stored;
    Stored.SetSize(Segment.StoredSize);
    Input.SetPosition(Start + Segment.Offset);
    Input.ReadBuffer(Stored.Memory(), Segment.StoredSize);

    const uint8_t* Bytes = Stored.Memory();
    TMemoryStream Packed;
    if (Segment.StoredSize == Segment.Size) {
      LZ4CompressStream(Stored, Packed);
      // An empty block means the library could not take it: keep it raw.
      if (Packed.Size() > 0 && Packed.Size() < Stored.Size()) {
        Segment.StoredSize = static_cast<uint32_t>(Packed.Size());
        Bytes = Packed.Memory();
      }
    }
    Package.Add(Segment, Bytes);
  }
  Package.Finish();
}

} // namespace tesspack::convert
