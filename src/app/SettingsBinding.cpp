// The settings file: read when the window is shown, written when it closes.
// The keys are Settings' business, the window's size TWindowGeometry's;
// this unit moves the values between them and the controls.
#include <memory>

#include <QCheckBox>
#include <QLineEdit>

#include "app/AppPaths.h"
#include "app/FormMain.h"
#include "app/IniFile.h"
#include "app/QtText.h"
#include "app/Settings.h"
#include "app/WindowGeometry.h"
#include "common/Common.h"
#include "common/Error.h"

namespace tesspack::app {

using namespace common;

void TFormMain::LoadSettings(const std::string& FileName) {
  // A file that cannot be read is reported, and the window still opens
  // with the defaults; saving reads the file first, so it fails again
  // rather than overwrite what could not be read.
  const bool FirstStart = !PathTaken(FileName);
  std::unique_ptr<TIniFile> Ini;
  std::string ReadError;
  try {
    Ini = std::make_unique<TIniFile>(FileName);
  } catch (const EError& E) {
    Ini = std::make_unique<TIniFile>();
    ReadError = E.Message();
  }
  const QSize Size = DefaultSize();
  TSettings Settings =
      DefaultSettings(FDefaultFolder, DefaultCubeProgPath(), Size.width(), Size.height());
  ReadSettings(*Ini, Settings);
  // The first start's folders exist, so that the first Build finds its
  // input folder (empty, ready for files) instead of failing on it. A
  // folder that cannot be made shows up when the operation uses it.
  if (FirstStart && FCreateDefaultFolders)
    for (const std::string& Folder :
         {Settings.BuildInputPath, Settings.ExtractOutputPath,
          ExtractFileDir(Settings.BuildOutputFile), ExtractFileDir(Settings.ExtractInputFile)})
      if (!Folder.empty())
        ForceDirectories(Folder);
  ApplySettings(Settings);
  FGeometry->Restore(QSize(Settings.FormWidth, Settings.FormHeight), Settings.Maximized);

  if (!ReadError.empty())
    throw EError(ReadError);
}

void TFormMain::SaveSettings() {
  TIniFile Ini(FSettingsFileName);
  TSettings Settings = CurrentSettings();
  const QSize Size = FGeometry->NormalSize();
  Settings.FormWidth = Size.width();
  Settings.FormHeight = Size.height();
  Settings.Maximized = FGeometry->IsMaximized();
  WriteSettings(Ini, Settings);
  if (FCreateSettingsFolder)
    ForceDirectories(ExtractFileDir(FSettingsFileName));
  Ini.UpdateFile();
}

TSettings TFormMain::CurrentSettings() const {
  TSettings Settings;
  Settings.BuildInputPath = StdStr(EditBuildInputPath->text());
  Settings.BuildOutputFile = StdStr(EditBuildOutputFile->text());
  Settings.ExtractInputFile = StdStr(EditExtractInputFile->text());
  Settings.ExtractOutputPath = StdStr(EditExtractOutputPath->text());
  Settings.CubeProgPath = StdStr(EditCubeProgPath->text());
  Settings.FileSystem = StdStr(ComboBoxFileSystem->currentText());
  Settings.ExternalLoader = StdStr(ComboBoxExternalLoader1->currentText());
  Settings.ExternalLoader2 = StdStr(ComboBoxExternalLoader2->currentText());
  Settings.ConvertElfToTqx = CheckBoxConvertElfToTqx->isChecked();
  Settings.CompressTqx = CheckBoxCompressTqx->isChecked();
  Settings.ResetMode = GetResetMode();
  Settings.ProbeSerial = StdStr(ComboBoxProbe->currentText());
  Settings.UploadChangedOnly = CheckBoxUploadChangedOnly->isChecked();
  Settings.UploadVerify = CheckBoxUploadVerify->isChecked();
  return Settings;
}

void TFormMain::ApplySettings(const TSettings& Settings) {
  EditBuildInputPath->setText(QStr(Settings.BuildInputPath));
  EditBuildOutputFile->setText(QStr(Settings.BuildOutputFile));
  EditExtractInputFile->setText(QStr(Settings.ExtractInputFile));
  EditExtractOutputPath->setText(QStr(Settings.ExtractOutputPath));
  // Its change handler fills the loader lists before the loader texts below.
  EditCubeProgPath->setText(QStr(Settings.CubeProgPath));
  ComboBoxFileSystem->setEditText(QStr(Settings.FileSystem));
  ComboBoxExternalLoader1->setEditText(QStr(Settings.ExternalLoader));
  ComboBoxExternalLoader2->setEditText(QStr(Settings.ExternalLoader2));
  CheckBoxConvertElfToTqx->setChecked(Settings.ConvertElfToTqx);
  CheckBoxCompressTqx->setChecked(Settings.CompressTqx);
  // No mode selects nothing; the operations then pass no mode on.
  int ModeIndex = -1;
  for (size_t I = 0; I < programmer::ResetModeNames.size(); ++I)
    if (Settings.ResetMode == programmer::ResetModeNames[I].Mode)
      ModeIndex = static_cast<int>(I);
  ComboBoxResetMode->setCurrentIndex(ModeIndex);
  ComboBoxProbe->setEditText(QStr(Settings.ProbeSerial));
  CheckBoxUploadChangedOnly->setChecked(Settings.UploadChangedOnly);
  CheckBoxUploadVerify->setChecked(Settings.UploadVerify);
}

} // namespace tesspack::app
