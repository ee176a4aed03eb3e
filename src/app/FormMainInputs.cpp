// The inputs and buttons: the click and change handlers, browse dialogs,
// the loader lists and the drop-downs of the region and probe lists.
#include <algorithm>
#include <functional>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "app/DeviceListComboBox.h"
#include "app/FormMain.h"
#include "app/OperationRunner.h"
#include "app/QtText.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "programmer/Installation.h"

namespace tesspack::app {

using namespace common;
using namespace product;
using namespace programmer;

namespace {

const char* const ImageFilters[] = {"Tessera File System (*.bin)", "All Files (*)"};

bool RunFileDialog(QFileDialog& Dialog, std::string& FileName) {
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return false;
  FileName = StdStr(QDir::toNativeSeparators(Dialog.selectedFiles().first()));
  return !FileName.empty();
}

// The dialog for an image file, Current preselected. Qt's own dialogs keep
// every option the window relies on (default suffix, no new-folder button,
// the overwrite question) on every desktop.
bool RunImageDialog(QWidget* Parent, const char* Name, QFileDialog::AcceptMode Accept,
                    QFileDialog::FileMode Mode, const std::string& Current, std::string& FileName) {
  QFileDialog Dialog(Parent);
  Dialog.setObjectName(Name);
  Dialog.setAcceptMode(Accept);
  Dialog.setFileMode(Mode);
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setNameFilters({ImageFilters[0], ImageFilters[1]});
  Dialog.selectNameFilter(ImageFilters[0]);
  Dialog.setDefaultSuffix("bin");
  if (!Current.empty())
    Dialog.selectFile(QStr(Current));
  return RunFileDialog(Dialog, FileName);
}

} // namespace

void TFormMain::ConnectHandlers() {
  auto OnClick = [this](QPushButton* Button, std::function<void()> Handler) {
    connect(Button, &QPushButton::clicked, this,
            [this, Handler = std::move(Handler)] { Guarded(Handler); });
  };
  OnClick(FButtonBuild, [this] { Build(); });
  OnClick(FButtonDeploy, [this] { Deploy(); });
  OnClick(FButtonUpload, [this] { Upload(); });
  OnClick(FButtonVerify, [this] { Verify(); });
  OnClick(FButtonDownload, [this] { Download(); });
  OnClick(FButtonExtract, [this] { Extract(); });
  OnClick(FButtonReset, [this] { Reset(); });
  OnClick(FButtonAbort, [this] { Abort(); });
  OnClick(FButtonAbout, [this] { About(); });
  OnClick(FBrowseBuildInputPath, [this] { BrowseFolder(FBuildInputPath); });
  OnClick(FBrowseBuildOutputFile, [this] { BrowseImageToWrite(FBuildOutputFile); });
  OnClick(FBrowseExtractInputFile, [this] { BrowseImageToRead(FExtractInputFile); });
  OnClick(FBrowseExtractOutputPath, [this] { BrowseFolder(FExtractOutputPath); });
  OnClick(FBrowseCubeProgPath, [this] { BrowseFolder(FCubeProgPath); });

  // An edit's handler runs whenever its text changes, also when the program
  // sets it; a combo box's only when the user types or picks an item.
  auto OnEdit = [this](QLineEdit* Edit, std::function<void()> Handler) {
    connect(Edit, &QLineEdit::textChanged, this, [this, Edit, Handler = std::move(Handler)] {
      // "~/" becomes the home folder as it is typed (or pasted, or read from
      // the settings); setting the text runs this handler again.
      const QString Text = Edit->text();
      if (Text.startsWith("~/") || Text.startsWith(QStr(std::string("~") + Platform::PathDelim))) {
        Edit->setText(QStr(ExpandHomeFolder(StdStr(Text))));
        return;
      }
      Guarded(Handler);
    });
    // "~" alone when the user leaves the field.
    connect(Edit, &QLineEdit::editingFinished, this, [Edit] {
      if (Edit->text() == "~")
        Edit->setText(QStr(ExpandHomeFolder("~")));
    });
  };
  for (QLineEdit* Edit : {FBuildInputPath, FBuildOutputFile, FExtractInputFile, FExtractOutputPath})
    OnEdit(Edit, [this] { UpdateControls(); });
  OnEdit(FCubeProgPath, [this] { ProgrammerFolderChange(); });
  for (QComboBox* Combo :
       {FExternalLoader1, FExternalLoader2, static_cast<QComboBox*>(FFileSystem)}) {
    auto Run = [this] { Guarded([this] { UpdateControls(); }); };
    connect(Combo->lineEdit(), &QLineEdit::textEdited, this, Run);
    connect(Combo, &QComboBox::activated, this, Run);
  }
  FFileSystem->OnDropDown = [this] {
    bool OpenNow = true;
    Guarded([this, &OpenNow] { OpenNow = DeviceListDropDown(FFileSystem, false); });
    return OpenNow;
  };
  FProbe->OnDropDown = [this] {
    bool OpenNow = true;
    Guarded([this, &OpenNow] { OpenNow = DeviceListDropDown(FProbe, true); });
    return OpenNow;
  };
}

void TFormMain::ProgrammerFolderChange() {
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
  std::error_code Error;
  if (!Current.empty() && std::filesystem::is_directory(ToPath(Current), Error))
    Dialog.setDirectory(QStr(Current));
  return RunFileDialog(Dialog, Folder);
}

bool TFormMain::ExecuteSaveDialog(const std::string& Current, std::string& FileName) {
  return RunImageDialog(this, "SaveImageDialog", QFileDialog::AcceptSave, QFileDialog::AnyFile,
                        Current, FileName);
}

bool TFormMain::ExecuteOpenDialog(const std::string& Current, std::string& FileName) {
  return RunImageDialog(this, "OpenImageDialog", QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
                        Current, FileName);
}

void TFormMain::BrowseFolder(QLineEdit* Edit) {
  std::string Folder;
  if (ExecuteFolderDialog(StdStr(Edit->text()), Folder) && !Folder.empty())
    Edit->setText(QStr(FolderText(Folder)));
}

void TFormMain::BrowseImageToWrite(QLineEdit* Edit) {
  std::string FileName;
  if (ExecuteSaveDialog(StdStr(Edit->text()), FileName))
    Edit->setText(QStr(FileName));
}

void TFormMain::BrowseImageToRead(QLineEdit* Edit) {
  std::string FileName;
  if (ExecuteOpenDialog(StdStr(Edit->text()), FileName))
    Edit->setText(QStr(FileName));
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
  const QString Text = FProbe->currentText();
  FProbe->clear();
  for (const TProbeListEntry& Probe : Probes) {
    const QString Details =
        QStr(Probe.FirmwareVersion) + (Probe.Board.empty() ? "" : "  " + QStr(Probe.Board));
    FProbe->addItem(QStr(Probe.SerialNumber), Details.trimmed());
    FProbe->setItemData(FProbe->count() - 1, Details.trimmed(), Qt::ToolTipRole);
  }
  FProbe->setCurrentIndex(-1);
  FProbe->setEditText(Text);
  // Wide enough for the details, which the combo box's own width ignores.
  QAbstractItemView* View = FProbe->view();
  View->setMinimumWidth(View->sizeHintForColumn(0) + View->verticalScrollBar()->sizeHint().width());
}

void TFormMain::SetRegionItems(const std::vector<std::string>& Regions,
                               const std::vector<std::string>& Loaders) {
  SetComboItems(FFileSystem, Regions);
  for (int I = 0; I < FFileSystem->count() && I < static_cast<int>(Loaders.size()); ++I) {
    if (Loaders[I].empty())
      continue;
    FFileSystem->setItemData(I, QStr(Loaders[I]), Qt::UserRole);
    FFileSystem->setItemData(I, "Reached through the external loader " + QStr(Loaders[I]),
                             Qt::ToolTipRole);
  }
}

void TFormMain::UpdateExternalLoaders() {
  std::vector<std::string> Names;
  if (!ListExternalLoaders(QPath(FCubeProgPath->text()), Names))
    return;
  SetComboItems(FExternalLoader1, Names);
  SetComboItems(FExternalLoader2, Names);
}

bool TFormMain::DeviceListDropDown(TDeviceListComboBox* Combo, bool Probes) {
  if (Combo->count() > 0 || FBusy != TBusy::Idle)
    return true;
  // The list's child runs outside an operation's frame (no banner, no busy
  // cursor, the abort request untouched), but no operation may start
  // meanwhile and the window may not close under it. It answers later: the
  // list opens then.
  ClearLog();
  if (FCubeProgPath->text().isEmpty()) {
    Combo->setFocus();
    return true;
  }
  TChildRequest Request = DeviceRequest();
  Request.Operation = Probes ? TChildOperation::Probes : TChildOperation::Regions;
  RunList(Combo, Request);
  return false;
}

} // namespace tesspack::app
