#include "app/FormMain.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

#include "app/AboutBox.h"
#include "app/AppPaths.h"
#include "app/DeviceListComboBox.h"
#include "app/IniFile.h"
#include "app/OperationRunner.h"
#include "app/QtText.h"
#include "app/Settings.h"
#include "app/SettingsBinding.h"
#include "app/WindowGeometry.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "programmer/Installation.h"

namespace tesspack::app {

using namespace common;
using namespace programmer;

namespace {

const char* const Caption = "Tesspack";

} // namespace

TFormMain::TFormMain(QWidget* Parent) : QWidget(Parent) {
  const TSettingsLocation Location =
      LocateSettings(StdStr(QCoreApplication::applicationFilePath()));
  FSettingsFileName = Location.FileName;
  FDefaultFolder = Location.DefaultFolder;
  FCreateSettingsFolder = Location.InConfigFolder;
  FCreateDefaultFolders = true;

  CreateControls();
  for (QLineEdit* Edit :
       {FBuildInputPath, FBuildOutputFile, FExtractInputFile, FExtractOutputPath, FCubeProgPath})
    Edit->clear();
  FButtonAbort->setEnabled(false);
  for (QComboBox* Combo : {FExternalLoader1, FExternalLoader2, static_cast<QComboBox*>(FFileSystem),
                           static_cast<QComboBox*>(FProbe)})
    Combo->setEditText(QString());
  for (const programmer::TResetModeName& Entry : programmer::ResetModeNames)
    FResetMode->addItem(Entry.Label);
  FResetMode->setCurrentIndex(0);
  ClearLog();
  // The smallest size is the size at creation, as far as the screen has room
  // (TWindowGeometry shrinks it to the screen when it is smaller).
  setMinimumSize(size());
  FGeometry = new TWindowGeometry(*this);

  FRunner = new TOperationRunner(this);
  connect(FRunner, &TOperationRunner::Line, this, &TFormMain::AppendLogLine);
  connect(FRunner, &TOperationRunner::ProgressUnit, this, &TFormMain::SetProgressUnit);
  connect(FRunner, &TOperationRunner::ProgressMax, this, &TFormMain::SetProgressMax);
  connect(FRunner, &TOperationRunner::ProgressPosition, this, &TFormMain::SetProgressPosition);
  connect(FRunner, &TOperationRunner::Regions, this,
          [this](const std::vector<std::string>& Regions, const std::vector<std::string>& Loaders) {
            SetRegionItems(Regions, Loaders);
          });
  connect(FRunner, &TOperationRunner::Probes, this,
          [this](const std::vector<TProbeListEntry>& Probes) { SetProbeItems(Probes); });
  connect(FRunner, &TOperationRunner::Finished, this, [this](const TOperationResult& Result) {
    Guarded([this, &Result] { OperationFinished(Result); });
  });
  ConnectHandlers();
}

void TFormMain::SetSettingsFileName(const std::string& FileName) {
  FSettingsFileName = FileName;
  FDefaultFolder =
      FolderText(StdStr(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
  FCreateSettingsFolder = false;
  // Beside the test program: nothing to prepare there.
  FCreateDefaultFolders = false;
}

void TFormMain::SetChildProgram(const std::string& FileName) {
  FRunner->SetProgram(QStr(FileName));
}

TFormMain::~TFormMain() {
  delete FRunner; // ends a child that still runs
  if (FCursorSet)
    QApplication::restoreOverrideCursor();
  // A window of its own (no parent): it goes with the main window.
  delete FMessageBox;
}

bool TFormMain::IsChildRunning() const {
  return FRunner->IsRunning();
}

bool TFormMain::IsAbortRequested() const {
  return FRunner->IsAbortRequested();
}

void TFormMain::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FShown)
    return;
  FShown = true;
  Guarded([this] { LoadSettings(FSettingsFileName); });
  UpdateControls();
  if (FButtonBuild->isEnabled())
    FButtonBuild->setFocus();
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  // The window must outlive the operation (or the list's child) it shows.
  if (FBusy != TBusy::Idle) {
    Event->ignore();
    ShowMessage("Tesspack cannot close while an operation runs: wait for it to end, or press "
                "Abort, then close the window.");
    return;
  }
  // A settings file that cannot be written costs the settings, not the
  // ability to close the window.
  Guarded([this] { SaveSettings(); });
  // An open About box must not keep the program running.
  if (FMessageBox)
    FMessageBox->close();
  Event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  for (QComboBox* Combo : {FExternalLoader1, FExternalLoader2, static_cast<QComboBox*>(FFileSystem),
                           static_cast<QComboBox*>(FProbe)})
    if (QLineEdit* Edit = Combo->lineEdit())
      Edit->deselect();
}

void TFormMain::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

void TFormMain::ShowMessage(const std::string& Text, const std::string& Details) {
  // One box at a time, never modal and never run in a nested event loop:
  // an operation that runs meanwhile goes on, and Abort can be pressed.
  // No parent: centred on the screen. Plain text: shown as it is.
  if (!FMessageBox) {
    FMessageBox = new QMessageBox(QMessageBox::Information, Caption, QString(), QMessageBox::Ok);
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->setWindowModality(Qt::NonModal);
    FMessageBox->setTextFormat(Qt::PlainText);
    FMessageBox->setIconPixmap(windowIcon().pixmap(64, 64));
  }
  FMessageBox->setText(QStr(Text));
  FMessageBox->setDetailedText(QStr(Details));
  FMessageBox->show();
  FMessageBox->raise();
  FMessageBox->activateWindow();
}

void TFormMain::ShowError(const std::string& Message) {
  auto* Box = new QMessageBox(QMessageBox::Critical, Caption, QStr(Message), QMessageBox::Ok, this);
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Box->setTextFormat(Qt::PlainText);
  // A modal box runs a nested event loop; while an operation runs, it
  // must not wait for the user.
  if (FBusy != TBusy::Idle)
    Box->show();
  else
    Box->exec();
}

void TFormMain::AppendLogLine(const QString& Line) {
  QTextCursor Cursor(FLog->document());
  Cursor.movePosition(QTextCursor::End);
  // After a clear the first line goes into the document's one empty block.
  if (FLogHasLines || !FLog->document()->isEmpty())
    Cursor.insertBlock();
  Cursor.insertText(Line);
  FLogHasLines = true;
  FLog->moveCursor(QTextCursor::End);
  FLog->ensureCursorVisible();
}

void TFormMain::ClearLog() {
  FLog->clear();
  FLogHasLines = false;
}

// QProgressBar counts in int: a larger maximum is shown in coarser steps.
void TFormMain::SetProgressMax(int64_t Value) {
  FProgressMax = std::max<int64_t>(0, Value);
  FProgressShift = 0;
  while ((FProgressMax >> FProgressShift) > INT_MAX)
    ++FProgressShift;
  // A maximum of 0 would turn the bar into a busy indicator.
  FProgress->setMaximum(std::max(1, static_cast<int>(FProgressMax >> FProgressShift)));
  FProgressRate.Start(FProgressMax, FProgressBytesPerStep, Platform::GetMilliseconds());
  SetProgressPosition(FProgressPosition);
}

void TFormMain::SetProgressPosition(int64_t Value) {
  FProgressPosition = Value;
  int64_t Scaled = std::max<int64_t>(0, Value) >> FProgressShift;
  FProgress->setValue(static_cast<int>(std::min<int64_t>(Scaled, FProgress->maximum())));
  FProgressRate.Update(Value, Platform::GetMilliseconds());
  const std::string Rate = FProgressRate.Text();
  FProgress->setFormat(Rate.empty() ? QString("%p%") : "%p%   " + QStr(Rate));
}

void TFormMain::SetProgressUnit(int64_t BytesPerStep) {
  FProgressBytesPerStep = BytesPerStep;
  FProgressRate.Start(FProgressMax, BytesPerStep, Platform::GetMilliseconds());
}

void TFormMain::SetBusy(TBusy Value) {
  FBusy = Value;
  const bool Cursor = Value == TBusy::Operation;
  if (Cursor && !FCursorSet) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FCursorSet = true;
  } else if (!Cursor && FCursorSet) {
    QApplication::restoreOverrideCursor();
    FCursorSet = false;
  }
  UpdateControls();
  // The button that started the operation gets the focus back.
  if (Value == TBusy::Idle && FOperationButton) {
    if (FOperationButton->isEnabled())
      FOperationButton->setFocus();
    FOperationButton = nullptr;
  }
}

void TFormMain::UpdateControls() {
  const bool Idle = FBusy == TBusy::Idle;
  const bool ToolReady = IsProgrammerInstalled(QPath(FCubeProgPath->text()));
  auto NotEmpty = [](const QString& Text) { return !Text.isEmpty(); };
  auto NamesFile = [](const QString& Text) {
    std::error_code Error;
    return std::filesystem::is_regular_file(QPath(Text), Error);
  };
  const QString FileSystem = FFileSystem->currentText();

  FButtonBuild->setEnabled(Idle && NotEmpty(FBuildInputPath->text()) &&
                           NotEmpty(FBuildOutputFile->text()));
  // Build's input folder and Upload's device inputs; the image is the child's own.
  FButtonDeploy->setEnabled(Idle && NotEmpty(FBuildInputPath->text()) && NotEmpty(FileSystem) &&
                            ToolReady);
  FButtonUpload->setEnabled(Idle && NamesFile(FBuildOutputFile->text()) && NotEmpty(FileSystem) &&
                            ToolReady);
  FButtonVerify->setEnabled(Idle && NamesFile(FBuildOutputFile->text()) && NotEmpty(FileSystem) &&
                            ToolReady);
  FButtonDownload->setEnabled(Idle && NotEmpty(FExtractInputFile->text()) && NotEmpty(FileSystem) &&
                              ToolReady);
  FButtonExtract->setEnabled(Idle && NamesFile(FExtractInputFile->text()) &&
                             NotEmpty(FExtractOutputPath->text()));
  FButtonReset->setEnabled(Idle && ToolReady);
  FInputs->setEnabled(Idle);
  // The lists' readers have no point at which they could stop, so Abort is
  // offered only while an operation runs.
  FButtonAbort->setEnabled(FBusy == TBusy::Operation);
  UpdateButtonHints(ToolReady);
}

std::optional<programmer::TResetMode> TFormMain::GetResetMode() const {
  return SelectedResetMode(*FResetMode);
}

void TFormMain::LoadSettings(const std::string& FileName) {
  // A file that cannot be read is reported, and the window still opens
  // with the defaults; saving reads the file first, so it fails again
  // rather than overwrite what could not be read.
  std::error_code Error;
  const bool FirstStart =
      !std::filesystem::exists(std::filesystem::symlink_status(ToPath(FileName), Error));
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
    for (const std::filesystem::path& Folder :
         {ToPath(Settings.BuildInputPath), ToPath(Settings.ExtractOutputPath),
          ToPath(Settings.BuildOutputFile).parent_path(),
          ToPath(Settings.ExtractInputFile).parent_path()})
      if (!Folder.empty())
        std::filesystem::create_directories(Folder, Error);
  SettingsToControls(Settings, SettingsControls());
  FGeometry->Restore(QSize(Settings.FormWidth, Settings.FormHeight), Settings.Maximized);

  if (!ReadError.empty())
    throw EError(ReadError);
}

void TFormMain::SaveSettings() {
  TIniFile Ini(FSettingsFileName);
  TSettings Settings = SettingsFromControls(SettingsControls());
  const QSize Size = FGeometry->NormalSize();
  Settings.FormWidth = Size.width();
  Settings.FormHeight = Size.height();
  Settings.Maximized = FGeometry->IsMaximized();
  WriteSettings(Ini, Settings);
  std::error_code Error;
  const std::filesystem::path SettingsFolder = ToPath(FSettingsFileName).parent_path();
  if (FCreateSettingsFolder && !SettingsFolder.empty())
    std::filesystem::create_directories(SettingsFolder, Error);
  Ini.UpdateFile();
}

} // namespace tesspack::app
