/*
 * Copies each setting between a TSettings and the window's controls, one field per control, in
 * both directions: SettingsFromControls reads texts, check states and the reset mode into a fresh
 * TSettings, and SettingsToControls writes them back. The reset mode travels as an index into
 * programmer::ResetModeNames, so the reset combo box must list those names in the table's order.
 * Every pointer in TSettingsControls is dereferenced, so all must be set before either call.
 */
#include "app/SettingsBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/QtText.h"
#include "app/Settings.h"

namespace tesspack::app {

std::optional<programmer::TResetMode> SelectedResetMode(const QComboBox& Combo) {
  // The list holds the names' table in its order.
  const int Index = Combo.currentIndex();
  // Qt gives -1 when nothing is selected, and a list with more items than the table could give an
  // index past its end; both mean no mode.
  if (Index < 0 || Index >= static_cast<int>(programmer::ResetModeNames.size()))
    return std::nullopt;
  return programmer::ResetModeNames[Index].Mode;
}

// Combo boxes give their current text, so a typed loader or probe name is kept even when it is not
// among the list's items.
TSettings SettingsFromControls(const TSettingsControls& Controls) {
  TSettings Settings;
  Settings.BuildInputPath = StdStr(Controls.BuildInputPath->text());
  Settings.BuildOutputFile = StdStr(Controls.BuildOutputFile->text());
  Settings.ExtractInputFile = StdStr(Controls.ExtractInputFile->text());
  Settings.ExtractOutputPath = StdStr(Controls.ExtractOutputPath->text());
  Settings.CubeProgPath = StdStr(Controls.CubeProgPath->text());
  Settings.FileSystem = StdStr(Controls.FileSystem->currentText());
  Settings.ExternalLoader = StdStr(Controls.ExternalLoader1->currentText());
  Settings.ExternalLoader2 = StdStr(Controls.ExternalLoader2->currentText());
  Settings.ConvertElfToTqx = Controls.ConvertElfToTqx->isChecked();
  Settings.CompressTqx = Controls.CompressTqx->isChecked();
  // The mode comes from the list's position, not its text.
  Settings.ResetMode = SelectedResetMode(*Controls.ResetMode);
  Settings.ProbeSerial = StdStr(Controls.Probe->currentText());
  Settings.UploadChangedOnly = Controls.UploadChangedOnly->isChecked();
  Settings.UploadVerify = Controls.UploadVerify->isChecked();
  return Settings;
}

void SettingsToControls(const TSettings& Settings, const TSettingsControls& Controls) {
  Controls.BuildInputPath->setText(QStr(Settings.BuildInputPath));
  Controls.BuildOutputFile->setText(QStr(Settings.BuildOutputFile));
  Controls.ExtractInputFile->setText(QStr(Settings.ExtractInputFile));
  Controls.ExtractOutputPath->setText(QStr(Settings.ExtractOutputPath));
  // Its change handler fills the loader lists before the loader texts below.
  Controls.CubeProgPath->setText(QStr(Settings.CubeProgPath));
  Controls.FileSystem->setEditText(QStr(Settings.FileSystem));
  Controls.ExternalLoader1->setEditText(QStr(Settings.ExternalLoader));
  Controls.ExternalLoader2->setEditText(QStr(Settings.ExternalLoader2));
  Controls.ConvertElfToTqx->setChecked(Settings.ConvertElfToTqx);
  Controls.CompressTqx->setChecked(Settings.CompressTqx);
  // No mode selects nothing; the operations then pass no mode on.
  int ModeIndex = -1;
  // A later match overwrites an earlier one, so a mode listed twice selects its last entry; a
  // setting with no mode matches no entry and leaves -1.
  for (size_t I = 0; I < programmer::ResetModeNames.size(); ++I)
    if (Settings.ResetMode == programmer::ResetModeNames[I].Mode)
      ModeIndex = static_cast<int>(I);
  // An index of -1 clears the combo box's selection, which SelectedResetMode reads back as no
  // mode.
  Controls.ResetMode->setCurrentIndex(ModeIndex);
  Controls.Probe->setEditText(QStr(Settings.ProbeSerial));
  Controls.UploadChangedOnly->setChecked(Settings.UploadChangedOnly);
  Controls.UploadVerify->setChecked(Settings.UploadVerify);
}

} // namespace tesspack::app
