// "compress": converting a generated program into a package, with and
// without LZ4 HC, and recompressing a package, next to the lz4 command-line
// tool at the same level on the same bytes. HC level 12 is slow by nature;
// what matters is that our work around the library call (loading it for
// every segment, buffers, copies) stays small beside it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "convert/Tqx.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;
using namespace tesspack::convert;

namespace {

using TBytes = std::vector<uint8_t>;

// Thumb-like code: functions of pushes, loads, stores, arithmetic and
// branches mostly on the low registers, followed by small literal pools.
TBytes CodeLikeBytes(size_t Count, uint32_t Seed) {
  std::mt19937 Random(Seed);
  TBytes Bytes;
  Bytes.reserve(Count + 64);
  auto Put16 = [&](uint32_t Value) {
    Bytes.push_back(static_cast<uint8_t>(Value));
    Bytes.push_back(static_cast<uint8_t>(Value >> 8));
  };
  auto Reg = [&] { return Random() % 4 == 0 ? 4 + Random() % 4 : Random() % 4; };
  while (Bytes.size() < Count) {
    Put16(0xB500 | (0xF0 & (Random() | 0x10)));
    for (int I = 0, Body = 6 + static_cast<int>(Random() % 30); I < Body; ++I) {
      switch (Random() % 8) {
      case 0:
        Put16(0x2000 | (Reg() << 8) | (Random() % 8));
        break; // movs
      case 1:
        Put16(0x6800 | ((Random() % 8) << 6) | (Reg() << 3) | Reg());
        break; // ldr
      case 2:
        Put16(0x6000 | ((Random() % 8) << 6) | (Reg() << 3) | Reg());
        break; // str
      case 3:
        Put16(0x1800 | (Reg() << 6) | (Reg() << 3) | Reg());
        break; // adds
      case 4:
        Put16(0x2800 | (Reg() << 8) | (Random() % 4));
        break; // cmp
      case 5:
        Put16(0xD100 | (Random() % 16));
        break;  // bne
      case 6: { // bl
        uint32_t Target = Random() % 64 * 0x20;
        Put16(0xF000 | (Target >> 11));
        Put16(0xF800 | (Target & 0x7FF));
        break;
      }
      default:
        Put16(0x4600 | (Reg() << 3) | Reg());
        break; // mov
      }
    }
    Put16(0xBD00 | (0xF0 & (Random() | 0x10)));
    for (uint32_t I = 0, Pool = Random() % 3; I < Pool; ++I) {
      uint32_t Address = 0x24000000 + Random() % 0x400 * 4;
      for (int K = 0; K < 4; ++K)
        Bytes.push_back(static_cast<uint8_t>(Address >> (8 * K)));
    }
  }
  Bytes.resize(Count);
  return Bytes;
}

// Messages and help texts.
TBytes TextLikeBytes(size_t Count, uint32_t Seed) {
  static const char* const Words[] = {
      "the ",     "file ",    "system ",   "device ", "press ",     "key ",    "load ",
      "program ", "screen ",  "of ",       "and ",    "to ",        "menu. ",  "battery ",
      "list\n",   "a ",       "is ",       "RAM ",    "Loading ",   "error: ", "%d ",
      "bytes ",   "ready.\n", "settings ", "volume ", "brightness "};
  std::mt19937 Random(Seed);
  TBytes Bytes;
  Bytes.reserve(Count + 16);
  while (Bytes.size() < Count) {
    const char* Word = Words[Random() % (sizeof(Words) / sizeof(Words[0]))];
    Bytes.insert(Bytes.end(), Word, Word + std::strlen(Word));
  }
  Bytes.resize(Count);
  return Bytes;
}

// An ARM executable of the pieces back to back.
TBytes ElfOfPieces(const std::vector<TBytes>& Pieces) {
  std::vector<TElfSegment> Segments;
  uint32_t Address = 0x24000000;
  for (const TBytes& Piece : Pieces) {
    Segments.push_back({Address, Piece});
    Address += static_cast<uint32_t>(Piece.size());
  }
  return MakeElf(Segments);
}

TMemoryStream StreamOf(const TBytes& Bytes) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Stream.SetPosition(0);
  return Stream;
}

// Best of Runs: the first run also pays for loading the library from disk.
template <typename TAction> double BestSeconds(int Runs, TAction Action) {
  double Best = 1e30;
  for (int I = 0; I < Runs; ++I) {
    TStopwatch Watch;
    Action();
    Best = std::min(Best, Watch.Seconds());
  }
  return Best;
}

std::string Quote(const std::string& Path) {
  return "\"" + Path + "\"";
}

void RunCompress(TBenchContext& Context) {
  const char* Section = "compress";
  // A few MiB: three quarters code, one quarter text (less with --size).
  const size_t Total = static_cast<size_t>(std::min<uint64_t>(Context.DataSize(), 4u << 20));
  const std::vector<TBytes> Segments = {CodeLikeBytes(Total / 4 * 3, 1),
                                        TextLikeBytes(Total - Total / 4 * 3, 2)};
  const TBytes Elf = ElfOfPieces(Segments);

  TBytes Plain, Packed;
  double Seconds = BestSeconds(3, [&] {
    TMemoryStream Input = StreamOf(Elf), Output;
    ConvertElfToTqx(Input, Output, false);
    Plain = Output.Data();
  });
  Context.Report(Section, "convert, no compression", Total, Seconds);

  Seconds = BestSeconds(2, [&] {
    TMemoryStream Input = StreamOf(Elf), Output;
    ConvertElfToTqx(Input, Output, true);
    Packed = Output.Data();
  });
  Context.Report(Section, "convert + LZ4 HC", Total, Seconds);

  Seconds = BestSeconds(2, [&] {
    TMemoryStream Input = StreamOf(Plain), Output;
    CompressTqx(Input, Output);
  });
  Context.Report(Section, "recompress package", Total, Seconds);

  // The same bytes in 256 segments: the library is loaded once per segment.
  std::vector<TBytes> Pieces;
  const size_t PieceSize = std::max<size_t>(1, Total / 256);
  for (const TBytes& Segment : Segments)
    for (size_t At = 0; At < Segment.size(); At += PieceSize)
      Pieces.emplace_back(Segment.begin() + static_cast<ptrdiff_t>(At),
                          Segment.begin() +
                              static_cast<ptrdiff_t>(std::min(Segment.size(), At + PieceSize)));
  const TBytes Split = ElfOfPieces(Pieces);
  Seconds = BestSeconds(2, [&] {
    TMemoryStream Input = StreamOf(Split), Output;
    ConvertElfToTqx(Input, Output, true);
  });
  Context.Report(Section, Format("convert + LZ4 HC, %zu segments", Pieces.size()), Total, Seconds);

  // The command-line tool on the same segments, one file each; its time
  // includes starting the process and the file input and output.
  uint64_t ToolBytes = 0;
  bool ToolRan = true;
  Seconds = BestSeconds(2, [&] {
    ToolBytes = 0;
    for (size_t I = 0; I < Segments.size() && ToolRan; ++I) {
      const std::string In = Context.NewPath(Format("segment%zu.bin", I)), Out = In + ".lz4";
      TFileStream File(ToPath(In), TFileOpenMode::Create);
      File.WriteBuffer(Segments[I].data(), static_cast<int64_t>(Segments[I].size()));
    }
    TStopwatch Watch;
    for (size_t I = 0; I < Segments.size() && ToolRan; ++I) {
      const std::string In = Context.NewPath(Format("segment%zu.bin", I)), Out = In + ".lz4";
      ToolRan = std::system(("lz4 -12 -q -f " + Quote(In) + " " + Quote(Out)).c_str()) == 0;
      if (ToolRan)
        ToolBytes += static_cast<uint64_t>(TFileStream(ToPath(Out), TFileOpenMode::Read).Size());
    }
  });
  if (ToolRan)
    Context.Report(Section, "lz4 -12 (command-line tool)", Total, Seconds);
  else
    std::printf("%-10s %-34s (not available)\n", Section, "lz4 -12 (command-line tool)");

  std::printf("%-10s %s in %zu segments: packed %s, lz4 -12 frames %s\n\n", Section,
              SizeToText(Total).c_str(), Segments.size(), SizeToText(Packed.size()).c_str(),
              ToolRan ? SizeToText(ToolBytes).c_str() : "-");
}

} // namespace

TESSPACK_BENCH_SECTION("compress",
                       "convert a generated program to a package with and without LZ4 HC, "
                       "next to the lz4 -12 tool",
                       RunCompress);
