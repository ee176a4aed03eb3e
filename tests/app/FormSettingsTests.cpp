// The settings file as the window reads and writes it.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include "FormTestUtil.h"
#include "app/AppPaths.h"
#include "app/IniFile.h"
#include "common/Platform.h"

using namespace tesspack::common;
using namespace tesspack::app;
using tesspack::programmer::TResetMode;

namespace {

QString Native(const QString& Path) {
  return QDir::toNativeSeparators(Path);
}

#ifdef Q_OS_WIN
const QString Exe = ".exe";
// %LOCALAPPDATA%\Tesspack\tesspack.ini (Qt's generic configuration folder is
// %LOCALAPPDATA%, or its "qttest" folder in Qt's test mode).
QString UserSettingsFile(const QString&) {
  const QString Folder =
      QStandardPaths::isTestModeEnabled()
          ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
          : qEnvironmentVariable("LOCALAPPDATA");
  return Native(Folder + "/Tesspack/tesspack.ini");
}
QString UserDocuments(const QString&) {
  return Native(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}
#else
const QString Exe = "";
// $XDG_CONFIG_HOME and $HOME as the tests set them below Root.
QString UserSettingsFile(const QString& Root) {
  return Root + "/config/tesspack/tesspack.ini";
}
QString UserDocuments(const QString& Root) {
  return Root + "/home/Documents";
}
#endif

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// What a save writes after the given lines, for a window whose normal
// inner size is Size and whose probe and upload options are the defaults.
QString Tail(QSize Size, bool Maximized = false) {
  return QString("FormWidth=%1\r\nFormHeight=%2\r\nMaximized=%3\r\n"
                 "ProbeSerial=\r\nUploadChangedOnly=0\r\nUploadVerify=0\r\n\r\n")
      .arg(Size.width())
      .arg(Size.height())
      .arg(Maximized ? 1 : 0);
}

QByteArray SizeLines(QSize Size, bool Maximized = false) {
  return QString("[Settings]\r\nFormWidth=%1\r\nFormHeight=%2\r\nMaximized=%3\r\n")
      .arg(Size.width())
      .arg(Size.height())
      .arg(Maximized ? 1 : 0)
      .toUtf8();
}

// The size and state a save stored.
QString Stored(const QString& FileName) {
  const TIniFile Ini(FileName.toStdString());
  return QString("%1x%2 %3")
      .arg(Ini.ReadInteger("Settings", "FormWidth", -1))
      .arg(Ini.ReadInteger("Settings", "FormHeight", -1))
      .arg(Ini.ReadBool("Settings", "Maximized", false) ? "maximised" : "normal");
}
QString Stored(QSize Size, bool Maximized) {
  return QString("%1x%2 %3")
      .arg(Size.width())
      .arg(Size.height())
      .arg(Maximized ? "maximised" : "normal");
}

// The frame lies inside the screen's available area.
bool OnScreen(const QWidget& Form) {
  return Form.screen()->availableGeometry().contains(Form.frameGeometry());
}

// Sets an environment variable for the life of the object.
class TEnvironment {
public:
  TEnvironment(const char* Name, const QByteArray& Value)
      : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
    qputenv(Name, Value);
  }
  ~TEnvironment() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

private:
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

} // namespace

class TFormSettingsTests : public QObject {
  Q_OBJECT

private:
  QTemporaryDir FTemp;
  int FCount = 0;

  // A fresh settings file name per test.
  QString NewSettings() { return FTemp.filePath(QString("settings%1.ini").arg(++FCount)); }

  // A window that shows with the given settings file (written first when
  // Text is not null).
  void Open(TTestForm& Form, const QString& FileName, const QByteArray& Bytes = QByteArray()) {
    if (!Bytes.isNull())
      WriteFile(FileName, Bytes);
    Form.SetSettingsFileName(FileName.toStdString());
    Form.show();
  }

private slots:
  void FirstRunShowsAndWritesTheDefaults() {
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName);
    const QString Folder = Native(QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), Native(Folder + "build/input/"));
    QCOMPARE(FindEdit(Form, "EditBuildOutputFile")->text(), Native(Folder + "build/output.bin"));
    QCOMPARE(FindEdit(Form, "EditExtractInputFile")->text(), Native(Folder + "extract/input.bin"));
    QCOMPARE(FindEdit(Form, "EditExtractOutputPath")->text(), Native(Folder + "extract/output/"));
#ifdef Q_OS_WIN
    // Neither installation folder exists here: the 32-bit one is the answer.
    const QString CubeProg =
        "C:\\Program Files (x86)\\STMicroelectronics\\STM32Cube\\STM32CubeProgrammer\\";
#else
    const QString CubeProg =
        Q(Platform::GetHomeFolder()) + "STMicroelectronics/STM32Cube/STM32CubeProgrammer/";
#endif
    QCOMPARE(FindEdit(Form, "EditCubeProgPath")->text(), CubeProg);
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->currentText(), QString());
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(),
             QString("MX25U12835F_TESSERA"));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader2")->currentText(), QString());
    QVERIFY(FindCheck(Form, "CheckBoxConvertElfToTqx")->isChecked() &&
            FindCheck(Form, "CheckBoxCompressTqx")->isChecked());
    QVERIFY(Form.GetResetMode() == TResetMode::Hardware);
    QCOMPARE(FindCombo(Form, "ComboBoxProbe")->currentText(), QString());
    QVERIFY(!FindCheck(Form, "CheckBoxUploadChangedOnly")->isChecked());
    QVERIFY(!FindCheck(Form, "CheckBoxUploadVerify")->isChecked());
    QCOMPARE(Form.size(), Form.minimumSize());
    // The two build paths are set, so Build is enabled and has the focus.
    QVERIFY(FindButton(Form, "ButtonBuild")->isEnabled());
    QCOMPARE(Form.focusWidget(), static_cast<QWidget*>(FindButton(Form, "ButtonBuild")));
    QVERIFY(Form.Errors.empty());

    const QSize Size = Form.size();
    QVERIFY(Form.close());
    QCOMPARE(QString::fromUtf8(ReadFile(FileName)), "[Settings]\r\n"
                                                    "BuildInputPath=" +
                                                        Folder + Native("build/input/") +
                                                        "\r\n"
                                                        "BuildOutputFile=" +
                                                        Folder + Native("build/output.bin") +
                                                        "\r\n"
                                                        "ExtractOutputPath=" +
                                                        Folder + Native("extract/output/") +
                                                        "\r\n"
                                                        "ExtractInputFile=" +
                                                        Folder + Native("extract/input.bin") +
                                                        "\r\n"
                                                        "CubeProgPath=" +
                                                        CubeProg +
                                                        "\r\n"
                                                        "FileSystem=\r\n"
                                                        "ExternalLoader=MX25U12835F_TESSERA\r\n"
                                                        "ExternalLoader2=\r\n"
                                                        "ConvertElfToTqx=1\r\n"
                                                        "CompressTqx=1\r\n"
                                                        "ResetMode=0\r\n" +
                                                        Tail(Size));
  }

  void EditedValuesReadBack() {
    const QString FileName = NewSettings();
    const QString Tool = MakeFolder(FTemp.filePath("tool"));
    MakeFolder(Tool + "/bin/ExternalLoader");
    WriteFile(Tool + "/bin/ExternalLoader/FIRST.stldr", "");
    {
      TTestForm Form;
      Open(
          Form, FileName,
          ("[Settings]\r\nBuildInputPath=/in/\r\nBuildOutputFile=/out.bin\r\nExtractInputFile=/"
           "x.bin\r\n"
           "ExtractOutputPath=/x/\r\nCubeProgPath=" +
           Tool.toUtf8() +
           "/\r\nFileSystem=90000000 # 1 MB\r\n"
           "ExternalLoader=SAVED\r\nExternalLoader2=OTHER\r\nConvertElfToTqx=0\r\nCompressTqx=1\r\n"
           "ResetMode=1\r\n"));
      QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), QString("/in/"));
      QCOMPARE(FindEdit(Form, "EditBuildOutputFile")->text(), QString("/out.bin"));
      QCOMPARE(FindEdit(Form, "EditExtractInputFile")->text(), QString("/x.bin"));
      QCOMPARE(FindEdit(Form, "EditExtractOutputPath")->text(), QString("/x/"));
      QCOMPARE(FindEdit(Form, "EditCubeProgPath")->text(), Tool + "/");
      QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->currentText(), QString("90000000 # 1 MB"));
      // The lists were filled from the tool folder before the saved names
      // were set, and a saved name need not be in the list.
      QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->count(), 1);
      QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(), QString("SAVED"));
      QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader2")->currentText(), QString("OTHER"));
      QVERIFY(!FindCheck(Form, "CheckBoxConvertElfToTqx")->isChecked());
      QVERIFY(FindCheck(Form, "CheckBoxCompressTqx")->isChecked());
      QVERIFY(Form.GetResetMode() == TResetMode::Software);

      FindEdit(Form, "EditBuildInputPath")->setText("/changed/");
      FindCombo(Form, "ComboBoxFileSystem")->setEditText("08100000 # 256 KB");
      FindCombo(Form, "ComboBoxExternalLoader2")->setEditText("");
      FindCheck(Form, "CheckBoxCompressTqx")->setChecked(false);
      FindCombo(Form, "ComboBoxResetMode")->setCurrentIndex(2);
      QVERIFY(Form.close());
    }
    TTestForm Form;
    Open(Form, FileName);
    QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), QString("/changed/"));
    QCOMPARE(FindEdit(Form, "EditBuildOutputFile")->text(), QString("/out.bin"));
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->currentText(), QString("08100000 # 256 KB"));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(), QString("SAVED"));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader2")->currentText(), QString());
    QVERIFY(!FindCheck(Form, "CheckBoxConvertElfToTqx")->isChecked());
    QVERIFY(!FindCheck(Form, "CheckBoxCompressTqx")->isChecked());
    QVERIFY(Form.GetResetMode() == TResetMode::Core);
    Form.close();
  }

  // The probe and the upload options: read back, written after every
  // older key (the window's size and state included) in a file that has
  // them all, and kept in their places in a file that has them elsewhere.
  void ProbeAndUploadOptions() {
    const QString FileName = NewSettings();
    QSize Size;
    {
      TTestForm Form;
      Open(Form, FileName);
      FindCombo(Form, "ComboBoxProbe")->setEditText("0670FF3638425744");
      FindCheck(Form, "CheckBoxUploadChangedOnly")->setChecked(true);
      Size = Form.size();
      QVERIFY(Form.close());
    }
    QString Text = QString::fromUtf8(ReadFile(FileName));
    QVERIFY2(Text.endsWith("\r\nResetMode=0\r\n" +
                           QString("FormWidth=%1\r\nFormHeight=%2\r\nMaximized=0\r\n")
                               .arg(Size.width())
                               .arg(Size.height()) +
                           "ProbeSerial=0670FF3638425744\r\nUploadChangedOnly=1\r\n"
                           "UploadVerify=0\r\n\r\n"),
             qPrintable(Text));
    {
      TTestForm Form;
      Open(Form, FileName);
      QCOMPARE(FindCombo(Form, "ComboBoxProbe")->currentText(), QString("0670FF3638425744"));
      QVERIFY(FindCheck(Form, "CheckBoxUploadChangedOnly")->isChecked());
      QVERIFY(!FindCheck(Form, "CheckBoxUploadVerify")->isChecked());
      FindCombo(Form, "ComboBoxProbe")->setEditText("");
      FindCheck(Form, "CheckBoxUploadChangedOnly")->setChecked(false);
      FindCheck(Form, "CheckBoxUploadVerify")->setChecked(true);
      QVERIFY(Form.close());
    }
    Text = QString::fromUtf8(ReadFile(FileName));
    QVERIFY2(Text.endsWith("ProbeSerial=\r\nUploadChangedOnly=0\r\nUploadVerify=1\r\n\r\n"),
             qPrintable(Text));

    // Written by hand in another order: the keys stay where they are, an
    // unreadable flag keeps its default.
    const QString Other = NewSettings();
    TTestForm Form;
    Open(Form, Other,
         "[Settings]\r\nUploadVerify=1\r\nProbeSerial=ABC\r\nUploadChangedOnly=yes\r\n");
    QCOMPARE(FindCombo(Form, "ComboBoxProbe")->currentText(), QString("ABC"));
    QVERIFY(FindCheck(Form, "CheckBoxUploadVerify")->isChecked());
    QVERIFY(!FindCheck(Form, "CheckBoxUploadChangedOnly")->isChecked());
    QVERIFY(Form.close());
    QVERIFY2(QString::fromUtf8(ReadFile(Other))
                 .startsWith("[Settings]\r\nUploadVerify=1\r\nProbeSerial=ABC\r\n"
                             "UploadChangedOnly=0\r\nBuildInputPath="),
             ReadFile(Other).constData());
  }

  // The stored size is the inner size of the normal state; maximised, the
  // window stores that size and the state, and opens maximised next time
  // with the normal size kept behind it.
  void MaximisedWindowStoresItsNormalSize() {
    const QString FileName = NewSettings();
    QSize Normal;
    {
      TTestForm Form;
      Open(Form, FileName);
      Form.resize(Form.minimumWidth() + 30, Form.minimumHeight() + 20);
      QCoreApplication::processEvents();
      Normal = Form.size();
      Form.showMaximized();
      QTRY_VERIFY(Form.isMaximized());
      QTRY_VERIFY(Form.size() != Normal);
      QVERIFY(Form.close());
      QCOMPARE(Stored(FileName), Stored(Normal, true));
    }
    TTestForm Again;
    Open(Again, FileName);
    QTRY_VERIFY(Again.isMaximized());
    Again.showNormal();
    QTRY_COMPARE(Again.size(), Normal);
    QVERIFY(Again.close());
    QCOMPARE(Stored(FileName), Stored(Normal, false));
  }

  // Some window managers resize to the maximised size before they say that
  // the window is maximised: that size is no normal size.
  void MaximiseReportedAfterItsResize() {
    const QString FileName = NewSettings();
    TTestForm Form;
    const QSize Normal = Form.minimumSize() + QSize(20, 10);
    Open(Form, FileName, SizeLines(Normal));
    const QMargins Frame(Form.geometry().left() - Form.frameGeometry().left(),
                         Form.geometry().top() - Form.frameGeometry().top(),
                         Form.frameGeometry().right() - Form.geometry().right(),
                         Form.frameGeometry().bottom() - Form.geometry().bottom());
    Form.resize(Form.screen()->availableGeometry().size().shrunkBy(Frame));
    QCoreApplication::processEvents();
    Form.setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY(Form.isMaximized());
    QVERIFY(Form.close());
    QCOMPARE(Stored(FileName), Stored(Normal, true));
  }

  // Save and restore twenty times, now and then maximised: nothing moves.
  void TwentyCyclesChangeNothing() {
    const QString FileName = NewSettings();
    QSize Size;
    {
      TTestForm First;
      Open(First, FileName, SizeLines(QSize(0, 0)));
      Size = First.minimumSize() + QSize(37, 23);
    }
    WriteFile(FileName, SizeLines(Size));
    for (int Cycle = 0; Cycle < 20; ++Cycle) {
      TTestForm Form;
      Open(Form, FileName);
      // Maximised as the last cycle left it, once the event loop has run.
      QTRY_COMPARE(Form.isMaximized(), Cycle % 3 == 2);
      if (!Form.isMaximized())
        QCOMPARE(Form.size(), Size);
      QVERIFY(OnScreen(Form));
      const bool Maximise = Cycle % 3 == 1;
      if (Maximise) {
        Form.showMaximized();
        QTRY_VERIFY(Form.isMaximized());
      } else if (Form.isMaximized()) {
        Form.showNormal();
        QTRY_VERIFY(!Form.isMaximized());
        QTRY_COMPARE(Form.size(), Size);
      }
      QVERIFY(Form.close());
      QCOMPARE(Stored(FileName), Stored(Size, Maximise));
    }
  }

  void StoredSizeBelowTheMinimum_data() {
    QTest::addColumn<QByteArray>("Lines");
    QTest::newRow("too small") << QByteArray("FormWidth=100\r\nFormHeight=50\r\n");
    QTest::newRow("negative") << QByteArray("FormWidth=-5\r\nFormHeight=-2147483648\r\n");
    QTest::newRow("width only") << QByteArray("FormWidth=1\r\n");
  }

  void StoredSizeBelowTheMinimum() {
    QFETCH(QByteArray, Lines);
    TTestForm Form;
    Open(Form, NewSettings(), "[Settings]\r\n" + Lines);
    QCOMPARE(Form.size(), Form.minimumSize());
    Form.close();
  }

  // A stored size that fits is restored exactly, and the window is centred
  // on the screen.
  void StoredSizeIsRestoredExactly() {
    TTestForm Form;
    const QSize Wanted = Form.minimumSize() + QSize(50, 40);
    Open(Form, NewSettings(), SizeLines(Wanted));
    QCOMPARE(Form.size(), Wanted);
    QVERIFY(OnScreen(Form));
    const QPoint Centre = Form.screen()->availableGeometry().center();
    QVERIFY(qAbs(Form.geometry().center().x() - Centre.x()) <= 4);
    QVERIFY(qAbs(Form.geometry().center().y() - Centre.y()) <= 4);
    Form.close();
  }

  // Larger than the screen: the window fits the available area, frame
  // included; the next save stores the size it got.
  void HugeStoredSizeIsClampedToTheScreen() {
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName, "[Settings]\r\nFormWidth=100000\r\nFormHeight=2147483647\r\n");
    QTRY_VERIFY(OnScreen(Form));
    QVERIFY(Form.width() >= Form.minimumWidth());
    const QSize Got = Form.size();
    QVERIFY(Form.close());
    QCOMPARE(Stored(FileName), Stored(Got, false));
  }

  // A size chosen on a larger screen: the window fits this one, and the
  // next save keeps the chosen size for the larger screen, unless the user
  // sized the window here.
  void ChosenSizeOutlivesASmallerScreen() {
    const QSize Area = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize Chosen = Area + QSize(200, 150);
    for (const bool Resized : {false, true}) {
      const QString FileName = NewSettings();
      TTestForm Form;
      Open(Form, FileName, SizeLines(Chosen));
      QTRY_VERIFY(OnScreen(Form));
      QVERIFY(Form.width() < Chosen.width());
      QSize Expected = Chosen;
      if (Resized) {
        Form.resize(Form.size() - QSize(10, 10));
        QTRY_COMPARE(Form.size(), Expected = Form.size());
      }
      QVERIFY(Form.close());
      QCOMPARE(Stored(FileName), Stored(Expected, false));
    }
  }

  // A settings file that cannot be read: the error is shown, the window
  // opens with the defaults, and closing does not overwrite the file.
  void UnreadableSettingsFile() {
    const QString FileName = MakeFolder(NewSettings());
    TTestForm Form;
    Open(Form, FileName);
    QCOMPARE(Form.Errors.size(), size_t(1));
    QVERIFY2(Q(Form.Errors[0]).startsWith("Cannot open file \"" + FileName + "\". "),
             Form.Errors[0].c_str());
    QVERIFY(FindEdit(Form, "EditBuildInputPath")->text().endsWith(Native("/build/input/")));
    QCOMPARE(FindCombo(Form, "ComboBoxExternalLoader1")->currentText(),
             QString("MX25U12835F_TESSERA"));
    QVERIFY(Form.close());
    QVERIFY(!Form.isVisible());
    QCOMPARE(Form.Errors.size(), size_t(2));
    QVERIFY(Q(Form.Errors[1]).startsWith("Cannot open file"));
    QVERIFY(QFileInfo(FileName).isDir());
  }

  // A settings file that cannot be written costs the settings, and the
  // window still closes.
  void UnwritableSettingsFile() {
    const QString FileName = FTemp.filePath("no/such/folder/settings.ini");
    TTestForm Form;
    Open(Form, FileName);
    QVERIFY(Form.Errors.empty());
    QVERIFY(Form.close());
    QVERIFY(!Form.isVisible());
    QCOMPARE(Form.Errors.size(), size_t(1));
    QVERIFY2(Q(Form.Errors[0]).startsWith("Cannot create file \"" + FileName + "\". "),
             Form.Errors[0].c_str());
  }

  // Portable mode: a settings file named as the program lies beside it,
  // even an empty one; the first-start paths lie beside the program.
  // Otherwise the user's configuration folder, with the first-start paths
  // in the documents folder.
  void SettingsLocation() {
    const QString Root = MakeFolder(FTemp.filePath("location"));
    const QString Program = MakeFolder(Root + "/opt/bin") + "/tesspack" + Exe;
    TEnvironment Home("HOME", (Root + "/home").toUtf8());
    {
      TEnvironment Config("XDG_CONFIG_HOME", (Root + "/config").toUtf8());
      TSettingsLocation Location = LocateSettings(Program.toStdString());
      QCOMPARE(Q(Location.FileName), UserSettingsFile(Root));
      QCOMPARE(Q(Location.DefaultFolder), UserDocuments(Root) + Native("/Tesspack/"));
      QVERIFY(Location.InConfigFolder);

      WriteFile(Root + "/opt/bin/tesspack.ini", "");
      Location = LocateSettings(Program.toStdString());
      QCOMPARE(Q(Location.FileName), Native(Root + "/opt/bin/tesspack.ini"));
      QCOMPARE(Q(Location.DefaultFolder), Native(Root + "/opt/bin/"));
      QVERIFY(!Location.InConfigFolder);
      QFile::remove(Root + "/opt/bin/tesspack.ini");
    }
#ifndef Q_OS_WIN
    TEnvironment NoConfig("XDG_CONFIG_HOME", "");
    const TSettingsLocation Location = LocateSettings(Program.toStdString());
    QCOMPARE(Q(Location.FileName), Root + "/home/.config/tesspack/tesspack.ini");
#endif
  }

  // The default programmer folder is the first installation folder that
  // exists, else the last one named.
  void FirstExistingFolderPicksInOrder() {
    const QString Root = MakeFolder(FTemp.filePath("candidates"));
    const std::string A = (Root + "/a/").toStdString(), B = (Root + "/b/").toStdString(),
                      C = (Root + "/c/").toStdString();
    QCOMPARE(Q(FirstExistingFolder({A, B})), Q(B));
    MakeFolder(Q(B));
    QCOMPARE(Q(FirstExistingFolder({A, B, C})), Q(B));
    MakeFolder(Q(A));
    QCOMPARE(Q(FirstExistingFolder({A, B, C})), Q(A));
    WriteFile(Root + "/file", "");
    QCOMPARE(Q(FirstExistingFolder({(Root + "/file").toStdString(), C})), Q(C));
  }

  // The window of a program without a settings file beside it: it starts
  // with the documents folder's paths, and closing creates the folder and
  // the file in the user's configuration folder.
  void WindowKeepsItsSettingsInTheConfigFolder() {
    const QString Root = MakeFolder(FTemp.filePath("user"));
    TEnvironment Home("HOME", (Root + "/home").toUtf8());
    TEnvironment Config("XDG_CONFIG_HOME", (Root + "/config").toUtf8());
#ifdef Q_OS_WIN
    // Qt's test mode keeps the user's real settings out of reach: the
    // configuration folder becomes %LOCALAPPDATA%\qttest.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Tesspack")
        .removeRecursively();
#endif
    const QString SettingsFile = UserSettingsFile(Root);
    const QString Documents = UserDocuments(Root) + Native("/Tesspack/");
    TTestForm Form;
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/" +
                               QCoreApplication::applicationName() + ".ini"));
    QCOMPARE(Q(Form.SettingsFileName()), SettingsFile);
    Form.show();
    QCOMPARE(FindEdit(Form, "EditBuildInputPath")->text(), Documents + Native("build/input/"));
    // The first start makes the folders, so that the first Build finds its input.
    for (const char* Folder : {"build/input", "extract/output", "extract"})
      QVERIFY2(QFileInfo(Documents + Native(Folder)).isDir(), Folder);
    QCOMPARE(FindEdit(Form, "EditExtractInputFile")->text(),
             Documents + Native("extract/input.bin"));
    FindEdit(Form, "EditBuildOutputFile")->setText("/kept.bin");
    QVERIFY(Form.close());
    QVERIFY(Form.Errors.empty());
    QVERIFY(
        QString::fromUtf8(ReadFile(SettingsFile)).contains("\r\nBuildOutputFile=/kept.bin\r\n"));
#ifdef Q_OS_WIN
    QDir(QFileInfo(SettingsFile).absolutePath()).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
#endif
  }
};

QTEST_MAIN(TFormSettingsTests)
#include "FormSettingsTests.moc"
