// The probe list's record size found from the list itself, on hand-made lists of both sizes.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "programmer/ProbeList.h"
#include "support/ErrorOf.h"

using namespace tesspack::programmer;

namespace {

// Count records spaced by Stride as a library of that record size lists them: port SWD (1),
// index k, a serial number, and every other byte a pattern.
std::vector<uint8_t> MakeList(size_t Stride, int Count) {
  // The 64 trailing 0xEE bytes keep a 312-byte read of the last record inside the vector even when
  // the stride is 308.
  std::vector<uint8_t> Bytes(Stride * static_cast<size_t>(Count) + 64, 0xEE);
  for (int K = 0; K < Count; ++K) {
    uint8_t* R = Bytes.data() + Stride * static_cast<size_t>(K);
    for (size_t I = 0; I < Stride; ++I)
      R[I] = static_cast<uint8_t>(I * 7 + K);
    // Each record's own index at offset 4 lets TProbeList tell the record size from the list.
    int32_t Port = 1, Index = K, Speed = 1;
    std::memcpy(R, &Port, 4);
    std::memcpy(R + 4, &Index, 4);
    std::memset(R + 8, 0, 33);
    std::string Serial = "SN" + std::to_string(K) + "ABC";
    std::memcpy(R + 8, Serial.data(), Serial.size());
    std::memset(R + 204, 0, 100);
    std::memcpy(R + 204, "Board", 5);
    // Only 312-byte records have room for the speed field at offset 308.
    if (Stride == 312)
      std::memcpy(R + 308, &Speed, 4);
  }
  return Bytes;
}

TEST(ProbeList, TheRecordSizeComesFromTheList) {
  for (size_t Stride : {size_t(308), size_t(312)}) {
    for (int Count : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(Stride) + " x " + std::to_string(Count));
      std::vector<uint8_t> Bytes = MakeList(Stride, Count);
      TProbeList List(Bytes.data(), Count);
      EXPECT_EQ(List.Count(), static_cast<size_t>(Count));
      EXPECT_EQ(List.Stride(), Stride);
      for (int K = 0; K < Count; ++K) {
        TDebugConnectParameters R = List.Entry(static_cast<size_t>(K));
        // Only the first 308 bytes are compared, because speed is checked separately below.
        EXPECT_EQ(std::memcmp(&R, Bytes.data() + Stride * static_cast<size_t>(K), 308), 0);
        EXPECT_EQ(R.speed, 0) << "set to reliable, never copied";
        EXPECT_EQ(List.Info(static_cast<size_t>(K)).SerialNumber, "SN" + std::to_string(K) + "ABC");
      }
      EXPECT_EQ(List.Info(1).Board, "Board");
    }
  }
}

TEST(ProbeList, OneProbeNeedsNoRecordSize) {
  std::vector<uint8_t> Bytes = MakeList(312, 1);
  // With one record, entry 0 needs no stride, so it still reads while Stride() throws.
  std::memset(Bytes.data() + 4, 0x7F, 4); // an index that fits nothing
  TProbeList List(Bytes.data(), 1);
  EXPECT_EQ(List.Info(0).SerialNumber, "SN0ABC");
  EXPECT_EQ(ErrorOf([&] { List.Stride(); }), "ST-LINK adapter list: record size unknown");
}

TEST(ProbeList, ARecordSizeThatCannotBeEstablishedIsAnError) {
  std::vector<uint8_t> Bytes = MakeList(312, 2);
  int32_t Wrong = 5;
  // Entry 1 then fits neither record size. Entry 0 still reads, but any later entry throws.
  std::memcpy(Bytes.data() + 312 + 4, &Wrong, 4); // entry 1 does not carry index 1
  TProbeList List(Bytes.data(), 2);
  EXPECT_EQ(List.Info(0).SerialNumber, "SN0ABC");
  EXPECT_EQ(ErrorOf([&] { List.Entry(1); }), "ST-LINK adapter list: record size unknown");
  EXPECT_EQ(ErrorOf([&] { List.Info(1); }), "ST-LINK adapter list: record size unknown");
}

TEST(ProbeList, NoListIsEmpty) {
  std::vector<uint8_t> Bytes = MakeList(308, 2);
  // A zero or negative count, like a null pointer below, gives an empty list whose entries throw
  // "not found".
  for (int32_t Count : {0, -3}) {
    TProbeList List(Bytes.data(), Count);
    EXPECT_EQ(List.Count(), 0u);
    EXPECT_EQ(ErrorOf([&] { List.Entry(0); }), "ST-LINK adapter not found");
  }
  EXPECT_EQ(TProbeList(nullptr, 2).Count(), 0u);
}

} // namespace
