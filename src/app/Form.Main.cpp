#include "app/Form.Main.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

#include "app/AppPaths.h"
#include "app/CommandLine.h"
#include "app/DeviceChild.h"
#include "app/QtText.h"
#include "app/WindowGeometry.h"
#include "common/Common.h"
#include "common/Platform.h"
#include "product/OperationFrame.h"
#include "programmer/Installation.h"

// Outside any namespace, as Qt's resource initialisation wants it: the
// resources live in a static library, which the linker would drop unasked.
static void InitResources() {
  Q_INIT_RESOURCE(tesspack);
}

namespace tesspack::app {

using namespace common;
using namespace programmer;

namespace {

const char* const Caption = "Tesspack";

} // namespace

void TDeviceListComboBox::showPopup() {
  if (OnDropDown && !OnDropDown())
    return;
  QComboBox::showPopup();
}

std::string AboutText(const std::string& Caption) {
  return Caption + "\n\nVersion " + ProgramVersion() + "\n\nReleased under the MIT License.";
}

std::string LicenceText() {
  InitResources();
  QFile File(":/LICENSE");
  return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
}

QIcon ApplicationIcon() {
  InitResources();
  // A Qt without the SVG image plugin (the Windows build) gets the same
  // picture drawn ahead of time (scripts/make-windows-icon).
  if (QImageReader::supportedImageFormats().contains("svg"))
    return QIcon(":/icons/tesspack.svg");
  return QIcon(":/icons/tesspack.png");
}

TFormMain::TFormMain(QWidget* Parent) : QWidget(Parent) {
  const TSettingsLocation Location =
      LocateSettings(StdStr(QCoreApplication::applicationFilePath()));
  FSettingsFileName = Location.FileName;
  FDefaultFolder = Location.DefaultFolder;
  FCreateSettingsFolder = Location.InConfigFolder;
  FCreateDefaultFolders = true;
  FormCreate();
}

void TFormMain::SetSettingsFileName(const std::string& FileName) {
  FSettingsFileName = FileName;
  FDefaultFolder = IncludeTrailingPathDelimiter(
      StdStr(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
  FCreateSettingsFolder = false;
  // Beside the test program: nothing to prepare there.
  FCreateDefaultFolders = false;
}

TFormMain::~TFormMain() {
  delete FChild; // ends a child that still runs
  if (FCursorSet)
    QApplication::restoreOverrideCursor();
  // A window of its own (no parent): it goes with the main window.
  delete FMessageBox;
}

void TFormMain::FormCreate() {
  CreateControls();

  for (QLineEdit* Edit : {EditBuildInputPath, EditBuildOutputFile, EditExtractInputFile,
                          EditExtractOutputPath, EditCubeProgPath})
    Edit->clear();
  ButtonAbort->setEnabled(false);
  for (QComboBox* Combo :
       {ComboBoxExternalLoader1, ComboBoxExternalLoader2,
        static_cast<QComboBox*>(ComboBoxFileSystem), static_cast<QComboBox*>(ComboBoxProbe)})
    Combo->setEditText(QString());
  ComboBoxFileSystem->setToolTip(
      QString::fromUtf8("file system address and size (e.g. \"08100000 # 256 KB\")"));
  ComboBoxProbe->setToolTip("serial number of the ST-LINK probe to use (empty: the first one)");
  CheckBoxUploadChangedOnly->setToolTip(
      "Upload reads each 512 KiB chunk first and leaves out the ones the device already holds");
  CheckBoxUploadVerify->setToolTip(
      "Upload reads the written chunks back and compares them with the image file");
  for (const programmer::TResetModeName& Entry : programmer::ResetModeNames)
    ComboBoxResetMode->addItem(Entry.Label);
  ComboBoxResetMode->setCurrentIndex(0);
  ClearLog();
  // The smallest size is the size at creation, as far as the screen has room
  // (TWindowGeometry shrinks it to the screen when it is smaller).
  setMinimumSize(size());
  FGeometry = new TWindowGeometry(*this);

  auto Bind = [this](QPushButton* Button, void (TFormMain::*Handler)()) {
    connect(Button, &QPushButton::clicked, this,
            [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
  };
  Bind(ButtonBuild, &TFormMain::ButtonBuildClick);
  Bind(ButtonUpload, &TFormMain::ButtonUploadClick);
  Bind(ButtonVerify, &TFormMain::ButtonVerifyClick);
  Bind(ButtonDownload, &TFormMain::ButtonDownloadClick);
  Bind(ButtonExtract, &TFormMain::ButtonExtractClick);
  Bind(ButtonReset, &TFormMain::ButtonResetClick);
  Bind(ButtonAbort, &TFormMain::ButtonAbortClick);
  Bind(ButtonAbout, &TFormMain::ButtonAboutClick);
  Bind(ButtonBrowseBuildInputPath, &TFormMain::ButtonBrowseBuildInputPathClick);
  Bind(ButtonBrowseBuildOutputFile, &TFormMain::ButtonBrowseBuildOutputFileClick);
  Bind(ButtonBrowseExtractInputFile, &TFormMain::ButtonBrowseExtractInputFileClick);
  Bind(ButtonBrowseExtractOutputPath, &TFormMain::ButtonBrowseExtractOutputPathClick);
  Bind(ButtonBrowseCubeProgPath, &TFormMain::ButtonBrowseCubeProgPathClick);
  ConnectChangeHandlers();
  ComboBoxFileSystem->OnDropDown = [this] {
    bool OpenNow = true;
    Guarded([this, &OpenNow] { OpenNow = ComboBoxFileSystemDropDown(); });
    return OpenNow;
  };
  ComboBoxProbe->OnDropDown = [this] {
    bool OpenNow = true;
    Guarded([this, &OpenNow] { OpenNow = ComboBoxProbeDropDown(); });
    return OpenNow;
  };
}

void TFormMain::FormShow() {
  Guarded([this] { LoadSettings(FSettingsFileName); });
  UpdateControls();
  if (ButtonBuild->isEnabled())
    ButtonBuild->setFocus();
}

void TFormMain::FormResize() {
  for (QComboBox* Combo :
       {ComboBoxExternalLoader1, ComboBoxExternalLoader2,
        static_cast<QComboBox*>(ComboBoxFileSystem), static_cast<QComboBox*>(ComboBoxProbe)})
    if (QLineEdit* Edit = Combo->lineEdit())
      Edit->deselect();
}

void TFormMain::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FShown)
    return;
  FShown = true;
  FormShow();
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  // An operation (or a list's child) runs on this window's stack: the
  // window must outlive it.
  if (FIsBusy || FIsProbing) {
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
  FormResize();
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
  if (FIsBusy || FIsProbing)
    Box->show();
  else
    Box->exec();
}

void TFormMain::LogLine(const std::string& Line) {
  AppendLogLine(Line, true);
}

void TFormMain::AppendLogLine(const std::string& Line, bool Pump) {
  QTextCursor Cursor(MemoLog->document());
  Cursor.movePosition(QTextCursor::End);
  // After a clear the first line goes into the document's one empty block.
  if (FLogHasLines || !MemoLog->document()->isEmpty())
    Cursor.insertBlock();
  Cursor.insertText(QStr(Line));
  FLogHasLines = true;
  MemoLog->moveCursor(QTextCursor::End);
  MemoLog->ensureCursorVisible();
  if (Pump)
    QCoreApplication::processEvents();
}

void TFormMain::ClearLog() {
  MemoLog->clear();
  FLogHasLines = false;
}

void TFormMain::ProcessEvents() {
  QCoreApplication::processEvents();
}

// QProgressBar counts in int: a larger maximum is shown in coarser steps.
void TFormMain::SetProgressMax(int64_t Value) {
  FProgressMax = std::max<int64_t>(0, Value);
  FProgressShift = 0;
  while ((FProgressMax >> FProgressShift) > INT_MAX)
    ++FProgressShift;
  // A maximum of 0 would turn the bar into a busy indicator.
  ProgressBar1->setMaximum(std::max(1, static_cast<int>(FProgressMax >> FProgressShift)));
  FProgressRate.Start(FProgressMax, FProgressBytesPerStep, Platform::GetMilliseconds());
  SetProgressPosition(FProgressPosition);
}

void TFormMain::SetProgressPosition(int64_t Value) {
  FProgressPosition = Value;
  int64_t Scaled = std::max<int64_t>(0, Value) >> FProgressShift;
  ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(Scaled, ProgressBar1->maximum())));
  FProgressRate.Update(Value, Platform::GetMilliseconds());
  const std::string Rate = FProgressRate.Text();
  ProgressBar1->setFormat(Rate.empty() ? QString("%p%") : "%p%   " + QStr(Rate));
}

void TFormMain::SetProgressUnit(int64_t BytesPerStep) {
  FProgressBytesPerStep = BytesPerStep;
  FProgressRate.Start(FProgressMax, BytesPerStep, Platform::GetMilliseconds());
}

void TFormMain::SetBusy(bool Value) {
  FIsBusy = Value;
  if (Value && !FCursorSet) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FCursorSet = true;
  } else if (!Value && FCursorSet) {
    QApplication::restoreOverrideCursor();
    FCursorSet = false;
  }
  UpdateControls();
  // The button that started the operation gets the focus back.
  if (!Value && FOperationButton) {
    if (FOperationButton->isEnabled())
      FOperationButton->setFocus();
    FOperationButton = nullptr;
  }
}

void TFormMain::UpdateControls() {
  const bool Idle = !FIsBusy && !FIsProbing;
  const bool ToolReady = IsProgrammerInstalled(StdStr(EditCubeProgPath->text()));
  auto NotEmpty = [](const QString& Text) { return !Text.isEmpty(); };
  auto NamesFile = [](const QString& Text) { return FileExists(StdStr(Text)); };
  const QString FileSystem = ComboBoxFileSystem->currentText();

  ButtonBuild->setEnabled(Idle && NotEmpty(EditBuildInputPath->text()) &&
                          NotEmpty(EditBuildOutputFile->text()));
  ButtonUpload->setEnabled(Idle && NamesFile(EditBuildOutputFile->text()) && NotEmpty(FileSystem) &&
                           ToolReady);
  ButtonVerify->setEnabled(Idle && NamesFile(EditBuildOutputFile->text()) && NotEmpty(FileSystem) &&
                           ToolReady);
  ButtonDownload->setEnabled(Idle && NotEmpty(EditExtractInputFile->text()) &&
                             NotEmpty(FileSystem) && ToolReady);
  ButtonExtract->setEnabled(Idle && NamesFile(EditExtractInputFile->text()) &&
                            NotEmpty(EditExtractOutputPath->text()));
  ButtonReset->setEnabled(Idle && ToolReady);
  Panel1->setEnabled(Idle);
  // The region probe has no point at which it could stop, so Abort is
  // offered only while an operation runs.
  ButtonAbort->setEnabled(FIsBusy);
  UpdateButtonHints(ToolReady);
  QCoreApplication::processEvents();
}

std::optional<programmer::TResetMode> TFormMain::GetResetMode() const {
  // The list holds the names' table in its order.
  const int Index = ComboBoxResetMode->currentIndex();
  if (Index < 0 || Index >= static_cast<int>(programmer::ResetModeNames.size()))
    return std::nullopt;
  return programmer::ResetModeNames[Index].Mode;
}

void TFormMain::RunFrame(QPushButton* Starter, const char* Banner, bool ClearAbort,
                         void (TFormMain::*Operation)()) {
  // The buttons are disabled meanwhile; this also holds for a click that
  // reaches a handler some other way.
  if (FIsBusy || FIsProbing)
    return;
  FOperationButton = Starter;
  product::RunOperationFrame(*this, Banner, ClearAbort,
                             [this, Operation] { (this->*Operation)(); });
}

void TFormMain::ButtonBuildClick() {
  RunFrame(ButtonBuild, "BUILD ...", true, &TFormMain::BuildImage);
}
void TFormMain::ButtonUploadClick() {
  UploadImage();
}
void TFormMain::ButtonVerifyClick() {
  VerifyImage();
}
void TFormMain::ButtonDownloadClick() {
  DownloadImage();
}
void TFormMain::ButtonExtractClick() {
  RunFrame(ButtonExtract, "EXTRACT ...", true, &TFormMain::ExtractImage);
}
void TFormMain::ButtonResetClick() {
  ResetDevice();
}

void TFormMain::ButtonAbortClick() {
  FAbort = true;
  if (FChild)
    FChild->Abort();
}

void TFormMain::ButtonAboutClick() {
  ShowMessage(AboutText(StdStr(windowTitle())), LicenceText());
}

} // namespace tesspack::app
