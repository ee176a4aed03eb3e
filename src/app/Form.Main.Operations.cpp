// The operations of the window: each reads its inputs from the controls.
// Build and Extract run here, with the window as the host that logs, shows
// progress and answers the abort request. The device operations run in the
// child program (tesspack-cli in machine mode): the programmer library is
// never loaded into the window's process, whose own Qt it could clash with.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QStringList>

#include "app/DeviceChild.h"
#include "app/Form.Main.h"
#include "app/QtText.h"
#include "image/ImageBuilder.h"
#include "image/ImageReader.h"
#include "product/ChildRequest.h"
#include "product/OperationFrame.h"
#include "product/RegionText.h"

namespace tesspack::app {

using namespace common;
using namespace image;
using namespace product;

namespace {

// A path typed with "/" shows in the log with the system's separator.
std::string NativePath(const QLineEdit* Edit) {
  return StdStr(QDir::toNativeSeparators(Edit->text()));
}

} // namespace

void TFormMain::BuildImage() {
  TBuildOptions Options;
  Options.InputPath = NativePath(EditBuildInputPath);
  Options.OutputFile = NativePath(EditBuildOutputFile);
  Options.ConvertElfToTqx = CheckBoxConvertElfToTqx->isChecked();
  Options.CompressTqx = CheckBoxCompressTqx->isChecked();
  image::BuildImage(*this, Options);
}

void TFormMain::ExtractImage() {
  TExtractOptions Options;
  Options.InputFile = NativePath(EditExtractInputFile);
  Options.OutputPath = NativePath(EditExtractOutputPath);
  image::ExtractImage(*this, Options);
}

std::string TFormMain::ChildProgram() const {
  if (!FChildProgram.empty())
    return FChildProgram;
  return StdStr(QDir(QCoreApplication::applicationDirPath()).filePath(TESSPACK_CHILD_FILE_NAME));
}

TChildRequest TFormMain::ChildRequest(TChildOperation Operation) const {
  // Every input the operations take; the request passes what this one takes.
  TChildRequest Request;
  Request.Operation = Operation;
  Request.ProgrammerFolder = StdStr(EditCubeProgPath->text());
  if (const std::optional<programmer::TResetMode> Mode = GetResetMode())
    Request.ResetMode = programmer::ResetModeNameOf(*Mode).Name;
  // No serial number: the first probe the library lists.
  Request.Serial = StdStr(ComboBoxProbe->currentText().trimmed());
  Request.Region = StdStr(ComboBoxFileSystem->currentText());
  Request.Loader1 = StdStr(ComboBoxExternalLoader1->currentText());
  Request.Loader2 = StdStr(ComboBoxExternalLoader2->currentText());
  // Upload and Verify read the image that Build writes; Download writes the
  // image that Extract reads.
  Request.ImageFile = StdStr(Operation == TChildOperation::Download ? EditExtractInputFile->text()
                                                                    : EditBuildOutputFile->text());
  Request.SkipUnchanged = CheckBoxUploadChangedOnly->isChecked();
  Request.VerifyAfterUpload = CheckBoxUploadVerify->isChecked();
  return Request;
}

void TFormMain::UploadImage() {
  StartDeviceOperation(ButtonUpload, "UPLOAD ...", true, ChildRequest(TChildOperation::Upload));
}
void TFormMain::VerifyImage() {
  StartDeviceOperation(ButtonVerify, "VERIFY ...", true, ChildRequest(TChildOperation::Verify));
}
void TFormMain::DownloadImage() {
  // Named as the child names it, for the banner the window writes itself
  // when the child never sent one.
  StartDeviceOperation(ButtonDownload,
                       "DOWNLOAD ... into \"" + StdStr(EditExtractInputFile->text()) + "\"", true,
                       ChildRequest(TChildOperation::Download));
}
// The reset keeps an abort request left from before, as its frame always
// did: it then stops at its first safe point.
void TFormMain::ResetDevice() {
  StartDeviceOperation(ButtonReset, "RESET ...", false, ChildRequest(TChildOperation::Reset));
}

void TFormMain::ReadFileSystemInfo() {
  StartChild(ChildRequest(TChildOperation::Regions), TChildKind::RegionList);
}

void TFormMain::ReadProbeList() {
  StartChild(ChildRequest(TChildOperation::Probes), TChildKind::ProbeList);
}

void TFormMain::StartDeviceOperation(QPushButton* Starter, const std::string& Banner,
                                     bool ClearAbort, const TChildRequest& Request) {
  // The buttons are disabled meanwhile; this also holds for a click that
  // reaches a handler some other way.
  if (FIsBusy || FIsProbing)
    return;
  FOperationButton = Starter;
  // A typing mistake in the region fails at once, in the window's own frame,
  // before a child starts or a probe connects.
  if (const std::optional<TRegionParts> Parts = RegionPartsOf(Request.Operation)) {
    const TParsed<TRegion> Region = ParseRegion(Request.Region, *Parts);
    if (!Region.Ok()) {
      RunOperationFrame(*this, Banner, ClearAbort, [&Region] { Region.OrRaise(); });
      return;
    }
  }
  // A new operation starts at 0 %, before its child reports anything.
  SetProgressUnit(0);
  SetProgressPosition(0);
  // The frame's opening; the child logs the banner and the empty line
  // itself, as the operation's own process would.
  SetBusy(true);
  ClearLog();
  if (ClearAbort)
    ClearAbortRequest();
  FChildBanner = Banner;
  StartChild(Request, TChildKind::Operation);
  if (FAbort && FChild)
    FChild->Abort();
}

void TFormMain::StartChild(const TChildRequest& Request, TChildKind Kind) {
  QStringList Arguments;
  for (const std::string& Argument : ChildArguments(Request))
    Arguments << QStr(Argument);
  FChildLogged = false;
  FProbeAnswered = false;
  FProbeRegions.clear();
  FProbeRegionLoaders.clear();
  FProbeList.clear();
  TDeviceChildEvents Events;
  Events.Line = [this](const std::string& Line) {
    FChildLogged = true;
    AppendLogLine(Line, false);
  };
  Events.ProgressMax = [this](int64_t Value) { SetProgressMax(Value); };
  Events.ProgressPosition = [this](int64_t Value) { SetProgressPosition(Value); };
  Events.ProgressUnit = [this](int64_t Value) { SetProgressUnit(Value); };
  Events.Regions = [this](const std::vector<std::string>& Regions,
                          const std::vector<std::string>& Loaders) {
    FProbeAnswered = true;
    FProbeRegions = Regions;
    FProbeRegionLoaders = Loaders;
  };
  Events.Probes = [this](const std::vector<TProbeListEntry>& Probes) {
    FProbeAnswered = true;
    FProbeList = Probes;
  };
  Events.Finished = [this, Kind](const TDeviceChildResult& Result) {
    Guarded([this, Kind, &Result] { ChildFinished(Result, Kind); });
  };
  FChild = new TDeviceChild(QStr(ChildProgram()), Arguments, std::move(Events), this);
  FChild->Start();
}

void TFormMain::ChildFinished(const TDeviceChildResult& Result, TChildKind Kind) {
  // Called from the child's own signal: it goes once control is back in
  // the event loop.
  FChild->deleteLater();
  FChild = nullptr;
  if (Kind != TChildKind::Operation) {
    FIsProbing = false;
    TDeviceListComboBox* Combo = ComboBoxFileSystem;
    if (Kind == TChildKind::ProbeList) {
      Combo = ComboBoxProbe;
      if (FProbeAnswered)
        SetProbeItems(FProbeList);
    } else if (FProbeAnswered) {
      SetRegionItems(FProbeRegions, FProbeRegionLoaders);
    }
    if (!Result.Reported)
      LogErrorBlock(*this, Result.Message);
    UpdateControls();
    Combo->setFocus();
    Combo->OpenList();
    return;
  }
  SetBusy(false);
  if (Result.Reported)
    return;
  // The child ended without its closing lines: the window completes the
  // frame, banner first when the child never got to it.
  if (!FChildLogged) {
    Log(FChildBanner);
    Log("");
  }
  LogErrorBlock(*this, Result.Message);
}

} // namespace tesspack::app
