// The command line the window gives its operation child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product/ChildRequest.h"

using namespace tesspack::product;

namespace {

// Every input set, so that each case shows what its operation leaves out.
TChildRequest FullRequest(TChildOperation Operation) {
  // The blanks, "#" and leading dashes in these values let each expected list show how every input
  // crosses: as exactly one argument, unquoted and unsplit.
  TChildRequest Request;
  Request.Operation = Operation;
  // The blank in the folder stays inside the single "--programmer=" element, with no quoting
  // added.
  Request.ProgrammerFolder = "/opt/prog tool";
  Request.ResetMode = "software";
  Request.Serial = "066DFF";
  // The region goes through word for word, "#" and blanks included, so ChildArguments does not
  // read it.
  Request.Region = "0090100000 # 15 MB";
  Request.Loader1 = "MX25";
  Request.Loader2 = "W25Q";
  // The image and folder names start with a dash, so the cases show that file names are only ever
  // placed after the "--" separator, where they cannot pass for options.
  Request.ImageFile = "-image.bin";
  Request.SkipUnchanged = true;
  Request.VerifyAfterUpload = true;
  Request.Raw = true;
  Request.Folder = "-in folder";
  // With both false, Build and Deploy add "--no-convert-elf" and "--no-compress-tqx". The true
  // SkipUnchanged and Raw flags appear only for Upload.
  Request.ConvertElfToTqx = false;
  Request.CompressTqx = false;
  return Request;
}

} // namespace

TEST(ChildArguments, EachOperationPassesTheOptionsItTakes) {
  // Every operation that talks to the device opens with Session. Those that move data close with
  // Transfer, which ends in "--" and the image file.
  const std::vector<std::string> Session = {"--programmer=/opt/prog tool", "--reset-mode=software",
                                            "--serial=066DFF"};
  const std::vector<std::string> Transfer = {"--region=0090100000 # 15 MB", "--loader=MX25",
                                             "--loader2=W25Q", "--", "-image.bin"};
  // Head is taken by value and each part is appended in order, so Join({"a"}, {{"b"}, {"c", "d"}})
  // gives a, b, c, d.
  auto Join = [](std::vector<std::string> Head,
                 const std::vector<std::vector<std::string>>& Parts) {
    for (const auto& Part : Parts)
      Head.insert(Head.end(), Part.begin(), Part.end());
    return Head;
  };
  // Each case pairs an operation with the full argument list it should get from FullRequest.
  // Deploy takes "--verify" but neither "--skip-unchanged" nor "--raw", and passes the folder
  // where the others pass the image file.
  const struct {
    TChildOperation Operation;
    std::vector<std::string> Arguments;
  } Cases[] = {
      // The image operations take no device option; their files come last,
      // in the order the command reads them.
      {TChildOperation::Build,
       {"--machine", "build", "--no-convert-elf", "--no-compress-tqx", "--", "-in folder",
        "-image.bin"}},
      {TChildOperation::Extract, {"--machine", "extract", "--", "-image.bin", "-in folder"}},
      // Deploy builds the folder and uploads it, always leaving out what the
      // device holds.
      {TChildOperation::Deploy,
       Join({"--machine", "deploy", "--no-convert-elf", "--no-compress-tqx"},
            {Session,
             {"--verify", "--region=0090100000 # 15 MB", "--loader=MX25", "--loader2=W25Q", "--",
              "-in folder"}})},
      {TChildOperation::Upload,
       Join({"--machine", "upload"},
            {Session, {"--skip-unchanged", "--verify", "--raw"}, Transfer})},
      {TChildOperation::Verify, Join({"--machine", "verify"}, {Session, Transfer})},
      {TChildOperation::Download, Join({"--machine", "download"}, {Session, Transfer})},
      {TChildOperation::Reset, Join({"--machine", "reset"}, {Session})},
      {TChildOperation::Regions, Join({"--machine", "regions"}, {Session})},
      // Listing the probes connects to none.
      {TChildOperation::Probes, {"--machine", "probes", "--programmer=/opt/prog tool"}},
  };
  // Streaming CommandName labels a failing case with its operation's name.
  for (const auto& C : Cases)
    EXPECT_EQ(ChildArguments(FullRequest(C.Operation)), C.Arguments) << CommandName(C.Operation);
}

TEST(ChildArguments, EmptyInputsAreLeftOutButTheRegionAndFileAlwaysGo) {
  // A default request has empty strings. Upload still writes "--programmer=", "--region=" and an
  // empty file after "--", while empty reset mode, serial and loaders are left out.
  TChildRequest Request;
  Request.Operation = TChildOperation::Upload;
  EXPECT_EQ(
      ChildArguments(Request),
      (std::vector<std::string>{"--machine", "upload", "--programmer=", "--region=", "--", ""}));
  // Reset reads no region or file, so only the programmer option is left.
  Request.Operation = TChildOperation::Reset;
  EXPECT_EQ(ChildArguments(Request),
            (std::vector<std::string>{"--machine", "reset", "--programmer="}));
}

TEST(ChildArguments, RegionPartsFollowWhatTheOperationReads) {
  // RegionPartsOf tells which parts of the region text an operation reads. Upload and Verify need
  // address and size, Download only the address, and every other operation returns an empty
  // optional.
  EXPECT_EQ(RegionPartsOf(TChildOperation::Upload), TRegionParts::AddressAndSize);
  EXPECT_EQ(RegionPartsOf(TChildOperation::Verify), TRegionParts::AddressAndSize);
  EXPECT_EQ(RegionPartsOf(TChildOperation::Download), TRegionParts::Address);
  for (TChildOperation None :
       {TChildOperation::Build, TChildOperation::Extract, TChildOperation::Reset,
        TChildOperation::Regions, TChildOperation::Probes})
    EXPECT_FALSE(RegionPartsOf(None).has_value()) << CommandName(None);
}
