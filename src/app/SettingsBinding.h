// The settings and the window's inputs: plain functions that move the
// values of a TSettings into the controls and back. The file's keys are
// Settings.h's business, the window's size TWindowGeometry's.
#pragma once

#include <optional>

#include "programmer/ResetMode.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tesspack::app {

struct TSettings;

// The controls that hold a setting.
struct TSettingsControls {
  QLineEdit* BuildInputPath = nullptr;
  QLineEdit* BuildOutputFile = nullptr;
  QLineEdit* ExtractInputFile = nullptr;
  QLineEdit* ExtractOutputPath = nullptr;
  QLineEdit* CubeProgPath = nullptr;
  QComboBox* FileSystem = nullptr;
  QComboBox* ExternalLoader1 = nullptr;
  QComboBox* ExternalLoader2 = nullptr;
  QComboBox* ResetMode = nullptr;
  QComboBox* Probe = nullptr;
  QCheckBox* ConvertElfToTqx = nullptr;
  QCheckBox* CompressTqx = nullptr;
  QCheckBox* UploadChangedOnly = nullptr;
  QCheckBox* UploadVerify = nullptr;
};

// The inputs as settings (the window's size left at its defaults).
TSettings SettingsFromControls(const TSettingsControls& Controls);
// The settings into the inputs; the programmer folder goes in before the
// loader texts, whose lists its change handler fills.
void SettingsToControls(const TSettings& Settings, const TSettingsControls& Controls);
// The reset mode a list of the mode names selects; nullopt when none is.
std::optional<programmer::TResetMode> SelectedResetMode(const QComboBox& Combo);

} // namespace tesspack::app
