/*
 * Runs a device operation in a separate program and turns the records on its standard output into
 * callbacks. Start checks that the program exists, points TMPDIR, TMP and TEMP at a private
 * temporary folder and launches it. ReadRecords splits the output into lines for HandleRecord,
 * which forwards log and progress records at once and collects the region and probe lists. Every
 * end (normal exit, crash, failed start, or failure before launch) goes through Finish, which acts
 * once, removes the folder, and delivers the collected lists and then the result. Abort first asks
 * the child to stop over standard input, then kills it after a grace time or on a second request.
 */
#include "app/DeviceChild.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include "app/QtText.h"
#include "product/MachineRecords.h"

namespace tesspack::app {

using namespace product;

namespace {

// The longest record taken; the rest of a longer line is dropped.
constexpr size_t RecordLimit = 64 * 1024;

// Enough of standard error to name why a child gave no result.
constexpr size_t ErrorTextLimit = 4096;

// Accepts only a whole decimal text: "12" gives 12, while "12x" and "" fail and leave Value
// unchanged.
bool ToNumber(const std::string& Text, int64_t& Value) {
  if (Text.empty())
    return false;
  char* End = nullptr;
  const long long Number = std::strtoll(Text.c_str(), &End, 10);
  if (*End != '\0')
    return false;
  Value = Number;
  return true;
}

// The last non-empty line of a text.
std::string LastLine(const std::string& Text) {
  // For "a\nb\r\n", End is 2 (the "b") and the previous line end is at 1, so the result is "b". A
  // text of only line ends gives an empty string.
  size_t End = Text.find_last_not_of("\r\n");
  if (End == std::string::npos)
    return std::string();
  size_t Start = Text.find_last_of("\r\n", End);
  Start = Start == std::string::npos ? 0 : Start + 1;
  return Text.substr(Start, End + 1 - Start);
}

} // namespace

TDeviceChild::TDeviceChild(const QString& Program, const QStringList& Arguments,
                           TDeviceChildEvents Events, QObject* Parent)
    : QObject(Parent), FProgram(Program), FArguments(Arguments), FEvents(std::move(Events)) {}

// FFinished is set first, so no event handler runs from here. Disconnecting keeps the process's
// signals away from this object while it is destroyed, and the wait bounds the delay at five
// seconds.
TDeviceChild::~TDeviceChild() {
  FFinished = true;
  if (FProcess && FProcess->state() != QProcess::NotRunning) {
    FProcess->disconnect(this);
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
}

void TDeviceChild::Start() {
  // Failures before launch are reported from the event loop rather than inside Start, so the
  // caller gets Finished only after Start has returned, as it would for a running child.
  auto FailLater = [this](const std::string& Message) {
    QTimer::singleShot(0, this, [this, Message] {
      TDeviceChildResult Result;
      Result.Message = Message;
      Finish(Result);
    });
  };
  if (!QFileInfo(FProgram).isFile()) {
    FailLater("The device operation program was not found beside the window: " +
              StdStr(QDir::toNativeSeparators(FProgram)));
    return;
  }
  FTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tesspack-child-XXXXXX");
  if (!FTempDir->isValid()) {
    FailLater("Cannot create a temporary folder for the device operation in " +
              StdStr(QDir::toNativeSeparators(QDir::tempPath())) + ": " +
              StdStr(FTempDir->errorString()));
    return;
  }
  // The child's transfer file and anything else it leaves go with the folder.
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  const QString Temp = QDir::toNativeSeparators(FTempDir->path());
  for (const char* Name : {"TMPDIR", "TMP", "TEMP"})
    Environment.insert(Name, Temp);

  FProcess = new QProcess(this);
  FProcess->setProgram(FProgram);
  FProcess->setArguments(FArguments);
  FProcess->setProcessEnvironment(Environment);
  connect(FProcess, &QProcess::readyReadStandardOutput, this, [this] { ReadRecords(false); });
  connect(FProcess, &QProcess::readyReadStandardError, this, [this] {
    // Only the last 4096 bytes are kept; LastLine needs just the end.
    FErrorText += FProcess->readAllStandardError().toStdString();
    if (FErrorText.size() > ErrorTextLimit)
      FErrorText.erase(0, FErrorText.size() - ErrorTextLimit);
  });
  connect(FProcess, &QProcess::finished, this, [this](int ExitCode, QProcess::ExitStatus Status) {
    OnProcessFinished(ExitCode, Status == QProcess::CrashExit);
  });
  connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError Error) {
    // Only a failed start is handled here: after a crash the finished signal still arrives and
    // reports it.
    if (Error == QProcess::FailedToStart)
      OnProcessError();
  });
  // ReadWrite keeps standard input open for the request that Abort writes.
  FProcess->start(QIODevice::ReadWrite);
}

void TDeviceChild::Abort() {
  if (FFinished || !FProcess)
    return;
  // A second request kills at once instead of waiting for the grace time.
  if (++FAbortRequests > 1) {
    Kill();
    return;
  }
  // The request is one line on the child's standard input. The timer below kills the child if it
  // has not ended within FAbortGraceMs.
  const std::string Request = std::string(MachineRecord::AbortRequest) + "\n";
  FProcess->write(Request.data(), static_cast<qint64>(Request.size()));
  FAbortTimer = new QTimer(this);
  FAbortTimer->setSingleShot(true);
  connect(FAbortTimer, &QTimer::timeout, this, [this] { Kill(); });
  FAbortTimer->start(FAbortGraceMs);
}

void TDeviceChild::Kill() {
  if (FFinished || !FProcess || FProcess->state() == QProcess::NotRunning)
    return;
  // FForced makes OnProcessFinished report a forced end rather than a crash, unless the child had
  // already sent its status.
  FForced = true;
  FProcess->kill();
}

void TDeviceChild::ReadRecords(bool AtEnd) {
  const QByteArray Bytes = FProcess->readAllStandardOutput();
  const char* Data = Bytes.constData();
  const size_t Size = static_cast<size_t>(Bytes.size());
  // Only the new bytes are searched; a record's bytes beyond the limit are
  // dropped up to its line end, so a child that never ends a line costs
  // neither memory nor a search over everything again.
  for (size_t At = 0; At < Size;) {
    const void* Found = std::memchr(Data + At, '\n', Size - At);
    const size_t End = Found ? static_cast<size_t>(static_cast<const char*>(Found) - Data) : Size;
    // Room is zero once FPending holds RecordLimit bytes. With 65530 bytes pending, a 10-byte
    // piece without a newline adds 6 bytes and drops 4.
    const size_t Room = RecordLimit - FPending.size();
    FPending.append(Data + At, std::min(End - At, Room));
    // An unfinished line waits in FPending for the next read.
    if (!Found)
      break;
    HandleRecord(FPending);
    FPending.clear();
    At = End + 1;
  }
  // When the process has ended, a last line without a newline still counts.
  if (AtEnd && !FPending.empty()) {
    HandleRecord(FPending);
    FPending.clear();
  }
}

void TDeviceChild::HandleRecord(const std::string& Record) {
  std::string Line = Record;
  if (!Line.empty() && Line.back() == '\r') // a text-mode standard output
    Line.pop_back();
  char Tag = 0;
  std::string Value;
  // Lines that are not records are ignored.
  if (!MachineRecord::Parse(Line, Tag, Value))
    return;
  int64_t Number = 0;
  switch (Tag) {
  case MachineRecord::LogLine:
    if (FEvents.Line)
      FEvents.Line(Value);
    break;
  case MachineRecord::ProgressMax:
    if (ToNumber(Value, Number) && FEvents.ProgressMax)
      FEvents.ProgressMax(Number);
    break;
  case MachineRecord::ProgressPosition:
    if (ToNumber(Value, Number) && FEvents.ProgressPosition)
      FEvents.ProgressPosition(Number);
    break;
  case MachineRecord::ProgressUnit:
    if (ToNumber(Value, Number) && FEvents.ProgressUnit)
      FEvents.ProgressUnit(Number);
    break;
  case MachineRecord::RegionCount:
    // A count starts a new list, dropping earlier entries. Finish delivers the lists only once a
    // count has arrived (count >= 0).
    if (ToNumber(Value, Number)) {
      FRegionCount = static_cast<int>(Number);
      FRegions.clear();
      FRegionLoaders.clear();
    }
    break;
  case MachineRecord::Region:
    FRegions.push_back(Value);
    // Each region gets an empty loader entry, so both lists keep the same length until a following
    // loader record fills it.
    FRegionLoaders.emplace_back();
    break;
  case MachineRecord::RegionLoader:
    // A loader record before any region is ignored.
    if (!FRegionLoaders.empty())
      FRegionLoaders.back() = Value;
    break;
  case MachineRecord::ProbeCount:
    if (ToNumber(Value, Number)) {
      FProbeCount = static_cast<int>(Number);
      FProbes.clear();
    }
    break;
  case MachineRecord::Probe: {
    const TProbeRecord Probe = MachineRecord::DecodeProbe(Value);
    FProbes.push_back({Probe.SerialNumber, Probe.FirmwareVersion, Probe.Board});
    break;
  }
  case MachineRecord::Status:
    if (ToNumber(Value, Number))
      FStatus = static_cast<int>(Number);
    break;
  default:
    break;
  }
}

void TDeviceChild::OnProcessFinished(int ExitCode, bool Crashed) {
  ReadRecords(true);
  TDeviceChildResult Result;
  const std::string Program = StdStr(QDir::toNativeSeparators(FProgram));
  // A status record wins over the way the process ended, even a forced end or a crash.
  if (FStatus >= 0) {
    // Whatever happened after the last record (a report at exit), the
    // operation itself has ended and said so.
    Result.Reported = true;
    Result.ExitStatus = FStatus;
  } else if (FForced) {
    Result.Message = "The device operation was ended by force; the probe may still be connected.";
  } else if (Crashed) {
    Result.Message = "The device operation program crashed or was killed (code " +
                     std::to_string(ExitCode) + "): " + Program;
  } else {
    Result.Message = "The device operation program ended without a result (exit status " +
                     std::to_string(ExitCode) + "): " + Program;
    // Only the last line of standard error is added, such as a message printed just before exit.
    const std::string Reason = LastLine(FErrorText);
    if (!Reason.empty())
      Result.Message += "\n" + Reason;
  }
  Finish(Result);
}

void TDeviceChild::OnProcessError() {
  TDeviceChildResult Result;
  Result.Message = "Cannot start the device operation program " +
                   StdStr(QDir::toNativeSeparators(FProgram)) + ": " +
                   StdStr(FProcess->errorString());
  Finish(Result);
}

void TDeviceChild::Finish(TDeviceChildResult Result) {
  // Only the first end counts; a later signal, or a call after the destructor has set the flag,
  // does nothing.
  if (FFinished)
    return;
  FFinished = true;
  if (FAbortTimer)
    FAbortTimer->stop();
  // The child has ended: its files are closed, so its folder can go.
  FTempDir.reset();
  // The lists go out before Finished, so its handler finds them already stored.
  if (FRegionCount >= 0 && FEvents.Regions)
    FEvents.Regions(FRegions, FRegionLoaders);
  if (FProbeCount >= 0 && FEvents.Probes)
    FEvents.Probes(FProbes);
  if (FEvents.Finished)
    FEvents.Finished(Result);
}

} // namespace tesspack::app
