// The window program: one main window, run until it closes.
//
// "--screenshot FILE" shows the window as the settings file sets it up,
// saves a picture of it to FILE (PNG) and ends without saving the settings.
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStringList>

#include "Form.Main.h"

namespace {

int TakeScreenshot(QApplication& Application, TFormMain& FormMain, const QString& FileName) {
  FormMain.show();
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < 500)
    Application.processEvents(QEventLoop::AllEvents, 50);
  if (!FormMain.grab().save(FileName, "PNG")) {
    std::fprintf(stderr, "Cannot save the screenshot to %s\n", FileName.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  QApplication::setApplicationName("Tesspack");

  QString Screenshot;
  const QStringList Arguments = QCoreApplication::arguments();
  for (qsizetype I = 1; I + 1 < Arguments.size(); ++I)
    if (Arguments[I] == "--screenshot")
      Screenshot = Arguments[I + 1];

  TFormMain FormMain;
  if (!Screenshot.isEmpty())
    return TakeScreenshot(Application, FormMain, Screenshot);
  FormMain.show();
  return Application.exec();
}
