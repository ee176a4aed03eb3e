// The window's controls: created once, sized from their size hints and the
// font (never from fixed pixels, so that every style and scale fits), and
// the tooltips that say what a button does or why it is disabled.
#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/AboutBox.h"
#include "app/DeviceListComboBox.h"
#include "app/FormMain.h"
#include "app/ItemDetailsDelegate.h"
#include "app/LogView.h"
#include "app/PathDrop.h"
#include "app/QtText.h"
#include "app/SettingsBinding.h"
#include "common/Files.h"
#include "programmer/CubeProgPaths.h"

namespace tesspack::app {

using namespace common;

namespace {

// The designed client size at 96 dpi; the window is never smaller by
// default, and larger when its controls need it.
constexpr int DesignedWidth = 561;
constexpr int DesignedHeight = 429;
constexpr int LogLines = 12;

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* Button = new QPushButton(QString(Text), Parent);
  Button->setObjectName(Name);
  // Enter (or Return) clicks the focused button.
  Button->setAutoDefault(true);
  return Button;
}

QComboBox* SetUpCombo(QComboBox* Combo, const char* Name, bool FreeText) {
  Combo->setObjectName(Name);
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
  return Box;
}

} // namespace

void TFormMain::CreateControls() {
  setObjectName("FormMain");
  setWindowTitle("Tesspack");
  setWindowIcon(ApplicationIcon());

  // Everything scrolls when the screen is smaller than the controls need
  // (a large scale factor on a small screen); otherwise no scroll bar shows.
  auto* Root = new QVBoxLayout(this);
  Root->setContentsMargins(0, 0, 0, 0);
  auto* Scroll = new QScrollArea(this);
  Scroll->setObjectName("ScrollArea");
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidgetResizable(true);
  Root->addWidget(Scroll);
  FContent = new QWidget(Scroll);
  FContent->setObjectName("Content");
  auto* Column = new QVBoxLayout(FContent);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);

  FInputs = new QWidget(FContent);
  FInputs->setObjectName("Inputs");
  auto* Grid = new QGridLayout(FInputs);
  Grid->setContentsMargins(8, 8, 8, 4);
  Grid->setHorizontalSpacing(6);
  Grid->setVerticalSpacing(6);
  Grid->setColumnStretch(1, 1);
  Column->addWidget(FInputs);

  int Row = 0;
  auto AddLabel = [&](const char* Text, QWidget* Buddy) {
    auto* Label = new QLabel(QString(Text), FInputs);
    Label->setObjectName("LabelOf" + Buddy->objectName());
    Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label->setBuddy(Buddy);
    Grid->addWidget(Label, Row, 0);
  };
  auto AddEdit = [&](const char* Text, const char* EditName, const char* ButtonName,
                     QLineEdit*& Edit, QPushButton*& Button, bool Folder) {
    Edit = new QLineEdit(FInputs);
    Edit->setObjectName(EditName);
    new TPathDrop(*Edit, Folder);
    AddLabel(Text, Edit);
    Grid->addWidget(Edit, Row, 1);
    Button = MakeButton(FInputs, ButtonName, "...");
    // As wide as the caption needs, and no narrower than the edit is high.
    Button->setFixedWidth(
        std::max(Edit->sizeHint().height(), Button->fontMetrics().horizontalAdvance(" ... ") * 2));
    Grid->addWidget(Button, Row, 2);
    ++Row;
  };
  AddEdit("Build - &Input Path", "EditBuildInputPath", "ButtonBrowseBuildInputPath",
          FBuildInputPath, FBrowseBuildInputPath, true);
  AddEdit("Build - &Output File", "EditBuildOutputFile", "ButtonBrowseBuildOutputFile",
          FBuildOutputFile, FBrowseBuildOutputFile, false);
  AddEdit("Extract - I&nput File", "EditExtractInputFile", "ButtonBrowseExtractInputFile",
          FExtractInputFile, FBrowseExtractInputFile, false);
  AddEdit("Extract - Output &Path", "EditExtractOutputPath", "ButtonBrowseExtractOutputPath",
          FExtractOutputPath, FBrowseExtractOutputPath, true);
  AddEdit("&STM32CubeProg Path", "EditCubeProgPath", "ButtonBrowseCubeProgPath", FCubeProgPath,
          FBrowseCubeProgPath, true);

  auto AddLoader = [&](const char* Text, const char* Name) {
    auto* Combo = SetUpCombo(new QComboBox(FInputs), Name, true);
    AddLabel(Text, Combo);
    Grid->addWidget(Combo, Row, 1, 1, 2);
    ++Row;
    return Combo;
  };
  FExternalLoader1 = AddLoader("External &Loader 1", "ComboBoxExternalLoader1");
  FExternalLoader2 = AddLoader("External Loader &2", "ComboBoxExternalLoader2");

  // The last rows: a narrow combo box wide enough for a region text
  // ("0100000000 # 64 MB") with its arrow, and a check box that stays at its
  // place on the left when the window widens. The last row has no combo
  // box: its check box stands below the others.
  auto AddOptionRow = [&](const char* Text, QComboBox* Combo, QCheckBox* Box) {
    auto* Line = new QHBoxLayout();
    Line->setContentsMargins(0, 0, 0, 0);
    Line->setSpacing(0);
    if (Combo) {
      Combo->setMinimumContentsLength(20);
      Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      AddLabel(Text, Combo);
      Line->addWidget(Combo);
    } else {
      Line->addSpacing(FFileSystem->sizeHint().width());
    }
    Line->addSpacing(Box->fontMetrics().averageCharWidth() * 4);
    Line->addWidget(Box);
    Line->addStretch(1);
    Grid->addLayout(Line, Row, 1, 1, 2);
    ++Row;
  };
  FResetMode = SetUpCombo(new QComboBox(FInputs), "ComboBoxResetMode", false);
  FConvertElfToTqx = MakeCheckBox(FInputs, "CheckBoxConvertElfToTqx", "&Convert .ELF to .TQX");
  AddOptionRow("ST-LINK &Reset Mode", FResetMode, FConvertElfToTqx);
  FFileSystem = new TDeviceListComboBox(FInputs);
  SetUpCombo(FFileSystem, "ComboBoxFileSystem", true);
  FCompressTqx = MakeCheckBox(FInputs, "CheckBoxCompressTqx", "Co&mpress .TQX");
  AddOptionRow("&File System", FFileSystem, FCompressTqx);
  FProbe = new TDeviceListComboBox(FInputs);
  SetUpCombo(FProbe, "ComboBoxProbe", true);
  FProbe->setItemDelegate(new TItemDetailsDelegate(FProbe));
  // The region list shows the loader that reaches a region the same way.
  FFileSystem->setItemDelegate(new TItemDetailsDelegate(FFileSystem));
  FUploadChangedOnly = MakeCheckBox(FInputs, "CheckBoxUploadChangedOnly", "Only c&hanged chunks");
  AddOptionRow("Prob&e", FProbe, FUploadChangedOnly);
  FUploadVerify = MakeCheckBox(FInputs, "CheckBoxUploadVerify", "Verify &after upload");
  AddOptionRow(nullptr, nullptr, FUploadVerify);
  // One width for all, so that the boxes stand one above the other.
  QCheckBox* const Boxes[] = {FConvertElfToTqx, FCompressTqx, FUploadChangedOnly, FUploadVerify};
  int BoxWidth = 0;
  for (QCheckBox* Box : Boxes)
    BoxWidth = std::max(BoxWidth, Box->sizeHint().width());
  for (QCheckBox* Box : Boxes)
    Box->setMinimumWidth(BoxWidth);

  auto* Lower = new QVBoxLayout();
  Lower->setContentsMargins(8, 6, 8, 8);
  Lower->setSpacing(6);
  Column->addLayout(Lower, 1);

  FProgress = new QProgressBar(FContent);
  FProgress->setObjectName("Progress");
  FProgress->setTextVisible(true);
  FProgress->setFormat("%p%");
  FProgress->setRange(0, 100);
  FProgress->setValue(0);
  Lower->addWidget(FProgress);

  FLog = new TLogView(LogLines, FContent);
  FLog->setObjectName("Log");
  FLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Long lines wrap, so that DONE or ERROR never hides behind a scroll bar.
  FLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the buttons; the log is never read, so a typed tab
  // would be of no use.
  FLog->setTabChangesFocus(true);
  Lower->addWidget(FLog, 1);

  auto* Buttons = new QHBoxLayout();
  Buttons->setSpacing(6);
  FButtonBuild = MakeButton(FContent, "ButtonBuild", "&Build");
  FButtonDeploy = MakeButton(FContent, "ButtonDeploy", "Deplo&y");
  FButtonUpload = MakeButton(FContent, "ButtonUpload", "&Upload");
  FButtonVerify = MakeButton(FContent, "ButtonVerify", "&Verify");
  FButtonDownload = MakeButton(FContent, "ButtonDownload", "&Download");
  FButtonExtract = MakeButton(FContent, "ButtonExtract", "E&xtract");
  FButtonAbort = MakeButton(FContent, "ButtonAbort", "Abor&t");
  FButtonReset = MakeButton(FContent, "ButtonReset", "Reset");
  FButtonAbout = MakeButton(FContent, "ButtonAbout", "?");
  FButtonAbout->setFixedWidth(
      std::max(FButtonAbout->sizeHint().height(), FButtonAbout->fontMetrics().height() * 2));
  FButtonAbout->setToolTip("About Tesspack (F1)");
  auto* Help = new QShortcut(QKeySequence::HelpContents, this);
  connect(Help, &QShortcut::activated, FButtonAbout, &QPushButton::click);
  // The operation buttons share one width, the widest caption's.
  QPushButton* const Operations[] = {FButtonBuild,    FButtonDeploy,  FButtonUpload, FButtonVerify,
                                     FButtonDownload, FButtonExtract, FButtonAbort,  FButtonReset};
  int ButtonWidth = 0;
  for (QPushButton* Button : Operations)
    ButtonWidth = std::max(ButtonWidth, Button->sizeHint().width());
  for (QPushButton* Button : Operations) {
    Button->setMinimumWidth(ButtonWidth);
    Buttons->addWidget(Button);
  }
  Buttons->addStretch(1);
  Buttons->addWidget(FButtonAbout);
  Lower->addLayout(Buttons);
  Scroll->setWidget(FContent);

  SetStaticToolTips();

  // Tab follows the order of creation, which is the reading order: row by
  // row, left to right, the inputs first, then the log and the buttons.

  resize(DefaultSize());
}

TSettingsControls TFormMain::SettingsControls() const {
  TSettingsControls Controls;
  Controls.BuildInputPath = FBuildInputPath;
  Controls.BuildOutputFile = FBuildOutputFile;
  Controls.ExtractInputFile = FExtractInputFile;
  Controls.ExtractOutputPath = FExtractOutputPath;
  Controls.CubeProgPath = FCubeProgPath;
  Controls.FileSystem = FFileSystem;
  Controls.ExternalLoader1 = FExternalLoader1;
  Controls.ExternalLoader2 = FExternalLoader2;
  Controls.ResetMode = FResetMode;
  Controls.Probe = FProbe;
  Controls.ConvertElfToTqx = FConvertElfToTqx;
  Controls.CompressTqx = FCompressTqx;
  Controls.UploadChangedOnly = FUploadChangedOnly;
  Controls.UploadVerify = FUploadVerify;
  return Controls;
}

QSize TFormMain::DefaultSize() const {
  return FContent->sizeHint().expandedTo(QSize(DesignedWidth, DesignedHeight));
}

void TFormMain::SetStaticToolTips() {
  const std::pair<QWidget*, const char*> Tips[] = {
      {FBuildInputPath, "Folder whose files Build packs into the image (~ is your home folder)"},
      {FBrowseBuildInputPath, "Choose the folder to build from"},
      {FBuildOutputFile, "Image file that Build writes, and that Upload and Verify use"},
      {FBrowseBuildOutputFile, "Choose the image file that Build writes"},
      {FExtractInputFile, "Image file that Extract reads, and that Download writes"},
      {FBrowseExtractInputFile, "Choose the image file that Extract reads"},
      {FExtractOutputPath, "Folder that Extract writes the image's files into"},
      {FBrowseExtractOutputPath, "Choose the folder to extract into"},
      {FCubeProgPath, "Installation folder of the programmer tool"},
      {FBrowseCubeProgPath, "Choose the programmer tool's installation folder"},
      {FExternalLoader1, "External loader for the region's flash (empty: none)"},
      {FExternalLoader2, "Second external loader (empty: none)"},
      {FResetMode, "How the probe resets the device before and after an operation"},
      {FConvertElfToTqx, "Build converts .elf programs into executable packages (.tqx)"},
      {FCompressTqx, "Build compresses the executable packages"},
      {FFileSystem, "file system address and size (e.g. \"08100000 # 256 KB\")"},
      {FProbe, "serial number of the ST-LINK probe to use (empty: the first one)"},
      {FUploadChangedOnly,
       "Upload reads each 512 KiB chunk first and leaves out the ones the device already holds"},
      {FUploadVerify, "Upload reads the written chunks back and compares them with the image file"},
      {FProgress, "Progress of the running operation"},
      {FLog, "The log of the last operation"},
  };
  for (const auto& [Widget, Tip] : Tips)
    Widget->setToolTip(QString::fromUtf8(Tip));
}

void TFormMain::UpdateButtonHints(bool ToolReady) {
  const bool Busy = FBusy != TBusy::Idle;
  auto Set = [Busy](QPushButton* Button, const QString& Action, const QString& Reason) {
    if (Button->isEnabled())
      Button->setToolTip(Action);
    else
      Button->setToolTip(Busy ? QString("Busy: an operation is running") : Reason);
  };
  auto Missing = [](const QLineEdit* Edit, const QString& Choose) -> QString {
    if (Edit->text().isEmpty())
      return Choose;
    std::error_code Error;
    if (!std::filesystem::is_regular_file(QPath(Edit->text()), Error))
      return "The image file " + Edit->text() + " does not exist";
    return QString();
  };
  QString Tool;
  if (FCubeProgPath->text().isEmpty())
    Tool = "Choose the STM32CubeProg folder";
  else if (!ToolReady)
    Tool = "The programmer library was not found in " + FCubeProgPath->text();
  const QString Device =
      FFileSystem->currentText().isEmpty() ? QString("Choose a file-system region") : Tool;

  const QString BuildReason = FBuildInputPath->text().isEmpty()
                                  ? QString("Choose the folder to build from")
                                  : QString("Choose the image file to write");
  Set(FButtonBuild, "Pack the input folder into the image file", BuildReason);
  Set(FButtonDeploy,
      "Build the input folder into an image of its own and upload it in one operation, writing "
      "only the chunks the device does not hold yet (Build - Output File is left alone)",
      FBuildInputPath->text().isEmpty() ? QString("Choose the folder to build from") : Device);
  const QString Image = Missing(FBuildOutputFile, "Choose the image file (Build - Output File)");
  // The device buttons name the file they use: it lies in another row.
  const QString Built = FBuildOutputFile->text();
  Set(FButtonUpload,
      "Write the image file " + Built +
          " (Build - Output File) into the device's file-system region",
      Image.isEmpty() ? Device : Image);
  Set(FButtonVerify,
      "Compare the image file " + Built +
          " (Build - Output File) with the device's file-system "
          "region",
      Image.isEmpty() ? Device : Image);
  Set(FButtonDownload,
      "Read the device's file system into the image file " + FExtractInputFile->text() +
          " (Extract - Input File)",
      FExtractInputFile->text().isEmpty()
          ? QString("Choose the image file to write (Extract - Input File)")
          : Device);
  const QString Extracted =
      Missing(FExtractInputFile, "Choose the image file (Extract - Input File)");
  Set(FButtonExtract, "Unpack the image file into the output folder",
      Extracted.isEmpty() ? QString("Choose the folder to extract into") : Extracted);
  Set(FButtonReset, "Reset the device with the reset mode", Tool);
  FButtonAbort->setToolTip(FBusy == TBusy::Operation
                               ? QString("Stop the running operation at its next safe point")
                               : QString("No operation is running"));
}

} // namespace tesspack::app
