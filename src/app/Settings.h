// The window's settings as plain values, and the one place that knows the
// settings file's keys, their order and their encoding.
#pragma once

#include <optional>
#include <string>

#include "programmer/ResetMode.h"

namespace tesspack::app {

class TIniFile;

struct TSettings {
  std::string BuildInputPath;
  std::string BuildOutputFile;
  std::string ExtractInputFile;
  std::string ExtractOutputPath;
  std::string CubeProgPath;
  std::string FileSystem;
  std::string ExternalLoader;
  std::string ExternalLoader2;
  bool ConvertElfToTqx = true;
  bool CompressTqx = true;
  // The selected reset mode; nullopt when none is selected (stored as -1, and
  // a stored value that names no mode reads as none).
  std::optional<programmer::TResetMode> ResetMode = programmer::TResetMode::Hardware;
  // The window's inner size (frame excluded) in its normal state, that is
  // neither maximised nor minimised; and whether it was maximised.
  int FormWidth = 0;
  int FormHeight = 0;
  bool Maximized = false;
  // The probe's serial number; empty: the first probe the library lists.
  std::string ProbeSerial;
  // Upload's options: leave out the chunks the device already holds, and
  // read the written chunks back.
  bool UploadChangedOnly = false;
  bool UploadVerify = false;
};

// The first-start values: the four paths below DefaultFolder (which ends
// in a separator), the given programmer folder, the window's default size.
TSettings DefaultSettings(const std::string& DefaultFolder, const std::string& CubeProgPath,
                          int FormWidth, int FormHeight);

// Each key present in Ini replaces its value in Settings; a missing key, and
// an integer that does not read, leave it as it is.
void ReadSettings(const TIniFile& Ini, TSettings& Settings);
// Writes every key: existing keys keep their places, new ones follow in the
// file's documented order.
void WriteSettings(TIniFile& Ini, const TSettings& Settings);

} // namespace tesspack::app
