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
#include "common/Error.h"
#include "common/RegionText.h"
#include "image/ImageBuilder.h"
#include "image/ImageReader.h"
#include "image/PackageCache.h"

namespace tesspack::app {

using namespace common;
using namespace image;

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
  Options.CacheFolder = image::DefaultPackageCacheFolder();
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

QStringList TFormMain::ChildArguments(const char* Command) const {
  // "--name=value" throughout, so that no value is taken for an option.
  QStringList Arguments = {"--machine", Command, "--programmer=" + EditCubeProgPath->text()};
  if (const std::optional<programmer::TResetMode> Mode = GetResetMode())
    Arguments << QString("--reset-mode=") + programmer::ResetModeNameOf(*Mode).Name;
  // No serial number: the first probe the library lists.
  const QString Serial = ComboBoxProbe->currentText().trimmed();
  if (!Serial.isEmpty())
    Arguments << "--serial=" + Serial;
  return Arguments;
}

namespace {

// The transfer's own arguments; the image file comes after "--", so that no
// file name is taken for an option.
QStringList TransferArguments(const QStringList& Common, const QString& Region,
                              const QString& Loader1, const QString& Loader2,
                              const QString& ImageFile) {
  QStringList Arguments = Common;
  Arguments << "--region=" + Region;
  if (!Loader1.isEmpty())
    Arguments << "--loader=" + Loader1;
  if (!Loader2.isEmpty())
    Arguments << "--loader2=" + Loader2;
  Arguments << "--" << ImageFile;
  return Arguments;
}

} // namespace

// Upload and Verify read the image that Build writes; Download writes the
// image that Extract reads.
void TFormMain::UploadImage() {
  QStringList Arguments = ChildArguments("upload");
  if (CheckBoxUploadChangedOnly->isChecked())
    Arguments << "--skip-unchanged";
  if (CheckBoxUploadVerify->isChecked())
    Arguments << "--verify";
  StartDeviceOperation(ButtonUpload, "UPLOAD ...", true, TRegionCheck::AddressAndSize,
                       TransferArguments(Arguments, ComboBoxFileSystem->currentText(),
                                         ComboBoxExternalLoader1->currentText(),
                                         ComboBoxExternalLoader2->currentText(),
                                         EditBuildOutputFile->text()));
}
void TFormMain::VerifyImage() {
  StartDeviceOperation(
      ButtonVerify, "VERIFY ...", true, TRegionCheck::AddressAndSize,
      TransferArguments(ChildArguments("verify"), ComboBoxFileSystem->currentText(),
                        ComboBoxExternalLoader1->currentText(),
                        ComboBoxExternalLoader2->currentText(), EditBuildOutputFile->text()));
}
void TFormMain::DownloadImage() {
  // Named as the child names it, for the banner the window writes itself
  // when the child never sent one.
  StartDeviceOperation(
      ButtonDownload, "DOWNLOAD ... into \"" + StdStr(EditExtractInputFile->text()) + "\"", true,
      TRegionCheck::Address,
      TransferArguments(ChildArguments("download"), ComboBoxFileSystem->currentText(),
                        ComboBoxExternalLoader1->currentText(),
                        ComboBoxExternalLoader2->currentText(), EditExtractInputFile->text()));
}
// The reset keeps an abort request left from before, as its frame always
// did: it then stops at its first safe point.
void TFormMain::ResetDevice() {
  StartDeviceOperation(ButtonReset, "RESET ...", false, TRegionCheck::None,
                       ChildArguments("reset"));
}

void TFormMain::ReadFileSystemInfo() {
  StartChild(ChildArguments("regions"), TChildKind::RegionList);
}

// Listing the probes connects to none, so it takes neither a reset mode
// nor a serial number.
void TFormMain::ReadProbeList() {
  StartChild({"--machine", "probes", "--programmer=" + EditCubeProgPath->text()},
             TChildKind::ProbeList);
}

void TFormMain::StartDeviceOperation(QPushButton* Starter, const std::string& Banner,
                                     bool ClearAbort, TRegionCheck Region,
                                     const QStringList& Arguments) {
  // The buttons are disabled meanwhile; this also holds for a click that
  // reaches a handler some other way.
  if (FIsBusy || FIsProbing)
    return;
  // A typing mistake in the region fails at once, in the window's own frame,
  // before a child starts or a probe connects.
  if (Region != TRegionCheck::None) {
    const std::string RegionText = StdStr(ComboBoxFileSystem->currentText());
    const bool WithSize = Region == TRegionCheck::AddressAndSize;
    try {
      CheckRegionText(RegionText, WithSize);
    } catch (const EError&) {
      FOperationButton = Starter;
      RunOperationFrame(*this, Banner, ClearAbort,
                        [&RegionText, WithSize] { CheckRegionText(RegionText, WithSize); });
      return;
    }
  }
  FOperationButton = Starter;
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
  StartChild(Arguments, TChildKind::Operation);
  if (FAbort && FChild)
    FChild->Abort();
}

void TFormMain::StartChild(const QStringList& Arguments, TChildKind Kind) {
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
      LogError(Result.Message);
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
  LogError(Result.Message);
}

} // namespace tesspack::app
