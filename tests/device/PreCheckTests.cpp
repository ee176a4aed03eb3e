// The mistakes a device operation catches before the programmer library is
// loaded: the simulator's trace stays empty and nothing is logged.
#include "support/DeviceTestSupport.h"

#include <functional>

#include "common/Files.h"
#include "device/PreChecks.h"
#include "programmer/CubeProgPaths.h"

using namespace tesspack::device;
using tesspack::common::FromPath;
using tesspack::common::ToPath;
using tesspack::programmer::CubeProgrammerLibraryFile;
using tesspack::programmer::CubeProgrammerLoaderFolder;

namespace {

// Fixture for checks that fail before the programmer library loads: it holds the 70 KB example
// image every case writes first, and the ELF header used to make a file that is not an image.
class PreCheck : public TDeviceTest {
protected:
  // The worked example of the image format (70 KB).
  std::vector<uint8_t> Example = MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}});
  // The 16-byte header of an ELF program; the rejection message names its first four bytes in hex,
  // "7F 45 4C 46".
  std::vector<uint8_t> Elf = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  // Runs the chosen operation with the fixture's shared Host and Options, so a case's Prepare
  // changes what runs by editing Options.
  void Run(TDeviceCommand Command) {
    switch (Command) {
    case TDeviceCommand::Upload:
      UploadImage(Host, Options);
      break;
    case TDeviceCommand::Verify:
      VerifyImage(Host, Options);
      break;
    case TDeviceCommand::Download:
      DownloadImage(Host, Options);
      break;
    }
  }
};

} // namespace

// Each case starts from one working setup, breaks a single thing, and must fail with nothing
// logged, nothing traced in the simulator and no transfer files left.
TEST_F(PreCheck, EveryMistakeEndsTheOperationBeforeTheLibraryIsLoaded) {
  const std::string Image = FromPath(Options.ImageFile);
  const std::string Loaders = FromPath(CubeProgrammerLoaderFolder(ToPath(Sim.Folder())));
  const std::string LibFolder = Sim.LibraryFolder();
  const std::string Unreachable =
      "Device address 0140000000 lies beyond the last address the programmer reaches, 013FFFFFFF";
  struct TCase {
    const char* What;
    TDeviceCommand Command;
    std::function<void()> Prepare; // after the example image is written
    std::string Message;           // the message starts with this
  };
  const TCase Cases[] = {
      {"upload: file name mistyped", TDeviceCommand::Upload,
       [&] {
         // The misspelt name points at a file that is never written, because the loop writes the
         // example only under the correctly spelt name.
         Options.ImageFile = (Work / "imgae.bin").string();
         // Every later check would fail too: the file is named first.
         Options.FileSystem = "0090100000 15 MB";
         // "MX25" is not a loader name, as the mistyped-loader cases show; the expected message
         // still names only the missing file.
         Options.ExternalLoader1 = "MX25";
       },
       "Cannot open file \"" + (Work / "imgae.bin").string() + "\". "},
      {"upload: an ELF program", TDeviceCommand::Upload, [&] { WriteFile(Image, Elf); },
       "\"" + Image + "\" is not a file-system image: it starts with 7F 45 4C 46"},
      {"upload: region without #", TDeviceCommand::Upload,
       [&] { Options.FileSystem = "0090100000 15 MB"; },
       "Region \"0090100000 15 MB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\""},
      {"upload: region inside a sector", TDeviceCommand::Upload,
       [&] { Options.FileSystem = "0090100200 # 1 MB"; },
       "The file system region 0090100200 does not start on a 4 KB boundary (the smallest flash "
       "sector)"},
      {"upload: image larger than the region", TDeviceCommand::Upload,
       [&] { Options.FileSystem = "0090100000 # 1 KB"; },
       "The image \"" + Image + "\" (70 KB) does not fit the region 0090100000 # 1 KB"},
      {"upload: image past the reachable window", TDeviceCommand::Upload,
       [&] { Options.FileSystem = "013FFF0000 # 1 MB"; }, Unreachable},
      {"upload: loader name mistyped", TDeviceCommand::Upload,
       [&] { Options.ExternalLoader2 = "MX25"; },
       "No external loader \"MX25\" in " + Loaders +
           " (there are: MT29F2G_TESSERA, MX25U12835F_TESSERA)"},
      {"upload: the library's own folder given", TDeviceCommand::Upload,
       [&] { Options.CubeProgPath = LibFolder; },
       "The programmer folder \"" + LibFolder +
           "\" does not hold the programmer library (looked for " +
           FromPath(CubeProgrammerLibraryFile(LibFolder)) +
           "); give the installation folder above it, \"" + Sim.Folder() + "\""},
      {"verify: file name mistyped", TDeviceCommand::Verify,
       [&] { Options.ImageFile = (Work / "imgae.bin").string(); },
       "Cannot open file \"" + (Work / "imgae.bin").string() + "\". "},
      {"verify: size not a size", TDeviceCommand::Verify,
       [&] { Options.FileSystem = "0090100000 # 1.5 MB"; },
       "Region \"0090100000 # 1.5 MB\": \"1.5 MB\" is not a valid size"},
      {"verify: image larger than the region", TDeviceCommand::Verify,
       [&] { Options.FileSystem = "0090100000 # 0x200"; },
       "The image \"" + Image + "\" (70 KB) does not fit the region 0090100000 # 0x200"},
      {"download: address beyond the window", TDeviceCommand::Download,
       [&] { Options.FileSystem = "0140000000 # 1 MB"; }, Unreachable},
      {"download: address not hexadecimal", TDeviceCommand::Download,
       [&] { Options.FileSystem = "9010000g"; }, "Region \"9010000g\": expected ADDRESS # SIZE"},
      {"download: loader name mistyped", TDeviceCommand::Download,
       [&] { Options.ExternalLoader1 = "mx25u12835f"; },
       "No external loader \"mx25u12835f\" in " + Loaders},
      {"download: a folder as the target", TDeviceCommand::Download,
       [&] { Options.ImageFile = Work.string(); },
       "\"" + Work.string() + "\" is a folder; give an image file name"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Host.Lines.clear();
    // Clearing Options first keeps one case's Prepare from leaking into the next, for example the
    // "1 KB" region into the later loader cases.
    Options = {};
    Options.CubeProgPath = Sim.Folder();
    Options.ExternalLoader1 = "MX25U12835F_TESSERA";
    Options.FileSystem = "0090100000 # 15 MB";
    Options.ImageFile = Image;
    // Rewriting the example each time undoes the ELF case, which overwrites the image file with
    // the ELF header.
    WriteFile(Image, Example);
    // Prepare runs after the write, so a case can replace the file's contents or point ImageFile
    // elsewhere.
    C.Prepare();
    const std::string Message = ErrorOf([&] { Run(C.Command); });
    // Only the start of the message is compared, because some messages go on past it, such as
    // "Cannot open file ...", which is followed by more text.
    EXPECT_EQ(Message.substr(0, C.Message.size()), C.Message) << Message;
    EXPECT_TRUE(Host.Lines.empty());
    // An empty trace shows the simulated library was never called, which is the point of a
    // pre-check.
    EXPECT_TRUE(Sim.TraceLines().empty());
    EXPECT_TRUE(TransferFiles().empty());
  }
  // Nothing was written beside the targets either.
  EXPECT_EQ(FilesIn(Work), (std::vector<std::string>{"image.bin", "tmp"}));
}

// --raw: a file that is no image is written as it is, deliberately.
TEST_F(PreCheck, RawWritesAFileThatIsNoImage) {
  // A 600-byte file that starts with the ELF header and is padded with 0x5A, so it is no
  // file-system image.
  std::vector<uint8_t> Program = Elf;
  Program.resize(600, 0x5A);
  WriteFile(Options.ImageFile, Program);
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "\"" + FromPath(Options.ImageFile) +
                "\" is not a file-system image: it starts with 7F 45 4C 46");
  Options.Raw = true;
  UploadImage(Host, Options);
  // With Raw the file goes in one downloadFile call of exactly its 600 bytes at the region's
  // start, 0x90100000.
  EXPECT_EQ(Trace({"downloadFile"}),
            std::vector<std::string>{
                "downloadFile address=0x90100000 size=600 skipErase=0 verify=0 -> 0"});
  EXPECT_EQ(Sim.ReadDevice(0x90100000, 600), Program);
}

// Sizes under 1024 bytes are shown in bytes, with "byte" for exactly one; larger sizes are shown
// in KB rounded up, so 1025 gives 2 KB, 71680 (70 × 1024) gives 70 KB and 2^30 gives 1048576 KB.
TEST(ImageSizeText, BytesBelowAKilobyteElseKilobytesRoundedUp) {
  const struct {
    uint64_t Bytes;
    const char* Text;
  } Cases[] = {{0, "0 bytes"}, {1, "1 byte"},    {1023, "1023 bytes"}, {1024, "1 KB"},
               {1025, "2 KB"}, {71680, "70 KB"}, {202752, "198 KB"},   {1 << 30, "1048576 KB"}};
  for (const auto& C : Cases)
    EXPECT_EQ(ImageSizeText(C.Bytes), C.Text) << C.Bytes;
}
