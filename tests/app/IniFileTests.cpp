/*
 * Checks TIniFile from text and from files: trimmed, case-insensitive lookups, integer and boolean
 * parsing, in-place writes, open and create errors, round trips through four encodings, and repair
 * of broken UTF-16. Most tests build a file with Parse or inside a TTempFolder, then compare read
 * values or exact bytes. On POSIX, a save under a size limit or a full memory mount must leave the
 * old file whole with no temporary, and a save that succeeds must keep the file's permissions.
 */
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/IniFile.h"
#include "common/Error.h"
#include "support/TestFiles.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/Forked.h"
#endif

using namespace tesspack::common;
using namespace tesspack::app;

namespace fs = std::filesystem;

namespace {

// Fills a TIniFile from text alone, with no file behind it, so Text() shows exactly what a save
// would write.
TIniFile Parse(const std::string& Text) {
  TIniFile Ini;
  Ini.SetText(Text);
  return Ini;
}

} // namespace

TEST(IniFile, ReadsLinesTrimmedWithCommentsAndStrayLinesDropped) {
  // Line ends may be CRLF, LF or a lone CR: Empty= after the bare CR still reads as its own key.
  TIniFile Ini = Parse("Stray=1\r\n"
                       "  [ Settings ]  \r\n"
                       "; BuildInputPath=/commented/\n"
                       "\n"
                       "\t BuildInputPath  =  /a b/ \t\r"
                       "Empty=\n"
                       "NoEquals\n"
                       "Twice=first\n"
                       "twice=second\n"
                       "Url=x=y\n");
  // Stray=1 comes before every section header, so it is dropped rather than filed under an empty
  // section name.
  EXPECT_FALSE(Ini.ValueExists("", "Stray"));
  EXPECT_EQ(Ini.ReadString("Settings", "BuildInputPath", "?"), "/a b/");
  EXPECT_EQ(Ini.ReadString("SETTINGS", "buildinputpath", "?"), "/a b/");
  // An empty value is still a value; the default appears only for an absent key or for a line with
  // no '='.
  EXPECT_EQ(Ini.ReadString("Settings", "Empty", "default"), "");
  EXPECT_EQ(Ini.ReadString("Settings", "Missing", "default"), "default");
  EXPECT_EQ(Ini.ReadString("Settings", "NoEquals", "default"), "default");
  // Of two keys that differ only in case, the first is read; the second stays in the text but is
  // never reached.
  EXPECT_EQ(Ini.ReadString("Settings", "TWICE", "?"), "first");
  EXPECT_EQ(Ini.ReadString("Settings", "Url", "?"), "x=y");
  // What was kept is written back; comments, empty lines and lines before
  // the first section are not.
  EXPECT_EQ(Ini.Text(),
            "[Settings]\r\nBuildInputPath=/a b/\r\nEmpty=\r\nNoEquals\r\nTwice=first\r\n"
            "twice=second\r\nUrl=x=y\r\n\r\n");
}

TEST(IniFile, ReadsIntegersAndBooleans) {
  struct TCase {
    const char* Value;
    int Integer;  // with default -99
    bool Boolean; // with default true
  };
  // Hex takes a 0x, 0X, $ or x prefix, so $10 and x10 read 16 and 0X1f reads 31. A bare prefix, a
  // sign after the prefix, trailing text, a fraction or anything outside int, even 0xFFFFFFFF,
  // gives the default. Both spellings of zero read false.
  const TCase Cases[] = {
      {"2", 2, true},
      {"0", 0, false},
      {"-1", -1, true},
      {"0x2", 2, true},
      {"0X1f", 31, true},
      {"$10", 16, true},
      {"x10", 16, true},
      {"0x", -99, true},
      {"0x0", 0, false},
      {"yes", -99, true},
      {"", -99, true},
      {"1.5", -99, true},
      {"2147483647", 2147483647, true},
      {"2147483648", -99, true},
      {"-2147483648", -2147483647 - 1, true},
      {"0xFFFFFFFF", -99, true},
      {"0x-5", -99, true},
      {"12abc", -99, true},
  };
  for (const TCase& Case : Cases) {
    TIniFile Ini = Parse(std::string("[S]\nKey=") + Case.Value + "\n");
    EXPECT_EQ(Ini.ReadInteger("S", "Key", -99), Case.Integer) << Case.Value;
    EXPECT_EQ(Ini.ReadBool("S", "Key", true), Case.Boolean) << Case.Value;
  }
  TIniFile Ini = Parse("[S]\nOff=0\n");
  EXPECT_FALSE(Ini.ReadBool("S", "Missing", false));
  EXPECT_FALSE(Ini.ReadBool("S", "Off", true));
}

TEST(IniFile, WritesKeysInPlaceAndNewOnesAtTheEnd) {
  TIniFile Ini = Parse("[Other]\nA=1\n[settings]\nKeep=x\nbuildinputpath=/old/\n");
  // The key is found case-insensitively and its line is replaced in place with the caller's
  // spelling, while the header keeps [settings].
  Ini.WriteString("Settings", "BuildInputPath", "/new/");
  // New keys go after the section's last key, before the blank line that ends the section.
  Ini.WriteString("Settings", "Added", "");
  Ini.WriteBool("Settings", "Flag", false);
  Ini.WriteInteger("Settings", "Mode", -1);
  Ini.WriteString("Third", "Z", "9");
  EXPECT_EQ(Ini.Text(),
            "[Other]\r\nA=1\r\n\r\n"
            "[settings]\r\nKeep=x\r\nBuildInputPath=/new/\r\nAdded=\r\nFlag=0\r\nMode=-1\r\n\r\n"
            "[Third]\r\nZ=9\r\n\r\n");
}

TEST(IniFile, MissingFileReadsEmptyAndUnreadableOneRaises) {
  TTempFolder Temp;
  // A missing file is no error: it reads as empty and as plain UTF-8.
  TIniFile Missing(Temp / "none.ini");
  EXPECT_FALSE(Missing.SectionExists("Settings"));
  EXPECT_EQ(Missing.Encoding(), TIniEncoding::Utf8);

  fs::create_directory(Temp / "folder.ini");
  try {
    TIniFile Folder(Temp / "folder.ini");
    FAIL() << "a folder read as a settings file";
  } catch (const EError& E) {
    // rfind from position 0 tests only the prefix; the system's reason that follows it varies.
    EXPECT_EQ(E.Message().rfind("Cannot open file \"" + (Temp / "folder.ini") + "\". ", 0), 0u)
        << E.Message();
  }

  TIniFile NoFolder(Temp / "missing/x.ini");
  NoFolder.WriteString("S", "K", "V");
  try {
    // Construction and writes succeed in memory; the missing folder fails only when UpdateFile
    // creates the file.
    NoFolder.UpdateFile();
    FAIL() << "wrote into a missing folder";
  } catch (const EError& E) {
    EXPECT_EQ(E.Message().rfind("Cannot create file \"" + (Temp / "missing/x.ini") + "\". ", 0), 0u)
        << E.Message();
  }
}

// Every encoding reads back the same text, and a save keeps encoding and
// mark. The text holds a character beyond U+FFFF (a UTF-16 surrogate pair).
TEST(IniFile, KeepsTheEncodingOfTheFile) {
  const std::string Text =
      "[Settings]\r\nBuildInputPath=/home/M\xC3\xBCller/\xF0\x9F\x93\x81/\r\n\r\n";
  struct TCase {
    TIniEncoding Encoding;
    std::string Mark;
  };
  // Each encoding with the mark it must start with; plain UTF-8 has no mark, so its check compares
  // two empty strings.
  const TCase Cases[] = {{TIniEncoding::Utf8, ""},
                         {TIniEncoding::Utf8Bom, "\xEF\xBB\xBF"},
                         {TIniEncoding::Utf16LE, "\xFF\xFE"},
                         {TIniEncoding::Utf16BE, "\xFE\xFF"}};
  TTempFolder Temp;
  for (const TCase& Case : Cases) {
    const std::string Bytes = EncodeIniText(Text, Case.Encoding);
    ASSERT_EQ(Bytes.substr(0, Case.Mark.size()), Case.Mark);
    const std::string FileName = Temp / "settings.ini";
    WriteFile(FileName, Bytes);
    TIniFile Ini(FileName);
    EXPECT_EQ(Ini.Encoding(), Case.Encoding);
    EXPECT_EQ(Ini.ReadString("Settings", "BuildInputPath", ""),
              "/home/M\xC3\xBCller/\xF0\x9F\x93\x81/");
    Ini.WriteString("Settings", "Added", "\xC3\xA9");
    Ini.UpdateFile();
    EXPECT_EQ(ReadFile(FileName), EncodeIniText("[Settings]\r\nBuildInputPath=/home/M\xC3\xBCller/"
                                                "\xF0\x9F\x93\x81/\r\nAdded=\xC3\xA9\r\n\r\n",
                                                Case.Encoding));
  }
  // The exact UTF-16 bytes of a short text, both byte orders.
  EXPECT_EQ(EncodeIniText("A\xC3\xA9", TIniEncoding::Utf16LE), std::string("\xFF\xFE"
                                                                           "A\0\xE9\0",
                                                                           6));
  EXPECT_EQ(EncodeIniText("A\xC3\xA9", TIniEncoding::Utf16BE), std::string("\xFE\xFF\0A\0\xE9", 6));
  // A character past U+FFFF becomes a surrogate pair, with each unit stored low byte first.
  EXPECT_EQ(EncodeIniText("\xF0\x9F\x93\x81", TIniEncoding::Utf16LE),
            std::string("\xFF\xFE\x3D\xD8\xC1\xDC", 6));
}

// The mark is skipped, the unpaired surrogate becomes one U+FFFD while the 'A' after it survives,
// and the odd last byte is dropped.
TEST(IniFile, DecodesBrokenUtf16Safely) {
  // A lone high surrogate and a trailing odd byte.
  EXPECT_EQ(DecodeIniBytes(std::string("\xFF\xFE\x00\xD8"
                                       "A\0"
                                       "B",
                                       7),
                           TIniEncoding::Utf16LE),
            "\xEF\xBF\xBD"
            "A");
  // A lone 0xFF is only half a UTF-16 mark, so detection falls back to UTF-8, as it does for empty
  // input.
  EXPECT_EQ(DetectIniEncoding("\xFF"), TIniEncoding::Utf8);
  EXPECT_EQ(DetectIniEncoding(""), TIniEncoding::Utf8);
}

#ifndef _WIN32
// A save that cannot be written whole leaves the file as it was, with the
// user's own sections, and no temporary beside it; a save that succeeds
// keeps the file's permissions.
TEST(IniFile, ASaveReplacesTheFileWholeOrNotAtAll) {
  std::string Text = "[Settings]\r\nBuildInputPath=/a/\r\n\r\n[Mine]\r\n";
  // Grows the text past 6000 bytes, above the 4096-byte file-size limit below.
  for (int I = 0; Text.size() < 6000; ++I)
    Text += "Key" + std::to_string(I) + "=a value of the user's own\r\n";
  Text += "\r\n";
  const struct {
    const char* What;
    std::function<bool(const std::string& Folder)> Limit; // false: not possible here
  } Cases[] = {
      {"a file-size limit",
       [](const std::string&) {
         LimitFileSize(4096);
         return true;
       }},
      {"a full memory file system",
       [&](const std::string& Folder) {
         if (!MountMemoryFileSystem(Folder, 32, false))
           return false;
         // Two pages left: less than the new file needs.
         WriteFile(Folder + "/settings.ini", Text);
         WriteFile(Folder + "/filler", std::string(16 * 1024, 'x'));
         return true;
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempFolder Temp;
    const std::string Folder = Temp / "config";
    fs::create_directory(Folder);
    const std::string FileName = Folder + "/settings.ini";
    WriteFile(FileName, Text);
    // Each limit is applied inside RunForked, and only the outcome string comes back.
    const std::string Result = RunForked([&]() -> std::string {
      if (!C.Limit(Folder))
        return "skipped";
      TIniFile Ini(FileName);
      // The 5000 extra bytes make the new text longer than the original, so the save cannot fit
      // under either limit.
      Ini.WriteString("Settings", "BuildInputPath", std::string(5000, 'p'));
      try {
        Ini.UpdateFile();
        return "saved";
      } catch (const EError&) {
        std::string Left;
        // Lists every name left in the folder except the filler, so a leftover temporary shows up
        // in the result.
        for (const auto& Entry : fs::directory_iterator(Folder))
          if (Entry.path().filename() != "filler")
            Left += Entry.path().filename().string() + " ";
        return ReadFile(FileName) == Text ? "kept: " + Left : "cut: " + Left;
      }
    });
    if (Result == "skipped")
      continue; // no mount namespace for this user here
    EXPECT_EQ(Result.substr(0, 6), "kept: ");
    EXPECT_EQ(Result.find(".tmp"), std::string::npos) << Result;
  }

  TTempFolder Temp;
  const std::string FileName = Temp / "settings.ini";
  for (mode_t Mode : {0600, 0640}) {
    WriteFile(FileName, Text);
    ASSERT_EQ(chmod(FileName.c_str(), Mode), 0);
    TIniFile Ini(FileName);
    Ini.WriteString("Settings", "BuildInputPath", "/b/");
    Ini.UpdateFile();
    struct stat Status {};
    ASSERT_EQ(stat(FileName.c_str(), &Status), 0);
    // Masking with 0777 compares only the permission bits, not the file-type bits of st_mode.
    EXPECT_EQ(Status.st_mode & 0777, Mode);
    EXPECT_EQ(TIniFile(FileName).ReadString("Mine", "Key3", ""), "a value of the user's own");
  }
  // Only settings.ini is left after two successful saves, with no temporary beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Temp.Path()), fs::directory_iterator()), 1);
}
#endif
