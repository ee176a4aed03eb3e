// The operation runner without a window: Build and Extract through the real
// child program, their abort, the forced end of a child that does not stop,
// and the channel against children that misbehave on standard output.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/OperationRunner.h"
#include "support/Bounded.h"

using namespace tesspack::app;
using namespace tesspack::product;

namespace {

// What one run gave: its log lines, progress and result.
struct TRun {
  QStringList Lines;
  QList<qint64> Maxima;
  QList<qint64> Positions;
  TOperationResult Result;
  bool Finished = false;
};

// Connects Run to the runner's signals; Action (if any) sees each line as
// it arrives.
void Watch(TOperationRunner& Runner, TRun& Run,
           std::function<void(const QString&)> Action = nullptr) {
  QObject::connect(&Runner, &TOperationRunner::Line, &Runner, [&Run, Action](const QString& Line) {
    Run.Lines << Line;
    if (Action)
      Action(Line);
  });
  QObject::connect(&Runner, &TOperationRunner::ProgressMax, &Runner,
                   [&Run](qint64 Value) { Run.Maxima << Value; });
  QObject::connect(&Runner, &TOperationRunner::ProgressPosition, &Runner,
                   [&Run](qint64 Value) { Run.Positions << Value; });
  QObject::connect(&Runner, &TOperationRunner::Finished, &Runner,
                   [&Run](const TOperationResult& Result) {
                     Run.Result = Result;
                     Run.Finished = true;
                   });
}

TChildRequest BuildRequest(const QString& Folder, const QString& Image) {
  TChildRequest Request;
  Request.Operation = TChildOperation::Build;
  Request.Folder = Folder.toStdString();
  Request.ImageFile = Image.toStdString();
  return Request;
}

void WriteFile(const QString& FileName, const QByteArray& Bytes) {
  QDir().mkpath(QFileInfo(FileName).path());
  QFile File(FileName);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot write %s", qPrintable(FileName));
  File.write(Bytes);
}

} // namespace

class TOperationRunnerTests : public QObject {
  Q_OBJECT

private:
  QTemporaryDir FTemp;

  QString Path(const QString& Name) const { return FTemp.filePath(Name); }

  // A POSIX shell script as the child program, whatever its arguments.
  QString Script(const QString& Name, const QString& Body) {
    const QString FileName = Path(Name);
    WriteFile(FileName, ("#!/bin/sh\n" + Body + "\n").toUtf8());
    QFile::setPermissions(FileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return FileName;
  }

private slots:
  // Build and Extract in the child: the log the operation's own process
  // writes, the progress in files, and the files back as they went in.
  void BuildAndExtractRoundTrip() {
    const QStringList Names = {"a.txt", "sub/b.bin", "sub/deeper/c.dat"};
    for (int I = 0; I < Names.size(); ++I)
      WriteFile(Path("trip/in/" + Names[I]), QByteArray(100 * (I + 1), char('a' + I)));
    TOperationRunner Runner;
    TRun Built;
    Watch(Runner, Built);
    TChildRequest Request = BuildRequest(Path("trip/in"), Path("trip/image.bin"));
    Request.ConvertElfToTqx = false;
    QVERIFY(Runner.Start(Request));
    QVERIFY(Runner.IsRunning());
    QVERIFY(!Runner.Start(Request)); // one run at a time
    QTRY_VERIFY_WITH_TIMEOUT(Built.Finished, 60000);
    QVERIFY2(Built.Result.Succeeded(), qPrintable(Built.Lines.join('|')));
    QCOMPARE(Built.Lines.mid(0, 2), QStringList({"BUILD ...", ""}));
    QCOMPARE(Built.Lines.mid(Built.Lines.size() - 2), QStringList({"", "DONE"}));
    for (const QString& Name : Names)
      QCOMPARE(Built.Lines.filter(QFileInfo(Name).fileName()).size(), 1);
    QCOMPARE(Built.Maxima, QList<qint64>({3}));
    QCOMPARE(Built.Positions.first(), 0);
    QCOMPARE(Built.Positions.last(), 3);

    TRun Extracted;
    TOperationRunner Second;
    Watch(Second, Extracted);
    TChildRequest Back;
    Back.Operation = TChildOperation::Extract;
    Back.ImageFile = Path("trip/image.bin").toStdString();
    Back.Folder = Path("trip/out").toStdString();
    QVERIFY(Second.Start(Back));
    QTRY_VERIFY_WITH_TIMEOUT(Extracted.Finished, 60000);
    QVERIFY2(Extracted.Result.Succeeded(), qPrintable(Extracted.Lines.join('|')));
    QCOMPARE(Extracted.Lines.first(), QString("EXTRACT ..."));
    QCOMPARE(Extracted.Lines.last(), QString("DONE"));
    for (const QString& Name : Names) {
      QFile In(Path("trip/in/" + Name)), Out(Path("trip/out/" + Name));
      QVERIFY(In.open(QIODevice::ReadOnly) && Out.open(QIODevice::ReadOnly));
      QCOMPARE(Out.readAll(), In.readAll());
    }
  }

  // Abort asks the child to stop at its next safe point: the log ends as
  // the operation's own abort ends it, and no image is left, nor the rest
  // of the files.
  void AbortStopsBuildAndExtract() {
    // Long names fill the channel, so the child is still at work when the
    // first file's line arrives.
    for (int I = 0; I < 3000; ++I)
      WriteFile(Path("abort/in/file%1-%2.txt").arg(I, 4, 10, QChar('0')).arg(QString(120, 'n')),
                "x");
    {
      TOperationRunner Runner;
      TRun Whole;
      Watch(Runner, Whole);
      QVERIFY(Runner.Start(BuildRequest(Path("abort/in"), Path("abort/whole.bin"))));
      QTRY_VERIFY_WITH_TIMEOUT(Whole.Finished, 120000);
      QVERIFY(Whole.Result.Succeeded());
    }
    TChildRequest Extract;
    Extract.Operation = TChildOperation::Extract;
    Extract.ImageFile = Path("abort/whole.bin").toStdString();
    Extract.Folder = Path("abort/out").toStdString();
    const TChildRequest Requests[] = {BuildRequest(Path("abort/in"), Path("abort/image.bin")),
                                      Extract};
    for (const TChildRequest& Request : Requests) {
      TOperationRunner Runner;
      TRun Run;
      bool Asked = false; // once: a second Abort would end the child by force
      Watch(Runner, Run, [&Runner, &Asked](const QString& Line) {
        if (Line.startsWith("file") && !Asked) {
          Asked = true;
          Runner.Abort();
        }
      });
      QVERIFY(Runner.Start(Request));
      QTRY_VERIFY_WITH_TIMEOUT(Run.Finished, 60000);
      QVERIFY2(Run.Result.Reported, Run.Result.Message.c_str());
      QCOMPARE(Run.Result.ExitStatus, 1);
      QVERIFY(Run.Lines.contains("=> ABORT"));
      QCOMPARE(Run.Lines.last(), QString("ABORT"));
      QVERIFY(Run.Lines.filter("file2999-").isEmpty());
      // The request stays until the next operation clears it.
      QVERIFY(Runner.IsAbortRequested());
    }
    QVERIFY(!QFileInfo::exists(Path("abort/image.bin")));
    QVERIFY(QDir(Path("abort/out")).entryList(QDir::Files).size() < 3000);
  }

  // A child that ignores the abort line is ended by the second Abort, or by
  // the grace time running out; the runner then writes the banner and the
  // error block the child never wrote.
  void ChildThatDoesNotStopIsEndedByForce_data() {
    QTest::addColumn<bool>("SecondAbort");
    QTest::newRow("second abort") << true;
    QTest::newRow("grace time") << false;
  }

  void ChildThatDoesNotStopIsEndedByForce() {
#ifdef Q_OS_WIN
    QSKIP("the child is a POSIX shell script");
#endif
    QFETCH(bool, SecondAbort);
    TOperationRunner Runner;
    Runner.SetProgram(Script("deaf.sh", "exec sleep 60"));
    Runner.SetAbortGraceMs(SecondAbort ? 60000 : 300);
    TRun Run;
    Watch(Runner, Run);
    QElapsedTimer Timer;
    Timer.start();
    QVERIFY(Runner.Start(BuildRequest(Path("none"), Path("none.bin"))));
    Runner.Abort();
    if (SecondAbort)
      Runner.Abort();
    QTRY_VERIFY_WITH_TIMEOUT(Run.Finished, 30000);
    QVERIFY(Timer.elapsed() < 30000);
    QVERIFY(!Run.Result.Reported);
    QCOMPARE(Run.Lines,
             QStringList({"BUILD ...", "", "", "ERROR", "", "The operation was ended by force."}));
  }

  // A record longer than 64 KiB keeps its first 64 KiB; the next record is
  // whole. The log line's text is the record less its "L " tag.
  void ARecordIsCappedAt64KiB_data() {
    QTest::addColumn<int>("RecordSize");
    QTest::addColumn<int>("LineSize");
    QTest::newRow("short") << 100 << 98;
    QTest::newRow("exactly 64 KiB") << 65536 << 65534;
    QTest::newRow("one byte more") << 65537 << 65534;
    QTest::newRow("far longer") << 300000 << 65534;
  }

  void ARecordIsCappedAt64KiB() {
#ifdef Q_OS_WIN
    QSKIP("the child is a POSIX shell script");
#endif
    QFETCH(int, RecordSize);
    QFETCH(int, LineSize);
    TOperationRunner Runner;
    Runner.SetProgram(Script("long.sh", QString("printf 'L '; head -c %1 /dev/zero | tr '\\0' a; "
                                                "printf '\\nL next\\nS 0\\n'")
                                            .arg(RecordSize - 2)));
    TRun Run;
    Watch(Runner, Run);
    QVERIFY(Runner.Start(BuildRequest(Path("none"), Path("none.bin"))));
    QTRY_VERIFY_WITH_TIMEOUT(Run.Finished, 60000);
    QVERIFY2(Run.Result.Reported, Run.Result.Message.c_str());
    QCOMPARE(Run.Lines, QStringList({QString(LineSize, 'a'), "next"}));
  }

  // 100 MiB without a line end cost the window neither memory nor time: it
  // holds 64 KiB of it and searches each byte once.
  void EndlessOutputWithoutLineEndsCostsLittle() {
#ifdef Q_OS_WIN
    QSKIP("the child is a POSIX shell script");
#endif
    TOperationRunner Runner;
    Runner.SetProgram(Script("endless.sh", "head -c 104857600 /dev/zero | tr '\\0' x; "
                                           "printf '\\nL after\\nS 1\\n'"));
    TRun Run;
    Watch(Runner, Run);
    {
      TAllocationLimit Limit(16 << 20);
      QVERIFY(Runner.Start(BuildRequest(Path("none"), Path("none.bin"))));
      QTRY_VERIFY_WITH_TIMEOUT(Run.Finished, 120000);
    }
    QVERIFY2(Run.Result.Reported, Run.Result.Message.c_str());
    QCOMPARE(Run.Result.ExitStatus, 1);
    QCOMPARE(Run.Lines, QStringList({"after"}));
  }
};

QTEST_GUILESS_MAIN(TOperationRunnerTests)
#include "OperationRunnerTests.moc"
