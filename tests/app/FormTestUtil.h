// Helpers of the window's tests: a window whose dialogs and message boxes
// are answered by the test, the log as lines, and small file helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include "app/FormMain.h"

class TTestForm : public tesspack::app::TFormMain {
public:
  // What the next dialog answers: Accept false is Cancel.
  bool Accept = true;
  std::string Choice;
  // What the dialogs were shown with: kind ("folder", "save", "open") and
  // the edit's text.
  std::vector<std::pair<std::string, std::string>> Dialogs;
  std::vector<std::string> Messages;
  std::vector<std::string> MessageDetails;
  std::vector<std::string> Errors;

protected:
  bool ExecuteFolderDialog(const std::string& Current, std::string& Folder) override;
  bool ExecuteSaveDialog(const std::string& Current, std::string& FileName) override;
  bool ExecuteOpenDialog(const std::string& Current, std::string& FileName) override;
  void ShowMessage(const std::string& Text, const std::string& Details) override {
    Messages.push_back(Text);
    MessageDetails.push_back(Details);
  }
  void ShowError(const std::string& Message) override { Errors.push_back(Message); }

private:
  bool Answer(const char* Kind, const std::string& Current, std::string& Result);
};

// The window's controls, found by their object names; a name the window
// does not have ends the test program.
QWidget* FindWidget(const QWidget& Form, const char* Name);
QPushButton* FindButton(const QWidget& Form, const char* Name);
QLineEdit* FindEdit(const QWidget& Form, const char* Name);
QComboBox* FindCombo(const QWidget& Form, const char* Name);
QCheckBox* FindCheck(const QWidget& Form, const char* Name);
QPlainTextEdit* FindLog(const QWidget& Form);
QProgressBar* FindProgress(const QWidget& Form);

// The log's lines; an empty log is one empty line.
QStringList LogLines(const tesspack::app::TFormMain& Form);

// Until the window's operation (or list reader) has ended.
#define WAIT_FOR_CHILD(Form) QTRY_VERIFY_WITH_TIMEOUT(!(Form).IsChildRunning(), 120000)

// Runs Action from the event loop, again and again, until it returns true:
// the test's way of acting while an operation runs (as the user would, by
// clicking) while it waits for the operation's lines.
class TDuringOperation {
public:
  explicit TDuringOperation(std::function<bool()> Action);
  ~TDuringOperation();
  TDuringOperation(const TDuringOperation&) = delete;
  TDuringOperation& operator=(const TDuringOperation&) = delete;
  bool Done() const { return FDone; }

private:
  class QTimer* FTimer;
  bool FDone = false;
};

void WriteFile(const QString& FileName, const QByteArray& Bytes);
QByteArray ReadFile(const QString& FileName);
// Creates the folder (and parents) and returns it.
QString MakeFolder(const QString& Folder);
