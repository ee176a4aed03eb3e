// The window: controls, enabling rules, the log, the operation frame with
// success, error and abort, the busy state, dialogs and the loader lists.
#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include "FormTestUtil.h"
#include "common/Version.h"
#include "programmer/CubeProgPaths.h"

using namespace tesspack::programmer;
using namespace tesspack::app;

namespace {

// What the window shows of a path: with the system's separators.
QString Native(const QString& Path) {
  return QDir::toNativeSeparators(Path);
}

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// A folder of Count small files to build from.
QString MakeInput(const QString& Folder, int Count) {
  MakeFolder(Folder);
  for (int I = 0; I < Count; ++I)
    WriteFile(QString("%1/file%2.txt").arg(Folder).arg(I, 4, 10, QChar('0')),
              QByteArray(100 + I, 'x'));
  return Folder + "/";
}

// The enabled state of the six operation buttons, as a string of 0 and 1:
// Build, Upload, Verify, Download, Extract, Reset.
QString ButtonStates(const TFormMain& Form) {
  QString States;
  for (QPushButton* Button : {Form.ButtonBuild, Form.ButtonUpload, Form.ButtonVerify,
                              Form.ButtonDownload, Form.ButtonExtract, Form.ButtonReset})
    States += Button->isEnabled() ? '1' : '0';
  return States;
}

} // namespace

class TFormMainTests : public QObject {
  Q_OBJECT

private:
  QTemporaryDir FTemp;

  QString Path(const QString& Name) const { return FTemp.filePath(Name); }
  void Prepare(TTestForm& Form) { Form.SetSettingsFileName(Path("settings.ini").toStdString()); }

private slots:
  void ControlsNamesCaptionsAndOrder() {
    TTestForm Form;
    Prepare(Form);
    QCOMPARE(Form.minimumSize(), Form.size());
    QVERIFY(Form.width() >= 561 && Form.height() >= 429);
    QCOMPARE(Form.windowTitle(), QString("Tesspack"));

    const std::pair<const char*, const char*> Buttons[] = {{"ButtonBuild", "Build"},
                                                           {"ButtonUpload", "Upload"},
                                                           {"ButtonVerify", "Verify"},
                                                           {"ButtonDownload", "Download"},
                                                           {"ButtonExtract", "Extract"},
                                                           {"ButtonAbort", "Abort"},
                                                           {"ButtonAbout", "?"},
                                                           {"ButtonReset", "Reset"},
                                                           {"ButtonBrowseBuildInputPath", "..."},
                                                           {"ButtonBrowseBuildOutputFile", "..."},
                                                           {"ButtonBrowseExtractInputFile", "..."},
                                                           {"ButtonBrowseExtractOutputPath", "..."},
                                                           {"ButtonBrowseCubeProgPath", "..."}};
    for (auto [Name, Caption] : Buttons) {
      auto* Button = Form.findChild<QPushButton*>(Name);
      QVERIFY2(Button, Name);
      QCOMPARE(QString(Button->text()).remove('&'), QString(Caption));
      QVERIFY2(Button->autoDefault(), Name); // Enter clicks the focused button
    }
    QStringList Labels;
    for (QLabel* Label : Form.Panel1->findChildren<QLabel*>()) {
      Labels << QString(Label->text()).remove('&');
      QVERIFY2(Label->buddy(), qPrintable(Label->text()));
    }
    QCOMPARE(Labels,
             QStringList({"Build - Input Path", "Build - Output File", "Extract - Input File",
                          "Extract - Output Path", "STM32CubeProg Path", "External Loader 1",
                          "External Loader 2", "ST-LINK Reset Mode", "File System", "Probe"}));
    QCOMPARE(Form.CheckBoxConvertElfToTqx->text().remove('&'), QString("Convert .ELF to .TQX"));
    QCOMPARE(Form.CheckBoxCompressTqx->text().remove('&'), QString("Compress .TQX"));
    QCOMPARE(Form.CheckBoxUploadChangedOnly->text().remove('&'), QString("Only changed chunks"));
    QCOMPARE(Form.CheckBoxUploadVerify->text().remove('&'), QString("Verify after upload"));
    for (QWidget* Widget : {static_cast<QWidget*>(Form.ComboBoxProbe),
                            static_cast<QWidget*>(Form.CheckBoxUploadChangedOnly),
                            static_cast<QWidget*>(Form.CheckBoxUploadVerify)})
      QVERIFY2(!Widget->toolTip().isEmpty(), qPrintable(Widget->objectName()));
    // Every Alt key is taken once.
    QString Keys;
    for (QWidget* Widget : Form.findChildren<QWidget*>()) {
      QString Text;
      if (auto* Label = qobject_cast<QLabel*>(Widget))
        Text = Label->text();
      else if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
        Text = Button->text();
      const qsizetype At = Text.indexOf('&');
      if (At >= 0 && At + 1 < Text.size()) {
        const QChar Key = Text[At + 1].toLower();
        QVERIFY2(!Keys.contains(Key), qPrintable(Text));
        Keys += Key;
      }
    }
    QCOMPARE(Keys.size(), 20);
    QCOMPARE(Form.ComboBoxFileSystem->toolTip(),
             QString("file system address and size (e.g. \"08100000 # 256 KB\")"));
    QStringList Modes;
    for (int I = 0; I < Form.ComboBoxResetMode->count(); ++I)
      Modes << Form.ComboBoxResetMode->itemText(I);
    QCOMPARE(Modes, QStringList({"Hardware", "Software", "Core"}));
    QVERIFY(Form.GetResetMode() == TResetMode::Hardware);
    QVERIFY(!Form.ComboBoxResetMode->isEditable());
    QVERIFY(Form.ComboBoxFileSystem->isEditable() && Form.ComboBoxExternalLoader1->isEditable());
    QVERIFY(Form.ComboBoxProbe->isEditable());
    QVERIFY(!Form.ButtonAbort->isEnabled());

    Form.show();
    QVERIFY(Form.ButtonReset->isVisible());

    // Tab order, as far as the chain holds the window's own controls.
    const QStringList Expected = {"EditBuildInputPath",
                                  "ButtonBrowseBuildInputPath",
                                  "EditBuildOutputFile",
                                  "ButtonBrowseBuildOutputFile",
                                  "EditExtractInputFile",
                                  "ButtonBrowseExtractInputFile",
                                  "EditExtractOutputPath",
                                  "ButtonBrowseExtractOutputPath",
                                  "EditCubeProgPath",
                                  "ButtonBrowseCubeProgPath",
                                  "ComboBoxExternalLoader1",
                                  "ComboBoxExternalLoader2",
                                  "ComboBoxResetMode",
                                  "ComboBoxFileSystem",
                                  "ComboBoxProbe",
                                  "CheckBoxConvertElfToTqx",
                                  "CheckBoxCompressTqx",
                                  "CheckBoxUploadChangedOnly",
                                  "CheckBoxUploadVerify",
                                  "ProgressBar1",
                                  "MemoLog",
                                  "ButtonBuild",
                                  "ButtonUpload",
                                  "ButtonVerify",
                                  "ButtonDownload",
                                  "ButtonExtract",
                                  "ButtonAbort",
                                  "ButtonReset",
                                  "ButtonAbout"};
    QStringList Chain;
    QWidget* Widget = Form.EditBuildInputPath;
    do {
      if (Expected.contains(Widget->objectName()) && !Chain.contains(Widget->objectName()))
        Chain << Widget->objectName();
      Widget = Widget->nextInFocusChain();
    } while (Widget != Form.EditBuildInputPath);
    QCOMPARE(Chain, Expected);
    Form.close();
  }

  void EnablingRules_data() {
    QTest::addColumn<QString>("BuildInput");
    QTest::addColumn<QString>("BuildOutput");  // "", " ", missing, folder, file
    QTest::addColumn<QString>("ExtractInput"); // likewise
    QTest::addColumn<QString>("ExtractOutput");
    QTest::addColumn<QString>("Tool"); // "", nolib, lib, libslash, libfolder
    QTest::addColumn<QString>("FileSystem");
    QTest::addColumn<QString>("States"); // Build Upload Verify Download Extract Reset
    struct TRow {
      const char* Name;
      const char* Values[7];
    };
    // clang-format off
    const TRow Rows[] = {
      {"all empty",                                 {"",   "",        "",        "",    "",          "",                  "000000"}},
      {"blanks count as text for Build",            {" ",  " ",       "",        "",    "",          "",                  "100000"}},
      {"Build needs both paths",                    {"in", "",        "",        "",    "",          "",                  "000000"}},
      {"Upload and Verify with file, region, tool", {"in", "file",    "",        "",    "lib",       "08100000 # 256 KB", "111001"}},
      {"tool folder without trailing separator",    {"",   "file",    "",        "",    "libslash",  "x",                 "011001"}},
      {"a blank region counts as text",             {"",   "file",    "",        "",    "lib",       " ",                 "011001"}},
      {"build output is a folder",                  {"",   "folder",  "",        "",    "lib",       "x",                 "000001"}},
      {"build output is missing",                   {"",   "missing", "",        "",    "lib",       "x",                 "000001"}},
      {"no library in the tool folder",             {"",   "file",    "missing", "",    "nolib",     "x",                 "000000"}},
      {"library name is a folder",                  {"",   "file",    "missing", "",    "libfolder", "x",                 "000000"}},
      {"no region",                                 {"",   "file",    "missing", "",    "lib",       "",                  "000001"}},
      {"Download needs no existing file",           {"",   "",        "missing", "",    "lib",       "x",                 "000101"}},
      {"Download with a blank file name",           {"",   "",        " ",       "",    "lib",       "x",                 "000101"}},
      {"Extract needs an output path",              {"",   "",        "file",    "",    "",          "",                  "000000"}},
      {"Extract with a blank output path",          {"",   "",        "file",    " ",   "",          "",                  "000010"}},
      {"Extract input is a folder",                 {"",   "",        "folder",  "out", "lib",       "x",                 "000101"}},
      {"Extract input is missing",                  {"",   "",        "missing", "out", "",          "",                  "000000"}},
    };
    // clang-format on
    for (const TRow& Row : Rows) {
      QTestData& Data = QTest::newRow(Row.Name);
      for (const char* Value : Row.Values)
        Data << QString(Value);
    }
  }

  void EnablingRules() {
    QFETCH(QString, BuildInput);
    QFETCH(QString, BuildOutput);
    QFETCH(QString, ExtractInput);
    QFETCH(QString, ExtractOutput);
    QFETCH(QString, Tool);
    QFETCH(QString, FileSystem);
    QFETCH(QString, States);

    const QString Root = MakeFolder(Path("rules"));
    WriteFile(Root + "/image.bin", "x");
    MakeFolder(Root + "/folder");
    const std::string Library = CubeProgrammerLibraryFile((Root + "/tool").toStdString());
    MakeFolder(Root + "/tool");
    MakeFolder(Root + "/nolib");
    MakeFolder(QFileInfo(Q(Library)).path());
    WriteFile(Q(Library), "not checked here");
    MakeFolder(Q(CubeProgrammerLibraryFile((Root + "/libfolder").toStdString())));

    auto File = [&](const QString& Kind) -> QString {
      if (Kind == "missing")
        return Root + "/missing.bin";
      if (Kind == "folder")
        return Root + "/folder";
      if (Kind == "file")
        return Root + "/image.bin";
      return Kind;
    };
    const QString Tools[][2] = {{"nolib", Root + "/nolib/"},
                                {"lib", Root + "/tool/"},
                                {"libslash", Root + "/tool"},
                                {"libfolder", Root + "/libfolder/"}};
    QString ToolPath;
    for (const auto& Entry : Tools)
      if (Entry[0] == Tool)
        ToolPath = Entry[1];

    TTestForm Form;
    Prepare(Form);
    Form.EditBuildInputPath->setText(BuildInput);
    Form.EditBuildOutputFile->setText(File(BuildOutput));
    Form.EditExtractInputFile->setText(File(ExtractInput));
    Form.EditExtractOutputPath->setText(ExtractOutput);
    Form.ComboBoxFileSystem->setEditText(FileSystem);
    Form.EditCubeProgPath->setText(ToolPath);
    Form.UpdateControls();
    QCOMPARE(ButtonStates(Form), States);
    QVERIFY(Form.Panel1->isEnabled());
    QVERIFY(!Form.ButtonAbort->isEnabled());
  }

  void ChangeHandlersUpdateTheButtons() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.EditBuildInputPath->clear();
    Form.EditBuildOutputFile->setText("out.bin");
    QVERIFY(!Form.ButtonBuild->isEnabled());
    QTest::keyClicks(Form.EditBuildInputPath, " ");
    QVERIFY(Form.ButtonBuild->isEnabled());

    // The region: a text set by the program runs no handler; typing does.
    const QString Tool = MakeFolder(Path("typing/tool"));
    const std::string Library = CubeProgrammerLibraryFile(Tool.toStdString());
    MakeFolder(QFileInfo(Q(Library)).path());
    WriteFile(Q(Library), "x");
    WriteFile(Path("typing/image.bin"), "x");
    Form.EditExtractInputFile->setText(Path("typing/image.bin"));
    Form.EditCubeProgPath->setText(Tool);
    Form.ComboBoxFileSystem->setEditText(QString());
    Form.UpdateControls();
    QVERIFY(!Form.ButtonDownload->isEnabled());
    Form.ComboBoxFileSystem->setEditText("9");
    QVERIFY(!Form.ButtonDownload->isEnabled());
    Form.ComboBoxFileSystem->setEditText(QString());
    QTest::keyClicks(Form.ComboBoxFileSystem->lineEdit(), "9");
    QVERIFY(Form.ButtonDownload->isEnabled());
    QTest::keyClick(Form.ComboBoxFileSystem->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!Form.ButtonDownload->isEnabled());
    // Enter does not put the typed text into the list.
    QTest::keyClicks(Form.ComboBoxFileSystem->lineEdit(), "90000000");
    QTest::keyClick(Form.ComboBoxFileSystem->lineEdit(), Qt::Key_Return);
    QCOMPARE(Form.ComboBoxFileSystem->count(), 0);
    Form.close();
  }

  void LogShowsLinesAsGiven() {
    TTestForm Form;
    Form.Log("first");
    Form.ClearLog();
    Form.Log("");
    Form.Log("a\r\nb");
    Form.Log("  x  ");
    Form.Log("c\nd\re");
    QCOMPARE(LogLines(Form), QStringList({"", "a", "b", "  x  ", "c", "d", "e"}));
    Form.ClearLog();
    Form.Log("y");
    QCOMPARE(LogLines(Form), QStringList({"y"}));
  }

  void ProgressBarScalesLargeAmounts_data() {
    QTest::addColumn<qint64>("Max");
    QTest::addColumn<qint64>("Position");
    QTest::addColumn<int>("BarMax");
    QTest::addColumn<int>("BarValue");
    QTest::newRow("small") << qint64(1000) << qint64(250) << 1000 << 250;
    QTest::newRow("int max") << qint64(INT_MAX) << qint64(INT_MAX - 1) << INT_MAX << INT_MAX - 1;
    QTest::newRow("2 GiB") << (qint64(1) << 31) << (qint64(1) << 30) << (1 << 30) << (1 << 29);
    QTest::newRow("5 GiB") << qint64(5368709120) << qint64(2684354560) << 1342177280 << 671088640;
    QTest::newRow("largest") << qint64(INT64_MAX) << (qint64(1) << 62) << INT_MAX << (1 << 30);
    QTest::newRow("zero maximum is no busy bar") << qint64(0) << qint64(0) << 1 << 0;
    QTest::newRow("past the end") << qint64(100) << qint64(150) << 100 << 100;
    QTest::newRow("negative") << qint64(100) << qint64(-5) << 100 << 0;
  }

  void ProgressBarScalesLargeAmounts() {
    QFETCH(qint64, Max);
    QFETCH(qint64, Position);
    QFETCH(int, BarMax);
    QFETCH(int, BarValue);
    TTestForm Form;
    // The operations set the position to 0 first, then the maximum.
    Form.SetProgressPosition(0);
    Form.SetProgressMax(Max);
    Form.SetProgressPosition(Position);
    QCOMPARE(Form.ProgressBar1->maximum(), BarMax);
    QCOMPARE(Form.ProgressBar1->value(), BarValue);
  }

  void AboutBox() {
    const std::string Version = std::string("\n\nVersion ") + tesspack::common::VersionText;
    const std::string Licence = "\n\nReleased under the MIT License.";
    QCOMPARE(AboutText("Tesspack"), "Tesspack" + Version + Licence);
    // Shown literally by the message box: one "&" stays one "&".
    QCOMPARE(AboutText("Tess & Pack"), "Tess & Pack" + Version + Licence);
    TTestForm Form;
    Form.setWindowTitle("A&B");
    Form.ButtonAbout->click();
    QCOMPARE(Form.Messages, std::vector<std::string>({"A&B" + Version + Licence}));
    // The licence's whole text lies behind the details button.
    QVERIFY(Q(Form.MessageDetails.at(0)).startsWith("MIT License\n"));
    QVERIFY(Q(Form.MessageDetails.at(0)).contains("Permission is hereby granted"));
    // The program's icon, drawn from its SVG.
    QVERIFY(!ApplicationIcon().pixmap(32, 32).isNull());
    QVERIFY(!Form.windowIcon().isNull());
  }

  // The About box is not modal: an operation goes on while it is open, and
  // Abort can be pressed meanwhile.
  void AboutDuringAnOperation() {
    TFormMain Form; // the real message box
    Form.SetSettingsFileName(Path("settings.ini").toStdString());
    Form.show();
    Form.EditBuildInputPath->setText(MakeInput(Path("about/in"), 300));
    Form.EditBuildOutputFile->setText(Path("about/out.bin"));
    // Should a box be modal after all, this ends it instead of the test.
    QTimer Guard;
    QObject::connect(&Guard, &QTimer::timeout, [] {
      if (QWidget* Modal = QApplication::activeModalWidget())
        Modal->close();
    });
    Guard.start(5000);
    bool BusyAfterAbout = false, AbortEnabled = false;
    QMessageBox* Box = nullptr;
    {
      TDuringOperation Click([&] {
        if (Form.MemoLog->blockCount() < 6)
          return false;
        if (!Box) {
          Form.ButtonAbout->click();
          Box = Form.findChild<QMessageBox*>();
          if (!Box)
            for (QWidget* Top : QApplication::topLevelWidgets())
              if (auto* Found = qobject_cast<QMessageBox*>(Top))
                Box = Found;
          BusyAfterAbout = Form.IsBusy() && Box && Box->isVisible();
          return false;
        }
        // The operation goes on with the box open: it logs further lines.
        if (Form.MemoLog->blockCount() < 12)
          return false;
        AbortEnabled = Form.ButtonAbort->isEnabled();
        Form.ButtonAbort->click();
        return true;
      });
      Form.ButtonBuild->click();
      QVERIFY(Click.Done());
    }
    QVERIFY(BusyAfterAbout);
    QVERIFY(AbortEnabled);
    QCOMPARE(LogLines(Form).last(), QString("ABORT"));
    QVERIFY(Box && Box->isVisible() && !Box->isModal());
    Box->close();
    Form.close();
  }

  void BuildSucceeds() {
    TTestForm Form;
    Prepare(Form);
    Form.EditBuildInputPath->setText(MakeInput(Path("ok/in"), 2));
    Form.EditBuildOutputFile->setText(Path("ok/out.bin"));
    Form.ButtonBuild->click();
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.mid(0, 2), QStringList({"BUILD ...", ""}));
    QCOMPARE(Lines.mid(Lines.size() - 2), QStringList({"", "DONE"}));
    QVERIFY(Lines.filter("file0001.txt").size() == 1);
    QVERIFY(QFileInfo(Path("ok/out.bin")).isFile());
    QVERIFY(Form.ButtonUpload->isEnabled() == false); // no tool folder
    QVERIFY(!Form.IsBusy() && Form.Panel1->isEnabled() && !Form.ButtonAbort->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // A failure ends the log with the ERROR block and its message.
  void ErrorEndsTheLogWithItsMessage() {
    const QString Tool = MakeFolder(Path("broken/tool"));
    const QString Library = Native(Q(CubeProgrammerLibraryFile(Tool.toStdString())));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "this is no library");
    WriteFile(Path("broken/image.bin"), QByteArray(512, '\xFF'));

    TTestForm Form;
    Prepare(Form);
    Form.EditBuildOutputFile->setText(Path("broken/image.bin"));
    Form.ComboBoxFileSystem->setEditText("0090100000 # 15 MB");
    Form.EditCubeProgPath->setText(Tool);
    QVERIFY(Form.ButtonUpload->isEnabled());
    Form.ButtonUpload->click();
    // The upload runs in the child beside the window.
    QTRY_VERIFY_WITH_TIMEOUT(!Form.IsBusy(), 60000);
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.first(), QString("UPLOAD ..."));
    // The last line: the library's file once, then the system's reason.
    QCOMPARE(Lines.mid(Lines.size() - 4, 3), QStringList({"", "ERROR", ""}));
    QVERIFY2(Lines.last().startsWith("Cannot load the programmer library \"" + Library + "\": "),
             qPrintable(Lines.last()));
    QCOMPARE(Lines.last().count(Library), 1);
    QVERIFY(!Form.IsBusy() && Form.ButtonUpload->isEnabled() && !Form.ButtonAbort->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Abort pressed while a build runs: the log ends with the abort lines and
  // the error block, the window is idle, and the next build starts afresh.
  void AbortDuringBuild() {
    TTestForm Form;
    Prepare(Form);
    Form.EditBuildInputPath->setText(MakeInput(Path("abort/in"), 300));
    Form.EditBuildOutputFile->setText(Path("abort/out.bin"));
    {
      TDuringOperation Click([&] {
        if (Form.MemoLog->blockCount() < 6 || !Form.ButtonAbort->isEnabled())
          return false;
        Form.ButtonAbort->click();
        return true;
      });
      Form.ButtonBuild->click();
      QVERIFY(Click.Done());
    }
    QStringList Lines = LogLines(Form);
    const int Abort = Lines.indexOf("=> ABORT");
    QVERIFY2(Abort > 2, qPrintable(Lines.join('|')));
    QCOMPARE(Lines[Abort - 1], QString(""));
    QVERIFY(Lines.filter("file0299.txt").isEmpty());
    // The error block; the builder names the file it stopped at.
    const int Error = Lines.lastIndexOf("ERROR");
    QVERIFY(Error > Abort);
    QCOMPARE(Lines.mid(Error - 1), QStringList({"", "ERROR", "", Lines[Error + 2], "", "ABORT"}));
    QVERIFY2(Lines[Error + 2].startsWith(Native(Path("abort/in/file"))),
             qPrintable(Lines[Error + 2]));
    QVERIFY(!QFileInfo::exists(Path("abort/out.bin")));
    QVERIFY(!Form.IsBusy() && Form.Panel1->isEnabled() && Form.ButtonBuild->isEnabled());
    QVERIFY(!Form.ButtonAbort->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The request stays until the next operation clears it.
    QVERIFY(Form.IsAbortRequested());

    Form.ButtonBuild->click();
    Lines = LogLines(Form);
    QCOMPARE(Lines.last(), QString("DONE"));
    QVERIFY(!Lines.contains("=> ABORT"));
    QVERIFY(QFileInfo(Path("abort/out.bin")).isFile());
  }

  // While busy: inputs and operation buttons disabled, Abort and About
  // enabled, the hourglass shown, closing refused.
  void BusyWindow() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.EditBuildInputPath->setText(MakeInput(Path("busy/in"), 50));
    Form.EditBuildOutputFile->setText(Path("busy/out.bin"));
    QFile::remove(Path("settings.ini"));
    bool PanelEnabled = true, AbortEnabled = false, AboutEnabled = false, Closed = true,
         Busy = false, OptionsEnabled = true;
    QString States;
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    {
      TDuringOperation Look([&] {
        if (Form.MemoLog->blockCount() < 4)
          return false;
        PanelEnabled = Form.Panel1->isEnabled();
        OptionsEnabled = Form.ComboBoxProbe->isEnabled() ||
                         Form.CheckBoxUploadChangedOnly->isEnabled() ||
                         Form.CheckBoxUploadVerify->isEnabled();
        AbortEnabled = Form.ButtonAbort->isEnabled();
        AboutEnabled = Form.ButtonAbout->isEnabled();
        States = ButtonStates(Form);
        Busy = Form.IsBusy();
        Cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                : Qt::ArrowCursor;
        Closed = Form.close();
        return true;
      });
      Form.ButtonBuild->click();
      QVERIFY(Look.Done());
    }
    QVERIFY(Busy);
    QVERIFY(!PanelEnabled && !OptionsEnabled);
    QCOMPARE(States, QString("000000"));
    QVERIFY(AbortEnabled && AboutEnabled);
    QCOMPARE(Cursor, Qt::WaitCursor);
    QVERIFY(!Closed);
    QVERIFY(Form.isVisible());
    // The refusal says why.
    QCOMPARE(Form.Messages.size(), size_t(1));
    QVERIFY(Q(Form.Messages[0]).contains("while an operation runs"));
    QVERIFY(!QFileInfo::exists(Path("settings.ini")));
    QCOMPARE(LogLines(Form).last(), QString("DONE"));

    QVERIFY(Form.close());
    QVERIFY(QFileInfo(Path("settings.ini")).isFile());
  }

  void BrowseDialogs() {
    TTestForm Form;
    Prepare(Form);
    struct TCase {
      QPushButton* Button;
      QLineEdit* Edit;
      const char* Kind;
      bool Accept;
      const char* Choice;
      const char* Result;
    };
    const TCase Cases[] = {
        {Form.ButtonBrowseBuildInputPath, Form.EditBuildInputPath, "folder", true, "/work/in",
         "/work/in/"},
        {Form.ButtonBrowseBuildInputPath, Form.EditBuildInputPath, "folder", true, "/", "/"},
        {Form.ButtonBrowseExtractOutputPath, Form.EditExtractOutputPath, "folder", true,
         "/work/out/", "/work/out/"},
        {Form.ButtonBrowseCubeProgPath, Form.EditCubeProgPath, "folder", false, "/elsewhere",
         "start"},
        {Form.ButtonBrowseBuildOutputFile, Form.EditBuildOutputFile, "save", true, "/work/new.bin",
         "/work/new.bin"},
        {Form.ButtonBrowseBuildOutputFile, Form.EditBuildOutputFile, "save", false, "/work/x.bin",
         "start"},
        {Form.ButtonBrowseExtractInputFile, Form.EditExtractInputFile, "open", true, "/work/in.bin",
         "/work/in.bin"},
        {Form.ButtonBrowseExtractInputFile, Form.EditExtractInputFile, "open", false, "/work/y.bin",
         "start"},
    };
    for (const TCase& Case : Cases) {
      Case.Edit->setText("start");
      Form.Dialogs.clear();
      Form.Accept = Case.Accept;
      // The system's dialogs answer with the system's separators.
      Form.Choice = Native(Case.Choice).toStdString();
      Case.Button->click();
      QCOMPARE(Form.Dialogs.size(), size_t(1));
      QCOMPARE(Form.Dialogs[0].first, std::string(Case.Kind));
      QCOMPARE(Form.Dialogs[0].second, std::string("start"));
      QCOMPARE(Case.Edit->text(), Native(Case.Result));
    }
    QVERIFY(Form.Errors.empty());
  }

  void LoaderLists() {
    const QString Tool = Path("loaders/tool");
    const QString Folder = MakeFolder(Q(CubeProgrammerLoaderFolder(Tool.toStdString())));
    WriteFile(Folder + "/b.STLDR", "");
    WriteFile(Folder + "/a.stldr", "");
    WriteFile(Folder + "/readme.txt", "");
    MakeFolder(Folder + "/folder.stldr");
    const QString Other = MakeFolder(Path("loaders/other"));

    TTestForm Form;
    Prepare(Form);
    auto Items = [](QComboBox* Combo) {
      QStringList List;
      for (int I = 0; I < Combo->count(); ++I)
        List << Combo->itemText(I);
      return List;
    };
    Form.ComboBoxExternalLoader1->setEditText("mine");
    Form.ComboBoxExternalLoader2->setEditText("");
    Form.EditCubeProgPath->setText(Tool);
    QCOMPARE(Items(Form.ComboBoxExternalLoader1), QStringList({"a", "b"}));
    QCOMPARE(Items(Form.ComboBoxExternalLoader2), QStringList({"a", "b"}));
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("mine"));
    QCOMPARE(Form.ComboBoxExternalLoader2->currentText(), QString(""));

    // No loader folder, or no text: the lists stay as they were.
    Form.EditCubeProgPath->setText(Other);
    QCOMPARE(Items(Form.ComboBoxExternalLoader1), QStringList({"a", "b"}));
    Form.EditCubeProgPath->clear();
    QCOMPARE(Items(Form.ComboBoxExternalLoader2), QStringList({"a", "b"}));

    WriteFile(Folder + "/C.stldr", "");
    Form.ComboBoxExternalLoader2->setEditText("b");
    Form.EditCubeProgPath->setText(Tool + "/");
    QCOMPARE(Items(Form.ComboBoxExternalLoader1), QStringList({"a", "b", "C"}));
    QCOMPARE(Items(Form.ComboBoxExternalLoader2), QStringList({"a", "b", "C"}));
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("mine"));
    QCOMPARE(Form.ComboBoxExternalLoader2->currentText(), QString("b"));
  }

  void ResizeClearsTheComboSelections() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.ComboBoxFileSystem->setEditText("08100000 # 256 KB");
    Form.ComboBoxFileSystem->lineEdit()->selectAll();
    Form.ComboBoxExternalLoader1->lineEdit()->selectAll();
    QVERIFY(Form.ComboBoxFileSystem->lineEdit()->hasSelectedText());
    Form.resize(Form.width() + 40, Form.height() + 10);
    QCoreApplication::processEvents();
    QVERIFY(!Form.ComboBoxFileSystem->lineEdit()->hasSelectedText());
    QVERIFY(!Form.ComboBoxExternalLoader1->lineEdit()->hasSelectedText());
    Form.close();
  }

  // Tab leaves the log; Enter clicks the focused button; after the
  // operation the button that started it has the focus again.
  void KeyboardAndFocus() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    Form.EditBuildInputPath->setText(MakeInput(Path("keys/in"), 3));
    Form.EditBuildOutputFile->setText(Path("keys/out.bin"));
    Form.MemoLog->setFocus();
    QTest::keyClick(Form.MemoLog, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.ButtonBuild));
    QVERIFY(!Form.MemoLog->toPlainText().contains('\t'));

    QTest::keyClick(Form.ButtonBuild, Qt::Key_Return);
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.ButtonBuild));

    // Extract started from the keyboard: the focus comes back to Extract.
    Form.EditExtractInputFile->setText(Path("keys/out.bin"));
    Form.EditExtractOutputPath->setText(Path("keys/x/"));
    Form.ButtonExtract->setFocus();
    QTest::keyClick(Form.ButtonExtract, Qt::Key_Enter);
    QCOMPARE(LogLines(Form).first(), QString("EXTRACT ..."));
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.ButtonExtract));

    // An Alt key moves to its label's input.
    QTest::keyClick(&Form, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.EditCubeProgPath));
    QTest::keyClick(&Form, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.ComboBoxProbe));
    // A check box's Alt key toggles it.
    QVERIFY(!Form.CheckBoxUploadVerify->isChecked());
    QTest::keyClick(&Form, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(Form.CheckBoxUploadVerify->isChecked());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form.CheckBoxUploadVerify));
    QTest::keyClick(&Form, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(Form.CheckBoxUploadChangedOnly->isChecked());
    Form.close();
  }

  // A dropped file or folder replaces the path edit's text with its local
  // path; a folder edit gets the folder with its trailing separator.
  void DroppedPaths() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    const QString Folder = MakeFolder(Path("drop/folder"));
    WriteFile(Path("drop/image.bin"), "x");
    auto Drop = [](QLineEdit* Edit, const QString& Local) {
      QMimeData Data;
      Data.setUrls({QUrl::fromLocalFile(Local)});
      QDragEnterEvent Enter(QPoint(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit, &Enter);
      QDropEvent Event(QPointF(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit, &Event);
      return Enter.isAccepted() && Event.isAccepted();
    };
    Form.EditBuildInputPath->setText("/old/");
    QVERIFY(Drop(Form.EditBuildInputPath, Folder));
    QCOMPARE(Form.EditBuildInputPath->text(), Native(Folder + "/"));
    Form.EditBuildOutputFile->setText("/old.bin");
    QVERIFY(Drop(Form.EditBuildOutputFile, Path("drop/image.bin")));
    QCOMPARE(Form.EditBuildOutputFile->text(), Native(Path("drop/image.bin")));
    // The drop runs the change handler as typing does.
    QVERIFY(Form.ButtonBuild->isEnabled());
    QVERIFY(Drop(Form.EditCubeProgPath, Folder));
    QCOMPARE(Form.EditCubeProgPath->text(), Native(Folder + "/"));
    Form.close();
  }

  // Every control says what it is for, the device buttons name the file
  // they read or write (it lies in another row), and long log lines wrap so
  // that nothing hides behind a scroll bar.
  void ControlsSayWhatTheyUse() {
    const QString Tool = MakeFolder(Path("tips/tool"));
    const QString Library = Native(Q(CubeProgrammerLibraryFile(Tool.toStdString())));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "library");
    const QString Built = Path("tips/built.bin"), Target = Path("tips/target.bin");
    WriteFile(Built, "x");
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.EditBuildOutputFile->setText(Built);
    Form.EditExtractInputFile->setText(Target);
    Form.ComboBoxFileSystem->setEditText("90000000 # 1 MB");
    Form.EditCubeProgPath->setText(Tool);
    Form.UpdateControls();
    QCOMPARE(ButtonStates(Form).mid(1, 3), QString("111"));
    QCOMPARE(Form.ButtonUpload->toolTip(),
             "Write the image file " + Built +
                 " (Build - Output File) into the device's file-system region");
    QCOMPARE(Form.ButtonVerify->toolTip(), "Compare the image file " + Built +
                                               " (Build - Output File) with the device's "
                                               "file-system region");
    QCOMPARE(Form.ButtonDownload->toolTip(), "Read the device's file system into the image file " +
                                                 Target + " (Extract - Input File)");
    QVERIFY(Form.ButtonReset->isVisible() && Form.ButtonReset->isEnabled());
    QCOMPARE(Form.ButtonReset->toolTip(), QString("Reset the device with the reset mode"));
    for (QWidget* Widget : Form.findChildren<QWidget*>()) {
      const bool Control =
          qobject_cast<QAbstractButton*>(Widget) || qobject_cast<QComboBox*>(Widget) ||
          (qobject_cast<QLineEdit*>(Widget) && !qobject_cast<QComboBox*>(Widget->parentWidget())) ||
          qobject_cast<QProgressBar*>(Widget) || Widget == Form.MemoLog;
      if (Control && Widget->isVisible())
        QVERIFY2(!Widget->toolTip().isEmpty(), qPrintable(Widget->objectName()));
    }
    QCOMPARE(Form.MemoLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    Form.close();
  }

  // A transfer's bar shows the rate and the time left beside the
  // percentage; the next operation starts at 0 % without them.
  void ProgressBarShowsTheRateAndStartsAtZero() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.SetProgressUnit(1024);
    Form.SetProgressMax(1000);
    Form.SetProgressPosition(0);
    QCOMPARE(Form.ProgressBar1->format(), QString("%p%"));
    QTest::qWait(600);
    Form.SetProgressPosition(500);
    QCOMPARE(Form.ProgressBar1->value(), 500);
    QVERIFY2(Form.ProgressBar1->text().contains(
                 QRegularExpression("^50%   [0-9]+\\.[0-9]{2} KB/s, [0-9]+:[0-9]{2} left$")),
             qPrintable(Form.ProgressBar1->text()));

    Form.EditBuildInputPath->setText(MakeInput(Path("rate/in"), 40));
    Form.EditBuildOutputFile->setText(Path("rate/out.bin"));
    int StartValue = -1;
    QString StartFormat;
    {
      TDuringOperation Look([&] {
        StartValue = Form.ProgressBar1->value();
        StartFormat = Form.ProgressBar1->format();
        return true;
      });
      Form.ButtonBuild->click();
    }
    QCOMPARE(StartValue, 0);
    QCOMPARE(StartFormat, QString("%p%"));
    Form.close();
  }

  // "~" in a path field is the home folder, as a shell would read it.
  void HomeFolderInPathFields() {
    const QString Home = MakeFolder(Path("home"));
    const QByteArray Saved = qgetenv("HOME");
    qputenv("HOME", Home.toUtf8());
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.EditBuildInputPath->setText("~/in/");
    QCOMPARE(Form.EditBuildInputPath->text(), Home + "/in/");
    Form.EditExtractInputFile->setText("~");
    QCOMPARE(Form.EditExtractInputFile->text(), QString("~")); // may still become "~/..."
    emit Form.EditExtractInputFile->editingFinished();
    QCOMPARE(Form.EditExtractInputFile->text(), Home);
    Form.EditCubeProgPath->setText("~user/x");
    QCOMPARE(Form.EditCubeProgPath->text(), QString("~user/x"));
    qputenv("HOME", Saved);
    Form.close();
  }

  // A disabled button says why; an enabled one what it does.
  void DisabledButtonsSayWhy() {
    const QString Tool = MakeFolder(Path("hints/tool"));
    TTestForm Form;
    Prepare(Form);
    Form.show();
    Form.EditBuildOutputFile->setText(Path("hints/missing.bin"));
    Form.ComboBoxFileSystem->setEditText("90000000 # 1 MB");
    Form.EditCubeProgPath->setText(Tool);
    Form.UpdateControls();
    QCOMPARE(Form.ButtonUpload->toolTip(),
             "The image file " + Path("hints/missing.bin") + " does not exist");
    WriteFile(Path("hints/missing.bin"), "x");
    Form.UpdateControls();
    QCOMPARE(Form.ButtonVerify->toolTip(), "The programmer library was not found in " + Tool);
    Form.ComboBoxFileSystem->setEditText("");
    Form.EditExtractInputFile->setText("");
    Form.UpdateControls();
    QCOMPARE(Form.ButtonUpload->toolTip(), QString("Choose a file-system region"));
    QCOMPARE(Form.ButtonDownload->toolTip(),
             QString("Choose the image file to write (Extract - Input File)"));
    Form.EditExtractInputFile->setText(Path("hints/none.bin"));
    Form.EditExtractOutputPath->setText(Path("hints/x/"));
    Form.UpdateControls();
    QCOMPARE(Form.ButtonExtract->toolTip(),
             "The image file " + Path("hints/none.bin") + " does not exist");
    QCOMPARE(Form.ButtonDownload->toolTip(), QString("Choose a file-system region"));

    Form.EditBuildInputPath->setText(MakeInput(Path("hints/in"), 40));
    QVERIFY(Form.ButtonBuild->isEnabled());
    QCOMPARE(Form.ButtonBuild->toolTip(), QString("Pack the input folder into the image file"));
    QString BusyHint;
    {
      TDuringOperation Look([&] {
        BusyHint = Form.ButtonBuild->toolTip();
        return true;
      });
      Form.ButtonBuild->click();
    }
    QCOMPARE(BusyHint, QString("Busy: an operation is running"));
    Form.close();
  }

  // A typing mistake in the region fails at once with the parser's
  // message, before the programmer library is even loaded.
  void RegionCheckedBeforeTheDevice_data() {
    QTest::addColumn<QString>("Button");
    QTest::addColumn<QString>("Region");
    QTest::addColumn<QString>("Message");
    QTest::newRow("upload, address")
        << "ButtonUpload"
        << "$08100000 # 256 KB"
        << "Region \"$08100000 # 256 KB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 "
           "MB\"";
    QTest::newRow("verify, size") << "ButtonVerify"
                                  << "08100000 # 1.5 MB"
                                  << "Region \"08100000 # 1.5 MB\": \"1.5 MB\" is not a valid size "
                                     "(expected whole bytes, KB, MB or GB, for example \"15 MB\")";
    QTest::newRow("download, address")
        << "ButtonDownload"
        << "9000000g"
        << "Region \"9000000g\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\"";
  }

  void RegionCheckedBeforeTheDevice() {
    QFETCH(QString, Button);
    QFETCH(QString, Region);
    QFETCH(QString, Message);
    const QString Tool = MakeFolder(Path("region/tool"));
    const QString Library = Native(Q(CubeProgrammerLibraryFile(Tool.toStdString())));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "this is no library");
    WriteFile(Path("region/image.bin"), QByteArray(64, '\xFF'));
    TTestForm Form;
    Prepare(Form);
    Form.EditBuildOutputFile->setText(Path("region/image.bin"));
    Form.EditExtractInputFile->setText(Path("region/down.bin"));
    Form.ComboBoxFileSystem->setEditText(Region);
    Form.EditCubeProgPath->setText(Tool);
    auto* Clicked = Form.findChild<QPushButton*>(Button);
    QVERIFY(Clicked->isEnabled());
    Clicked->click();
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.mid(1), QStringList({"", "", "ERROR", "", Message}));
  }

  // The bar shows a percentage; the log shows twelve lines at the default
  // size, in the system's fixed-width font at its normal size.
  void ProgressAndLogLook() {
    TTestForm Form;
    Prepare(Form);
    Form.SetProgressPosition(0);
    Form.SetProgressMax(200);
    Form.SetProgressPosition(50);
    QVERIFY(Form.ProgressBar1->isTextVisible());
    QCOMPARE(Form.ProgressBar1->text(), QString("25%"));
    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(Form.MemoLog->font().family(), Fixed.family());
    QCOMPARE(Form.MemoLog->font().pointSizeF(), Fixed.pointSizeF());
    Form.show();
    const int Lines =
        Form.MemoLog->viewport()->height() / Form.MemoLog->fontMetrics().lineSpacing();
    QVERIFY2(Lines >= 12, qPrintable(QString::number(Lines)));
    Form.close();
  }

  // The window fits the screen's available area, also at a large scale
  // factor (ctest runs this once more with QT_SCALE_FACTOR=2), and every
  // control stays reachable.
  void FitsTheScreen() {
    TTestForm Form;
    Prepare(Form);
    QFile::remove(Path("settings.ini"));
    Form.show();
    const QRect Area = Form.screen()->availableGeometry();
    QTRY_VERIFY(Area.contains(Form.frameGeometry()));
    QVERIFY(Form.minimumWidth() <= Area.width() && Form.minimumHeight() <= Area.height());
    Form.close();
  }
};

QTEST_MAIN(TFormMainTests)
#include "FormMainTests.moc"
