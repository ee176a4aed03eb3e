// The settings file as the window reads and writes it.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "FormTestUtil.h"
#include "IniFile.h"
#include "Platform.h"

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// What a save writes after the given lines, for a window of Size.
QString Tail(QSize Size) {
  return QString("FormWidth=%1\r\nFormHeight=%2\r\n\r\n").arg(Size.width()).arg(Size.height());
}

QSize OuterSize(const QWidget& Form) {
  return Form.frameGeometry().size();
}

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
    const QString Folder = QCoreApplication::applicationDirPath() + "/";
    QCOMPARE(Form.EditBuildInputPath->text(), Folder + "build/input/");
    QCOMPARE(Form.EditBuildOutputFile->text(), Folder + "build/output.bin");
    QCOMPARE(Form.EditExtractInputFile->text(), Folder + "extract/input.bin");
    QCOMPARE(Form.EditExtractOutputPath->text(), Folder + "extract/output/");
    const QString CubeProg =
        Q(Platform::GetHomeFolder()) + "STMicroelectronics/STM32Cube/STM32CubeProgrammer/";
    QCOMPARE(Form.EditCubeProgPath->text(), CubeProg);
    QCOMPARE(Form.ComboBoxFileSystem->currentText(), QString());
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("MX25U12835F_TESSERA"));
    QCOMPARE(Form.ComboBoxExternalLoader2->currentText(), QString());
    QVERIFY(Form.CheckBoxConvertElfToTqx->isChecked() && Form.CheckBoxCompressTqx->isChecked());
    QCOMPARE(Form.GetResetMode(), 0);
    QCOMPARE(Form.size(), Form.minimumSize());
    // The two build paths are set, so Build is enabled and has the focus.
    QVERIFY(Form.ButtonBuild->isEnabled());
    QCOMPARE(Form.focusWidget(), static_cast<QWidget*>(Form.ButtonBuild));
    QVERIFY(Form.Errors.empty());

    const QSize Size = OuterSize(Form);
    QVERIFY(Form.close());
    QCOMPARE(QString::fromUtf8(ReadFile(FileName)), "[Settings]\r\n"
                                                    "BuildInputPath=" +
                                                        Folder +
                                                        "build/input/\r\n"
                                                        "BuildOutputFile=" +
                                                        Folder +
                                                        "build/output.bin\r\n"
                                                        "ExtractOutputPath=" +
                                                        Folder +
                                                        "extract/output/\r\n"
                                                        "ExtractInputFile=" +
                                                        Folder +
                                                        "extract/input.bin\r\n"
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
      QCOMPARE(Form.EditBuildInputPath->text(), QString("/in/"));
      QCOMPARE(Form.EditBuildOutputFile->text(), QString("/out.bin"));
      QCOMPARE(Form.EditExtractInputFile->text(), QString("/x.bin"));
      QCOMPARE(Form.EditExtractOutputPath->text(), QString("/x/"));
      QCOMPARE(Form.EditCubeProgPath->text(), Tool + "/");
      QCOMPARE(Form.ComboBoxFileSystem->currentText(), QString("90000000 # 1 MB"));
      // The lists were filled from the tool folder before the saved names
      // were set, and a saved name need not be in the list.
      QCOMPARE(Form.ComboBoxExternalLoader1->count(), 1);
      QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("SAVED"));
      QCOMPARE(Form.ComboBoxExternalLoader2->currentText(), QString("OTHER"));
      QVERIFY(!Form.CheckBoxConvertElfToTqx->isChecked());
      QVERIFY(Form.CheckBoxCompressTqx->isChecked());
      QCOMPARE(Form.GetResetMode(), 1);

      Form.EditBuildInputPath->setText("/changed/");
      Form.ComboBoxFileSystem->setEditText("08100000 # 256 KB");
      Form.ComboBoxExternalLoader2->setEditText("");
      Form.CheckBoxCompressTqx->setChecked(false);
      Form.ComboBoxResetMode->setCurrentIndex(2);
      QVERIFY(Form.close());
    }
    TTestForm Form;
    Open(Form, FileName);
    QCOMPARE(Form.EditBuildInputPath->text(), QString("/changed/"));
    QCOMPARE(Form.EditBuildOutputFile->text(), QString("/out.bin"));
    QCOMPARE(Form.ComboBoxFileSystem->currentText(), QString("08100000 # 256 KB"));
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("SAVED"));
    QCOMPARE(Form.ComboBoxExternalLoader2->currentText(), QString());
    QVERIFY(!Form.CheckBoxConvertElfToTqx->isChecked());
    QVERIFY(!Form.CheckBoxCompressTqx->isChecked());
    QCOMPARE(Form.GetResetMode(), 2);
    Form.close();
  }

  void ValueEncodings_data() {
    QTest::addColumn<QByteArray>("Line");
    QTest::addColumn<bool>("Convert");
    QTest::addColumn<bool>("Compress");
    QTest::addColumn<int>("ResetMode");
    QTest::addColumn<QString>("Written"); // the line as the save writes it back
    QTest::newRow("ConvertElfToTqx=0")
        << QByteArray("ConvertElfToTqx=0") << false << true << 0 << "ConvertElfToTqx=0";
    QTest::newRow("ConvertElfToTqx=yes reads as missing")
        << QByteArray("ConvertElfToTqx=yes") << true << true << 0 << "ConvertElfToTqx=1";
    QTest::newRow("ConvertElfToTqx=2")
        << QByteArray("ConvertElfToTqx=2") << true << true << 0 << "ConvertElfToTqx=1";
    QTest::newRow("empty boolean reads as missing")
        << QByteArray("CompressTqx=") << true << true << 0 << "CompressTqx=1";
    QTest::newRow("CompressTqx=0x0")
        << QByteArray("CompressTqx=0x0") << true << false << 0 << "CompressTqx=0";
    QTest::newRow("ResetMode=0x2 is Core")
        << QByteArray("ResetMode=0x2") << true << true << 2 << "ResetMode=2";
    QTest::newRow("ResetMode=$1") << QByteArray("ResetMode=$1") << true << true << 1
                                  << "ResetMode=1";
    QTest::newRow("ResetMode outside the list")
        << QByteArray("ResetMode=7") << true << true << -1 << "ResetMode=-1";
    QTest::newRow("ResetMode=-1") << QByteArray("ResetMode=-1") << true << true << -1
                                  << "ResetMode=-1";
    QTest::newRow("ResetMode=abc")
        << QByteArray("ResetMode=abc") << true << true << 0 << "ResetMode=0";
    QTest::newRow("empty ResetMode")
        << QByteArray("ResetMode=") << true << true << 0 << "ResetMode=0";
  }

  void ValueEncodings() {
    QFETCH(QByteArray, Line);
    QFETCH(bool, Convert);
    QFETCH(bool, Compress);
    QFETCH(int, ResetMode);
    QFETCH(QString, Written);
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName, "[Settings]\r\n" + Line + "\r\n");
    QCOMPARE(Form.CheckBoxConvertElfToTqx->isChecked(), Convert);
    QCOMPARE(Form.CheckBoxCompressTqx->isChecked(), Compress);
    QCOMPARE(Form.GetResetMode(), ResetMode);
    QVERIFY(Form.close());
    // The key keeps its place: first in the section.
    QVERIFY2(QString::fromUtf8(ReadFile(FileName)).startsWith("[Settings]\r\n" + Written + "\r\n"),
             ReadFile(FileName).constData());
  }

  void EmptyValueStaysEmpty() {
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName, "[Settings]\r\nCubeProgPath=\r\nExternalLoader=\r\n");
    QCOMPARE(Form.EditCubeProgPath->text(), QString());
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString());
    QVERIFY(Form.close());
    QVERIFY(QString::fromUtf8(ReadFile(FileName))
                .startsWith("[Settings]\r\nCubeProgPath=\r\nExternalLoader=\r\n"));
  }

  // Names in another case are found; sections and keys the program does not
  // use survive in their places; comments and empty lines do not.
  void ForeignContentAndCase() {
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName,
         "; written by hand\r\n[Other]\r\nKey = Value\r\n\r\n[settings]\r\n; a "
         "comment\r\nCustom=5\r\n"
         "buildoutputfile=/o.bin\r\nRESETMODE=2\r\n[Third]\r\nX=\r\n");
    QCOMPARE(Form.EditBuildOutputFile->text(), QString("/o.bin"));
    QCOMPARE(Form.GetResetMode(), 2);
    Form.EditBuildInputPath->setText("/i/");
    Form.EditExtractOutputPath->setText("/eo/");
    Form.EditExtractInputFile->setText("/ei.bin");
    Form.EditCubeProgPath->setText("/tool/");
    const QSize Size = OuterSize(Form);
    QVERIFY(Form.close());
    QCOMPARE(
        QString::fromUtf8(ReadFile(FileName)),
        "[Other]\r\nKey=Value\r\n\r\n"
        "[settings]\r\nCustom=5\r\nBuildOutputFile=/o.bin\r\nResetMode=2\r\nBuildInputPath=/i/\r\n"
        "ExtractOutputPath=/eo/\r\nExtractInputFile=/ei.bin\r\nCubeProgPath=/tool/"
        "\r\nFileSystem=\r\n"
        "ExternalLoader=MX25U12835F_TESSERA\r\nExternalLoader2=\r\nConvertElfToTqx="
        "1\r\nCompressTqx=1\r\n" +
            Tail(Size) + "[Third]\r\nX=\r\n\r\n");
  }

  void ByteOrderMarkKept_data() {
    QTest::addColumn<int>("Encoding");
    QTest::addColumn<QByteArray>("Mark");
    QTest::newRow("UTF-8 with mark") << int(TIniEncoding::Utf8Bom) << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("UTF-16 LE") << int(TIniEncoding::Utf16LE) << QByteArray("\xFF\xFE");
    QTest::newRow("UTF-16 BE") << int(TIniEncoding::Utf16BE) << QByteArray("\xFE\xFF");
  }

  void ByteOrderMarkKept() {
    QFETCH(int, Encoding);
    QFETCH(QByteArray, Mark);
    const TIniEncoding Kind = static_cast<TIniEncoding>(Encoding);
    const QString FileName = NewSettings();
    const std::string Text = "[Settings]\r\nBuildInputPath=/home/M\xC3\xBCller/\r\n";
    TTestForm Form;
    Open(Form, FileName, QByteArray::fromStdString(EncodeIniText(Text, Kind)));
    QCOMPARE(Form.EditBuildInputPath->text(), QString::fromUtf8("/home/M\xC3\xBCller/"));
    Form.EditBuildOutputFile->setText(QString::fromUtf8("/\xC3\xA9t\xC3\xA9.bin"));
    QVERIFY(Form.close());
    const QByteArray Bytes = ReadFile(FileName);
    QVERIFY(Bytes.startsWith(Mark));
    QCOMPARE(DetectIniEncoding(Bytes.toStdString()), Kind);
    const QString Saved = Q(DecodeIniBytes(Bytes.toStdString(), Kind));
    QVERIFY(
        Saved.startsWith(QString::fromUtf8("[Settings]\r\nBuildInputPath=/home/M\xC3\xBCller/\r\n"
                                           "BuildOutputFile=/\xC3\xA9t\xC3\xA9.bin\r\n")));
  }

  void MaximisedWindowStoresItsNormalSize() {
    const QString FileName = NewSettings();
    TTestForm Form;
    Open(Form, FileName);
    Form.resize(Form.minimumWidth() + 30, Form.minimumHeight() + 20);
    QCoreApplication::processEvents();
    const QSize Normal = OuterSize(Form);
    Form.showMaximized();
    QTRY_VERIFY(Form.isMaximized());
    QTRY_VERIFY(Form.size() != Normal);
    QVERIFY(Form.close());
    QVERIFY2(QString::fromUtf8(ReadFile(FileName)).endsWith(Tail(Normal)),
             ReadFile(FileName).constData());

    // The stored size comes back.
    TTestForm Again;
    Open(Again, FileName);
    QCOMPARE(OuterSize(Again), Normal);
    Again.close();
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

  void LargerStoredSizeIsUsed() {
    TTestForm Form;
    Form.SetSettingsFileName(NewSettings().toStdString());
    const QSize Frame = Form.frameGeometry().size() - Form.geometry().size();
    const QSize Wanted = Form.minimumSize() + QSize(50, 40) + Frame;
    Open(Form, Q(Form.SettingsFileName()),
         QString("[Settings]\r\nFormWidth=%1\r\nFormHeight=%2\r\n")
             .arg(Wanted.width())
             .arg(Wanted.height())
             .toUtf8());
    QCOMPARE(OuterSize(Form), Wanted);
    Form.close();
  }

  void HugeStoredSizeStaysOnTheDesktop() {
    TTestForm Form;
    Open(Form, NewSettings(), "[Settings]\r\nFormWidth=100000\r\nFormHeight=2147483647\r\n");
    const QSize Desktop = Form.screen()->availableVirtualSize();
    QVERIFY(OuterSize(Form).width() <= Desktop.width() &&
            OuterSize(Form).height() <= Desktop.height());
    QVERIFY(Form.width() >= Form.minimumWidth());
    Form.close();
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
    QVERIFY(Form.EditBuildInputPath->text().endsWith("/build/input/"));
    QCOMPARE(Form.ComboBoxExternalLoader1->currentText(), QString("MX25U12835F_TESSERA"));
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
};

QTEST_MAIN(TFormSettingsTests)
#include "FormSettingsTests.moc"
