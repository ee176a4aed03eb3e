#include "FormTestUtil.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

using namespace tesspack::app;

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

QStringList LogLines(const TFormMain& Form) {
  return Form.MemoLog->toPlainText().split('\n');
}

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
  if (!File.open(QIODevice::ReadOnly))
    return QByteArray();
  return File.readAll();
}

QString MakeFolder(const QString& Folder) {
  QDir().mkpath(Folder);
  return Folder;
}
