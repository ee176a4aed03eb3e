// The settings' rules at the file's level: how each key's value reads and is
// written back, keys in another case, and what the program does not use.
// The window's own round trip of the settings is FormSettingsTests'.
#include <gtest/gtest.h>

#include "app/IniFile.h"
#include "app/Settings.h"

using namespace tesspack::app;
using tesspack::programmer::TResetMode;

namespace {

// Settings read from Text over the defaults of the struct.
TSettings Read(TIniFile& Ini, const std::string& Text) {
  Ini.SetText(Text);
  TSettings Settings;
  ReadSettings(Ini, Settings);
  return Settings;
}

} // namespace

// A value that does not read leaves the default; each is written back in
// its own spelling, in the key's place (first in the section).
TEST(SettingsFile, ValuesReadAndWrittenBack) {
  struct TCase {
    const char* Line;
    bool Convert;
    bool Compress;
    int ResetMode; // the names' table's entry; -1: none
    const char* Written;
  };
  const TCase Cases[] = {
      {"ConvertElfToTqx=0", false, true, 0, "ConvertElfToTqx=0"},
      {"ConvertElfToTqx=yes", true, true, 0, "ConvertElfToTqx=1"},
      {"ConvertElfToTqx=2", true, true, 0, "ConvertElfToTqx=1"},
      {"CompressTqx=", true, true, 0, "CompressTqx=1"},
      {"CompressTqx=0x0", true, false, 0, "CompressTqx=0"},
      {"ResetMode=0x2", true, true, 2, "ResetMode=2"},
      {"ResetMode=$1", true, true, 1, "ResetMode=1"},
      {"ResetMode=7", true, true, -1, "ResetMode=-1"},
      {"ResetMode=-1", true, true, -1, "ResetMode=-1"},
      {"ResetMode=abc", true, true, 0, "ResetMode=0"},
      {"ResetMode=", true, true, 0, "ResetMode=0"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Line);
    TIniFile Ini;
    const TSettings Settings = Read(Ini, std::string("[Settings]\r\n") + Case.Line + "\r\n");
    EXPECT_EQ(Settings.ConvertElfToTqx, Case.Convert);
    EXPECT_EQ(Settings.CompressTqx, Case.Compress);
    if (Case.ResetMode < 0)
      EXPECT_FALSE(Settings.ResetMode.has_value());
    else
      EXPECT_TRUE(Settings.ResetMode ==
                  tesspack::programmer::ResetModeNames[static_cast<size_t>(Case.ResetMode)].Mode);
    WriteSettings(Ini, Settings);
    EXPECT_EQ(Ini.Text().rfind(std::string("[Settings]\r\n") + Case.Written + "\r\n", 0), 0u)
        << Ini.Text();
  }
}

// An empty value is a value: it replaces the default and stays empty.
TEST(SettingsFile, EmptyValueStaysEmpty) {
  TIniFile Ini;
  Ini.SetText("[Settings]\r\nCubeProgPath=\r\nExternalLoader=\r\n");
  TSettings Settings = DefaultSettings("/d/", "/tool/", 600, 400);
  ReadSettings(Ini, Settings);
  EXPECT_EQ(Settings.CubeProgPath, "");
  EXPECT_EQ(Settings.ExternalLoader, "");
  WriteSettings(Ini, Settings);
  EXPECT_EQ(Ini.Text().rfind("[Settings]\r\nCubeProgPath=\r\nExternalLoader=\r\n", 0), 0u);
}

// Names in another case are found; sections and keys the program does not
// use survive in their places; comments and empty lines do not; new keys
// follow in the file's documented order.
TEST(SettingsFile, ForeignContentAndCase) {
  TIniFile Ini;
  TSettings Settings = Read(Ini, "; written by hand\r\n[Other]\r\nKey = Value\r\n\r\n[settings]\r\n"
                                 "; a comment\r\nCustom=5\r\nbuildoutputfile=/o.bin\r\n"
                                 "RESETMODE=2\r\n[Third]\r\nX=\r\n");
  EXPECT_EQ(Settings.BuildOutputFile, "/o.bin");
  EXPECT_TRUE(Settings.ResetMode == TResetMode::Core);
  Settings.BuildInputPath = "/i/";
  Settings.ExtractOutputPath = "/eo/";
  Settings.ExtractInputFile = "/ei.bin";
  Settings.CubeProgPath = "/tool/";
  Settings.ExternalLoader = "LOADER";
  Settings.FormWidth = 600;
  Settings.FormHeight = 400;
  WriteSettings(Ini, Settings);
  EXPECT_EQ(Ini.Text(),
            "[Other]\r\nKey=Value\r\n\r\n"
            "[settings]\r\nCustom=5\r\nBuildOutputFile=/o.bin\r\nResetMode=2\r\n"
            "BuildInputPath=/i/\r\nExtractOutputPath=/eo/\r\nExtractInputFile=/ei.bin\r\n"
            "CubeProgPath=/tool/\r\nFileSystem=\r\nExternalLoader=LOADER\r\nExternalLoader2=\r\n"
            "ConvertElfToTqx=1\r\nCompressTqx=1\r\nFormWidth=600\r\nFormHeight=400\r\n"
            "Maximized=0\r\nProbeSerial=\r\nUploadChangedOnly=0\r\nUploadVerify=0\r\n\r\n"
            "[Third]\r\nX=\r\n\r\n");
}
