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
#include "app/AboutBox.h"
#include "common/Files.h"
#include "common/Version.h"
#include "programmer/CubeProgPaths.h"

using namespace tesspack::programmer;
using namespace tesspack::app;
using tesspack::common::FromPath;
using tesspack::common::ToPath;

namespace {

// What the window shows of a path: with the system's separators.
QString Native(const QString& Path) {
  // The window shows paths with the system's separators, so the tests compare its edits' text with
  // this conversion. On Windows '/' becomes '\'; elsewhere the path comes back unchanged.
  return QDir::toNativeSeparators(Path);
}

// QString::fromStdString reads the bytes as UTF-8. This is how the library paths built through the
// std::string helpers become comparable with the window's texts.
QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// A folder of Count small files to build from.
QString MakeInput(const QString& Folder, int Count) {
  MakeFolder(Folder);
  // Names are padded to four digits and sizes grow by one byte per file. For example, I = 7 gives
  // file0007.txt holding 107 'x' bytes. Up to 9999 files, the names sort in the same order as
  // their numbers.
  for (int I = 0; I < Count; ++I)
    WriteFile(QString("%1/file%2.txt").arg(Folder).arg(I, 4, 10, QChar('0')),
              QByteArray(100 + I, 'x'));
  // The folder comes back with a trailing slash, the form the window's folder edits hold (see
  // DroppedPaths and BrowseDialogs), so it can go straight into EditBuildInputPath.
  return Folder + "/";
}

// A folder of Count files with long names: their log lines fill the
// channel to the window, so the child is still building when the window
// has read the first of them (the abort's and the busy state's tests).
QString MakeLongInput(const QString& Folder, int Count) {
  MakeFolder(Folder);
  // Each name is "file" plus the padded number, a dash and 120 'n' characters, for example
  // file0042-nnn…n.txt. Every log line that names such a file is therefore over 130 characters
  // long, and 3000 of them take the child a while to write.
  for (int I = 0; I < Count; ++I)
    WriteFile(
        QString("%1/file%2-%3.txt").arg(Folder).arg(I, 4, 10, QChar('0')).arg(QString(120, 'n')),
        QByteArray(100, 'x'));
  return Folder + "/";
}

// What is wrong with the window's Tab order: a widget that takes focus by
// Tab (visible, enabled) missing from the chain or reached twice, or two
// neighbours out of reading order (a later row, or the same row further
// right). Empty when nothing is.
QString TabChainProblems(const QWidget& Form) {
  // A widget counts only if it belongs to this window, is shown and enabled, takes focus by Tab,
  // passes focus to no proxy, and is not the inner child of a combo box. The last rule excludes
  // the line edit of an editable combo, so the combo itself is counted once.
  auto Tabbable = [&Form](QWidget* Widget) {
    return Widget->window() == &Form && Widget->isVisible() && Widget->isEnabled() &&
           (Widget->focusPolicy() & Qt::TabFocus) && !Widget->focusProxy() &&
           !qobject_cast<QComboBox*>(Widget->parentWidget());
  };
  QList<QWidget*> Chain;
  // nextInFocusChain is not const, hence the cast. The walk starts at the form and ends when the
  // chain comes back round to it; the first widget met twice is reported at once.
  QWidget* Widget = const_cast<QWidget*>(&Form);
  do {
    if (Tabbable(Widget)) {
      if (Chain.contains(Widget))
        return "reached twice: " + Widget->objectName();
      Chain << Widget;
    }
    Widget = Widget->nextInFocusChain();
  } while (Widget != &Form);
  QString Problems;
  // A second pass over every child widget finds the ones that qualify by the same test but were
  // never reached by the walk.
  for (QWidget* Child : Form.findChildren<QWidget*>())
    if (Tabbable(Child) && !Chain.contains(Child))
      Problems += " missing: " + Child->objectName();
  for (qsizetype I = 1; I < Chain.size(); ++I) {
    // mapTo gives each widget's top-left corner in the form's coordinates, so widgets inside
    // different panels can be compared by position.
    const QRect A(Chain[I - 1]->mapTo(&Form, QPoint(0, 0)), Chain[I - 1]->size());
    const QRect B(Chain[I]->mapTo(&Form, QPoint(0, 0)), Chain[I]->size());
    // B is on A's row when B's vertical centre lies within A's top and bottom. Example: A spans y
    // 10 to 30. B with centre 20 is on the same row and must start further right than A. B with
    // centre 40 is a later row and passes. B with centre 5 lies above A and is reported as "B
    // before A".
    const bool SameRow = B.center().y() >= A.top() && B.center().y() <= A.bottom();
    const bool Later = SameRow ? B.left() > A.left() : B.center().y() > A.bottom();
    if (!Later)
      Problems += " " + Chain[I]->objectName() + " before " + Chain[I - 1]->objectName();
  }
  return Problems;
}

// The enabled state of the seven operation buttons, as a string of 0 and 1:
// Build, Upload, Verify, Download, Extract, Reset, Deploy.
QString ButtonStates(const TFormMain& Form) {
  // The string is built in the order Build, Upload, Verify, Download, Extract, Reset, Deploy. For
  // example, "1110011" means Build, Upload, Verify, Reset and Deploy are enabled, and Download and
  // Extract are not.
  QString States;
  for (QPushButton* Button : {FindButton(Form, "ButtonBuild"), FindButton(Form, "ButtonUpload"),
                              FindButton(Form, "ButtonVerify"), FindButton(Form, "ButtonDownload"),
                              FindButton(Form, "ButtonExtract"), FindButton(Form, "ButtonReset"),
                              FindButton(Form, "ButtonDeploy")})
    States += Button->isEnabled() ? '1' : '0';
  return States;
}

} // namespace

class TFormMainTests : public QObject {
  Q_OBJECT

private:
  // One temporary folder lives as long as the test object and is shared by all slots. Each slot
  // therefore works in its own subfolder (ok/, abort/, busy/ and so on), and the settings file
  // sits in this folder for every form that Prepare sets up.
  QTemporaryDir FTemp;

  QString Path(const QString& Name) const { return FTemp.filePath(Name); }
  void Prepare(TTestForm& Form) { Form.SetSettingsFileName(Path("settings.ini").toStdString()); }

private slots:
  // The window opens at its minimum size, which is at least 561 by 429, and it carries the
  // program's title.
  void ControlsNamesCaptionsAndOrder() {
    TTestForm Form;
    Prepare(Form);
    QCOMPARE(Form.minimumSize(), Form.size());
    QVERIFY(Form.width() >= 561 && Form.height() >= 429);
    QCOMPARE(Form.windowTitle(), QString("Tesspack"));

    const std::pair<const char*, const char*> Buttons[] = {{"ButtonBuild", "Build"},
                                                           {"ButtonDeploy", "Deploy"},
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
      // The '&' that marks an Alt key is stripped before the captions are compared. autoDefault is
      // what lets Enter click whichever button has the focus.
      QCOMPARE(QString(Button->text()).remove('&'), QString(Caption));
      QVERIFY2(Button->autoDefault(), Name); // Enter clicks the focused button
    }
    QStringList Labels;
    // Labels are collected in findChildren order, which the expected list fixes. Each label needs
    // a buddy so that its Alt key moves the focus to the input beside it.
    for (QLabel* Label : FindWidget(Form, "Inputs")->findChildren<QLabel*>()) {
      Labels << QString(Label->text()).remove('&');
      QVERIFY2(Label->buddy(), qPrintable(Label->text()));
    }
    QCOMPARE(Labels,
             QStringList({"Build - Input Path", "Build - Output File", "Extract - Input File",
                          "Extract - Output Path", "STM32CubeProg Path", "External Loader 1",
                          "External Loader 2", "ST-LINK Reset Mode", "File System", "Probe"}));
    QCOMPARE(FindCheck(Form, "CheckBoxConvertElfToTqx")->text().remove('&'),
             QString("Convert .ELF to .TQX"));
    QCOMPARE(FindCheck(Form, "CheckBoxCompressTqx")->text().remove('&'), QString("Compress .TQX"));
    QCOMPARE(FindCheck(Form, "CheckBoxUploadChangedOnly")->text().remove('&'),
             QString("Only changed chunks"));
    QCOMPARE(FindCheck(Form, "CheckBoxUploadVerify")->text().remove('&'),
             QString("Verify after upload"));
    for (QWidget* Widget : {static_cast<QWidget*>(FindCombo(Form, "ComboBoxProbe")),
                            static_cast<QWidget*>(FindCheck(Form, "CheckBoxUploadChangedOnly")),
                            static_cast<QWidget*>(FindCheck(Form, "CheckBoxUploadVerify"))})
      QVERIFY2(!Widget->toolTip().isEmpty(), qPrintable(Widget->objectName()));
    // Every Alt key is taken once.
    QString Keys;
    for (QWidget* Widget : Form.findChildren<QWidget*>()) {
      QString Text;
      if (auto* Label = qobject_cast<QLabel*>(Widget))
        Text = Label->text();
      else if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
        Text = Button->text();
      // A key is the character after the first '&', lower-cased, so "&S" and "&s" would clash. A
      // label or button whose text ends in '&' contributes no key.
      const qsizetype At = Text.indexOf('&');
      if (At >= 0 && At + 1 < Text.size()) {
        const QChar Key = Text[At + 1].toLower();
        QVERIFY2(!Keys.contains(Key), qPrintable(Text));
        Keys += Key;
      }
    }
    // Labels, buttons and check boxes together take 21 distinct Alt keys.
    QCOMPARE(Keys.size(), 21);
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->toolTip(),
             QString("file system address and size (e.g. \"08100000 # 256 KB\")"));
    QStringList Modes;
    for (int I = 0; I < FindCombo(Form, "ComboBoxResetMode")->count(); ++I)
      Modes << FindCombo(Form, "ComboBoxResetMode")->itemText(I);
    QCOMPARE(Modes, QStringList({"Hardware", "Software", "Core"}));
    // The reset-mode list is fixed rather than editable, and its first item, Hardware, is the
    // default.
    QVERIFY(Form.GetResetMode() == TResetMode::Hardware);
    QVERIFY(!FindCombo(Form, "ComboBoxResetMode")->isEditable());
    QVERIFY(FindCombo(Form, "ComboBoxFileSystem")->isEditable() &&
            FindCombo(Form, "ComboBoxExternalLoader1")->isEditable());
    QVERIFY(FindCombo(Form, "ComboBoxProbe")->isEditable());
    QVERIFY(!FindButton(Form, "ButtonAbort")->isEnabled());

    // The window must be shown because TabChainProblems counts only visible widgets.
    Form.show();
    QVERIFY(FindButton(Form, "ButtonReset")->isVisible());

    // Tab reaches every enabled input once, in reading order: row by row,
    // left to right. Checked with inputs that enable every button but Abort.
    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("tab/in"), 1));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("tab/in/file0000.txt"));
    FindEdit(Form, "EditExtractInputFile")->setText(Path("tab/in/file0000.txt"));
    FindEdit(Form, "EditExtractOutputPath")->setText(Path("tab/out"));
    // These four paths enable every operation button but Abort, so the whole chain is checked with
    // as many members as it can have.
    QCOMPARE(TabChainProblems(Form), QString());
    // Each of the three buttons is disabled in turn and enabled again afterwards. This shows that
    // a member dropping out of the chain leaves the rest in order.
    for (const char* Name : {"ButtonBuild", "ButtonExtract", "ButtonBrowseCubeProgPath"}) {
      FindButton(Form, Name)->setEnabled(false);
      QCOMPARE(TabChainProblems(Form), QString());
      FindButton(Form, Name)->setEnabled(true);
    }
    // The check itself sees a control out of its place.
    QWidget::setTabOrder(FindCheck(Form, "CheckBoxUploadVerify"),
                         FindEdit(Form, "EditBuildOutputFile"));
    // setTabOrder places EditBuildOutputFile right after CheckBoxUploadVerify. The position check
    // then reports the edit as coming before the check box it now follows in the chain.
    QVERIFY(TabChainProblems(Form).contains("EditBuildOutputFile before CheckBoxUploadVerify"));
    Form.close();
  }

  // Each row gives the six inputs and the expected button string. File kinds are turned into paths
  // by the File lambda in EnablingRules, and tool kinds by its Tools table.
  void EnablingRules_data() {
    QTest::addColumn<QString>("BuildInput");
    QTest::addColumn<QString>("BuildOutput");  // "", " ", missing, folder, file
    QTest::addColumn<QString>("ExtractInput"); // likewise
    QTest::addColumn<QString>("ExtractOutput");
    QTest::addColumn<QString>("Tool"); // "", nolib, lib, libslash, libfolder
    QTest::addColumn<QString>("FileSystem");
    QTest::addColumn<QString>("States"); // Build Upload Verify Download Extract Reset
    // Values holds the seven columns in the order declared above; the last one is the
    // seven-character button string.
    struct TRow {
      const char* Name;
      const char* Values[7];
    };
    // clang-format off
    const TRow Rows[] = {
      {"all empty",                                 {"",   "",        "",        "",    "",          "",                  "0000000"}},
      {"blanks count as text for Build",            {" ",  " ",       "",        "",    "",          "",                  "1000000"}},
      {"Build needs both paths",                    {"in", "",        "",        "",    "",          "",                  "0000000"}},
      {"Upload and Verify with file, region, tool", {"in", "file",    "",        "",    "lib",       "08100000 # 256 KB", "1110011"}},
      {"tool folder without trailing separator",    {"",   "file",    "",        "",    "libslash",  "x",                 "0110010"}},
      {"a blank region counts as text",             {"",   "file",    "",        "",    "lib",       " ",                 "0110010"}},
      {"build output is a folder",                  {"",   "folder",  "",        "",    "lib",       "x",                 "0000010"}},
      {"build output is missing",                   {"",   "missing", "",        "",    "lib",       "x",                 "0000010"}},
      {"no library in the tool folder",             {"",   "file",    "missing", "",    "nolib",     "x",                 "0000000"}},
      {"library name is a folder",                  {"",   "file",    "missing", "",    "libfolder", "x",                 "0000000"}},
      {"no region",                                 {"",   "file",    "missing", "",    "lib",       "",                  "0000010"}},
      {"Download needs no existing file",           {"",   "",        "missing", "",    "lib",       "x",                 "0001010"}},
      {"Download with a blank file name",           {"",   "",        " ",       "",    "lib",       "x",                 "0001010"}},
      {"Extract needs an output path",              {"",   "",        "file",    "",    "",          "",                  "0000000"}},
      {"Extract with a blank output path",          {"",   "",        "file",    " ",   "",          "",                  "0000100"}},
      {"Extract input is a folder",                 {"",   "",        "folder",  "out", "lib",       "x",                 "0001010"}},
      {"Deploy needs input, region and tool",       {"in", "",        "",        "",    "lib",       "x",                 "0000011"}},
      {"Deploy needs the library",                  {"in", "",        "",        "",    "nolib",     "x",                 "0000000"}},
      {"Deploy needs a region",                     {"in", "",        "",        "",    "lib",       "",                  "0000010"}},
      {"Extract input is missing",                  {"",   "",        "missing", "out", "",          "",                  "0000000"}},
    };
    // clang-format on
    for (const TRow& Row : Rows) {
      // newRow creates the row, and each of the seven values is pushed as a QString in column
      // order, so the seventh lands in States.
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

    // All rows share the "rules" folder. The image, the subfolder and the tool folders are made
    // again for each row before the form reads them.
    const QString Root = MakeFolder(Path("rules"));
    WriteFile(Root + "/image.bin", "x");
    MakeFolder(Root + "/folder");
    // The library path is computed before the tool folder exists. It may lie in a subfolder of the
    // tool folder, so its parent is created before the file is written.
    const std::string Library =
        FromPath(CubeProgrammerLibraryFile(ToPath((Root + "/tool").toStdString())));
    MakeFolder(Root + "/tool");
    MakeFolder(Root + "/nolib");
    MakeFolder(QFileInfo(Q(Library)).path());
    WriteFile(Q(Library), "not checked here");
    // For libfolder, a folder sits where the library file belongs. The row "library name is a
    // folder" expects "0000000", so a name that merely exists does not count as the library.
    MakeFolder(Q(FromPath(CubeProgrammerLibraryFile(ToPath((Root + "/libfolder").toStdString())))));

    // Kinds map to a missing file, a folder or an existing file. Anything else, such as "" or " ",
    // passes through as typed, because blanks count as text for several buttons.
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
    // A tool kind not in the table, including "", leaves the tool path empty.
    QString ToolPath;
    for (const auto& Entry : Tools)
      if (Entry[0] == Tool)
        ToolPath = Entry[1];

    TTestForm Form;
    Prepare(Form);
    FindEdit(Form, "EditBuildInputPath")->setText(BuildInput);
    FindEdit(Form, "EditBuildOutputFile")->setText(File(BuildOutput));
    FindEdit(Form, "EditExtractInputFile")->setText(File(ExtractInput));
    FindEdit(Form, "EditExtractOutputPath")->setText(ExtractOutput);
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(FileSystem);
    FindEdit(Form, "EditCubeProgPath")->setText(ToolPath);
    // A region set by the program runs no change handler (see ChangeHandlersUpdateTheButtons), so
    // the buttons are recomputed explicitly from all the inputs.
    Form.UpdateControls();
    QCOMPARE(ButtonStates(Form), States);
    // When idle, the input panel is always enabled and Abort disabled, whatever the other inputs
    // hold.
    QVERIFY(FindWidget(Form, "Inputs")->isEnabled());
    QVERIFY(!FindButton(Form, "ButtonAbort")->isEnabled());
  }

  void ChangeHandlersUpdateTheButtons() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    FindEdit(Form, "EditBuildInputPath")->clear();
    FindEdit(Form, "EditBuildOutputFile")->setText("out.bin");
    // The output file alone does not enable Build; a single typed blank in the input does, because
    // blanks count as text.
    QVERIFY(!FindButton(Form, "ButtonBuild")->isEnabled());
    QTest::keyClicks(FindEdit(Form, "EditBuildInputPath"), " ");
    QVERIFY(FindButton(Form, "ButtonBuild")->isEnabled());

    // The region: a text set by the program runs no handler; typing does.
    const QString Tool = MakeFolder(Path("typing/tool"));
    const std::string Library = FromPath(CubeProgrammerLibraryFile(ToPath(Tool.toStdString())));
    MakeFolder(QFileInfo(Q(Library)).path());
    WriteFile(Q(Library), "x");
    WriteFile(Path("typing/image.bin"), "x");
    FindEdit(Form, "EditExtractInputFile")->setText(Path("typing/image.bin"));
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(QString());
    Form.UpdateControls();
    QVERIFY(!FindButton(Form, "ButtonDownload")->isEnabled());
    // A region set by the program leaves the button as it was. Typing the same "9" enables
    // Download, and Backspace, which empties the text again, disables it.
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("9");
    QVERIFY(!FindButton(Form, "ButtonDownload")->isEnabled());
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(QString());
    QTest::keyClicks(FindCombo(Form, "ComboBoxFileSystem")->lineEdit(), "9");
    QVERIFY(FindButton(Form, "ButtonDownload")->isEnabled());
    QTest::keyClick(FindCombo(Form, "ComboBoxFileSystem")->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!FindButton(Form, "ButtonDownload")->isEnabled());
    // Enter does not put the typed text into the list.
    QTest::keyClicks(FindCombo(Form, "ComboBoxFileSystem")->lineEdit(), "90000000");
    QTest::keyClick(FindCombo(Form, "ComboBoxFileSystem")->lineEdit(), Qt::Key_Return);
    // Pressing Return in the editable region combo adds no item, so the list stays empty.
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->count(), 0);
    Form.close();
  }

  // The log shows each line as the operation wrote it (empty lines and
  // blanks kept); a cleared log starts with the next line.
  void LogShowsLinesAsGiven() {
    TTestForm Form;
    Form.AppendLogLine("first");
    Form.ClearLog();
    for (const char* Line : {"", "a", "  x  ", "b\tc"})
      Form.AppendLogLine(Line);
    // The log keeps empty lines, surrounding blanks and tabs, and the clear before them left
    // nothing of "first".
    QCOMPARE(LogLines(Form), QStringList({"", "a", "  x  ", "b\tc"}));
    Form.ClearLog();
    Form.AppendLogLine("y");
    QCOMPARE(LogLines(Form), QStringList({"y"}));
  }

  void ProgressBarScalesLargeAmounts_data() {
    QTest::addColumn<qint64>("Max");
    QTest::addColumn<qint64>("Position");
    QTest::addColumn<int>("BarMax");
    QTest::addColumn<int>("BarValue");
    // Small maxima pass through unchanged. Each large row's expected values are both amounts
    // divided by the same power of two, the smallest that brings the maximum to INT_MAX or below.
    // For 5 GiB that divisor is 4: 5368709120 / 4 = 1342177280 and 2684354560 / 4 = 671088640.
    QTest::newRow("small") << qint64(1000) << qint64(250) << 1000 << 250;
    QTest::newRow("int max") << qint64(INT_MAX) << qint64(INT_MAX - 1) << INT_MAX << INT_MAX - 1;
    QTest::newRow("2 GiB") << (qint64(1) << 31) << (qint64(1) << 30) << (1 << 30) << (1 << 29);
    QTest::newRow("5 GiB") << qint64(5368709120) << qint64(2684354560) << 1342177280 << 671088640;
    QTest::newRow("largest") << qint64(INT64_MAX) << (qint64(1) << 62) << INT_MAX << (1 << 30);
    // A zero maximum must show as 1 with value 0, because a QProgressBar whose maximum equals its
    // minimum shows Qt's busy animation. Positions past either end are clamped, as the last two
    // rows show.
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
    QCOMPARE(FindProgress(Form)->maximum(), BarMax);
    QCOMPARE(FindProgress(Form)->value(), BarValue);
  }

  void AboutBox() {
    const std::string Version = std::string("\n\nVersion ") + tesspack::common::VersionText;
    const std::string Licence = "\n\nReleased under the MIT License.";
    // The About text is the title, a blank line, "Version" with the program's version, and a blank
    // line before the licence sentence. An '&' in the title stays as written.
    QCOMPARE(AboutText("Tesspack"), "Tesspack" + Version + Licence);
    // Shown literally by the message box: one "&" stays one "&".
    QCOMPARE(AboutText("Tess & Pack"), "Tess & Pack" + Version + Licence);
    TTestForm Form;
    Form.setWindowTitle("A&B");
    FindButton(Form, "ButtonAbout")->click();
    // The test form records message boxes in Messages and their detail texts in MessageDetails
    // instead of showing them.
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
    // A plain TFormMain is used so that a real QMessageBox appears and its modality can be
    // checked.
    TFormMain Form; // the real message box
    Form.SetSettingsFileName(Path("settings.ini").toStdString());
    Form.show();
    FindEdit(Form, "EditBuildInputPath")->setText(MakeLongInput(Path("about/in"), 3000));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("about/out.bin"));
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
      // The lambda returns true only once it has pressed Abort, and the test waits until
      // Click.Done() holds. Six log lines prove that the child is running before About is clicked.
      TDuringOperation Click([&] {
        if (FindLog(Form)->blockCount() < 6)
          return false;
        if (!Box) {
          FindButton(Form, "ButtonAbout")->click();
          // The box may be a child of the form or a top-level window, so both places are searched.
          Box = Form.findChild<QMessageBox*>();
          if (!Box)
            for (QWidget* Top : QApplication::topLevelWidgets())
              if (auto* Found = qobject_cast<QMessageBox*>(Top))
                Box = Found;
          BusyAfterAbout = Form.IsBusy() && Box && Box->isVisible();
          return false;
        }
        // The operation goes on with the box open: it logs further lines.
        if (FindLog(Form)->blockCount() < 12)
          return false;
        AbortEnabled = FindButton(Form, "ButtonAbort")->isEnabled();
        FindButton(Form, "ButtonAbort")->click();
        return true;
      });
      FindButton(Form, "ButtonBuild")->click();
      QTRY_VERIFY_WITH_TIMEOUT(Click.Done(), 60000);
    }
    WAIT_FOR_CHILD(Form);
    QVERIFY(BusyAfterAbout);
    QVERIFY(AbortEnabled);
    QCOMPARE(LogLines(Form).last(), QString("ABORT"));
    // The box outlives the operation: it is still shown after the child ended, and it is not
    // modal.
    QVERIFY(Box && Box->isVisible() && !Box->isModal());
    Box->close();
    Form.close();
  }

  void BuildSucceeds() {
    TTestForm Form;
    Prepare(Form);
    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("ok/in"), 2));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("ok/out.bin"));
    FindButton(Form, "ButtonBuild")->click();
    // The busy state holds straight after the click, before the child has reported anything.
    QVERIFY(Form.IsBusy());
    WAIT_FOR_CHILD(Form);
    const QStringList Lines = LogLines(Form);
    // A successful frame starts with "BUILD ..." and a blank line and ends with a blank line and
    // "DONE". In between, each input file is named once.
    QCOMPARE(Lines.mid(0, 2), QStringList({"BUILD ...", ""}));
    QCOMPARE(Lines.mid(Lines.size() - 2), QStringList({"", "DONE"}));
    QVERIFY(Lines.filter("file0001.txt").size() == 1);
    QVERIFY(QFileInfo(Path("ok/out.bin")).isFile());
    // The image now exists, but with no tool folder set, Upload stays disabled.
    QVERIFY(FindButton(Form, "ButtonUpload")->isEnabled() == false); // no tool folder
    QVERIFY(!Form.IsBusy() && FindWidget(Form, "Inputs")->isEnabled() &&
            !FindButton(Form, "ButtonAbort")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // A failure ends the log with the ERROR block and its message.
  void ErrorEndsTheLogWithItsMessage() {
    // A file with arbitrary content sits where the library belongs. The buttons only check that it
    // exists, so Upload is enabled, and the child fails when it loads the file.
    const QString Tool = MakeFolder(Path("broken/tool"));
    const QString Library =
        Native(Q(FromPath(CubeProgrammerLibraryFile(ToPath(Tool.toStdString())))));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "this is no library");
    WriteFile(Path("broken/image.bin"), QByteArray(512, '\xFF'));

    TTestForm Form;
    Prepare(Form);
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("broken/image.bin"));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("0090100000 # 15 MB");
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    QVERIFY(FindButton(Form, "ButtonUpload")->isEnabled());
    FindButton(Form, "ButtonUpload")->click();
    // The upload runs in the child beside the window.
    QTRY_VERIFY_WITH_TIMEOUT(!Form.IsBusy(), 60000);
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.first(), QString("UPLOAD ..."));
    // The last line: the library's file once, then the system's reason.
    QCOMPARE(Lines.mid(Lines.size() - 4, 3), QStringList({"", "ERROR", ""}));
    // The message names the library, with the system's separators, exactly once, followed by the
    // system's reason after the colon.
    QVERIFY2(Lines.last().startsWith("Cannot load the programmer library \"" + Library + "\": "),
             qPrintable(Lines.last()));
    QCOMPARE(Lines.last().count(Library), 1);
    QVERIFY(!Form.IsBusy() && FindButton(Form, "ButtonUpload")->isEnabled() &&
            !FindButton(Form, "ButtonAbort")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Abort pressed while a build runs: the log ends with the abort lines and
  // the error block, the window is idle, and the next build starts afresh.
  void AbortDuringBuild() {
    TTestForm Form;
    Prepare(Form);
    FindEdit(Form, "EditBuildInputPath")->setText(MakeLongInput(Path("abort/in"), 3000));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("abort/out.bin"));
    {
      TDuringOperation Click([&] {
        // Abort is pressed only once six log lines exist and the button is enabled, that is, while
        // the child is still working through the 3000 files.
        if (FindLog(Form)->blockCount() < 6 || !FindButton(Form, "ButtonAbort")->isEnabled())
          return false;
        FindButton(Form, "ButtonAbort")->click();
        return true;
      });
      FindButton(Form, "ButtonBuild")->click();
      QTRY_VERIFY_WITH_TIMEOUT(Click.Done(), 60000);
    }
    WAIT_FOR_CHILD(Form);
    QStringList Lines = LogLines(Form);
    // "=> ABORT" appears after at least the frame's first lines, with an empty line before it. The
    // last file, file2999-…, is never logged, so the build stopped early.
    const int Abort = Lines.indexOf("=> ABORT");
    QVERIFY2(Abort > 2, qPrintable(Lines.join('|')));
    QCOMPARE(Lines[Abort - 1], QString(""));
    QVERIFY(Lines.filter("file2999-").isEmpty());
    // The error block; the builder names the file it stopped at.
    const int Error = Lines.lastIndexOf("ERROR");
    QVERIFY(Error > Abort);
    // From the blank line before ERROR to the end there are exactly six lines: "", ERROR, "", the
    // file the builder stopped at, "", ABORT.
    QCOMPARE(Lines.mid(Error - 1), QStringList({"", "ERROR", "", Lines[Error + 2], "", "ABORT"}));
    QVERIFY2(Lines[Error + 2].startsWith(Native(Path("abort/in/file"))),
             qPrintable(Lines[Error + 2]));
    // An aborted build leaves no output file behind.
    QVERIFY(!QFileInfo::exists(Path("abort/out.bin")));
    QVERIFY(!Form.IsBusy() && FindWidget(Form, "Inputs")->isEnabled() &&
            FindButton(Form, "ButtonBuild")->isEnabled());
    QVERIFY(!FindButton(Form, "ButtonAbort")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The request stays until the next operation clears it.
    QVERIFY(Form.IsAbortRequested());

    FindButton(Form, "ButtonBuild")->click();
    WAIT_FOR_CHILD(Form);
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
    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("busy/in"), 50));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("busy/out.bin"));
    // The settings file is removed so that the test can tell whether the refused close saved it.
    QFile::remove(Path("settings.ini"));
    // The busy state holds from the click on, before the child reports.
    FindButton(Form, "ButtonBuild")->click();
    // The state is sampled right after the click and checked only after the child has ended. A
    // failed check therefore never leaves the child running.
    const bool Busy = Form.IsBusy();
    const bool PanelEnabled = FindWidget(Form, "Inputs")->isEnabled();
    const bool OptionsEnabled = FindCombo(Form, "ComboBoxProbe")->isEnabled() ||
                                FindCheck(Form, "CheckBoxUploadChangedOnly")->isEnabled() ||
                                FindCheck(Form, "CheckBoxUploadVerify")->isEnabled();
    const bool AbortEnabled = FindButton(Form, "ButtonAbort")->isEnabled();
    const bool AboutEnabled = FindButton(Form, "ButtonAbout")->isEnabled();
    const QString States = ButtonStates(Form);
    const Qt::CursorShape Cursor =
        QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    // Closing while busy is refused: the window stays open, shows one message naming the running
    // operation, and does not write the settings.
    const bool Closed = Form.close();
    WAIT_FOR_CHILD(Form);
    QVERIFY(Busy);
    QVERIFY(!PanelEnabled && !OptionsEnabled);
    QCOMPARE(States, QString("0000000"));
    QVERIFY(AbortEnabled && AboutEnabled);
    QCOMPARE(Cursor, Qt::WaitCursor);
    QVERIFY(!Closed);
    QVERIFY(Form.isVisible());
    // The refusal says why.
    QCOMPARE(Form.Messages.size(), size_t(1));
    QVERIFY(Q(Form.Messages[0]).contains("while an operation runs"));
    QVERIFY(!QFileInfo::exists(Path("settings.ini")));
    QCOMPARE(LogLines(Form).last(), QString("DONE"));

    // Once idle, close succeeds and writes the settings file.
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
    // Each case sets the fake dialog's answer. An accepted folder gains a trailing separator
    // ("/work/in" becomes "/work/in/"), "/" and an already slashed path stay as they are, and a
    // cancelled dialog keeps "start".
    const TCase Cases[] = {
        {FindButton(Form, "ButtonBrowseBuildInputPath"), FindEdit(Form, "EditBuildInputPath"),
         "folder", true, "/work/in", "/work/in/"},
        {FindButton(Form, "ButtonBrowseBuildInputPath"), FindEdit(Form, "EditBuildInputPath"),
         "folder", true, "/", "/"},
        {FindButton(Form, "ButtonBrowseExtractOutputPath"), FindEdit(Form, "EditExtractOutputPath"),
         "folder", true, "/work/out/", "/work/out/"},
        {FindButton(Form, "ButtonBrowseCubeProgPath"), FindEdit(Form, "EditCubeProgPath"), "folder",
         false, "/elsewhere", "start"},
        {FindButton(Form, "ButtonBrowseBuildOutputFile"), FindEdit(Form, "EditBuildOutputFile"),
         "save", true, "/work/new.bin", "/work/new.bin"},
        {FindButton(Form, "ButtonBrowseBuildOutputFile"), FindEdit(Form, "EditBuildOutputFile"),
         "save", false, "/work/x.bin", "start"},
        {FindButton(Form, "ButtonBrowseExtractInputFile"), FindEdit(Form, "EditExtractInputFile"),
         "open", true, "/work/in.bin", "/work/in.bin"},
        {FindButton(Form, "ButtonBrowseExtractInputFile"), FindEdit(Form, "EditExtractInputFile"),
         "open", false, "/work/y.bin", "start"},
    };
    for (const TCase& Case : Cases) {
      Case.Edit->setText("start");
      Form.Dialogs.clear();
      Form.Accept = Case.Accept;
      // The system's dialogs answer with the system's separators.
      Form.Choice = Native(Case.Choice).toStdString();
      Case.Button->click();
      QCOMPARE(Form.Dialogs.size(), size_t(1));
      // Each click opens exactly one dialog of the expected kind, starting from the edit's current
      // text.
      QCOMPARE(Form.Dialogs[0].first, std::string(Case.Kind));
      QCOMPARE(Form.Dialogs[0].second, std::string("start"));
      QCOMPARE(Case.Edit->text(), Native(Case.Result));
    }
    QVERIFY(Form.Errors.empty());
  }

  void LoaderLists() {
    const QString Tool = Path("loaders/tool");
    const QString Folder =
        MakeFolder(Q(FromPath(CubeProgrammerLoaderFolder(ToPath(Tool.toStdString())))));
    // Only files ending in .stldr, in any case, become items, without the extension. readme.txt
    // and the folder named folder.stldr are skipped, and the list is sorted.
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
    // The typed texts survive the list being filled, including an empty one.
    FindCombo(Form, "ComboBoxExternalLoader1")->setEditText("mine");
    FindCombo(Form, "ComboBoxExternalLoader2")->setEditText("");
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader1")), QStringList({"a", "b"}));
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader2")), QStringList({"a", "b"}));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(), QString("mine"));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader2")->currentText(), QString(""));

    // No loader folder, or no text: the lists stay as they were.
    FindEdit(Form, "EditCubeProgPath")->setText(Other);
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader1")), QStringList({"a", "b"}));
    FindEdit(Form, "EditCubeProgPath")->clear();
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader2")), QStringList({"a", "b"}));

    // With C.stldr added and the path given with a trailing slash, both lists become a, b, C. The
    // order ignores case, and the current texts stay as they were.
    WriteFile(Folder + "/C.stldr", "");
    FindCombo(Form, "ComboBoxExternalLoader2")->setEditText("b");
    FindEdit(Form, "EditCubeProgPath")->setText(Tool + "/");
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader1")), QStringList({"a", "b", "C"}));
    QCOMPARE(Items(FindCombo(Form, "ComboBoxExternalLoader2")), QStringList({"a", "b", "C"}));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(), QString("mine"));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader2")->currentText(), QString("b"));
  }

  void ResizeClearsTheComboSelections() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("08100000 # 256 KB");
    FindCombo(Form, "ComboBoxFileSystem")->lineEdit()->selectAll();
    FindCombo(Form, "ComboBoxExternalLoader1")->lineEdit()->selectAll();
    QVERIFY(FindCombo(Form, "ComboBoxFileSystem")->lineEdit()->hasSelectedText());
    // After the resize is processed, neither combo's edit shows selected text any more.
    Form.resize(Form.width() + 40, Form.height() + 10);
    QCoreApplication::processEvents();
    QVERIFY(!FindCombo(Form, "ComboBoxFileSystem")->lineEdit()->hasSelectedText());
    QVERIFY(!FindCombo(Form, "ComboBoxExternalLoader1")->lineEdit()->hasSelectedText());
    Form.close();
  }

  // Tab leaves the log; Enter clicks the focused button; after the
  // operation the button that started it has the focus again.
  void KeyboardAndFocus() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    // Key events and focus checks need the window to be the active one.
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("keys/in"), 3));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("keys/out.bin"));
    FindLog(Form)->setFocus();
    // Tab in the log moves the focus on to Build instead of inserting a tab character.
    QTest::keyClick(FindLog(Form), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FindButton(Form, "ButtonBuild")));
    QVERIFY(!FindLog(Form)->toPlainText().contains('\t'));

    QTest::keyClick(FindButton(Form, "ButtonBuild"), Qt::Key_Return);
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    // After the operation, the focus is back on the button whose Return key started it. Extract
    // then shows the same for the keypad Enter key.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FindButton(Form, "ButtonBuild")));

    // Extract started from the keyboard: the focus comes back to Extract.
    FindEdit(Form, "EditExtractInputFile")->setText(Path("keys/out.bin"));
    FindEdit(Form, "EditExtractOutputPath")->setText(Path("keys/x/"));
    FindButton(Form, "ButtonExtract")->setFocus();
    QTest::keyClick(FindButton(Form, "ButtonExtract"), Qt::Key_Enter);
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).first(), QString("EXTRACT ..."));
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FindButton(Form, "ButtonExtract")));

    // An Alt key moves to its label's input.
    QTest::keyClick(&Form, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(FindEdit(Form, "EditCubeProgPath")));
    QTest::keyClick(&Form, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FindCombo(Form, "ComboBoxProbe")));
    // A check box's Alt key toggles it.
    QVERIFY(!FindCheck(Form, "CheckBoxUploadVerify")->isChecked());
    // A check box's Alt key both toggles it and focuses it; the toggle is awaited with QTRY.
    QTest::keyClick(&Form, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(FindCheck(Form, "CheckBoxUploadVerify")->isChecked());
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(FindCheck(Form, "CheckBoxUploadVerify")));
    QTest::keyClick(&Form, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(FindCheck(Form, "CheckBoxUploadChangedOnly")->isChecked());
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
    // A drag-enter event and then a drop event are sent, each carrying the file URL. The result is
    // true only when the edit accepts both.
    auto Drop = [](QLineEdit* Edit, const QString& Local) {
      QMimeData Data;
      Data.setUrls({QUrl::fromLocalFile(Local)});
      QDragEnterEvent Enter(QPoint(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit, &Enter);
      QDropEvent Event(QPointF(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit, &Event);
      return Enter.isAccepted() && Event.isAccepted();
    };
    FindEdit(Form, "EditBuildInputPath")->setText("/old/");
    QVERIFY(Drop(FindEdit(Form, "EditBuildInputPath"), Folder));
    // A dropped folder is shown with a trailing separator, and a dropped file as it is, both with
    // the system's separators.
    QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), Native(Folder + "/"));
    FindEdit(Form, "EditBuildOutputFile")->setText("/old.bin");
    QVERIFY(Drop(FindEdit(Form, "EditBuildOutputFile"), Path("drop/image.bin")));
    QCOMPARE(FindEdit(Form, "EditBuildOutputFile")->text(), Native(Path("drop/image.bin")));
    // The drop runs the change handler as typing does.
    QVERIFY(FindButton(Form, "ButtonBuild")->isEnabled());
    QVERIFY(Drop(FindEdit(Form, "EditCubeProgPath"), Folder));
    QCOMPARE(FindEdit(Form, "EditCubeProgPath")->text(), Native(Folder + "/"));
    Form.close();
  }

  // Every control says what it is for, the device buttons name the file
  // they read or write (it lies in another row), and long log lines wrap so
  // that nothing hides behind a scroll bar.
  void ControlsSayWhatTheyUse() {
    // The library file only has to exist for the buttons to be enabled; its content is never
    // checked here.
    const QString Tool = MakeFolder(Path("tips/tool"));
    const QString Library =
        Native(Q(FromPath(CubeProgrammerLibraryFile(ToPath(Tool.toStdString())))));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "library");
    const QString Built = Path("tips/built.bin"), Target = Path("tips/target.bin");
    WriteFile(Built, "x");
    TTestForm Form;
    Prepare(Form);
    Form.show();
    FindEdit(Form, "EditBuildOutputFile")->setText(Built);
    FindEdit(Form, "EditExtractInputFile")->setText(Target);
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("90000000 # 1 MB");
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    Form.UpdateControls();
    // Characters 1 to 3 of the button string are Upload, Verify and Download, which must all be
    // enabled for their tooltips to describe the action rather than a missing input.
    QCOMPARE(ButtonStates(Form).mid(1, 3), QString("111"));
    QCOMPARE(FindButton(Form, "ButtonUpload")->toolTip(),
             "Write the image file " + Built +
                 " (Build - Output File) into the device's file-system region");
    QCOMPARE(FindButton(Form, "ButtonVerify")->toolTip(),
             "Compare the image file " + Built +
                 " (Build - Output File) with the device's "
                 "file-system region");
    QCOMPARE(FindButton(Form, "ButtonDownload")->toolTip(),
             "Read the device's file system into the image file " + Target +
                 " (Extract - Input File)");
    QVERIFY(FindButton(Form, "ButtonReset")->isVisible() &&
            FindButton(Form, "ButtonReset")->isEnabled());
    QCOMPARE(FindButton(Form, "ButtonReset")->toolTip(),
             QString("Reset the device with the reset mode"));
    for (QWidget* Widget : Form.findChildren<QWidget*>()) {
      // Controls are buttons, combos, line edits that are not inside a combo, the progress bar and
      // the log. Every visible one must carry a tooltip.
      const bool Control =
          qobject_cast<QAbstractButton*>(Widget) || qobject_cast<QComboBox*>(Widget) ||
          (qobject_cast<QLineEdit*>(Widget) && !qobject_cast<QComboBox*>(Widget->parentWidget())) ||
          qobject_cast<QProgressBar*>(Widget) || Widget == FindLog(Form);
      if (Control && Widget->isVisible())
        QVERIFY2(!Widget->toolTip().isEmpty(), qPrintable(Widget->objectName()));
    }
    QCOMPARE(FindLog(Form)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    Form.close();
  }

  // A transfer's bar shows the rate and the time left beside the
  // percentage; the next operation starts at 0 % without them.
  void ProgressBarShowsTheRateAndStartsAtZero() {
    TTestForm Form;
    Prepare(Form);
    Form.show();
    // With a unit of 1024 the rate is shown in KB/s.
    Form.SetProgressUnit(1024);
    Form.SetProgressMax(1000);
    Form.SetProgressPosition(0);
    QCOMPARE(FindProgress(Form)->format(), QString("%p%"));
    // The 600 ms wait gives time for a rate to be measured. At 500 of 1000 the text reads like
    // "50%   12.34 KB/s, 0:01 left".
    QTest::qWait(600);
    Form.SetProgressPosition(500);
    QCOMPARE(FindProgress(Form)->value(), 500);
    QVERIFY2(FindProgress(Form)->text().contains(
                 QRegularExpression("^50%   [0-9]+\\.[0-9]{2} KB/s, [0-9]+:[0-9]{2} left$")),
             qPrintable(FindProgress(Form)->text()));

    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("rate/in"), 40));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("rate/out.bin"));
    FindButton(Form, "ButtonBuild")->click();
    // Starting Build resets the bar to 0 and the format to a plain percentage at once, before the
    // child reports anything.
    QCOMPARE(FindProgress(Form)->value(), 0);
    QCOMPARE(FindProgress(Form)->format(), QString("%p%"));
    WAIT_FOR_CHILD(Form);
    Form.close();
  }

  // "~" in a path field is the home folder, as a shell would read it.
  void HomeFolderInPathFields() {
    const QString Home = MakeFolder(Path("home"));
    const QByteArray Saved = qgetenv("HOME");
    // HOME points at a test folder and is set back afterwards, so "~" expands into a known path.
    qputenv("HOME", Home.toUtf8());
    TTestForm Form;
    Prepare(Form);
    Form.show();
    FindEdit(Form, "EditBuildInputPath")->setText("~/in/");
    // "~/" is expanded as soon as it is set. A lone "~" is kept while the edit is still being
    // worked on and expanded only on editingFinished. "~user" is never expanded.
    QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), Home + "/in/");
    FindEdit(Form, "EditExtractInputFile")->setText("~");
    QCOMPARE(FindEdit(Form, "EditExtractInputFile")->text(),
             QString("~")); // may still become "~/..."
    emit FindEdit(Form, "EditExtractInputFile")->editingFinished();
    QCOMPARE(FindEdit(Form, "EditExtractInputFile")->text(), Home);
    FindEdit(Form, "EditCubeProgPath")->setText("~user/x");
    QCOMPARE(FindEdit(Form, "EditCubeProgPath")->text(), QString("~user/x"));
    qputenv("HOME", Saved);
    Form.close();
  }

  // A disabled button says why; an enabled one what it does.
  void DisabledButtonsSayWhy() {
    // The tool folder has no library, so the library is the reason reported once the image exists.
    const QString Tool = MakeFolder(Path("hints/tool"));
    TTestForm Form;
    Prepare(Form);
    Form.show();
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("hints/missing.bin"));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("90000000 # 1 MB");
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    Form.UpdateControls();
    QCOMPARE(FindButton(Form, "ButtonUpload")->toolTip(),
             "The image file " + Path("hints/missing.bin") + " does not exist");
    WriteFile(Path("hints/missing.bin"), "x");
    Form.UpdateControls();
    QCOMPARE(FindButton(Form, "ButtonVerify")->toolTip(),
             "The programmer library was not found in " + Tool);
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("");
    FindEdit(Form, "EditExtractInputFile")->setText("");
    Form.UpdateControls();
    // With no region and no library, Upload names the region. Download names its missing image
    // file before the region, and its file need not exist, so after it is set, Download names the
    // region.
    QCOMPARE(FindButton(Form, "ButtonUpload")->toolTip(), QString("Choose a file-system region"));
    QCOMPARE(FindButton(Form, "ButtonDownload")->toolTip(),
             QString("Choose the image file to write (Extract - Input File)"));
    FindEdit(Form, "EditExtractInputFile")->setText(Path("hints/none.bin"));
    FindEdit(Form, "EditExtractOutputPath")->setText(Path("hints/x/"));
    Form.UpdateControls();
    QCOMPARE(FindButton(Form, "ButtonExtract")->toolTip(),
             "The image file " + Path("hints/none.bin") + " does not exist");
    QCOMPARE(FindButton(Form, "ButtonDownload")->toolTip(), QString("Choose a file-system region"));

    FindEdit(Form, "EditBuildInputPath")->setText("");
    Form.UpdateControls();
    QCOMPARE(FindButton(Form, "ButtonDeploy")->toolTip(),
             QString("Choose the folder to build from"));

    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(Path("hints/in"), 40));
    // No UpdateControls call follows here: the input edit's own change handler updates Deploy's
    // tooltip.
    QCOMPARE(FindButton(Form, "ButtonDeploy")->toolTip(), QString("Choose a file-system region"));
    QVERIFY(FindButton(Form, "ButtonBuild")->isEnabled());
    QCOMPARE(FindButton(Form, "ButtonBuild")->toolTip(),
             QString("Pack the input folder into the image file"));
    FindButton(Form, "ButtonBuild")->click();
    // While the build runs, Build's tooltip says the window is busy.
    QCOMPARE(FindButton(Form, "ButtonBuild")->toolTip(), QString("Busy: an operation is running"));
    WAIT_FOR_CHILD(Form);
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
    QTest::newRow("deploy, size") << "ButtonDeploy"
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
    // The library file's content is arbitrary. The expected message is the region parser's rather
    // than a load failure, so the region is parsed before the library is loaded.
    const QString Tool = MakeFolder(Path("region/tool"));
    const QString Library =
        Native(Q(FromPath(CubeProgrammerLibraryFile(ToPath(Tool.toStdString())))));
    MakeFolder(QFileInfo(Library).path());
    WriteFile(Library, "this is no library");
    WriteFile(Path("region/image.bin"), QByteArray(64, '\xFF'));
    TTestForm Form;
    Prepare(Form);
    FindEdit(Form, "EditBuildInputPath")->setText(MakeFolder(Path("region/in")));
    FindEdit(Form, "EditBuildOutputFile")->setText(Path("region/image.bin"));
    FindEdit(Form, "EditExtractInputFile")->setText(Path("region/down.bin"));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    FindEdit(Form, "EditCubeProgPath")->setText(Tool);
    auto* Clicked = Form.findChild<QPushButton*>(Button);
    QVERIFY(Clicked->isEnabled());
    Clicked->click();
    WAIT_FOR_CHILD(Form);
    const QStringList Lines = LogLines(Form);
    // After the frame's first line come "", "", ERROR, "" and the parser's message; every row's
    // button is enabled because any region text counts.
    QCOMPARE(Lines.mid(1), QStringList({"", "", "ERROR", "", Message}));
  }

  // The bar shows a percentage; the log shows twelve lines at the default
  // size, in the system's fixed-width font at its normal size.
  void ProgressAndLogLook() {
    TTestForm Form;
    Prepare(Form);
    Form.SetProgressPosition(0);
    Form.SetProgressMax(200);
    // 50 of 200 shows as "25%".
    Form.SetProgressPosition(50);
    QVERIFY(FindProgress(Form)->isTextVisible());
    QCOMPARE(FindProgress(Form)->text(), QString("25%"));
    const QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(FindLog(Form)->font().family(), Fixed.family());
    QCOMPARE(FindLog(Form)->font().pointSizeF(), Fixed.pointSizeF());
    Form.show();
    // The number of visible lines is the viewport's height divided by the font's line spacing, and
    // it must be at least 12.
    const int Lines =
        FindLog(Form)->viewport()->height() / FindLog(Form)->fontMetrics().lineSpacing();
    QVERIFY2(Lines >= 12, qPrintable(QString::number(Lines)));
    Form.close();
  }

  // The window fits the screen's available area, also at a large scale
  // factor (ctest runs this once more with QT_SCALE_FACTOR=2), and every
  // control stays reachable.
  void FitsTheScreen() {
    TTestForm Form;
    Prepare(Form);
    // Without a settings file, the window opens at its default geometry rather than a saved one.
    // QTRY gives the window system time to place the frame.
    QFile::remove(Path("settings.ini"));
    Form.show();
    const QRect Area = Form.screen()->availableGeometry();
    QTRY_VERIFY(Area.contains(Form.frameGeometry()));
    QVERIFY(Form.minimumWidth() <= Area.width() && Form.minimumHeight() <= Area.height());
    Form.close();
  }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TFormMainTests)
#include "FormMainTests.moc"
