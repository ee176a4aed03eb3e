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
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/FormMain.h"
#include "app/PathDrop.h"
#include "app/QtText.h"
#include "common/Common.h"
#include "programmer/CubeProgPaths.h"

namespace tesspack::app {

using namespace common;

namespace {

// The designed client size at 96 dpi; the window is never smaller by
// default, and larger when its controls need it.
constexpr int DesignedWidth = 561;
constexpr int DesignedHeight = 429;
constexpr int LogLines = 12;

// The log: its size hint shows LogLines lines in the system's fixed-width
// font, room for the horizontal scroll bar included.
class TLogView : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;
  QSize sizeHint() const override {
    const int Text =
        fontMetrics().lineSpacing() * LogLines + static_cast<int>(2 * document()->documentMargin());
    return QSize(QPlainTextEdit::sizeHint().width(),
                 Text + 2 * frameWidth() + horizontalScrollBar()->sizeHint().height());
  }
};

// The probe list shows each probe's details (item data) beside its serial
// number (the item's text, which the edit and the completer use).
class TProbeItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    const QString Details = Index.data(Qt::UserRole).toString();
    if (!Details.isEmpty())
      Option->text += "  " + Details;
  }
};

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

  Panel1 = new QWidget(FContent);
  Panel1->setObjectName("Panel1");
  auto* Grid = new QGridLayout(Panel1);
  Grid->setContentsMargins(8, 8, 8, 4);
  Grid->setHorizontalSpacing(6);
  Grid->setVerticalSpacing(6);
  Grid->setColumnStretch(1, 1);
  Column->addWidget(Panel1);

  int Row = 0;
  auto AddLabel = [&](const char* Text, QWidget* Buddy) {
    auto* Label = new QLabel(QString(Text), Panel1);
    Label->setObjectName(QString("Label%1").arg(Row + 1));
    Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label->setBuddy(Buddy);
    Grid->addWidget(Label, Row, 0);
  };
  auto AddEdit = [&](const char* Text, const char* EditName, const char* ButtonName,
                     QLineEdit*& Edit, QPushButton*& Button, bool Folder) {
    Edit = new QLineEdit(Panel1);
    Edit->setObjectName(EditName);
    new TPathDrop(*Edit, Folder);
    AddLabel(Text, Edit);
    Grid->addWidget(Edit, Row, 1);
    Button = MakeButton(Panel1, ButtonName, "...");
    // As wide as the caption needs, and no narrower than the edit is high.
    Button->setFixedWidth(
        std::max(Edit->sizeHint().height(), Button->fontMetrics().horizontalAdvance(" ... ") * 2));
    Grid->addWidget(Button, Row, 2);
    ++Row;
  };
  AddEdit("Build - &Input Path", "EditBuildInputPath", "ButtonBrowseBuildInputPath",
          EditBuildInputPath, ButtonBrowseBuildInputPath, true);
  AddEdit("Build - &Output File", "EditBuildOutputFile", "ButtonBrowseBuildOutputFile",
          EditBuildOutputFile, ButtonBrowseBuildOutputFile, false);
  AddEdit("Extract - I&nput File", "EditExtractInputFile", "ButtonBrowseExtractInputFile",
          EditExtractInputFile, ButtonBrowseExtractInputFile, false);
  AddEdit("Extract - Output &Path", "EditExtractOutputPath", "ButtonBrowseExtractOutputPath",
          EditExtractOutputPath, ButtonBrowseExtractOutputPath, true);
  AddEdit("&STM32CubeProg Path", "EditCubeProgPath", "ButtonBrowseCubeProgPath", EditCubeProgPath,
          ButtonBrowseCubeProgPath, true);

  auto AddLoader = [&](const char* Text, const char* Name) {
    auto* Combo = SetUpCombo(new QComboBox(Panel1), Name, true);
    AddLabel(Text, Combo);
    Grid->addWidget(Combo, Row, 1, 1, 2);
    ++Row;
    return Combo;
  };
  ComboBoxExternalLoader1 = AddLoader("External &Loader 1", "ComboBoxExternalLoader1");
  ComboBoxExternalLoader2 = AddLoader("External Loader &2", "ComboBoxExternalLoader2");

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
      Line->addSpacing(ComboBoxFileSystem->sizeHint().width());
    }
    Line->addSpacing(Box->fontMetrics().averageCharWidth() * 4);
    Line->addWidget(Box);
    Line->addStretch(1);
    Grid->addLayout(Line, Row, 1, 1, 2);
    ++Row;
  };
  ComboBoxResetMode = SetUpCombo(new QComboBox(Panel1), "ComboBoxResetMode", false);
  CheckBoxConvertElfToTqx =
      MakeCheckBox(Panel1, "CheckBoxConvertElfToTqx", "&Convert .ELF to .TQX");
  AddOptionRow("ST-LINK &Reset Mode", ComboBoxResetMode, CheckBoxConvertElfToTqx);
  ComboBoxFileSystem = new TDeviceListComboBox(Panel1);
  SetUpCombo(ComboBoxFileSystem, "ComboBoxFileSystem", true);
  CheckBoxCompressTqx = MakeCheckBox(Panel1, "CheckBoxCompressTqx", "Co&mpress .TQX");
  AddOptionRow("&File System", ComboBoxFileSystem, CheckBoxCompressTqx);
  ComboBoxProbe = new TDeviceListComboBox(Panel1);
  SetUpCombo(ComboBoxProbe, "ComboBoxProbe", true);
  ComboBoxProbe->setItemDelegate(new TProbeItemDelegate(ComboBoxProbe));
  // The region list shows the loader that reaches a region the same way.
  ComboBoxFileSystem->setItemDelegate(new TProbeItemDelegate(ComboBoxFileSystem));
  CheckBoxUploadChangedOnly =
      MakeCheckBox(Panel1, "CheckBoxUploadChangedOnly", "Only c&hanged chunks");
  AddOptionRow("Prob&e", ComboBoxProbe, CheckBoxUploadChangedOnly);
  CheckBoxUploadVerify = MakeCheckBox(Panel1, "CheckBoxUploadVerify", "Verify &after upload");
  AddOptionRow(nullptr, nullptr, CheckBoxUploadVerify);
  // One width for all, so that the boxes stand one above the other.
  QCheckBox* const Boxes[] = {CheckBoxConvertElfToTqx, CheckBoxCompressTqx,
                              CheckBoxUploadChangedOnly, CheckBoxUploadVerify};
  int BoxWidth = 0;
  for (QCheckBox* Box : Boxes)
    BoxWidth = std::max(BoxWidth, Box->sizeHint().width());
  for (QCheckBox* Box : Boxes)
    Box->setMinimumWidth(BoxWidth);

  auto* Lower = new QVBoxLayout();
  Lower->setContentsMargins(8, 6, 8, 8);
  Lower->setSpacing(6);
  Column->addLayout(Lower, 1);

  ProgressBar1 = new QProgressBar(FContent);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat("%p%");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Lower->addWidget(ProgressBar1);

  MemoLog = new TLogView(FContent);
  MemoLog->setObjectName("MemoLog");
  MemoLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Long lines wrap, so that DONE or ERROR never hides behind a scroll bar.
  MemoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the buttons; the log is never read, so a typed tab
  // would be of no use.
  MemoLog->setTabChangesFocus(true);
  Lower->addWidget(MemoLog, 1);

  auto* Buttons = new QHBoxLayout();
  Buttons->setSpacing(6);
  ButtonBuild = MakeButton(FContent, "ButtonBuild", "&Build");
  ButtonUpload = MakeButton(FContent, "ButtonUpload", "&Upload");
  ButtonVerify = MakeButton(FContent, "ButtonVerify", "&Verify");
  ButtonDownload = MakeButton(FContent, "ButtonDownload", "&Download");
  ButtonExtract = MakeButton(FContent, "ButtonExtract", "E&xtract");
  ButtonAbort = MakeButton(FContent, "ButtonAbort", "Abor&t");
  ButtonReset = MakeButton(FContent, "ButtonReset", "Reset");
  ButtonAbout = MakeButton(FContent, "ButtonAbout", "?");
  ButtonAbout->setFixedWidth(
      std::max(ButtonAbout->sizeHint().height(), ButtonAbout->fontMetrics().height() * 2));
  ButtonAbout->setToolTip("About Tesspack (F1)");
  auto* Help = new QShortcut(QKeySequence::HelpContents, this);
  connect(Help, &QShortcut::activated, ButtonAbout, &QPushButton::click);
  // The six operation buttons share one width, the widest caption's.
  QPushButton* const Operations[] = {ButtonBuild,   ButtonUpload, ButtonVerify, ButtonDownload,
                                     ButtonExtract, ButtonAbort,  ButtonReset};
  int ButtonWidth = 0;
  for (QPushButton* Button : Operations)
    ButtonWidth = std::max(ButtonWidth, Button->sizeHint().width());
  for (QPushButton* Button : Operations) {
    Button->setMinimumWidth(ButtonWidth);
    Buttons->addWidget(Button);
  }
  Buttons->addStretch(1);
  Buttons->addWidget(ButtonAbout);
  Lower->addLayout(Buttons);
  Scroll->setWidget(FContent);

  SetStaticToolTips();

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
                         ComboBoxProbe,
                         CheckBoxConvertElfToTqx,
                         CheckBoxCompressTqx,
                         CheckBoxUploadChangedOnly,
                         CheckBoxUploadVerify,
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

  resize(DefaultSize());
}

QSize TFormMain::DefaultSize() const {
  return FContent->sizeHint().expandedTo(QSize(DesignedWidth, DesignedHeight));
}

void TFormMain::SetStaticToolTips() {
  const std::pair<QWidget*, const char*> Tips[] = {
      {EditBuildInputPath, "Folder whose files Build packs into the image (~ is your home folder)"},
      {ButtonBrowseBuildInputPath, "Choose the folder to build from"},
      {EditBuildOutputFile, "Image file that Build writes, and that Upload and Verify use"},
      {ButtonBrowseBuildOutputFile, "Choose the image file that Build writes"},
      {EditExtractInputFile, "Image file that Extract reads, and that Download writes"},
      {ButtonBrowseExtractInputFile, "Choose the image file that Extract reads"},
      {EditExtractOutputPath, "Folder that Extract writes the image's files into"},
      {ButtonBrowseExtractOutputPath, "Choose the folder to extract into"},
      {EditCubeProgPath, "Installation folder of the programmer tool"},
      {ButtonBrowseCubeProgPath, "Choose the programmer tool's installation folder"},
      {ComboBoxExternalLoader1, "External loader for the region's flash (empty: none)"},
      {ComboBoxExternalLoader2, "Second external loader (empty: none)"},
      {ComboBoxResetMode, "How the probe resets the device before and after an operation"},
      {CheckBoxConvertElfToTqx, "Build converts .elf programs into executable packages (.tqx)"},
      {CheckBoxCompressTqx, "Build compresses the executable packages"},
      {ProgressBar1, "Progress of the running operation"},
      {MemoLog, "The log of the last operation"},
  };
  for (const auto& [Widget, Tip] : Tips)
    Widget->setToolTip(QString::fromUtf8(Tip));
}

void TFormMain::UpdateButtonHints(bool ToolReady) {
  const bool Busy = FIsBusy || FIsProbing;
  auto Set = [Busy](QPushButton* Button, const QString& Action, const QString& Reason) {
    if (Button->isEnabled())
      Button->setToolTip(Action);
    else
      Button->setToolTip(Busy ? QString("Busy: an operation is running") : Reason);
  };
  auto Missing = [](const QLineEdit* Edit, const QString& Choose) -> QString {
    if (Edit->text().isEmpty())
      return Choose;
    if (!FileExists(StdStr(Edit->text())))
      return "The image file " + Edit->text() + " does not exist";
    return QString();
  };
  QString Tool;
  if (EditCubeProgPath->text().isEmpty())
    Tool = "Choose the STM32CubeProg folder";
  else if (!ToolReady)
    Tool = "The programmer library was not found in " + EditCubeProgPath->text();
  const QString Device =
      ComboBoxFileSystem->currentText().isEmpty() ? QString("Choose a file-system region") : Tool;

  const QString BuildReason = EditBuildInputPath->text().isEmpty()
                                  ? QString("Choose the folder to build from")
                                  : QString("Choose the image file to write");
  Set(ButtonBuild, "Pack the input folder into the image file", BuildReason);
  const QString Image = Missing(EditBuildOutputFile, "Choose the image file (Build - Output File)");
  // The device buttons name the file they use: it lies in another row.
  const QString Built = EditBuildOutputFile->text();
  Set(ButtonUpload,
      "Write the image file " + Built +
          " (Build - Output File) into the device's file-system region",
      Image.isEmpty() ? Device : Image);
  Set(ButtonVerify,
      "Compare the image file " + Built +
          " (Build - Output File) with the device's file-system "
          "region",
      Image.isEmpty() ? Device : Image);
  Set(ButtonDownload,
      "Read the device's file system into the image file " + EditExtractInputFile->text() +
          " (Extract - Input File)",
      EditExtractInputFile->text().isEmpty()
          ? QString("Choose the image file to write (Extract - Input File)")
          : Device);
  const QString Extracted =
      Missing(EditExtractInputFile, "Choose the image file (Extract - Input File)");
  Set(ButtonExtract, "Unpack the image file into the output folder",
      Extracted.isEmpty() ? QString("Choose the folder to extract into") : Extracted);
  Set(ButtonReset, "Reset the device with the reset mode", Tool);
  ButtonAbort->setToolTip(FIsBusy ? QString("Stop the running operation at its next safe point")
                                  : QString("No operation is running"));
}

} // namespace tesspack::app
