/*
 * Maps TSettings onto the single "Settings" section of an INI file. DefaultSettings gives
 * first-start values, and ReadSettings passes each field's current value as the default of its
 * read, so calling it after DefaultSettings leaves absent keys at those defaults. WriteSettings
 * writes every field back. The reset mode travels to and from the file as an integer through
 * StoredResetMode.
 */
#include "app/Settings.h"

#include "app/IniFile.h"
#include "common/Platform.h"

namespace tesspack::app {

using namespace common;

namespace {

const char* const Section = "Settings";

// The stored value of no reset mode.
constexpr int NoResetMode = -1;

// A selected mode is stored as the Stored number of its name record, and no mode as NoResetMode.
int StoredResetMode(const std::optional<programmer::TResetMode>& Mode) {
  return Mode ? programmer::ResetModeNameOf(*Mode).Stored : NoResetMode;
}

} // namespace

TSettings DefaultSettings(const std::string& DefaultFolder, const std::string& CubeProgPath,
                          int FormWidth, int FormHeight) {
  // Example: DefaultFolder "D:\work\" with a Sep of '\' gives BuildInputPath
  // "D:\work\build\input\" and BuildOutputFile "D:\work\build\output.bin"; the two folder settings
  // end in a separator, the two file settings do not.
  const char Sep = Platform::PathDelim;
  TSettings Settings;
  Settings.BuildInputPath = DefaultFolder + "build" + Sep + "input" + Sep;
  Settings.BuildOutputFile = DefaultFolder + "build" + Sep + "output.bin";
  Settings.ExtractInputFile = DefaultFolder + "extract" + Sep + "input.bin";
  Settings.ExtractOutputPath = DefaultFolder + "extract" + Sep + "output" + Sep;
  // The programmer folder is taken exactly as given, with no separator added.
  Settings.CubeProgPath = CubeProgPath;
  Settings.ExternalLoader = "MX25U12835F_TESSERA";
  Settings.FormWidth = FormWidth;
  Settings.FormHeight = FormHeight;
  return Settings;
}

void ReadSettings(const TIniFile& Ini, TSettings& S) {
  auto Text = [&](const char* Key, std::string& Value) {
    Value = Ini.ReadString(Section, Key, Value);
  };
  Text("BuildInputPath", S.BuildInputPath);
  Text("BuildOutputFile", S.BuildOutputFile);
  Text("ExtractInputFile", S.ExtractInputFile);
  Text("ExtractOutputPath", S.ExtractOutputPath);
  Text("CubeProgPath", S.CubeProgPath);
  Text("FileSystem", S.FileSystem);
  Text("ExternalLoader", S.ExternalLoader);
  Text("ExternalLoader2", S.ExternalLoader2);
  S.ConvertElfToTqx = Ini.ReadBool(Section, "ConvertElfToTqx", S.ConvertElfToTqx);
  S.CompressTqx = Ini.ReadBool(Section, "CompressTqx", S.CompressTqx);
  // The current mode, turned into its stored number, is the fallback, and ResetModeFromStored
  // turns the integer read back into a mode, so a missing key keeps the current mode.
  S.ResetMode = programmer::ResetModeFromStored(
      Ini.ReadInteger(Section, "ResetMode", StoredResetMode(S.ResetMode)));
  S.FormWidth = Ini.ReadInteger(Section, "FormWidth", S.FormWidth);
  S.FormHeight = Ini.ReadInteger(Section, "FormHeight", S.FormHeight);
  S.Maximized = Ini.ReadBool(Section, "Maximized", S.Maximized);
  Text("ProbeSerial", S.ProbeSerial);
  S.UploadChangedOnly = Ini.ReadBool(Section, "UploadChangedOnly", S.UploadChangedOnly);
  S.UploadVerify = Ini.ReadBool(Section, "UploadVerify", S.UploadVerify);
}

// Each field is written under the same key name that ReadSettings reads it from.
void WriteSettings(TIniFile& Ini, const TSettings& S) {
  Ini.WriteString(Section, "BuildInputPath", S.BuildInputPath);
  Ini.WriteString(Section, "BuildOutputFile", S.BuildOutputFile);
  Ini.WriteString(Section, "ExtractOutputPath", S.ExtractOutputPath);
  Ini.WriteString(Section, "ExtractInputFile", S.ExtractInputFile);
  Ini.WriteString(Section, "CubeProgPath", S.CubeProgPath);
  Ini.WriteString(Section, "FileSystem", S.FileSystem);
  Ini.WriteString(Section, "ExternalLoader", S.ExternalLoader);
  Ini.WriteString(Section, "ExternalLoader2", S.ExternalLoader2);
  Ini.WriteBool(Section, "ConvertElfToTqx", S.ConvertElfToTqx);
  Ini.WriteBool(Section, "CompressTqx", S.CompressTqx);
  Ini.WriteInteger(Section, "ResetMode", StoredResetMode(S.ResetMode));
  Ini.WriteInteger(Section, "FormWidth", S.FormWidth);
  Ini.WriteInteger(Section, "FormHeight", S.FormHeight);
  Ini.WriteBool(Section, "Maximized", S.Maximized);
  Ini.WriteString(Section, "ProbeSerial", S.ProbeSerial);
  Ini.WriteBool(Section, "UploadChangedOnly", S.UploadChangedOnly);
  Ini.WriteBool(Section, "UploadVerify", S.UploadVerify);
}

} // namespace tesspack::app
