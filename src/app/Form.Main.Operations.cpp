// The operations of the window: each reads its inputs from the controls and
// hands them to the core, with the window as the host that logs, shows
// progress and answers the abort request.
#include <QCheckBox>
#include <QLineEdit>

#include "DeviceOperations.h"
#include "Form.Main.h"
#include "ImageBuilder.h"
#include "ImageReader.h"

namespace {

std::string S(const QString& Text) {
  return Text.toStdString();
}

} // namespace

TDeviceOptions TFormMain::DeviceOptions(const std::string& ImageFile) const {
  TDeviceOptions Options;
  Options.CubeProgPath = S(EditCubeProgPath->text());
  Options.ResetMode = ResetModeFromIndex(GetResetMode());
  Options.ExternalLoader1 = S(ComboBoxExternalLoader1->currentText());
  Options.ExternalLoader2 = S(ComboBoxExternalLoader2->currentText());
  Options.FileSystem = S(ComboBoxFileSystem->currentText());
  Options.ImageFile = ImageFile;
  return Options;
}

void TFormMain::BuildImage() {
  TBuildOptions Options;
  Options.InputPath = S(EditBuildInputPath->text());
  Options.OutputFile = S(EditBuildOutputFile->text());
  Options.ConvertElfToTqx = CheckBoxConvertElfToTqx->isChecked();
  Options.CompressTqx = CheckBoxCompressTqx->isChecked();
  ::BuildImage(*this, Options);
}

void TFormMain::ExtractImage() {
  TExtractOptions Options;
  Options.InputFile = S(EditExtractInputFile->text());
  Options.OutputPath = S(EditExtractOutputPath->text());
  ::ExtractImage(*this, Options);
}

// Upload and Verify read the image that Build writes; Download writes the
// image that Extract reads.
void TFormMain::UploadImage() {
  ::UploadImage(*this, DeviceOptions(S(EditBuildOutputFile->text())));
}
void TFormMain::VerifyImage() {
  ::VerifyImage(*this, DeviceOptions(S(EditBuildOutputFile->text())));
}
void TFormMain::DownloadImage() {
  ::DownloadImage(*this, DeviceOptions(S(EditExtractInputFile->text())));
}
void TFormMain::ResetDevice() {
  ::ResetDevice(*this, DeviceOptions(std::string()));
}

void TFormMain::ReadFileSystemInfo() {
  std::vector<std::string> Regions;
  bool Refilled = false;
  try {
    ::ReadFileSystemInfo(*this, DeviceOptions(std::string()), Regions, Refilled);
  } catch (...) {
    // The regions read before the session's teardown failed still fill the list.
    if (Refilled)
      SetComboItems(ComboBoxFileSystem, Regions);
    throw;
  }
  if (Refilled)
    SetComboItems(ComboBoxFileSystem, Regions);
}
