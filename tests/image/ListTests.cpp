// "tesspack-cli list" shows the segments of executable packages.
#include <gtest/gtest.h>

#include "image/ImageBuilder.h"
#include "image/ImageFormat.h"
#include "image/ImageListing.h"
#include "support/ConvertTestUtil.h"
#include "support/LogLines.h"
#include "support/TestHost.h"

using namespace tesspack::convert;
using namespace tesspack::image;

// Lists a built image of three inputs, and only the converted program, whose data holds a package,
// gets segment lines beneath its table line.
TEST(ListImage, SegmentLinesUnderPackagesOnly) {
  TTempFolder Dir;
  const TBytes Hello = ReadBytes(FixturePath("hello.elf"));
  const TBytes Notes = TextLikeBytes(50, 31); // named .tqx, but no package
  WriteFile(Dir / "in/apps/hello.elf", Hello);
  WriteFile(Dir / "in/notes.tqx", Notes);
  WriteFile(Dir / "in/readme.txt", TextLikeBytes(100, 32));
  TBuildOptions Options;
  Options.InputPath = Dir / "in";
  Options.OutputFile = Dir / "image.bin";
  Options.CompressTqx = false; // notes.tqx must stay as it is
  TTestHost BuildHost;
  BuildImage(BuildHost, Options);

  TTestHost Host;
  ListImage(Host, Options.OutputFile);

  // Converting the fixture again with compression off, as CompressTqx is false in the build, gives
  // the package bytes to expect: their size is the listed size and their four segments give the
  // indented lines.
  const TBytes Plain = Convert(Hello, false);
  const TPackage P = ParsePackage(Plain);
  ASSERT_EQ(P.Segments.size(), 4u);
  std::vector<std::string> Expected = {FileTableLine("apps\\hello.elf.tqx", 18, Plain.size())};
  for (const TTqxSegment& S : P.Segments)
    Expected.push_back(TqxSegmentLine(S));
  Expected.push_back(FileTableLine("notes.tqx", 18, 50));
  Expected.push_back(FileTableLine("readme.txt", 18, 100));
  Expected.push_back("");
  Expected.push_back("3 file(s)");
  EXPECT_EQ(Host.Lines, Expected);
  // Uncompressed, a 1952-byte segment is stored at 100.0%.
  EXPECT_TRUE(ContainsLine(Host.Lines, "    24000000        1952 ->       1952  100.0%"));
}
