// The window against the simulated device: the region drop-down, a full
// round trip through the buttons, and Abort during a slow transfer, all
// carried out by the device-operation child beside the window; and what
// the window does when that child is missing, killed or does not stop.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include "FormTestUtil.h"
#include "support/DevsimFixture.h"

using namespace tesspack::app;

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

const char* const Region = "0090100000 # 15 MB";

#ifdef Q_OS_WIN
const QString Exe = ".exe";
// QProcess::kill ends a Windows process with this exit code.
constexpr int KilledCode = 0xF291;
#else
const QString Exe = "";
constexpr int KilledCode = 9; // SIGKILL
#endif
constexpr uint32_t RegionAddress = 0x90100000;

QStringList Items(const QComboBox* Combo) {
  QStringList List;
  for (int I = 0; I < Combo->count(); ++I)
    List << Combo->itemText(I);
  return List;
}

// Files of random bytes, TotalKiB in all.
QString MakeInput(const QString& Folder, int Files, int TotalKiB) {
  MakeFolder(Folder + "/sub");
  for (int I = 0; I < Files; ++I) {
    QByteArray Data(TotalKiB * 1024 / Files + I, '\0');
    for (char& C : Data)
      C = static_cast<char>(QRandomGenerator::global()->bounded(256));
    WriteFile(QString("%1/%2file%3.dat").arg(Folder, I % 2 ? "sub/" : "").arg(I), Data);
  }
  return Folder + "/";
}

bool SameFolders(const QString& A, const QString& B) {
  QStringList Names;
  for (QDirIterator It(A, QDir::Files, QDirIterator::Subdirectories); It.hasNext();)
    Names << QDir(A).relativeFilePath(It.next());
  int Count = 0;
  for (QDirIterator It(B, QDir::Files, QDirIterator::Subdirectories); It.hasNext(); It.next())
    ++Count;
  if (Names.isEmpty() || Count != Names.size())
    return false;
  for (const QString& Name : Names)
    if (ReadFile(A + "/" + Name) != ReadFile(B + "/" + Name))
      return false;
  return true;
}

// Waits, from the event loop, until the window's device child has ended.

// The trace's connectStLink lines.
QStringList Connects(const TDevsimFixture& Sim) {
  QStringList Lines;
  for (const std::string& Line : Sim.TraceLines())
    if (Q(Line).startsWith("connectStLink "))
      Lines << Q(Line);
  return Lines;
}

// The log's lines from the first one starting with Prefix.
QStringList LogFrom(const TFormMain& Form, const QString& Prefix) {
  const QStringList Lines = LogLines(Form);
  for (qsizetype I = 0; I < Lines.size(); ++I)
    if (Lines[I].startsWith(Prefix))
      return Lines.mid(I);
  return {};
}

// No child's temporary folder is left in Folder: each goes when its child
// has ended, with whatever the child left there.
bool TempFolderEmpty(const QString& Folder) {
  return QDir(Folder).entryList({"tesspack-child-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
}

} // namespace

class TFormDeviceTests : public QObject {
  Q_OBJECT

private:
  QTemporaryDir FTemp;
  QString FChildTemp;
  QString FCli;

  void Prepare(TTestForm& Form, const TDevsimFixture& Sim) {
    Form.SetSettingsFileName(FTemp.filePath("settings.ini").toStdString());
    Form.SetChildProgram(FCli.toStdString());
    FindEdit(Form, "EditCubeProgPath")->setText(Q(Sim.Folder()));
  }

  // An image built through the window, and the inputs of a transfer.
  void PrepareTransfer(TTestForm& Form, const QString& Name, int KiB) {
    FindEdit(Form, "EditBuildInputPath")->setText(MakeInput(FTemp.filePath(Name + "/in"), 3, KiB));
    FindEdit(Form, "EditBuildOutputFile")->setText(FTemp.filePath(Name + "/image.bin"));
    FindButton(Form, "ButtonBuild")->click();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    FindCombo(Form, "ComboBoxExternalLoader1")->setEditText("MX25U12835F_TESSERA");
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    Form.UpdateControls();
  }

  // A stand-in child (DeafChild.cpp) that leaves a file in its temporary
  // folder, logs the banner and then neither answers nor ends by itself.
  QString DeafChild() {
    const QString Program = FTemp.filePath("deaf/tesspack-cli" + Exe);
    MakeFolder(FTemp.filePath("deaf"));
    if (!QFileInfo::exists(Program))
      QFile::copy(QCoreApplication::applicationDirPath() + "/app_deaf_child" + Exe, Program);
    return Program;
  }

private slots:
  // The children take their temporary folders from TMPDIR; a private copy
  // of the child keeps anything it writes beside itself to this test.
  void initTestCase() {
    FChildTemp = MakeFolder(FTemp.filePath("tmp"));
    // TMPDIR for POSIX systems, TMP and TEMP for Windows.
    for (const char* Name : {"TMPDIR", "TMP", "TEMP"})
      qputenv(Name, QDir::toNativeSeparators(FChildTemp).toUtf8());
    FCli = MakeFolder(FTemp.filePath("bin")) + "/tesspack-cli" + Exe;
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/tesspack-cli" + Exe, FCli));
  }

  // Opening the empty list asks the device; a list with items opens as it
  // is, without touching the device or the log.
  void DropDownProbesWhileTheListIsEmpty() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    Form.show();
    FindEdit(Form, "EditCubeProgPath")->setText(Q(Sim.Folder()));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText("typed text");
    Form.AppendLogLine("old line");

    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    // The child runs: the list waits for it, the window stays responsive
    // but nothing else may start and it may not close.
    QVERIFY(Form.IsChildRunning());
    QVERIFY(!FindCombo(Form, "ComboBoxFileSystem")->view()->isVisible());
    QVERIFY(!Form.IsBusy() && QApplication::overrideCursor() == nullptr);
    QVERIFY(!FindWidget(Form, "Inputs")->isEnabled() &&
            !FindButton(Form, "ButtonBuild")->isEnabled());
    QVERIFY(!Form.close());
    WAIT_FOR_CHILD(Form);
    // Not an operation: no busy state, but nothing else may start meanwhile.
    QTRY_VERIFY(FindCombo(Form, "ComboBoxFileSystem")->view()->isVisible());
    FindCombo(Form, "ComboBoxFileSystem")->hidePopup();
    QVERIFY(FindWidget(Form, "Inputs")->isEnabled() && Form.isVisible());

    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.first(), QString("ST-LINK connect ..."));
    QVERIFY(Lines.contains("Read file system information ..."));
    QVERIFY(Lines.contains("READ 08000004 - 08000007 ..."));
    QCOMPARE(Lines.last(), QString("ST-LINK disconnect ..."));
    QVERIFY(!Lines.contains("old line") && !Lines.contains("DONE"));
    QCOMPARE(Items(FindCombo(Form, "ComboBoxFileSystem")),
             QStringList({"0090100000 # 15 MB", "0100000000 # 64 MB"}));
    // The list shows the loader that reaches each region beside it, and
    // says so in the item's tooltip; the item's text stays the region.
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->itemData(0, Qt::UserRole).toString(),
             QString("MX25U12835F_TESSERA"));
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->itemData(1, Qt::ToolTipRole).toString(),
             QString("Reached through the external loader MT29F2G_TESSERA"));
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->currentText(), QString("typed text"));
    QVERIFY(!Sim.TraceLines().empty());
    QVERIFY(TempFolderEmpty(FChildTemp));

    Sim.ClearTrace();
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    QVERIFY(!Form.IsChildRunning());
    FindCombo(Form, "ComboBoxFileSystem")->hidePopup();
    QVERIFY(Sim.TraceLines().empty());
    QCOMPARE(LogLines(Form), Lines);
    Form.close();
  }

  // A probe that finds no region leaves the list empty, so the next
  // drop-down asks again.
  void ProbeWithoutRegionsAsksAgain() {
    TDevsimFixture Sim;
    Sim.Set("Boot", "ConfigVersion", "-1");
    TTestForm Form;
    Prepare(Form, Sim);
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->count(), 0);
    QCOMPARE(LogLines(Form).last(), QString("ST-LINK disconnect ..."));
    Sim.ClearTrace();
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    WAIT_FOR_CHILD(Form);
    QVERIFY(!Sim.TraceLines().empty());
  }

  void ProbeFailureShowsTheErrorBlock() {
    TDevsimFixture Sim;
    Sim.Set("Probes", "Count", "0");
    TTestForm Form;
    Prepare(Form, Sim);
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    WAIT_FOR_CHILD(Form);
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.first(), QString("ST-LINK connect ..."));
    QCOMPARE(Lines.mid(Lines.size() - 5, 4),
             QStringList({"", "ERROR", "", "ST-LINK adapter not found"}));
    QVERIFY2(Lines.last().contains("USB cable"), qPrintable(Lines.last())); // what to check
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->count(), 0);
    QVERIFY(FindWidget(Form, "Inputs")->isEnabled() && !Form.IsBusy());
    QVERIFY(Form.Errors.empty());
  }

  void ProbeWithoutToolFolderOnlyClearsTheLog() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    FindEdit(Form, "EditCubeProgPath")->clear();
    Form.AppendLogLine("old line");
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    QVERIFY(!Form.IsChildRunning());
    QCOMPARE(LogLines(Form), QStringList({""}));
    QCOMPARE(FindCombo(Form, "ComboBoxFileSystem")->count(), 0);
    QVERIFY(Sim.TraceLines().empty());
  }

  // Opening the empty probe list lists the probes without connecting, in
  // the library's order (with both record sizes); the chosen serial number
  // goes to every device operation, and an empty one means the first probe.
  void ProbeDropDownChoosesTheProbe() {
    for (const TDevsimRelease Release : {TDevsimRelease::Old, TDevsimRelease::Current}) {
      TDevsimFixture Sim(Release);
      Sim.Set("Probes", "Count", "2");
      Sim.Set("Probe1", "SerialNumber", "SECOND-PROBE-77");
      Sim.Set("Probe1", "FirmwareVersion", "V2J45S7");
      Sim.Set("Probe1", "Board", "Tessera Dev Kit");
      TTestForm Form;
      Prepare(Form, Sim);
      Form.show();
      FindEdit(Form, "EditCubeProgPath")->setText(Q(Sim.Folder())); // after the settings
      Form.AppendLogLine("old line");

      FindCombo(Form, "ComboBoxProbe")->showPopup();
      QVERIFY(Form.IsChildRunning());
      QVERIFY(!FindCombo(Form, "ComboBoxProbe")->view()->isVisible());
      QVERIFY(!FindCombo(Form, "ComboBoxProbe")->isEnabled() &&
              !FindCheck(Form, "CheckBoxUploadChangedOnly")->isEnabled() &&
              !FindCheck(Form, "CheckBoxUploadVerify")->isEnabled() &&
              !FindButton(Form, "ButtonBuild")->isEnabled());
      QVERIFY(!Form.close());
      WAIT_FOR_CHILD(Form);
      QTRY_VERIFY2(FindCombo(Form, "ComboBoxProbe")->view()->isVisible(),
                   qPrintable(LogLines(Form).join('\n')));
      QVERIFY(FindCombo(Form, "ComboBoxProbe")->isEnabled() &&
              FindCheck(Form, "CheckBoxUploadVerify")->isEnabled());

      QCOMPARE(Items(FindCombo(Form, "ComboBoxProbe")),
               QStringList({"0670FF3638425743", "SECOND-PROBE-77"}));
      QCOMPARE(FindCombo(Form, "ComboBoxProbe")->itemData(0).toString(),
               QString("V3J7M2  Tessera"));
      QCOMPARE(FindCombo(Form, "ComboBoxProbe")->itemData(1).toString(),
               QString("V2J45S7  Tessera Dev Kit"));
      QCOMPARE(FindCombo(Form, "ComboBoxProbe")->currentText(), QString());
      QCOMPARE(LogLines(Form), QStringList({""}));
      QVERIFY(Connects(Sim).isEmpty());

      // The user picks the second probe: the edit gets its serial number.
      QAbstractItemView* View = FindCombo(Form, "ComboBoxProbe")->view();
      const QRect Second = View->visualRect(View->model()->index(1, 0));
      QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, Second.center());
      QTRY_VERIFY(!View->isVisible());
      QCOMPARE(FindCombo(Form, "ComboBoxProbe")->currentText(), QString("SECOND-PROBE-77"));

      // The region probe connects to it.
      Sim.ClearTrace();
      FindCombo(Form, "ComboBoxFileSystem")->showPopup();
      WAIT_FOR_CHILD(Form);
      FindCombo(Form, "ComboBoxFileSystem")->hidePopup();
      QCOMPARE(Connects(Sim).size(), 1);
      QVERIFY2(Connects(Sim)[0].startsWith("connectStLink serial=SECOND-PROBE-77 "),
               qPrintable(Connects(Sim)[0]));
      QVERIFY(LogLines(Form).contains("Serial Number    = SECOND-PROBE-77"));
      // A list with items opens without a child.
      FindCombo(Form, "ComboBoxProbe")->showPopup();
      QVERIFY(!Form.IsChildRunning());
      FindCombo(Form, "ComboBoxProbe")->hidePopup();
    }
  }

  // The probe chosen for a transfer, an unknown one, and none.
  void ProbeSerialGoesToTheTransfer() {
    TDevsimFixture Sim;
    Sim.Set("Probes", "Count", "2");
    Sim.Set("Probe1", "SerialNumber", "SECOND-PROBE-77");
    TTestForm Form;
    Prepare(Form, Sim);
    PrepareTransfer(Form, "serial", 64);
    const std::pair<QString, QString> Cases[] = {{"SECOND-PROBE-77", "SECOND-PROBE-77"},
                                                 {"", "0670FF3638425743"}};
    for (const auto& [Typed, Used] : Cases) {
      FindCombo(Form, "ComboBoxProbe")->setEditText(Typed);
      Sim.ClearTrace();
      FindButton(Form, "ButtonUpload")->click();
      WAIT_FOR_CHILD(Form);
      QCOMPARE(LogLines(Form).last(), QString("DONE"));
      QCOMPARE(Connects(Sim).size(), 1);
      QVERIFY2(Connects(Sim)[0].startsWith("connectStLink serial=" + Used + " "),
               qPrintable(Connects(Sim)[0]));
    }
    FindCombo(Form, "ComboBoxProbe")->setEditText("0670FF3638425745");
    Sim.ClearTrace();
    FindButton(Form, "ButtonVerify")->click();
    WAIT_FOR_CHILD(Form);
    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.mid(Lines.size() - 4),
             QStringList({"", "ERROR", "", "ST-LINK adapter 0670FF3638425745 not found"}));
    QVERIFY(Connects(Sim).isEmpty());
  }

  // The two upload options reach the child: an unchanged image written
  // again is all SAME lines, and Verify after upload reads the written
  // chunks back, naming the file whose bytes the device did not take.
  void UploadOptionsReachTheChild() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    PrepareTransfer(Form, "options", 700);
    const QString ImageFile = FTemp.filePath("options/image.bin");
    const QByteArray Built = ReadFile(ImageFile);
    // The two chunks' address ranges, as the transfer lines show them.
    const QString First = "0090100000 - 009017FFFF ...";
    const QString Second = QString("0090180000 - %1 ...")
                               .arg(RegionAddress + Built.size() - 1, 10, 16, QChar('0'))
                               .toUpper();
    QVERIFY(Built.size() > 0x90000 && Built.size() <= 0x100000);
    FindButton(Form, "ButtonUpload")->click();
    WAIT_FOR_CHILD(Form);
    QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.filter(QRegularExpression("^(WRITE|READ|SAME) ")),
             QStringList({"WRITE " + First, "WRITE " + Second}));

    FindCheck(Form, "CheckBoxUploadChangedOnly")->setChecked(true);
    Sim.ClearTrace();
    FindButton(Form, "ButtonUpload")->click();
    WAIT_FOR_CHILD(Form);
    Lines = LogLines(Form);
    QCOMPARE(Lines.last(), QString("DONE"));
    QCOMPARE(Lines.filter(QRegularExpression("^(WRITE|READ|SAME) ")),
             QStringList({"SAME " + First, "SAME " + Second}));
    for (const std::string& Line : Sim.TraceLines())
      QVERIFY2(!Q(Line).startsWith("downloadFile"), Line.c_str());

    // The second chunk changes, and the device does not take its write.
    FindCheck(Form, "CheckBoxUploadChangedOnly")->setChecked(false);
    FindCheck(Form, "CheckBoxUploadVerify")->setChecked(true);
    QByteArray Image = Built;
    Image[0x90000] = static_cast<char>(Image[0x90000] ^ 0x20);
    WriteFile(ImageFile, Image);
    Sim.Set("Faults", "Fail1", "downloadFile:2:0");
    FindButton(Form, "ButtonUpload")->click();
    WAIT_FOR_CHILD(Form);
    Lines = LogFrom(Form, "WRITE ");
    QVERIFY2(Lines.size() > 9, qPrintable(LogLines(Form).join('\n')));
    QCOMPARE(Lines.mid(0, 2), QStringList({"WRITE " + First, "WRITE " + Second}));
    QCOMPARE(Lines.mid(4, 3), QStringList({"", "READ " + First, "READ " + Second}));
    QVERIFY2(QRegularExpression("^DIFFERS (sub\\\\)?file[0-2]\\.dat$").match(Lines[7]).hasMatch(),
             qPrintable(Lines[7]));
    QCOMPARE(Lines.mid(Lines.size() - 4), QStringList({"", "ERROR", "", "verify failed"}));
  }

  // Build, Upload, Verify, Download and Extract through the buttons: each
  // reads the inputs it should, and the files arrive back unchanged.
  void RoundTripThroughTheButtons() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    const QString Input = MakeInput(FTemp.filePath("trip/in"), 4, 64);
    FindEdit(Form, "EditBuildInputPath")->setText(Input);
    FindEdit(Form, "EditBuildOutputFile")->setText(FTemp.filePath("trip/image.bin"));
    FindEdit(Form, "EditExtractInputFile")->setText(FTemp.filePath("trip/download.bin"));
    FindEdit(Form, "EditExtractOutputPath")->setText(FTemp.filePath("trip/out") + "/");
    FindCombo(Form, "ComboBoxExternalLoader1")->setEditText("MX25U12835F_TESSERA");
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    FindCombo(Form, "ComboBoxResetMode")->setCurrentIndex(1);
    for (QPushButton* Button :
         {FindButton(Form, "ButtonBuild"), FindButton(Form, "ButtonUpload"),
          FindButton(Form, "ButtonVerify"), FindButton(Form, "ButtonDownload"),
          FindButton(Form, "ButtonExtract")}) {
      Form.UpdateControls();
      QVERIFY2(Button->isEnabled(), qPrintable(Button->objectName()));
      Button->click();
      WAIT_FOR_CHILD(Form);
      QVERIFY(!Form.IsBusy());
      QVERIFY2(LogLines(Form).last() == "DONE", qPrintable(LogLines(Form).join('\n')));
      QCOMPARE(FindProgress(Form)->value(), FindProgress(Form)->maximum());
    }
    // The download reaches as far as the stored data: the image without
    // its padding.
    const QByteArray Downloaded = ReadFile(FTemp.filePath("trip/download.bin"));
    QVERIFY(Downloaded.size() > 64 * 1024);
    QVERIFY(ReadFile(FTemp.filePath("trip/image.bin")).startsWith(Downloaded));
    QVERIFY(SameFolders(Input, FTemp.filePath("trip/out")));
    // "Software" is connected in normal mode with a software reset.
    bool SoftwareReset = false;
    for (const std::string& Line : Sim.TraceLines())
      SoftwareReset |=
          Q(Line).startsWith("connectStLink") && Q(Line).contains("connectionMode=0 resetMode=0");
    QVERIFY(SoftwareReset);
    QVERIFY(!QFileInfo::exists(FTemp.filePath("bin/temp.bin")));
    QVERIFY(TempFolderEmpty(FChildTemp));

    // The hidden Reset button runs its frame too.
    FindButton(Form, "ButtonReset")->click();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).first(), QString("RESET ..."));
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
  }

  // Deploy builds the input folder and uploads the result in one child:
  // one log (Build's lines, then Upload's, one DONE), the device holds what
  // Build makes of the folder, Build - Output File is left alone, and a
  // second Deploy writes nothing. Abort stops it like any operation.
  void DeployBuildsAndUploadsInOneOperation() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    const QString Input = MakeInput(FTemp.filePath("deploy/in"), 3, 700);
    const QString Output = FTemp.filePath("deploy/image.bin");
    FindEdit(Form, "EditBuildInputPath")->setText(Input);
    FindEdit(Form, "EditBuildOutputFile")->setText(Output);
    FindCombo(Form, "ComboBoxExternalLoader1")->setEditText("MX25U12835F_TESSERA");
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    FindCheck(Form, "CheckBoxUploadVerify")->setChecked(true);
    Form.UpdateControls();
    QPushButton* Deploy = FindButton(Form, "ButtonDeploy");
    QVERIFY(Deploy->isEnabled());
    Deploy->click();
    WAIT_FOR_CHILD(Form);
    QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.mid(0, 4), QStringList({"DEPLOY ...", "", "BUILD ...", ""}));
    QVERIFY2(Lines.indexOf("UPLOAD ...") > 4 && Lines.count("DONE") == 1 && Lines.last() == "DONE",
             qPrintable(Lines.join('\n')));
    // Every chunk written, and read back for "Verify after upload".
    QCOMPARE(Lines.filter(QRegularExpression("^(WRITE|SAME) ")).size(), 2);
    QCOMPARE(Lines.filter(QRegularExpression("^READ 009")).size(), 2);
    QVERIFY(!QFileInfo::exists(Output));
    QVERIFY(TempFolderEmpty(FChildTemp));

    // The window's own Verify compares the device with Build's image (the
    // simulator cannot be loaded into the window's process).
    FindButton(Form, "ButtonBuild")->click();
    WAIT_FOR_CHILD(Form);
    QVERIFY(QFileInfo(Output).size() > 0x80000);
    Form.UpdateControls();
    FindButton(Form, "ButtonVerify")->click();
    WAIT_FOR_CHILD(Form);
    QVERIFY2(LogLines(Form).last() == "DONE", qPrintable(LogLines(Form).join('\n')));

    FindCheck(Form, "CheckBoxUploadVerify")->setChecked(false);
    Deploy->click();
    WAIT_FOR_CHILD(Form);
    Lines = LogLines(Form);
    QCOMPARE(Lines.last(), QString("DONE"));
    QCOMPARE(Lines.filter(QRegularExpression("^(WRITE|READ) ")), QStringList());
    QCOMPARE(Lines.filter(QRegularExpression("^SAME ")).size(), 2);

    // A changed folder on the slow device, stopped while it writes.
    MakeInput(FTemp.filePath("deploy/in"), 3, 2 * 1024);
    Sim.Set("Simulator", "Profile", "realistic");
    Deploy->click();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(Form).filter(QRegularExpression("^WRITE ")).size() >= 1,
                             60000);
    FindButton(Form, "ButtonAbort")->click();
    WAIT_FOR_CHILD(Form);
    Lines = LogLines(Form);
    QVERIFY2(Lines.indexOf("=> ABORT") > Lines.indexOf("UPLOAD ..."), qPrintable(Lines.join('\n')));
    QCOMPARE(Lines.mid(Lines.size() - 4), QStringList({"", "ERROR", "", "ABORT"}));
    QVERIFY(TempFolderEmpty(FChildTemp));
    QVERIFY(!Form.IsBusy() && Deploy->isEnabled());
  }

  // Abort during a transfer on the slow device: the frame's abort lines,
  // the previous download file untouched, the window idle again, and the
  // next operation starts with the request cleared.
  void AbortDuringSlowDownload() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    PrepareTransfer(Form, "slow", 3 * 1024);
    const QByteArray Image = ReadFile(FTemp.filePath("slow/image.bin"));
    // The simulator cannot be loaded into the window's process (its Qt
    // stand-in clashes with the window's Qt): the window's own upload puts
    // the image on the device.
    FindButton(Form, "ButtonUpload")->click();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    Sim.Set("Simulator", "Profile", "realistic");

    const QString Download = FTemp.filePath("slow/download.bin");
    WriteFile(Download, "previous download");
    FindEdit(Form, "EditExtractInputFile")->setText(Download);
    Form.UpdateControls();
    QVERIFY(FindButton(Form, "ButtonDownload")->isEnabled());
    FindButton(Form, "ButtonDownload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(Form).filter(QRegularExpression("^READ ")).size() >= 3,
                             60000);
    QVERIFY(FindButton(Form, "ButtonAbort")->isEnabled());
    FindButton(Form, "ButtonAbort")->click();
    WAIT_FOR_CHILD(Form);

    QStringList Lines = LogLines(Form);
    const int Abort = Lines.indexOf("=> ABORT");
    QVERIFY2(Abort > 0, qPrintable(Lines.join('\n')));
    QVERIFY(Lines.indexOf("ST-LINK disconnect ...", Abort) > Abort);
    QCOMPARE(Lines.mid(Lines.size() - 4), QStringList({"", "ERROR", "", "ABORT"}));
    QCOMPARE(ReadFile(Download), QByteArray("previous download"));
    QVERIFY(!QFileInfo::exists(FTemp.filePath("bin/temp.bin")));
    QVERIFY(TempFolderEmpty(FChildTemp));
    QVERIFY(!Form.IsBusy() && FindWidget(Form, "Inputs")->isEnabled() &&
            FindButton(Form, "ButtonDownload")->isEnabled());
    QVERIFY(!FindButton(Form, "ButtonAbort")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);

    Sim.Set("Simulator", "Profile", "instant");
    FindButton(Form, "ButtonDownload")->click();
    WAIT_FOR_CHILD(Form);
    Lines = LogLines(Form);
    QCOMPARE(Lines.last(), QString("DONE"));
    QVERIFY(!Lines.contains("=> ABORT"));
    QVERIFY(ReadFile(Download).size() > 3 * 1024 * 1024);
    QVERIFY(Image.startsWith(ReadFile(Download)));
  }

  // A child killed in the middle of a transfer ends the operation with the
  // error block naming what happened; its files go, the window is usable.
  void KilledChildEndsWithError() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    PrepareTransfer(Form, "kill", 2 * 1024);
    Sim.Set("Simulator", "Profile", "realistic");
    QVERIFY(FindButton(Form, "ButtonUpload")->isEnabled());
    FindButton(Form, "ButtonUpload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(Form).filter(QRegularExpression("^WRITE ")).size() >= 1,
                             60000);
    QVERIFY(Form.IsBusy());
    QVERIFY(!Form.close());
    auto* Process = Form.findChild<QProcess*>();
    QVERIFY(Process);
    Process->kill();
    WAIT_FOR_CHILD(Form);

    const QStringList Lines = LogLines(Form);
    QCOMPARE(Lines.first(), QString("UPLOAD ..."));
    QCOMPARE(Lines.mid(Lines.size() - 4, 3), QStringList({"", "ERROR", ""}));
    QVERIFY2(Lines.last().startsWith(
                 QString("The device operation program crashed or was killed (code %1): ")
                     .arg(KilledCode)) &&
                 Lines.last().endsWith(QDir::toNativeSeparators(FCli)),
             qPrintable(Lines.last()));
    QVERIFY(!Form.IsBusy() && FindWidget(Form, "Inputs")->isEnabled() &&
            FindButton(Form, "ButtonUpload")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(TempFolderEmpty(FChildTemp));

    Sim.Set("Simulator", "Profile", "instant");
    FindButton(Form, "ButtonReset")->click();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).last(), QString("DONE"));
    QVERIFY(Form.close());
  }

  // No child beside the window: the frame ends with the error naming where
  // it was looked for.
  void MissingChildIsNamed() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    const QString Missing = FTemp.filePath("nowhere/tesspack-cli" + Exe);
    Form.SetChildProgram(Missing.toStdString());
    WriteFile(FTemp.filePath("missing.bin"), QByteArray(512, '\xFF'));
    FindEdit(Form, "EditBuildOutputFile")->setText(FTemp.filePath("missing.bin"));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    Form.UpdateControls();
    FindButton(Form, "ButtonVerify")->click();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form),
             QStringList({"VERIFY ...", "", "", "ERROR", "",
                          "The device operation program was not found beside the window: " +
                              QDir::toNativeSeparators(Missing)}));
    QVERIFY(!Form.IsBusy() && FindButton(Form, "ButtonVerify")->isEnabled());

    // The probe alike, and the list still opens.
    FindCombo(Form, "ComboBoxFileSystem")->showPopup();
    WAIT_FOR_CHILD(Form);
    QCOMPARE(LogLines(Form).mid(0, 3), QStringList({"", "ERROR", ""}));
    QVERIFY(FindWidget(Form, "Inputs")->isEnabled());
    QVERIFY(Sim.TraceLines().empty());
  }

  // A child that does not stop: the second Abort ends it at once, and
  // without a second one it is ended 10 s after the first.
  void ChildThatDoesNotStopIsEndedByForce() {
    TDevsimFixture Sim;
    TTestForm Form;
    Prepare(Form, Sim);
    Form.SetChildProgram(DeafChild().toStdString());
    WriteFile(FTemp.filePath("deaf.bin"), QByteArray(512, '\xFF'));
    FindEdit(Form, "EditBuildOutputFile")->setText(FTemp.filePath("deaf.bin"));
    FindCombo(Form, "ComboBoxFileSystem")->setEditText(Region);
    const QStringList Expected = {
        "UPLOAD ...", "",
        "",           "ERROR",
        "",           "The device operation was ended by force; the probe may still be connected."};
    for (const int Clicks : {2, 1}) {
      Form.UpdateControls();
      FindButton(Form, "ButtonUpload")->click();
      QTRY_COMPARE(LogLines(Form).size(), 2);
      const QStringList Folders = QDir(FChildTemp).entryList({"tesspack-child-*"}, QDir::Dirs);
      QCOMPARE(Folders.size(), 1);
      QVERIFY(QFileInfo::exists(FChildTemp + "/" + Folders[0] + "/left.bin"));
      QElapsedTimer Timer;
      Timer.start();
      for (int I = 0; I < Clicks; ++I)
        FindButton(Form, "ButtonAbort")->click();
      QTRY_VERIFY_WITH_TIMEOUT(!Form.IsChildRunning(), 20000);
      if (Clicks == 1)
        QVERIFY(Timer.elapsed() >= 9000);
      else
        QVERIFY(Timer.elapsed() < 9000);
      QCOMPARE(LogLines(Form), Expected);
      QVERIFY(!Form.IsBusy() && FindWidget(Form, "Inputs")->isEnabled());
      QVERIFY(TempFolderEmpty(FChildTemp));
    }
  }
};

QTEST_MAIN(TFormDeviceTests)
#include "FormDeviceTests.moc"
