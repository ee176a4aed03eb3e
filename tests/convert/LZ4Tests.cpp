#include <gtest/gtest.h>
#include <lz4.h>

#include "FakeLz4Record.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "convert/LZ4.h"
#include "support/ConvertTestUtil.h"
#include "support/ErrorOf.h"
#include "support/LibraryProbe.h"

using namespace tesspack::common;
using namespace tesspack::convert;

namespace {

TBytes Decompress(const TBytes& Block, int Size) {
  TBytes Out(static_cast<size_t>(Size));
  int Got = LZ4_decompress_safe(reinterpret_cast<const char*>(Block.data()),
                                reinterpret_cast<char*>(Out.data()), static_cast<int>(Block.size()),
                                Size);
  EXPECT_EQ(Got, Size);
  return Out;
}

TBytes Compress(const TBytes& Source, int Capacity) {
  TBytes Block(static_cast<size_t>(Capacity));
  int Written =
      LZ4CompressHC(Source.data(), static_cast<int>(Source.size()), Block.data(), Capacity);
  Block.resize(static_cast<size_t>(Written));
  return Block;
}

// The recording stand-in's state, reached through a reference of our own
// that keeps the library loaded while the binding loads and unloads it.
class TRecordingLibrary {
public:
  TRecordingLibrary() {
    int Error = 0;
    std::string Text;
    FHandle = Platform::LoadLibrary(FAKE_LZ4_RECORDING, Error, Text);
    EXPECT_NE(FHandle, nullptr) << Text;
    auto Get =
        reinterpret_cast<TFakeLz4Record* (*)()>(Platform::GetProcAddress(FHandle, "FakeLz4Record"));
    Record = Get ? Get() : nullptr;
  }
  ~TRecordingLibrary() { Platform::FreeLibrary(FHandle); }
  TFakeLz4Record* Record = nullptr;

private:
  void* FHandle = nullptr;
};

} // namespace

TEST(LZ4CompressHC, ZerosShrinkAndRoundTrip) {
  const TBytes Zeros(1000, 0);
  TBytes Block = Compress(Zeros, 1000);
  EXPECT_GT(Block.size(), 0u);
  EXPECT_LT(Block.size(), 50u);
  EXPECT_EQ(Decompress(Block, 1000), Zeros);
}

TEST(LZ4CompressHC, RandomDataGrowsOrDoesNotFit) {
  const TBytes Noise = RandomBytes(4096, 11);
  TBytes Block = Compress(Noise, 8192);
  EXPECT_GT(Block.size(), 4096u);
  EXPECT_LT(Block.size(), 4096u + 64u);
  EXPECT_EQ(Decompress(Block, 4096), Noise);
  EXPECT_EQ(Compress(Noise, 4096).size(), 0u);
}

TEST(LZ4CompressHC, EmptySourceGivesZero) {
  uint8_t Dest[16];
  EXPECT_EQ(LZ4CompressHC(nullptr, 0, Dest, sizeof(Dest)), 0);
}

TEST(LZ4CompressHC, LibraryThatCannotBeLoaded) {
  // Two ways to fail: no file, and a file that is no library.
  const std::string Missing = "/nonexistent/liblz4.so", Missing2 = "/nonexistent/lz4.dll",
                    NotALibrary = FixturePath("hello.c");
  int NotALibraryError = 0;
  std::string NotALibraryText;
  EXPECT_EQ(Platform::LoadLibrary(NotALibrary, NotALibraryError, NotALibraryText), nullptr);
  ASSERT_NE(NotALibraryError, 0);
  EXPECT_FALSE(Platform::IsLibraryMissing(NotALibraryError));
  const std::string Found = Format("Could not load LZ4 library \"%s\": %s (error %d)",
                                   NotALibrary.c_str(), NotALibraryText.c_str(), NotALibraryError);
  const std::string NoneFound = "Could not load LZ4 library: \"" + Missing + "\", \"" + Missing2 +
                                "\" not found in " + LZ4SearchPlaces();

  // A file that is there but does not load is named with the system's
  // reason, wherever it stands in the list; names that are nowhere are
  // listed with the places searched. Reported also when there is nothing to
  // compress: the library is loaded on every call.
  const struct {
    std::vector<std::string> Names;
    std::string Message;
  } Cases[] = {
      {{Missing, NotALibrary}, Found},
      {{NotALibrary, Missing}, Found},
      {{Missing, Missing2}, NoneFound},
  };
  uint8_t Source[4] = {1, 2, 3, 4}, Dest[64];
  for (const auto& Case : Cases)
    for (int Size : {4, 0})
      EXPECT_EQ(ErrorOf([&] { LZ4CompressHCFrom(Case.Names, Source, Size, Dest, sizeof(Dest)); }),
                Case.Message)
          << Case.Names.front() << " " << Size;
}

TEST(LZ4CompressHC, LibraryWithoutTheFunctionIsRefusedAndUnloaded) {
  uint8_t Source[4] = {1, 2, 3, 4}, Dest[64];
  std::string Message = ErrorOf(
      [&] { LZ4CompressHCFrom({FAKE_LZ4_NOFUNC}, Source, sizeof(Source), Dest, sizeof(Dest)); });
  EXPECT_EQ(
      Message,
      std::string("Could not find function \"LZ4_compressHC2_limitedOutput\" in LZ4 library \"") +
          FAKE_LZ4_NOFUNC + "\"");
  EXPECT_FALSE(IsLibraryLoaded(FAKE_LZ4_NOFUNC));
}

TEST(LZ4CompressHC, CallsTheFunctionAtLevel12AndUnloads) {
  const std::vector<std::string> Names = {"/nonexistent/liblz4.so", FAKE_LZ4_RECORDING};
  uint8_t Source[100] = {}, Dest[300];
  {
    TRecordingLibrary Library;
    ASSERT_NE(Library.Record, nullptr);
    TFakeLz4Record& R = *Library.Record;

    // The second name serves when the first does not load.
    R.Result = 77;
    EXPECT_EQ(LZ4CompressHCFrom(Names, Source, 100, Dest, 300), 77);
    EXPECT_EQ(R.Calls, 1);
    EXPECT_EQ(R.Source, reinterpret_cast<const char*>(Source));
    EXPECT_EQ(R.Dest, reinterpret_cast<char*>(Dest));
    EXPECT_EQ(R.SourceSize, 100);
    EXPECT_EQ(R.DestCapacity, 300);
    EXPECT_EQ(R.Level, 12);

    // Nothing to compress: no call.
    EXPECT_EQ(LZ4CompressHCFrom(Names, Source, 0, Dest, 300), 0);
    EXPECT_EQ(R.Calls, 1);

    // A result the buffer cannot hold, or a negative one, is no block.
    for (int Bad : {301, -5}) {
      R.Result = Bad;
      EXPECT_EQ(LZ4CompressHCFrom(Names, Source, 100, Dest, 300), 0) << Bad;
    }
  }
  EXPECT_FALSE(IsLibraryLoaded(FAKE_LZ4_RECORDING));
}

TEST(LZ4CompressStream, AppendsOneBlockAtTheDestinationPosition) {
  const TBytes Text = TextLikeBytes(20000, 12);
  TMemoryStream Source = MemoryFrom(Text), Dest;
  const TBytes Prefix = {9, 9, 9};
  Dest.WriteBuffer(Prefix.data(), 3);
  Source.SetPosition(500); // the whole contents count, not from the position
  LZ4CompressStream(Source, Dest);
  ASSERT_GT(Dest.Size(), 3);
  EXPECT_LT(Dest.Size(), 3 + 10000);
  EXPECT_EQ(Dest.Position(), Dest.Size());
  TBytes Block(Dest.Data().begin() + 3, Dest.Data().end());
  EXPECT_EQ(Decompress(Block, 20000), Text);

  // An empty source appends nothing; a byte that cannot shrink appends its
  // (larger) block.
  TMemoryStream Empty, Out;
  LZ4CompressStream(Empty, Out);
  EXPECT_EQ(Out.Size(), 0);
  TMemoryStream One = MemoryFrom({42});
  LZ4CompressStream(One, Out);
  EXPECT_EQ(Decompress(Out.Data(), 1), TBytes{42});
}
