// The path and loader inputs: browse dialogs, change handlers, the loader
// lists and the drop-downs of the region and probe lists.
#include <algorithm>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "app/OperationRunner.h"
#include "app/FormMain.h"
#include "app/QtText.h"
#include "common/Common.h"
#include "common/Platform.h"
#include "programmer/Installation.h"

namespace tesspack::app {

using namespace common;
using namespace programmer;

namespace {

const char* const ImageFilters[] = {"Tessera File System (*.bin)", "All Files (*)"};

// Qt's own dialogs keep every option the window relies on (default suffix,
// no new-folder button, the overwrite question) on every desktop.
void SetUpFileDialog(QFileDialog& Dialog, const std::string& Current) {
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setNameFilters({ImageFilters[0], ImageFilters[1]});
  Dialog.selectNameFilter(ImageFilters[0]);
  Dialog.setDefaultSuffix("bin");
  if (!Current.empty())
    Dialog.selectFile(QStr(Current));
}

bool RunFileDialog(QFileDialog& Dialog, std::string& FileName) {
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return false;
  FileName = StdStr(QDir::toNativeSeparators(Dialog.selectedFiles().first()));
  return !FileName.empty();
}

} // namespace

void TFormMain::ConnectChangeHandlers() {
  // An edit's handler runs whenever its text changes, also when the program
  // sets it; a combo box's only when the user types or picks an item.
  auto OnEdit = [this](QLineEdit* Edit, void (TFormMain::*Handler)()) {
    connect(Edit, &QLineEdit::textChanged, this, [this, Edit, Handler] {
      // "~/" becomes the home folder as it is typed (or pasted, or read from
      // the settings); setting the text runs this handler again.
      const QString Text = Edit->text();
      if (Text.startsWith("~/") || Text.startsWith(QStr(std::string("~") + Platform::PathDelim))) {
        Edit->setText(QStr(ExpandHomeFolder(StdStr(Text))));
        return;
      }
      Guarded([this, Handler] { (this->*Handler)(); });
    });
    // "~" alone when the user leaves the field.
    connect(Edit, &QLineEdit::editingFinished, this, [Edit] {
      if (Edit->text() == "~")
        Edit->setText(QStr(ExpandHomeFolder("~")));
    });
  };
  OnEdit(EditBuildInputPath, &TFormMain::EditBuildInputPathChange);
  OnEdit(EditBuildOutputFile, &TFormMain::EditBuildOutputFileChange);
  OnEdit(EditExtractInputFile, &TFormMain::EditExtractInputFileChange);
  OnEdit(EditExtractOutputPath, &TFormMain::EditExtractOutputPathChange);
  OnEdit(EditCubeProgPath, &TFormMain::EditCubeProgPathChange);
  auto OnCombo = [this](QComboBox* Combo, void (TFormMain::*Handler)()) {
    auto Run = [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); };
    connect(Combo->lineEdit(), &QLineEdit::textEdited, this, Run);
    connect(Combo, &QComboBox::activated, this, Run);
  };
  OnCombo(ComboBoxExternalLoader1, &TFormMain::ComboBoxExternalLoader1Change);
  OnCombo(ComboBoxExternalLoader2, &TFormMain::ComboBoxExternalLoader1Change);
  OnCombo(ComboBoxFileSystem, &TFormMain::ComboBoxFileSystemChange);
}

void TFormMain::EditBuildInputPathChange() {
  UpdateControls();
}
void TFormMain::EditBuildOutputFileChange() {
  UpdateControls();
}
void TFormMain::EditExtractInputFileChange() {
  UpdateControls();
}
void TFormMain::EditExtractOutputPathChange() {
  UpdateControls();
}
void TFormMain::ComboBoxExternalLoader1Change() {
  UpdateControls();
}
void TFormMain::ComboBoxFileSystemChange() {
  UpdateControls();
}

void TFormMain::EditCubeProgPathChange() {
  UpdateControls();
  UpdateExternalLoaders();
}

bool TFormMain::ExecuteFolderDialog(const std::string& Current, std::string& Folder) {
  QFileDialog Dialog(this);
  Dialog.setWindowTitle(QString());
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                    QFileDialog::ReadOnly);
  if (QWidget* NewFolder = Dialog.findChild<QWidget*>("newFolderButton"))
    NewFolder->hide();
  if (!Current.empty() && DirectoryExists(Current))
    Dialog.setDirectory(QStr(Current));
  return RunFileDialog(Dialog, Folder);
}

bool TFormMain::ExecuteSaveDialog(const std::string& Current, std::string& FileName) {
  QFileDialog Dialog(this);
  Dialog.setObjectName("SaveDialog1");
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setFileMode(QFileDialog::AnyFile);
  SetUpFileDialog(Dialog, Current);
  return RunFileDialog(Dialog, FileName);
}

bool TFormMain::ExecuteOpenDialog(const std::string& Current, std::string& FileName) {
  QFileDialog Dialog(this);
  Dialog.setObjectName("OpenDialog1");
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  SetUpFileDialog(Dialog, Current);
  return RunFileDialog(Dialog, FileName);
}

void TFormMain::BrowseFolder(QLineEdit* Edit) {
  std::string Folder;
  if (ExecuteFolderDialog(StdStr(Edit->text()), Folder) && !Folder.empty())
    Edit->setText(QStr(IncludeTrailingPathDelimiter(Folder)));
}

void TFormMain::ButtonBrowseBuildInputPathClick() {
  BrowseFolder(EditBuildInputPath);
}
void TFormMain::ButtonBrowseExtractOutputPathClick() {
  BrowseFolder(EditExtractOutputPath);
}
void TFormMain::ButtonBrowseCubeProgPathClick() {
  BrowseFolder(EditCubeProgPath);
}

void TFormMain::ButtonBrowseBuildOutputFileClick() {
  std::string FileName;
  if (ExecuteSaveDialog(StdStr(EditBuildOutputFile->text()), FileName))
    EditBuildOutputFile->setText(QStr(FileName));
}

void TFormMain::ButtonBrowseExtractInputFileClick() {
  std::string FileName;
  if (ExecuteOpenDialog(StdStr(EditExtractInputFile->text()), FileName))
    EditExtractInputFile->setText(QStr(FileName));
}

void TFormMain::SetComboItems(QComboBox* Combo, const std::vector<std::string>& Items) {
  // Refilling the list leaves the text as the user left it.
  const QString Text = Combo->currentText();
  Combo->clear();
  for (const std::string& Item : Items)
    Combo->addItem(QStr(Item));
  Combo->setCurrentIndex(-1);
  Combo->setEditText(Text);
}

void TFormMain::SetProbeItems(const std::vector<TProbeListEntry>& Probes) {
  // The item is the serial number, which goes into the edit and the
  // settings; the list shows the firmware version and the board beside it.
  const QString Text = ComboBoxProbe->currentText();
  ComboBoxProbe->clear();
  for (const TProbeListEntry& Probe : Probes) {
    const QString Details =
        QStr(Probe.FirmwareVersion) + (Probe.Board.empty() ? "" : "  " + QStr(Probe.Board));
    ComboBoxProbe->addItem(QStr(Probe.SerialNumber), Details.trimmed());
    ComboBoxProbe->setItemData(ComboBoxProbe->count() - 1, Details.trimmed(), Qt::ToolTipRole);
  }
  ComboBoxProbe->setCurrentIndex(-1);
  ComboBoxProbe->setEditText(Text);
  // Wide enough for the details, which the combo box's own width ignores.
  QAbstractItemView* View = ComboBoxProbe->view();
  View->setMinimumWidth(View->sizeHintForColumn(0) + View->verticalScrollBar()->sizeHint().width());
}

void TFormMain::SetRegionItems(const std::vector<std::string>& Regions,
                               const std::vector<std::string>& Loaders) {
  SetComboItems(ComboBoxFileSystem, Regions);
  for (int I = 0; I < ComboBoxFileSystem->count() && I < static_cast<int>(Loaders.size()); ++I) {
    if (Loaders[I].empty())
      continue;
    ComboBoxFileSystem->setItemData(I, QStr(Loaders[I]), Qt::UserRole);
    ComboBoxFileSystem->setItemData(I, "Reached through the external loader " + QStr(Loaders[I]),
                                    Qt::ToolTipRole);
  }
}

void TFormMain::UpdateExternalLoaders() {
  std::vector<std::string> Names;
  if (!ListExternalLoaders(StdStr(EditCubeProgPath->text()), Names))
    return;
  SetComboItems(ComboBoxExternalLoader1, Names);
  SetComboItems(ComboBoxExternalLoader2, Names);
}

bool TFormMain::DeviceListDropDown(TDeviceListComboBox* Combo, void (TFormMain::*List)()) {
  if (Combo->count() > 0 || FIsBusy || FIsProbing)
    return true;
  // The list's child runs outside the operation frame (no banner, no busy
  // cursor, the abort request untouched), but no operation may start
  // inside it and the window may not close under it. It answers later: the
  // list opens then.
  ClearLog();
  if (EditCubeProgPath->text().isEmpty()) {
    Combo->setFocus();
    return true;
  }
  FIsProbing = true;
  UpdateControls();
  (this->*List)();
  return false;
}

bool TFormMain::ComboBoxFileSystemDropDown() {
  return DeviceListDropDown(ComboBoxFileSystem, &TFormMain::ReadFileSystemInfo);
}

bool TFormMain::ComboBoxProbeDropDown() {
  return DeviceListDropDown(ComboBoxProbe, &TFormMain::ReadProbeList);
}

} // namespace tesspack::app
