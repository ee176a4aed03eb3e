// A file that is no image is refused, naming the file and what is wrong,
// before anything is done with it.
#include <gtest/gtest.h>

#include "ImageTestUtil.h"
#include "common/Stream.h"
#include "image/ImageCheck.h"
#include "image/ImageListing.h"
#include "image/ImageReader.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

// Fill gives Count bytes of 0xFF, the value the cases below use for erased bytes and padding.
std::string Fill(size_t Count) {
  return std::string(Count, '\xFF');
}

// Bytes up to Size, 0xFF after them.
std::string PadTo(const std::string& Bytes, size_t Size) {
  // Input already Size bytes or longer comes back unchanged, so PadTo never cuts; PadTo("abc", 5)
  // gives "abc" followed by two 0xFF bytes.
  return Bytes.size() < Size ? Bytes + Fill(Size - Bytes.size()) : Bytes;
}

// One file "a.txt" of three bytes at 0x400, padded to 1536 bytes.
std::string SmallImage() {
  // The directory is padded to 0x400 = 1024 bytes so that "abc" sits exactly at the offset the
  // entry names; 1027 bytes are then padded to 1536 = 3 × 512, which keeps the whole-size check
  // passing.
  return PadTo(PadTo(RawEntry("a.txt", 3, 0x400), 0x400) + "abc", 1536);
}

} // namespace

TEST(CheckImage, TellsWhatIsWrongWithAFileThatIsNoImage) {
  // Only refusals based on the file's start or size use this prefix; truncation and damage cases
  // carry their own messages.
  const std::string NotAnImage = "\"x.img\" is not a file-system image: ";
  const struct {
    const char* What;
    std::string Bytes;
    std::string Message;          // of the whole check; empty: an image
    bool DirectoryPasses = false; // the directory alone reads
  } Cases[] = {
      {"an image", SmallImage(), ""},
      {"an empty image: erased bytes", Fill(512), ""},
      {"an erased start is an empty image whatever follows", PadTo("\xFF\xFF\xFF\xFFjunk", 512),
       ""},
      {"data in 512-byte blocks", PadTo(PadTo(RawEntry("b", 1, 2, 1), 1024) + "b", 1536), ""},
      {"an ELF program",
       PadTo("\x7F"
             "ELF\x01\x01\x01",
             1024),
       NotAnImage + "it starts with 7F 45 4C 46"},
      {"a text", "hello\n", NotAnImage + "it starts with 68 65 6C 6C"},
      {"shorter than four bytes", "FI", NotAnImage + "it starts with 46 49"},
      {"an empty file", "", NotAnImage + "it is empty"},
      {"ends inside the first header", std::string("FILE\x20\x00", 6),
       "\"x.img\" ends at byte 6, inside the directory"},
      {"ends after the last entry", RawEntry("a.txt", 0, 0x400),
       "\"x.img\" ends at byte 24, inside the directory"},
      {"entry size past the end", RawEntry("a.txt", 0, 0x400, 0, "", 600).substr(0, 512),
       "\"x.img\" ends at byte 512, inside the directory"},
      {"data past the end", PadTo(RawEntry("a.txt", 4096, 0x400), 1536),
       "\"x.img\" ends at byte 1536, inside the data of \"a.txt\"", true},
      {"data in blocks past the end", PadTo(RawEntry("b", 1, 3, 1), 1536),
       "\"x.img\" ends at byte 1536, inside the data of \"b\"", true},
      {"damaged entry", PadTo(RawEntry("x", 1, 0x400, 0, "", 0), 1024),
       "Damaged image directory: entry at offset 0 has size 0"},
      {"size not a multiple of 512", SmallImage() + "\xFF",
       NotAnImage + "its size, 1537 bytes, is not a multiple of 512", true},
  };
  for (const auto& C : Cases) {
    // Each case gets its own stream built from its bytes.
    TMemoryStream Stream = StreamOf(C.Bytes);
    // ErrorOf yields "(no error)" when nothing throws, so an empty Message means the whole check
    // must pass.
    EXPECT_EQ(ErrorOf([&] { CheckImage(Stream, "x.img", TImageCheck::Whole); }),
              C.Message.empty() ? "(no error)" : C.Message)
        << C.What;
    // A case marked DirectoryPasses fails only the whole check: in "data past the end", 0x400 +
    // 4096 = 5120 lies beyond the 1536 bytes, yet the directory itself reads completely.
    EXPECT_EQ(ErrorOf([&] { CheckImage(Stream, "x.img", TImageCheck::Directory); }),
              C.Message.empty() || C.DirectoryPasses ? "(no error)" : C.Message)
        << C.What;
  }
}

TEST(CheckImage, ListAndExtractRefuseAFileThatIsNoImage) {
  TTempFolder Temp;
  // 2048 is a multiple of 512, so only the leading bytes make this file no image.
  const std::string Elf = Temp / "blink.elf";
  WriteFile(Elf, PadTo("\x7F"
                       "ELF",
                       2048));
  const std::string Expected =
      "\"" + Elf + "\" is not a file-system image: it starts with 7F 45 4C 46";
  TTestHost Host;
  EXPECT_EQ(ErrorOf([&] { ListImage(Host, Elf); }), Expected);
  TExtractOptions Options;
  Options.InputFile = Elf;
  Options.OutputPath = Temp / "out";
  EXPECT_EQ(ErrorOf([&] { ExtractImage(Host, Options); }), Expected);
  // The refusal comes first: no listing lines are printed and no output folder is made.
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_FALSE(PathExists(Temp / "out"));

  // Cut inside the data of a.txt: the listing shows the directory, extract
  // stops at that file.
  WriteFile(Temp / "cut.img", SmallImage().substr(0, 0x401));
  // 0x401 = 1025 bytes keeps the directory and one byte of "abc", so the directory reads but the
  // data of a.txt does not.
  Options.InputFile = Temp / "cut.img";
  EXPECT_EQ(ErrorOf([&] { ExtractImage(Host, Options); }),
            "\"" + (Temp / "cut.img") + "\" ends at byte 1025, inside the data of \"a.txt\"");
  // Even though the directory read, extraction leaves no output folder behind.
  EXPECT_FALSE(PathExists(Temp / "out"));
  Host.Lines.clear();
  // Listing needs only the directory, so the cut file lists without error; three bytes show as
  // 0.00 KB.
  ListImage(Host, Temp / "cut.img");
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"a.txt    0.00 KB", "", "1 file(s)"}));

  // An erased file lists as an image of no files.
  Host.Lines.clear();
  // 1024 erased bytes are a multiple of 512 and start with 0xFF, so they read as a directory of no
  // entries.
  WriteFile(Temp / "erased.img", Fill(1024));
  ListImage(Host, Temp / "erased.img");
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"", "0 file(s)"}));
}
