// The main window: every input of the tool, the command buttons, the log
// and the progress bar. Build and Extract run inside the operation frame
// with the window as the operation's host; the device operations run in
// the child program beside the window (DeviceChild.h), whose log the
// window shows as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "common/Host.h"
#include "common/TransferRate.h"
#include "product/ChildRequest.h"
#include "programmer/ResetMode.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tesspack::app {

class TDeviceChild;
struct TDeviceChildResult;
struct TProbeListEntry;
struct TSettings;
class TWindowGeometry;

// The region and probe combo boxes: opening the list first runs the
// drop-down handler, which may fill the list from the device; when it
// returns false the list opens later, through OpenList.
class TDeviceListComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<bool()> OnDropDown;
  void showPopup() override;
  void OpenList() { QComboBox::showPopup(); }
};

// The About box's text: the caption, an empty line, the version, an empty
// line and the licence's name. The message box shows its text literally, so
// an "&" needs no doubling.
std::string AboutText(const std::string& Caption);
// The licence's full text, shown in the About box's details.
std::string LicenceText();
// The program's icon (also the desktop entry's).
QIcon ApplicationIcon();

class TFormMain : public QWidget, public common::TOperationHost {
public:
  explicit TFormMain(QWidget* Parent = nullptr);
  ~TFormMain() override;

  // TOperationHost: the log, the abort request, the progress bar.
  bool IsAbortRequested() override { return FAbort; }
  void ClearAbortRequest() override { FAbort = false; }
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  void SetProgressUnit(int64_t BytesPerStep) override;
  void ProcessEvents() override;
  void SetBusy(bool Value) override;
  void ClearLog() override;

  bool IsBusy() const { return FIsBusy; }
  // Whether a device operation's child runs (the operation or a list).
  bool IsChildRunning() const { return FChild != nullptr; }
  // Enables the controls from the inputs, two files on disk and the busy
  // state, then processes pending events.
  void UpdateControls();
  // Refills both loader lists from the programmer tool's loader folder.
  void UpdateExternalLoaders();
  // The mode selected in ComboBoxResetMode; nullopt when none is selected.
  std::optional<programmer::TResetMode> GetResetMode() const;

  // The settings file: "tesspack.ini" beside the program when it exists,
  // else the user's configuration folder (LocateSettings).
  const std::string& SettingsFileName() const { return FSettingsFileName; }
  // A settings file chosen by name works as the one beside the program:
  // first-start paths in the program's folder, no folder created.
  void SetSettingsFileName(const std::string& FileName);
  // The program that carries out the device operations: tesspack-cli beside
  // the window's own program unless set.
  std::string ChildProgram() const;
  void SetChildProgram(const std::string& FileName) { FChildProgram = FileName; }
  void LoadSettings(const std::string& FileName);
  void SaveSettings();
  // The inputs as settings, and back; the window's size is TWindowGeometry's.
  TSettings CurrentSettings() const;
  void ApplySettings(const TSettings& Settings);

  // The operations: they read the controls and call the core (Build,
  // Extract) or start the device operation's child (the others; the two
  // list readers refill the region or the probe list and open it when the
  // child has answered).
  void BuildImage();
  void ExtractImage();
  void UploadImage();
  void VerifyImage();
  void DownloadImage();
  void ResetDevice();
  void ReadFileSystemInfo();
  void ReadProbeList();

  // Event handlers.
  void ButtonBuildClick();
  void ButtonUploadClick();
  void ButtonVerifyClick();
  void ButtonDownloadClick();
  void ButtonExtractClick();
  void ButtonResetClick();
  void ButtonAbortClick();
  void ButtonAboutClick();
  void ButtonBrowseBuildInputPathClick();
  void ButtonBrowseBuildOutputFileClick();
  void ButtonBrowseExtractInputFileClick();
  void ButtonBrowseExtractOutputPathClick();
  void ButtonBrowseCubeProgPathClick();
  void EditBuildInputPathChange();
  void EditBuildOutputFileChange();
  void EditExtractInputFileChange();
  void EditExtractOutputPathChange();
  void EditCubeProgPathChange();
  void ComboBoxExternalLoader1Change();
  void ComboBoxFileSystemChange();
  // False when the list opens later, once the device has answered.
  bool ComboBoxFileSystemDropDown();
  bool ComboBoxProbeDropDown();

  // The controls, named as their object names.
  QWidget* Panel1 = nullptr;
  QLineEdit* EditBuildInputPath = nullptr;
  QLineEdit* EditBuildOutputFile = nullptr;
  QLineEdit* EditExtractInputFile = nullptr;
  QLineEdit* EditExtractOutputPath = nullptr;
  QLineEdit* EditCubeProgPath = nullptr;
  QPushButton* ButtonBrowseBuildInputPath = nullptr;
  QPushButton* ButtonBrowseBuildOutputFile = nullptr;
  QPushButton* ButtonBrowseExtractInputFile = nullptr;
  QPushButton* ButtonBrowseExtractOutputPath = nullptr;
  QPushButton* ButtonBrowseCubeProgPath = nullptr;
  QComboBox* ComboBoxExternalLoader1 = nullptr;
  QComboBox* ComboBoxExternalLoader2 = nullptr;
  QComboBox* ComboBoxResetMode = nullptr;
  TDeviceListComboBox* ComboBoxFileSystem = nullptr;
  TDeviceListComboBox* ComboBoxProbe = nullptr;
  QCheckBox* CheckBoxConvertElfToTqx = nullptr;
  QCheckBox* CheckBoxCompressTqx = nullptr;
  QCheckBox* CheckBoxUploadChangedOnly = nullptr;
  QCheckBox* CheckBoxUploadVerify = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  QPushButton* ButtonBuild = nullptr;
  QPushButton* ButtonUpload = nullptr;
  QPushButton* ButtonVerify = nullptr;
  QPushButton* ButtonDownload = nullptr;
  QPushButton* ButtonExtract = nullptr;
  QPushButton* ButtonAbort = nullptr;
  QPushButton* ButtonAbout = nullptr;
  QPushButton* ButtonReset = nullptr;

protected:
  void LogLine(const std::string& Line) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

  // The dialogs, virtual so that tests can answer them. Each returns false
  // when the user cancels; Current is the edit's text.
  virtual bool ExecuteFolderDialog(const std::string& Current, std::string& Folder);
  virtual bool ExecuteSaveDialog(const std::string& Current, std::string& FileName);
  virtual bool ExecuteOpenDialog(const std::string& Current, std::string& FileName);
  // The About box and other notes: one box, not modal, so that an
  // operation goes on and Abort stays at hand; Details go behind its
  // details button.
  virtual void ShowMessage(const std::string& Text, const std::string& Details = std::string());
  // The display of errors raised outside the operation frame (dialogs,
  // settings file, change handlers); modal only while no operation runs.
  virtual void ShowError(const std::string& Message);

private:
  void FormCreate();
  void CreateControls();
  void FormShow();
  void FormResize();
  void ConnectChangeHandlers();
  // Runs Handler; an error it raises goes to ShowError (Qt must never see
  // an exception pass through its event loop).
  void Guarded(const std::function<void()>& Handler);
  // Starter gets the focus back when the operation ends.
  void RunFrame(QPushButton* Starter, const char* Banner, bool ClearAbort,
                void (TFormMain::*Operation)());
  // The tooltips of the operation buttons: what the button does, or why it
  // is disabled.
  void UpdateButtonHints(bool ToolReady);
  // The tooltips that do not change with the inputs.
  void SetStaticToolTips();
  void BrowseFolder(QLineEdit* Edit);
  void SetComboItems(QComboBox* Combo, const std::vector<std::string>& Items);
  // The regions the device declares, each with the external loader that
  // reaches it beside it in the list and in its tooltip, where known.
  void SetRegionItems(const std::vector<std::string>& Regions,
                      const std::vector<std::string>& Loaders);
  void SetProbeItems(const std::vector<TProbeListEntry>& Probes);
  // Appends one line to the log; Pump keeps the window alive meanwhile.
  void AppendLogLine(const std::string& Line, bool Pump);
  // What the device operations' child is asked: Operation with the inputs.
  product::TChildRequest ChildRequest(product::TChildOperation Operation) const;
  void StartDeviceOperation(QPushButton* Starter, const std::string& Banner, bool ClearAbort,
                            const product::TChildRequest& Request);
  // What a child does: an operation in its frame, or reading one of the
  // two lists the drop-downs show.
  enum class TChildKind { Operation, RegionList, ProbeList };
  void StartChild(const product::TChildRequest& Request, TChildKind Kind);
  void ChildFinished(const TDeviceChildResult& Result, TChildKind Kind);
  // Opening an empty list asks the device (List reads it); false when the
  // list opens later, once the child has answered.
  bool DeviceListDropDown(TDeviceListComboBox* Combo, void (TFormMain::*List)());
  // The size at creation: every control at its size hint, the log showing
  // its twelve lines; no smaller than the designed 561 x 429.
  QSize DefaultSize() const;

  bool FAbort = false;
  bool FIsBusy = false;
  // The region probe and the probe list run outside the operation frame;
  // while one runs no operation may start and the window may not close.
  bool FIsProbing = false;
  bool FShown = false;
  bool FCursorSet = false;
  bool FLogHasLines = false;
  int64_t FProgressMax = 0;
  int64_t FProgressPosition = 0;
  int FProgressShift = 0;
  int64_t FProgressBytesPerStep = 0;
  common::TTransferRate FProgressRate; // the rate and time left beside the percentage
  TWindowGeometry* FGeometry = nullptr;
  QWidget* FContent = nullptr;
  QPushButton* FOperationButton = nullptr;
  QPointer<QMessageBox> FMessageBox;
  std::string FSettingsFileName;
  std::string FChildProgram;
  // The running child of a device operation, and what the window needs
  // should the child end without its own closing lines.
  TDeviceChild* FChild = nullptr;
  std::string FChildBanner;
  bool FChildLogged = false;
  std::vector<std::string> FProbeRegions;
  std::vector<std::string> FProbeRegionLoaders;
  std::vector<TProbeListEntry> FProbeList;
  bool FProbeAnswered = false;
  std::string FDefaultFolder;
  bool FCreateSettingsFolder = false;
  bool FCreateDefaultFolders = false; // the first start makes the default folders
};

} // namespace tesspack::app
