// The main window, the view: every input of the tool, the command buttons,
// the log and the progress bar, the rules that enable them and the
// tooltips that say why. Every operation runs in the child program through
// TOperationRunner, whose lines and progress the window shows as they
// arrive; nothing of an operation runs inside the window's event loop.
// The controls are private: tests find them by their object names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/TransferRate.h"
#include "product/ChildRequest.h"
#include "programmer/ResetMode.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tesspack::app {

class TDeviceListComboBox;
class TOperationRunner;
class TWindowGeometry;

struct TOperationResult;
struct TProbeListEntry;
struct TSettingsControls;

class TFormMain : public QWidget {
public:
  explicit TFormMain(QWidget* Parent = nullptr);
  ~TFormMain() override;

  // The one busy state: an operation runs (Abort enabled, busy cursor), or
  // a list reader runs (inputs disabled, no busy cursor); either way no
  // operation may start and the window may not close.
  bool IsBusy() const { return FBusy == TBusy::Operation; }
  bool IsChildRunning() const;
  // Set by Abort until the next operation starts.
  bool IsAbortRequested() const;
  // Enables the controls from the inputs, two files on disk and the busy
  // state.
  void UpdateControls();
  // The mode selected in the reset mode list; nullopt when none is.
  std::optional<programmer::TResetMode> GetResetMode() const;

  // The log and the progress bar, as the runner feeds them.
  void AppendLogLine(const QString& Line);
  void ClearLog();
  void SetProgressMax(int64_t Value);
  void SetProgressPosition(int64_t Value);
  void SetProgressUnit(int64_t BytesPerStep);

  // The settings file: "tesspack.ini" beside the program when it exists,
  // else the user's configuration folder (LocateSettings).
  const std::string& SettingsFileName() const { return FSettingsFileName; }
  // A settings file chosen by name works as the one beside the program:
  // first-start paths in the program's folder, no folder created.
  void SetSettingsFileName(const std::string& FileName);
  // The program that carries out the operations: tesspack-cli beside the
  // window's own program unless set.
  void SetChildProgram(const std::string& FileName);
  void LoadSettings(const std::string& FileName);
  void SaveSettings();

protected:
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
  // The display of errors raised outside an operation (dialogs, settings
  // file, change handlers); modal only while no operation runs.
  virtual void ShowError(const std::string& Message);

private:
  enum class TBusy { Idle, Operation, List };

  // FormMainLayout.cpp: the controls, their order and tooltips.
  void CreateControls();
  void SetStaticToolTips();
  // The tooltips of the operation buttons: what the button does, or why it
  // is disabled.
  void UpdateButtonHints(bool ToolReady);
  // The size at creation: every control at its size hint, the log showing
  // its twelve lines; no smaller than the designed 561 x 429.
  QSize DefaultSize() const;
  TSettingsControls SettingsControls() const;

  // FormMainInputs.cpp: browse dialogs, change handlers and the lists.
  void ConnectHandlers();
  void BrowseFolder(QLineEdit* Edit);
  void BrowseImageToWrite(QLineEdit* Edit);
  void BrowseImageToRead(QLineEdit* Edit);
  void ProgrammerFolderChange();
  // Refills both loader lists from the programmer tool's loader folder.
  void UpdateExternalLoaders();
  void SetComboItems(QComboBox* Combo, const std::vector<std::string>& Items);
  // The regions the device declares, each with the external loader that
  // reaches it beside it in the list and in its tooltip, where known.
  void SetRegionItems(const std::vector<std::string>& Regions,
                      const std::vector<std::string>& Loaders);
  void SetProbeItems(const std::vector<TProbeListEntry>& Probes);
  // Opening an empty list asks the device; false when the list opens
  // later, once the child has answered.
  bool DeviceListDropDown(TDeviceListComboBox* Combo, bool Probes);

  // FormMainOperations.cpp: the requests the buttons make, and their end.
  product::TChildRequest DeviceRequest() const;
  void RunOperation(QPushButton* Starter, const product::TChildRequest& Request);
  void RunList(TDeviceListComboBox* Combo, const product::TChildRequest& Request);
  void OperationFinished(const TOperationResult& Result);
  void Build();
  void Extract();
  void Upload();
  void Deploy();
  void Verify();
  void Download();
  void Reset();
  void Abort();
  void About();

  void SetBusy(TBusy Value);
  // Runs Handler; an error it raises goes to ShowError (Qt must never see
  // an exception pass through its event loop).
  void Guarded(const std::function<void()>& Handler);

  QWidget* FInputs = nullptr;
  QLineEdit* FBuildInputPath = nullptr;
  QLineEdit* FBuildOutputFile = nullptr;
  QLineEdit* FExtractInputFile = nullptr;
  QLineEdit* FExtractOutputPath = nullptr;
  QLineEdit* FCubeProgPath = nullptr;
  QPushButton* FBrowseBuildInputPath = nullptr;
  QPushButton* FBrowseBuildOutputFile = nullptr;
  QPushButton* FBrowseExtractInputFile = nullptr;
  QPushButton* FBrowseExtractOutputPath = nullptr;
  QPushButton* FBrowseCubeProgPath = nullptr;
  QComboBox* FExternalLoader1 = nullptr;
  QComboBox* FExternalLoader2 = nullptr;
  QComboBox* FResetMode = nullptr;
  TDeviceListComboBox* FFileSystem = nullptr;
  TDeviceListComboBox* FProbe = nullptr;
  QCheckBox* FConvertElfToTqx = nullptr;
  QCheckBox* FCompressTqx = nullptr;
  QCheckBox* FUploadChangedOnly = nullptr;
  QCheckBox* FUploadVerify = nullptr;
  QProgressBar* FProgress = nullptr;
  QPlainTextEdit* FLog = nullptr;
  QPushButton* FButtonBuild = nullptr;
  QPushButton* FButtonDeploy = nullptr;
  QPushButton* FButtonUpload = nullptr;
  QPushButton* FButtonVerify = nullptr;
  QPushButton* FButtonDownload = nullptr;
  QPushButton* FButtonExtract = nullptr;
  QPushButton* FButtonAbort = nullptr;
  QPushButton* FButtonAbout = nullptr;
  QPushButton* FButtonReset = nullptr;
  QWidget* FContent = nullptr;

  TOperationRunner* FRunner = nullptr;
  TBusy FBusy = TBusy::Idle;
  // The list whose reader runs; it opens when the child has answered.
  TDeviceListComboBox* FListCombo = nullptr;
  bool FShown = false;
  bool FCursorSet = false;
  bool FLogHasLines = false;
  int64_t FProgressMax = 0;
  int64_t FProgressPosition = 0;
  int FProgressShift = 0;
  int64_t FProgressBytesPerStep = 0;
  common::TTransferRate FProgressRate; // the rate and time left beside the percentage
  TWindowGeometry* FGeometry = nullptr;
  QPushButton* FOperationButton = nullptr;
  QPointer<QMessageBox> FMessageBox;
  std::string FSettingsFileName;
  std::string FDefaultFolder;
  bool FCreateSettingsFolder = false;
  bool FCreateDefaultFolders = false; // the first start makes the default folders
};

} // namespace tesspack::app
