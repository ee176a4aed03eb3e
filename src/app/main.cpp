// The window program: one main window, run until it closes.
//
// "--version" and "--help" answer before any window or display is touched;
// "--screenshot FILE" shows the window as the settings file sets it up,
// saves a picture of it to FILE (PNG) and ends without saving the settings.
#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "app/AboutBox.h"
#include "app/CommandLine.h"
#include "app/FormMain.h"
#include "app/ParentConsole.h"

using namespace tesspack::app;

namespace {

// The picture is taken from the event loop, half a second after showing,
// once the window has been laid out and painted.
int TakeScreenshot(QApplication& Application, TFormMain& FormMain, const QString& FileName) {
  FormMain.show();
  int ExitCode = 0;
  QTimer::singleShot(500, &FormMain, [&] {
    if (!FormMain.grab().save(FileName, "PNG")) {
      std::fprintf(stderr, "Cannot save the screenshot to %s\n",
                   FileName.toLocal8Bit().constData());
      ExitCode = 1;
    }
    Application.quit();
  });
  Application.exec();
  return ExitCode;
}

} // namespace

int main(int argc, char* argv[]) {
  const TCommandLine Command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (Command.Action) {
  case TCommandAction::Version:
    UseParentConsole();
    std::printf("%s\n", VersionLine().c_str());
    return 0;
  case TCommandAction::Help:
    UseParentConsole();
    std::printf("%s", UsageText().c_str());
    return 0;
  case TCommandAction::Error:
    UseParentConsole();
    std::fprintf(stderr, "%s\n", Command.Error.c_str());
    return 2;
  case TCommandAction::Run:
    break;
  }
  const std::string NoDisplay =
      MissingDisplayMessage(std::vector<std::string>(argv + 1, argv + argc));
  if (!NoDisplay.empty()) {
    std::fprintf(stderr, "%s\n", NoDisplay.c_str());
    return 1;
  }

  QApplication Application(argc, argv);
  QApplication::setApplicationName("Tesspack");
  QApplication::setApplicationVersion(ProgramVersion());
  QApplication::setWindowIcon(ApplicationIcon());

  TFormMain FormMain;
  if (!Command.Screenshot.empty())
    return TakeScreenshot(Application, FormMain, QString::fromLocal8Bit(Command.Screenshot));
  FormMain.show();
  return Application.exec();
}
