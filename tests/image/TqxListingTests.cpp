/*
 * Checks the segment listing of TQX packages: TqxSegmentLine formats one segment into fixed
 * columns with its stored-to-size ratio, and TqxListingLines reads a package at a given offset and
 * size in an image stream, giving lines only for names ending in .tqx whose data holds a package
 * that fits inside the image.
 */
#include <gtest/gtest.h>

#include "image/ImageListing.h"
#include "support/ConvertTestUtil.h"

using namespace tesspack::common;
using namespace tesspack::convert;
using namespace tesspack::image;

// The ratio is stored size over size to one decimal, so 3072 of 8192 shows 37.5% and 2 of 3 rounds
// to 66.7%; a size of zero shows a dash instead.
TEST(TqxSegmentLine, FixedColumnsAndRatio) {
  struct {
    TTqxSegment Segment;
    const char* Line;
  } const Cases[] = {
      {{0x24000000, 8192, 0x2C, 3072}, "    24000000        8192 ->       3072   37.5%"},
      {{0x20000000, 256, 0xC2C, 256}, "    20000000         256 ->        256  100.0%"},
      {{0x00000000, 0, 60, 0}, "    00000000           0 ->          0       -"},
      {{0x30000000, 3, 60, 1}, "    30000000           3 ->          1   33.3%"},
      {{0x30000000, 3, 60, 2}, "    30000000           3 ->          2   66.7%"},
      {{0xFFFFFFFF, 4294967295u, 60, 1}, "    FFFFFFFF  4294967295 ->          1    0.0%"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TqxSegmentLine(C.Segment), C.Line);
}

TEST(TqxListingLines, OnlyPackagesNamedTqx) {
  // An "image" holding some bytes, then a package at offset 16.
  const TBytes Package =
      Convert(MakeElf({{0x24000000, TextLikeBytes(4000, 21)}, {0x20000000, {}}}), true);
  TMemoryStream Stream = MemoryFrom(Join({TBytes(16, 0xFF), Package}));
  const uint32_t Size = static_cast<uint32_t>(Package.size());

  // The name check ignores case, since the upper-case DEMO.ELF.TQX is still listed.
  std::vector<std::string> Lines = TqxListingLines(Stream, "apps\\DEMO.ELF.TQX", 16, Size);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].substr(0, 28), "    24000000        4000 -> ");
  EXPECT_EQ(Lines[1], "    20000000           0 ->          0       -");

  EXPECT_TRUE(TqxListingLines(Stream, "apps\\demo.bin", 16, Size).empty());
  EXPECT_TRUE(TqxListingLines(Stream, "plain.tqx", 0, Size).empty()); // data does not start "TQX\0"
  EXPECT_TRUE(TqxListingLines(Stream, "tiny.tqx", 16, 3).empty());    // too short for the magic
  EXPECT_TRUE(TqxListingLines(Stream, "gone.tqx", 1 << 20, Size).empty()); // data beyond the image

  // The table needs 44 bytes; data of 40 bytes cannot hold it.
  Lines = TqxListingLines(Stream, "cut.tqx", 16, 40);
  EXPECT_EQ(Lines, std::vector<std::string>{"    (damaged package: segment table incomplete)"});
}
