#include "Form.Main.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Common.h"
#include "DeviceChild.h"
#include "Installation.h"

namespace {

const char* const Caption = "Tesspack";
const char* const Version = TESSPACK_VERSION; // the project's version, from CMake

// Client size at 96 dpi; Qt scales it with the screen.
constexpr int ClientWidth = 561;
constexpr int ClientHeight = 429;
constexpr int RowHeight = 21;

// The wanted family when the system has it, else the system's own font of
// that kind, at the wanted pixel size.
QFont PickFont(const char* Family, QFontDatabase::SystemFont Fallback, int PixelSize) {
  QFont Font = QFontDatabase::families().contains(QString(Family), Qt::CaseInsensitive)
                   ? QFont(QString(Family))
                   : QFontDatabase::systemFont(Fallback);
  Font.setPixelSize(PixelSize);
  return Font;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Text, int Width,
                        int Height) {
  auto* Button = new QPushButton(QString(Text), Parent);
  Button->setObjectName(Name);
  Button->setFixedSize(Width, Height);
  Button->setAutoDefault(false);
  return Button;
}

QComboBox* SetUpCombo(QComboBox* Combo, const char* Name, bool FreeText) {
  Combo->setObjectName(Name);
  Combo->setFixedHeight(RowHeight);
  Combo->setEditable(FreeText);
  // Enter must not add the typed text to the list: an empty region list is
  // what lets the drop-down ask the device.
  Combo->setInsertPolicy(QComboBox::NoInsert);
  return Combo;
}

// The check boxes show their caption on the left of the box.
QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, const char* Text) {
  auto* Box = new QCheckBox(QString(Text), Parent);
  Box->setObjectName(Name);
  Box->setLayoutDirection(Qt::RightToLeft);
  Box->setFixedHeight(RowHeight);
  return Box;
}

} // namespace

void TFileSystemComboBox::showPopup() {
  if (OnDropDown && !OnDropDown())
    return;
  QComboBox::showPopup();
}

std::string AboutText(const std::string& Caption) {
  return Caption + "\n\nVersion " + Version;
}

TFormMain::TFormMain(QWidget* Parent) : QWidget(Parent) {
  std::string Exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
  std::string Name = ExtractFileName(Exe);
  size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos && Dot > 0)
    Exe.resize(Exe.size() - (Name.size() - Dot));
  FSettingsFileName = Exe + ".ini";
  FormCreate();
}

TFormMain::~TFormMain() {
  delete FChild; // ends a child that still runs
  if (FCursorSet)
    QApplication::restoreOverrideCursor();
}

void TFormMain::CreateControls() {
  setObjectName("FormMain");
  setWindowTitle(Caption);
  setFont(PickFont("Tahoma", QFontDatabase::GeneralFont, 11));

  auto* Root = new QVBoxLayout(this);
  Root->setContentsMargins(0, 0, 0, 0);
  Root->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* Grid = new QGridLayout(Panel1);
  Grid->setContentsMargins(8, 8, 8, 4);
  Grid->setHorizontalSpacing(6);
  Grid->setVerticalSpacing(6);
  Grid->setColumnMinimumWidth(0, 114);
  Grid->setColumnStretch(1, 1);
  Grid->setColumnMinimumWidth(2, 23);
  Root->addWidget(Panel1);

  int Row = 0;
  auto AddLabel = [&](const char* Text) {
    auto* Label = new QLabel(QString(Text), Panel1);
    Label->setObjectName(QString("Label%1").arg(Row + 1));
    Label->setFixedHeight(RowHeight);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid->addWidget(Label, Row, 0);
  };
  auto AddEdit = [&](const char* Text, const char* EditName, const char* ButtonName,
                     QLineEdit*& Edit, QPushButton*& Button) {
    AddLabel(Text);
    Edit = new QLineEdit(Panel1);
    Edit->setObjectName(EditName);
    Edit->setFixedHeight(RowHeight);
    Grid->addWidget(Edit, Row, 1);
    Button = MakeButton(Panel1, ButtonName, "...", 23, RowHeight);
    Grid->addWidget(Button, Row, 2);
    ++Row;
  };
  AddEdit("Build - Input Path", "EditBuildInputPath", "ButtonBrowseBuildInputPath",
          EditBuildInputPath, ButtonBrowseBuildInputPath);
  AddEdit("Build - Output File", "EditBuildOutputFile", "ButtonBrowseBuildOutputFile",
          EditBuildOutputFile, ButtonBrowseBuildOutputFile);
  AddEdit("Extract - Input File", "EditExtractInputFile", "ButtonBrowseExtractInputFile",
          EditExtractInputFile, ButtonBrowseExtractInputFile);
  AddEdit("Extract - Output Path", "EditExtractOutputPath", "ButtonBrowseExtractOutputPath",
          EditExtractOutputPath, ButtonBrowseExtractOutputPath);
  AddEdit("STM32CubeProg Path", "EditCubeProgPath", "ButtonBrowseCubeProgPath", EditCubeProgPath,
          ButtonBrowseCubeProgPath);

  auto AddLoader = [&](const char* Text, const char* Name) {
    AddLabel(Text);
    auto* Combo = SetUpCombo(new QComboBox(Panel1), Name, true);
    Grid->addWidget(Combo, Row, 1);
    ++Row;
    return Combo;
  };
  ComboBoxExternalLoader1 = AddLoader("External Loader 1", "ComboBoxExternalLoader1");
  ComboBoxExternalLoader2 = AddLoader("External Loader 2", "ComboBoxExternalLoader2");

  // The last two rows: a narrow combo box, and a check box that stays at
  // its place on the left when the window widens.
  auto AddOptionRow = [&](const char* Text, QComboBox* Combo, QCheckBox* Box) {
    AddLabel(Text);
    Combo->setFixedWidth(148);
    auto* Line = new QHBoxLayout();
    Line->setContentsMargins(0, 0, 0, 0);
    Line->setSpacing(0);
    Line->addWidget(Combo);
    Line->addSpacing(391 - 128 - 148);
    Line->addWidget(Box);
    Line->addStretch(1);
    Grid->addLayout(Line, Row, 1, 1, 2);
    ++Row;
  };
  ComboBoxResetMode = SetUpCombo(new QComboBox(Panel1), "ComboBoxResetMode", false);
  CheckBoxConvertElfToTqx = MakeCheckBox(Panel1, "CheckBoxConvertElfToTqx", "Convert .ELF to .TQX");
  AddOptionRow("ST-LINK Reset Mode", ComboBoxResetMode, CheckBoxConvertElfToTqx);
  ComboBoxFileSystem = new TFileSystemComboBox(Panel1);
  SetUpCombo(ComboBoxFileSystem, "ComboBoxFileSystem", true);
  CheckBoxCompressTqx = MakeCheckBox(Panel1, "CheckBoxCompressTqx", "Compress .TQX");
  AddOptionRow("File System", ComboBoxFileSystem, CheckBoxCompressTqx);
  // One width for both, so that the two boxes stand one above the other.
  const int BoxWidth = std::max(
      {133, CheckBoxConvertElfToTqx->sizeHint().width(), CheckBoxCompressTqx->sizeHint().width()});
  CheckBoxConvertElfToTqx->setFixedWidth(BoxWidth);
  CheckBoxCompressTqx->setFixedWidth(BoxWidth);

  auto* Lower = new QVBoxLayout();
  Lower->setContentsMargins(8, 6, 8, 8);
  Lower->setSpacing(6);
  Root->addLayout(Lower, 1);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setFixedHeight(17);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Lower->addWidget(ProgressBar1);

  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName("MemoLog");
  MemoLog->setFont(PickFont("Consolas", QFontDatabase::FixedFont, 13));
  MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoLog->setMinimumHeight(40);
  Lower->addWidget(MemoLog, 1);

  auto* Buttons = new QHBoxLayout();
  Buttons->setSpacing(6);
  ButtonBuild = MakeButton(this, "ButtonBuild", "Build", 75, 25);
  ButtonUpload = MakeButton(this, "ButtonUpload", "Upload", 75, 25);
  ButtonVerify = MakeButton(this, "ButtonVerify", "Verify", 75, 25);
  ButtonDownload = MakeButton(this, "ButtonDownload", "Download", 75, 25);
  ButtonExtract = MakeButton(this, "ButtonExtract", "Extract", 75, 25);
  ButtonAbort = MakeButton(this, "ButtonAbort", "Abort", 75, 25);
  ButtonReset = MakeButton(this, "ButtonReset", "Reset", 75, 25);
  ButtonAbout = MakeButton(this, "ButtonAbout", "?", 25, 25);
  for (QPushButton* Button :
       {ButtonBuild, ButtonUpload, ButtonVerify, ButtonDownload, ButtonExtract, ButtonAbort})
    Buttons->addWidget(Button);
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonAbout);
  Lower->addLayout(Buttons);

  // Kept out of the layouts: hidden, and nothing in the program shows it.
  ButtonReset->setGeometry(391, 302, 75, 25);
  ButtonReset->hide();

  QWidget* TabOrder[] = {EditBuildInputPath,
                         ButtonBrowseBuildInputPath,
                         EditBuildOutputFile,
                         ButtonBrowseBuildOutputFile,
                         EditExtractInputFile,
                         ButtonBrowseExtractInputFile,
                         EditExtractOutputPath,
                         ButtonBrowseExtractOutputPath,
                         EditCubeProgPath,
                         ButtonBrowseCubeProgPath,
                         ComboBoxExternalLoader1,
                         ComboBoxExternalLoader2,
                         ComboBoxResetMode,
                         ComboBoxFileSystem,
                         CheckBoxConvertElfToTqx,
                         CheckBoxCompressTqx,
                         ProgressBar1,
                         MemoLog,
                         ButtonBuild,
                         ButtonUpload,
                         ButtonVerify,
                         ButtonDownload,
                         ButtonExtract,
                         ButtonAbort,
                         ButtonReset,
                         ButtonAbout};
  for (size_t I = 1; I < std::size(TabOrder); ++I)
    QWidget::setTabOrder(TabOrder[I - 1], TabOrder[I]);

  resize(ClientWidth, ClientHeight);
}

void TFormMain::FormCreate() {
  CreateControls();

  for (QLineEdit* Edit : {EditBuildInputPath, EditBuildOutputFile, EditExtractInputFile,
                          EditExtractOutputPath, EditCubeProgPath})
    Edit->clear();
  ButtonAbort->setEnabled(false);
  for (QComboBox* Combo : {ComboBoxExternalLoader1, ComboBoxExternalLoader2,
                           static_cast<QComboBox*>(ComboBoxFileSystem)})
    Combo->setEditText(QString());
  ComboBoxFileSystem->setToolTip(
      QString::fromUtf8("file system address and size (e.g. \"08100000 # 256 KB\")"));
  ComboBoxResetMode->addItems({"Hardware", "Software", "Core"});
  ComboBoxResetMode->setCurrentIndex(0);
  ClearLog();
  // The smallest size is the size at creation; a larger font than the
  // designed one may need more room than 561 x 429.
  resize(size().expandedTo(minimumSizeHint()));
  setMinimumSize(size());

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
}

void TFormMain::FormShow() {
  Guarded([this] { LoadSettings(FSettingsFileName); });
  if (QScreen* Screen = screen()) {
    QRect Area = Screen->availableGeometry();
    move(Area.center() - QPoint(width() / 2, height() / 2));
  }
  UpdateControls();
  if (ButtonBuild->isEnabled())
    ButtonBuild->setFocus();
}

void TFormMain::FormResize() {
  for (QComboBox* Combo : {ComboBoxExternalLoader1, ComboBoxExternalLoader2,
                           static_cast<QComboBox*>(ComboBoxFileSystem)})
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
  // An operation (or the region probe) runs on this window's stack: the
  // window must outlive it.
  if (FIsBusy || FIsProbing) {
    Event->ignore();
    return;
  }
  // A settings file that cannot be written costs the settings, not the
  // ability to close the window.
  Guarded([this] { SaveSettings(); });
  Event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CompletePendingSize();
  FormResize();
}

void TFormMain::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  CompletePendingSize();
}

void TFormMain::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange)
    CompletePendingSize();
}

void TFormMain::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

void TFormMain::ShowMessage(const std::string& Text) {
  // No parent: centred on the screen. Plain text: shown as it is.
  QMessageBox Box(QMessageBox::Information, Caption, QString::fromStdString(Text), QMessageBox::Ok);
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
}

void TFormMain::ShowError(const std::string& Message) {
  QMessageBox Box(QMessageBox::Critical, Caption, QString::fromStdString(Message), QMessageBox::Ok,
                  this);
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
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
  Cursor.insertText(QString::fromStdString(Line));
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
  SetProgressPosition(FProgressPosition);
}

void TFormMain::SetProgressPosition(int64_t Value) {
  FProgressPosition = Value;
  int64_t Scaled = std::max<int64_t>(0, Value) >> FProgressShift;
  ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(Scaled, ProgressBar1->maximum())));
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
}

void TFormMain::UpdateControls() {
  const bool Idle = !FIsBusy && !FIsProbing;
  const bool ToolReady = IsProgrammerInstalled(EditCubeProgPath->text().toStdString());
  auto NotEmpty = [](const QString& Text) { return !Text.isEmpty(); };
  auto NamesFile = [](const QString& Text) { return FileExists(Text.toStdString()); };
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
  QCoreApplication::processEvents();
}

int TFormMain::GetResetMode() const {
  return ComboBoxResetMode->currentIndex();
}

void TFormMain::RunFrame(const char* Banner, bool ClearAbort, void (TFormMain::*Operation)()) {
  // The buttons are disabled meanwhile; this also holds for a click that
  // reaches a handler some other way.
  if (FIsBusy || FIsProbing)
    return;
  RunOperationFrame(*this, Banner, ClearAbort, [this, Operation] { (this->*Operation)(); });
}

void TFormMain::ButtonBuildClick() {
  RunFrame("BUILD ...", true, &TFormMain::BuildImage);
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
  RunFrame("EXTRACT ...", true, &TFormMain::ExtractImage);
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
  ShowMessage(AboutText(windowTitle().toStdString()));
}
