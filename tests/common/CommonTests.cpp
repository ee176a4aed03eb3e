#include <gtest/gtest.h>

#include <filesystem>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Host.h"
#include "common/Numbers.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;

TEST(SizeToText, Table) {
  struct {
    uint64_t Value;
    const char* Text;
  } Cases[] = {
      {0, "0 KB"},
      {1, "0.00 KB"},
      {100, "0.10 KB"},
      {512, "0.50 KB"},
      {1000, "0.98 KB"},
      {1023, "1.00 KB"},
      {1024, "1 KB"},
      {1152, "1.13 KB"}, // an exact half rounds up
      {262144, "256 KB"},
      {70000, "68.36 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1 MB"},
      {1572864, "1.50 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1 GB"},
      {1610612736, "1.50 GB"},
      {4294967296ull, "4 GB"},
      {18446744073709551615ull, "17179869184.00 GB"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SizeToText(Case.Value), Case.Text) << Case.Value;
}

TEST(Common, PadAndAlign) {
  EXPECT_EQ(PadRight("ab", 4, ' '), "ab  ");
  EXPECT_EQ(PadLeft("ab", 4, ' '), "  ab");
  EXPECT_EQ(PadLeft("abcdef", 4, ' '), "abcdef");
  // Widths count characters, not UTF-8 bytes.
  EXPECT_EQ(PadRight("\xC3\xA9", 3, '.'), "\xC3\xA9..");
  EXPECT_EQ(AlignUp(29, 4), 32u);
  EXPECT_EQ(AlignUp(32, 4), 32u);
  EXPECT_EQ(AlignUp64(0x100000001ull, 512), 0x100000200ull);
}

TEST(Common, TryStrToInt64) {
  struct {
    const char* Text;
    bool Ok;
    int64_t Value;
  } Cases[] = {
      {"0", true, 0},
      {"-12", true, -12},
      {"+7", true, 7},
      {"$40000", true, 0x40000},
      {"0x40000", true, 0x40000},
      {"X1f", true, 0x1F},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$00000000000000001", true, 1}, // leading zeros do not count
      {"$1FFFFFFFFFFFFFFFF", false, 0},
      {"", false, 0},
      {"$", false, 0},
      {"1.5", false, 0},
      {"12 ", false, 0},
  };
  for (const auto& Case : Cases) {
    int64_t Value = 0;
    EXPECT_EQ(TryStrToInt64(Case.Text, Value), Case.Ok) << Case.Text;
    if (Case.Ok) {
      EXPECT_EQ(Value, Case.Value) << Case.Text;
    }
  }
}

TEST(Common, StreamRoutines) {
  TMemoryStream S;
  StreamWriteString(S, "abc");
  StreamFill(S, 0xEE, 3);
  StreamFill(S, 0xFF, 0);
  ASSERT_EQ(S.Size(), 6);
  std::string Bytes(6, '\0');
  S.SetPosition(0);
  S.ReadBuffer(Bytes.data(), 6);
  EXPECT_EQ(Bytes, "abc\xEE\xEE\xEE");
}

class FilesTest : public ::testing::Test {
protected:
  void Write(const std::string& Name, const std::string& Text) { WriteFile(Temp / Name, Text); }
  std::string Read(const std::string& Name) { return ReadFile(Temp / Name); }
  TTempFolder Temp;
  std::filesystem::path Root{ToPath(Temp.Path())};
};

TEST_F(FilesTest, ReplaceFileKeepsTargetOnFailure) {
  Write("new.tmp", "new");
  Write("out.bin", "old");
  ReplaceFile(Root / "new.tmp", Root / "out.bin");
  EXPECT_EQ(Read("out.bin"), "new");
  EXPECT_FALSE(std::filesystem::exists(Root / "new.tmp"));

  // A missing source must not cost the existing target.
  try {
    ReplaceFile(Root / "gone.tmp", Root / "out.bin");
    FAIL() << "no error";
  } catch (const EError& E) {
    // The system's reason follows: without it a failed move says nothing
    // of what to mend.
    const std::string Failed = "Could not rename file \"" + (Root / "gone.tmp").string() +
                               "\" to \"" + (Root / "out.bin").string() + "\". ";
    EXPECT_EQ(E.Message().substr(0, Failed.size()), Failed);
    EXPECT_GT(E.Message().size(), Failed.size() + 3);
#ifndef _WIN32
    EXPECT_EQ(E.Message(), Failed + "No such file or directory");
#endif
  }
  EXPECT_EQ(Read("out.bin"), "new");

  std::filesystem::create_directories(Root / "dir");
  EXPECT_THROW(ReplaceFile(Root / "out.bin", Root / "dir"), EError);
  EXPECT_EQ(Read("out.bin"), "new");
}

// A target another program holds open (Windows refuses to replace it) is
// named with the reason; our temporary name means nothing to the user.
TEST_F(FilesTest, ReplaceFileOfATargetOpenElsewhereNamesTheTarget) {
  const std::string Source = Temp / "out.bin.ab12cd.tmp", Target = Temp / "out.bin";
  Write("out.bin.ab12cd.tmp", "new");
  Write("out.bin", "old");
  std::string OpenError;
  const intptr_t Held = Platform::FileOpen(Target, Platform::TFileMode::OpenRead, OpenError);
  ASSERT_NE(Held, -1) << OpenError;
  const std::string Message = ErrorOf([&] { ReplaceFile(Source, Target); });
  Platform::FileClose(Held);
#ifdef _WIN32
  EXPECT_EQ(Message, "Cannot replace \"" + Target + "\": it is open in another program");
  EXPECT_EQ(Read("out.bin"), "old");
  EXPECT_EQ(Read("out.bin.ab12cd.tmp"), "new");
#else
  // POSIX replaces a name whatever holds the file open.
  EXPECT_EQ(Message, "(no error)");
  EXPECT_EQ(Read("out.bin"), "new");
#endif
}

TEST_F(FilesTest, FileStreamErrorsNameTheFile) {
  std::string Missing = (Root / "missing.bin").string();
  try {
    TFileStream S(Missing, TFileOpenMode::Read);
    FAIL();
  } catch (const EError& E) {
    EXPECT_EQ(E.Message().rfind("Cannot open file \"" + Missing + "\". ", 0), 0u) << E.Message();
  }
  std::string InMissingFolder = (Root / "no/such/file.bin").string();
  try {
    TFileStream S(InMissingFolder, TFileOpenMode::Create);
    FAIL();
  } catch (const EError& E) {
    EXPECT_EQ(E.Message().rfind("Cannot create file \"" + InMissingFolder + "\". ", 0), 0u)
        << E.Message();
  }
#ifndef _WIN32 // a device that is always full exists on Linux only
  // A write that finds no room says where and why.
  TFileStream Full("/dev/full", TFileOpenMode::ReadWrite);
  EXPECT_EQ(ErrorOf([&] { Full.WriteBuffer("data", 4); }),
            "Cannot write file \"/dev/full\". No space left on device");
#endif
  // A name that is taken is not created anew.
  const std::string Taken = (Root / "taken.bin").string();
  WriteFile(Taken, "kept");
#ifdef _WIN32 // the system's own text, as FormatMessage words it in the user's language
  std::string Exists;
  ASSERT_EQ(Platform::FileOpen(Taken, Platform::TFileMode::CreateNew, Exists), -1);
#else
  const std::string Exists = "File exists";
#endif
  EXPECT_EQ(ErrorOf([&] { TFileStream S(Taken, TFileOpenMode::CreateNew); }),
            "Cannot create file \"" + Taken + "\". " + Exists);
  EXPECT_EQ(ReadFile(Taken), "kept");
}

// File to file at any offsets, alike or not within a page, over more than
// one piece of the buffered copy: both positions move on by the count, the
// bytes around stay, a source that ends first is an error.
TEST_F(FilesTest, CopyFromBetweenFilesAtAnyOffsets) {
  const std::string Source = PatternData((3 << 20) + 100, 7);
  Write("source.bin", Source);
  struct TCase {
    int64_t From, To, Count;
  } Cases[] = {
      {0, 0, 5000},
      {4096, 8192, 70000},
      {1136, 0, (2 << 20) + 333},
      {0, 1136, (2 << 20) + 1},
      {17, 4113, 1},
      {5, 3, 0},
      {(1 << 20) - 1, 16, (1 << 20) + 2},
  };
  for (const TCase& Case : Cases) {
    const std::string Label = std::to_string(Case.From) + " -> " + std::to_string(Case.To);
    Write("target.bin", std::string(static_cast<size_t>(Case.To) + 10, '#'));
    {
      TFileStream In((Root / "source.bin").string(), TFileOpenMode::Read);
      TFileStream Out((Root / "target.bin").string(), TFileOpenMode::ReadWrite);
      In.SetPosition(Case.From);
      Out.SetPosition(Case.To);
      Out.CopyFrom(In, Case.Count);
      EXPECT_EQ(In.Position(), Case.From + Case.Count) << Label;
      EXPECT_EQ(Out.Position(), Case.To + Case.Count) << Label;
    }
    std::string Expected(static_cast<size_t>(Case.To) + 10, '#');
    Expected.replace(
        static_cast<size_t>(Case.To), static_cast<size_t>(Case.Count),
        Source.substr(static_cast<size_t>(Case.From), static_cast<size_t>(Case.Count)));
    EXPECT_TRUE(Read("target.bin") == Expected) << Label;
  }
  for (int64_t From : {int64_t(0), int64_t(1136)}) {
    TFileStream In((Root / "source.bin").string(), TFileOpenMode::Read);
    TFileStream Out((Root / "short.bin").string(), TFileOpenMode::Create);
    In.SetPosition(From);
    EXPECT_EQ(ErrorOf([&] { Out.CopyFrom(In, static_cast<int64_t>(Source.size()) - From + 1); }),
              "Stream read error")
        << From;
  }
}

TEST_F(FilesTest, FindAllFilesAndCreateFoldersReport) {
  std::vector<std::filesystem::path> List;
  FindAllFiles(Root / "missing", List);
  EXPECT_TRUE(List.empty());
  WriteFile((Root / "plain").string(), "x");
  FindAllFiles(Root / "plain", List);
  EXPECT_TRUE(List.empty());
  // Something other than a folder in the way is left to the file created
  // there next; any other failure names the folder and the reason.
  EXPECT_EQ(ErrorOf([&] { CreateFolders(Root / "plain/sub"); }), "(no error)");
#ifndef _WIN32 // /proc refuses new folders (Linux)
  EXPECT_EQ(ErrorOf([&] {
              CreateFolders(ToPath("/proc/tesspack/sub"));
            }).rfind("Cannot create folder \"/proc/tesspack/sub\". ", 0),
            0u);
#endif
}

TEST_F(FilesTest, CreateUniqueNeverSharesAName) {
  const std::string Prefix = FromPath(Root / "out.bin.");
  TFileStream A = TFileStream::CreateUnique(ToPath(Prefix), ".tmp");
  TFileStream B = TFileStream::CreateUnique(ToPath(Prefix), ".tmp");
  EXPECT_NE(A.FileName(), B.FileName());
  for (const TFileStream* S : {&A, &B}) {
    const std::string Name = FromPath(S->FileName());
    EXPECT_EQ(Name.rfind(Prefix, 0), 0u) << Name;
    EXPECT_EQ(Name.size(), Prefix.size() + 6 + 4) << Name;
    EXPECT_TRUE(PathExists(Name));
  }
#ifndef _WIN32
  // Other users cannot read what goes through it.
  const auto Permissions = std::filesystem::status(A.FileName()).permissions();
  EXPECT_EQ(Permissions & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // A stream moved on keeps the one open file: the moved-from one closes
  // nothing, and B, moved over, closes its own first.
  const std::string Name = FromPath(A.FileName());
  TFileStream Moved = std::move(A);
  A.Close();
  Moved.WriteBuffer("da", 2);
  B = std::move(Moved);
  B.WriteBuffer("ta", 2);
  B.Close();
  EXPECT_EQ(ReadFile(Name), "data");

  const std::string InMissingFolder = (Root / "no/such/x.").string();
  try {
    TFileStream::CreateUnique(InMissingFolder, ".bin");
    FAIL();
  } catch (const EError& E) {
    EXPECT_EQ(E.Message().rfind("Cannot create file \"" + InMissingFolder + "XXXXXX.bin\". ", 0),
              0u)
        << E.Message();
  }
}

// What becomes of the temporary when the file does not take the target's
// place: an uncommitted one goes; a complete one whose rename fails (a
// folder in the target's place) goes too, unless the caller keeps it.
TEST_F(FilesTest, AnAtomicFileThatIsNotCommittedLeavesNothing) {
  const struct {
    const char* What;
    bool Commit;
    TAtomicFile::TIfNotReplaced IfNotReplaced;
    bool Kept;
  } Cases[] = {
      {"never committed", false, TAtomicFile::TIfNotReplaced::Remove, false},
      {"rename fails", true, TAtomicFile::TIfNotReplaced::Remove, false},
      {"rename fails, kept", true, TAtomicFile::TIfNotReplaced::Keep, true},
  };
  const std::string Target = (Root / "out/target").string();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::filesystem::remove_all(Root / "out");
    std::filesystem::create_directories(Root / "out/target/inside");
    std::string Temporary, Message = "(none)";
    bool Kept = false;
    {
      TAtomicFile File(Target);
      Temporary = FromPath(File.TemporaryName());
      StreamWriteString(File.Stream(), "complete");
      if (Case.Commit)
        Message = ErrorOf([&] { File.Commit(Case.IfNotReplaced); });
      Kept = File.Kept();
    }
    EXPECT_EQ(Kept, Case.Kept);
    if (Case.Commit) {
      EXPECT_EQ(Message.rfind("Could not delete file \"" + Target + "\". ", 0), 0u) << Message;
    }
    std::vector<std::string> Left = {"target/", "target/inside/"};
    if (Case.Kept) {
      Left.insert(Left.begin(), FromPath(ToPath(Temporary).filename()));
      EXPECT_EQ(ReadFile(Temporary), "complete");
    }
    EXPECT_EQ(ListTree((Root / "out").string()), Left);
  }

  // A temporary that cannot be made is reported under the target's name.
  EXPECT_EQ(ErrorOf([&] {
              TAtomicFile File((Root / "missing/x.bin").string());
            }).rfind("Cannot create file \"" + (Root / "missing/x.bin").string() + "\". ", 0),
            0u);
}
