// The window: controls, enabling rules, the log, the operation frame with
// success, error and abort, the busy state, dialogs and the loader lists.
#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "CubeProgPaths.h"
#include "FormTestUtil.h"

namespace {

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
      QCOMPARE(Button->text(), QString(Caption));
    }
    QStringList Labels;
    for (QLabel* Label : Form.Panel1->findChildren<QLabel*>())
      Labels << Label->text();
    QCOMPARE(Labels,
             QStringList({"Build - Input Path", "Build - Output File", "Extract - Input File",
                          "Extract - Output Path", "STM32CubeProg Path", "External Loader 1",
                          "External Loader 2", "ST-LINK Reset Mode", "File System"}));
    QCOMPARE(Form.CheckBoxConvertElfToTqx->text(), QString("Convert .ELF to .TQX"));
    QCOMPARE(Form.CheckBoxCompressTqx->text(), QString("Compress .TQX"));
    QCOMPARE(Form.ComboBoxFileSystem->toolTip(),
             QString("file system address and size (e.g. \"08100000 # 256 KB\")"));
    QStringList Modes;
    for (int I = 0; I < Form.ComboBoxResetMode->count(); ++I)
      Modes << Form.ComboBoxResetMode->itemText(I);
    QCOMPARE(Modes, QStringList({"Hardware", "Software", "Core"}));
    QCOMPARE(Form.GetResetMode(), 0);
    QVERIFY(!Form.ComboBoxResetMode->isEditable());
    QVERIFY(Form.ComboBoxFileSystem->isEditable() && Form.ComboBoxExternalLoader1->isEditable());
    QVERIFY(!Form.ButtonAbort->isEnabled());

    Form.show();
    QVERIFY(Form.ButtonReset->isHidden());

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
                                  "CheckBoxConvertElfToTqx",
                                  "CheckBoxCompressTqx",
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
    QCOMPARE(AboutText("Tesspack"), std::string("Tesspack\n\nVersion 1.5.2"));
    // Shown literally by the message box: one "&" stays one "&".
    QCOMPARE(AboutText("Tess & Pack"), std::string("Tess & Pack\n\nVersion 1.5.2"));
    TTestForm Form;
    Form.setWindowTitle("A&B");
    Form.ButtonAbout->click();
    QCOMPARE(Form.Messages, std::vector<std::string>({"A&B\n\nVersion 1.5.2"}));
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

  // An error message with line breaks shows as several lines.
  void ErrorEndsTheLogWithItsMessage() {
    const QString Tool = MakeFolder(Path("broken/tool"));
    const QString Library = Q(CubeProgrammerLibraryFile(Tool.toStdString()));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "this is no library");
    WriteFile(Path("broken/image.bin"), QByteArray(64, '\xFF'));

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
    // The last two lines: an empty one and the system's reason.
    QCOMPARE(Lines.mid(Lines.size() - 8, 6),
             QStringList({"", "ERROR", "", "LoadLibrary failed", "", Library}));
    QCOMPARE(Lines.at(Lines.size() - 2), QString(""));
    QVERIFY(Lines.last().contains(Library));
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
    QVERIFY(Lines[Error + 2].startsWith(Path("abort/in/file")));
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
         Busy = false;
    QString States;
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    {
      TDuringOperation Look([&] {
        if (Form.MemoLog->blockCount() < 4)
          return false;
        PanelEnabled = Form.Panel1->isEnabled();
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
    QVERIFY(!PanelEnabled);
    QCOMPARE(States, QString("000000"));
    QVERIFY(AbortEnabled && AboutEnabled);
    QCOMPARE(Cursor, Qt::WaitCursor);
    QVERIFY(!Closed);
    QVERIFY(Form.isVisible());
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
      Form.Choice = Case.Choice;
      Case.Button->click();
      QCOMPARE(Form.Dialogs.size(), size_t(1));
      QCOMPARE(Form.Dialogs[0].first, std::string(Case.Kind));
      QCOMPARE(Form.Dialogs[0].second, std::string("start"));
      QCOMPARE(Case.Edit->text(), QString(Case.Result));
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
};

QTEST_MAIN(TFormMainTests)
#include "FormMainTests.moc"
