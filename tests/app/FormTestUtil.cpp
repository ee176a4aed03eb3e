/*
 * Gives the window tests scripted dialogs, control lookup and fixture files. TTestForm's three
 * dialog overrides all pass through Answer, which records each dialog and hands back Choice unless
 * Accept is false. TDuringOperation runs a test action from a zero-interval timer until it returns
 * true, so a test can act while an operation runs.
 */
#include "FormTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace tesspack::app;

// Records every dialog, accepted or not; on Cancel, Result keeps whatever the caller put in it.
bool TTestForm::Answer(const char* Kind, const std::string& Current, std::string& Result) {
  Dialogs.emplace_back(Kind, Current);
  if (Accept)
    Result = Choice;
  return Accept;
}

bool TTestForm::ExecuteFolderDialog(const std::string& Current, std::string& Folder) {
  return Answer("folder", Current, Folder);
}

bool TTestForm::ExecuteSaveDialog(const std::string& Current, std::string& FileName) {
  return Answer("save", Current, FileName);
}

bool TTestForm::ExecuteOpenDialog(const std::string& Current, std::string& FileName) {
  return Answer("open", Current, FileName);
}

namespace {

// qFatal aborts the whole test program, so callers never receive null.
template <class T> T* Find(const QWidget& Form, const char* Name) {
  T* Found = Form.findChild<T*>(Name);
  if (!Found)
    qFatal("the window has no %s named %s", T::staticMetaObject.className(), Name);
  return Found;
}

} // namespace

QWidget* FindWidget(const QWidget& Form, const char* Name) {
  return Find<QWidget>(Form, Name);
}
QPushButton* FindButton(const QWidget& Form, const char* Name) {
  return Find<QPushButton>(Form, Name);
}
QLineEdit* FindEdit(const QWidget& Form, const char* Name) {
  return Find<QLineEdit>(Form, Name);
}
QComboBox* FindCombo(const QWidget& Form, const char* Name) {
  return Find<QComboBox>(Form, Name);
}
QCheckBox* FindCheck(const QWidget& Form, const char* Name) {
  return Find<QCheckBox>(Form, Name);
}
QPlainTextEdit* FindLog(const QWidget& Form) {
  return Find<QPlainTextEdit>(Form, "Log");
}
QProgressBar* FindProgress(const QWidget& Form) {
  return Find<QProgressBar>(Form, "Progress");
}

QStringList LogLines(const TFormMain& Form) {
  return FindLog(Form)->toPlainText().split('\n');
}

// FDone stops a timeout that was already queued after success from running Action again. The timer
// has no parent and is deleted in the destructor, which also drops the lambda that captures this.
TDuringOperation::TDuringOperation(std::function<bool()> Action) : FTimer(new QTimer()) {
  FTimer->setInterval(0);
  QObject::connect(FTimer, &QTimer::timeout, [this, Action = std::move(Action)] {
    if (!FDone && Action()) {
      FDone = true;
      FTimer->stop();
    }
  });
  FTimer->start();
}

TDuringOperation::~TDuringOperation() {
  delete FTimer;
}

void WriteFile(const QString& FileName, const QByteArray& Bytes) {
  QFile File(FileName);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot write %s", qPrintable(FileName));
  File.write(Bytes);
}

QByteArray ReadFile(const QString& FileName) {
  QFile File(FileName);
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!File.open(QIODevice::ReadOnly))
    return QByteArray();
  return File.readAll();
}

QString MakeFolder(const QString& Folder) {
  QDir().mkpath(Folder);
  return Folder;
}
