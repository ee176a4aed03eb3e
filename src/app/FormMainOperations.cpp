// What the buttons start: each reads its inputs into a request, which the
// runner carries out in the child program. The window is busy until the
// runner reports the end; Abort goes to the runner, the one way to stop any
// operation.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/AboutBox.h"
#include "app/DeviceListComboBox.h"
#include "app/FormMain.h"
#include "app/OperationRunner.h"
#include "app/QtText.h"

namespace tesspack::app {

using namespace product;

TChildRequest TFormMain::DeviceRequest() const {
  TChildRequest Request;
  Request.ProgrammerFolder = QPath(FCubeProgPath->text());
  if (const std::optional<programmer::TResetMode> Mode = GetResetMode())
    Request.ResetMode = programmer::ResetModeNameOf(*Mode).Name;
  Request.Serial = StdStr(FProbe->currentText().trimmed());
  Request.Region = StdStr(FFileSystem->currentText());
  Request.Loader1 = StdStr(FExternalLoader1->currentText());
  Request.Loader2 = StdStr(FExternalLoader2->currentText());
  return Request;
}

void TFormMain::Build() {
  TChildRequest Request;
  Request.Operation = TChildOperation::Build;
  Request.Folder = QPath(FBuildInputPath->text());
  Request.ImageFile = QPath(FBuildOutputFile->text());
  Request.ConvertElfToTqx = FConvertElfToTqx->isChecked();
  Request.CompressTqx = FCompressTqx->isChecked();
  RunOperation(FButtonBuild, Request);
}

void TFormMain::Extract() {
  TChildRequest Request;
  Request.Operation = TChildOperation::Extract;
  Request.ImageFile = QPath(FExtractInputFile->text());
  Request.Folder = QPath(FExtractOutputPath->text());
  RunOperation(FButtonExtract, Request);
}

// Upload and Verify read the image that Build writes; Download writes the
// image that Extract reads.
void TFormMain::Upload() {
  TChildRequest Request = DeviceRequest();
  Request.Operation = TChildOperation::Upload;
  Request.ImageFile = QPath(FBuildOutputFile->text());
  Request.SkipUnchanged = FUploadChangedOnly->isChecked();
  Request.VerifyAfterUpload = FUploadVerify->isChecked();
  RunOperation(FButtonUpload, Request);
}

// Build and Upload in one child: the folder of Build with its options, the
// device inputs and "Verify after upload" of Upload.
void TFormMain::Deploy() {
  TChildRequest Request = DeviceRequest();
  Request.Operation = TChildOperation::Deploy;
  Request.Folder = QPath(FBuildInputPath->text());
  Request.ConvertElfToTqx = FConvertElfToTqx->isChecked();
  Request.CompressTqx = FCompressTqx->isChecked();
  Request.VerifyAfterUpload = FUploadVerify->isChecked();
  RunOperation(FButtonDeploy, Request);
}

void TFormMain::Verify() {
  TChildRequest Request = DeviceRequest();
  Request.Operation = TChildOperation::Verify;
  Request.ImageFile = QPath(FBuildOutputFile->text());
  RunOperation(FButtonVerify, Request);
}

void TFormMain::Download() {
  TChildRequest Request = DeviceRequest();
  Request.Operation = TChildOperation::Download;
  Request.ImageFile = QPath(FExtractInputFile->text());
  RunOperation(FButtonDownload, Request);
}

void TFormMain::Reset() {
  TChildRequest Request = DeviceRequest();
  Request.Operation = TChildOperation::Reset;
  RunOperation(FButtonReset, Request);
}

void TFormMain::Abort() {
  FRunner->Abort();
}

void TFormMain::About() {
  ShowMessage(AboutText(StdStr(windowTitle())), LicenceText());
}

void TFormMain::RunOperation(QPushButton* Starter, const TChildRequest& Request) {
  // The buttons are disabled meanwhile; this also holds for a click that
  // reaches a handler some other way.
  if (FBusy != TBusy::Idle)
    return;
  FOperationButton = Starter;
  // The child logs the banner and the empty line itself, as the operation's
  // own process does.
  ClearLog();
  SetBusy(TBusy::Operation);
  FRunner->Start(Request);
}

void TFormMain::RunList(TDeviceListComboBox* Combo, const TChildRequest& Request) {
  FListCombo = Combo;
  SetBusy(TBusy::List);
  FRunner->Start(Request);
}

void TFormMain::OperationFinished(const TOperationResult&) {
  TDeviceListComboBox* Combo = FListCombo;
  FListCombo = nullptr;
  SetBusy(TBusy::Idle);
  if (Combo) {
    Combo->setFocus();
    Combo->OpenList();
  }
}

} // namespace tesspack::app
