#include "app/OperationRunner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include "app/QtText.h"
#include "common/Error.h"
#include "product/MachineRecords.h"
#include "product/OperationFrame.h"
#include "product/RegionText.h"

namespace tesspack::app {

using namespace common;
using namespace product;

namespace {

// The longest record taken; the rest of a longer line is dropped.
constexpr size_t RecordLimit = 64 * 1024;

// Enough of standard error to name why a child gave no result.
constexpr size_t ErrorTextLimit = 4096;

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
  size_t End = Text.find_last_not_of("\r\n");
  if (End == std::string::npos)
    return std::string();
  size_t Start = Text.find_last_of("\r\n", End);
  Start = Start == std::string::npos ? 0 : Start + 1;
  return Text.substr(Start, End + 1 - Start);
}

// A path typed with "/" reaches the log with the system's separator.
std::filesystem::path NativePath(const std::filesystem::path& Path) {
  return QPath(QDir::toNativeSeparators(QStr(Path)));
}

// What the messages of a failed child call the operation.
std::string Noun(TChildOperation Operation) {
  return IsImageOperation(Operation) ? "operation" : "device operation";
}

} // namespace

TOperationRunner::TOperationRunner(QObject* Parent) : QObject(Parent) {}

TOperationRunner::~TOperationRunner() {
  FRunning = false;
  if (FProcess && FProcess->state() != QProcess::NotRunning) {
    FProcess->disconnect(this);
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
}

QString TOperationRunner::Program() const {
  if (!FProgram.isEmpty())
    return FProgram;
  return QDir(QCoreApplication::applicationDirPath()).filePath(TESSPACK_CHILD_FILE_NAME);
}

QStringList TOperationRunner::ChildArguments(const TChildRequest& Request) {
  // Build and Extract name their files in the log as they are given: a path
  // typed with "/" reaches it with the system's separator.
  TChildRequest Native = Request;
  if (IsImageOperation(Request.Operation)) {
    Native.Folder = NativePath(Request.Folder);
    Native.ImageFile = NativePath(Request.ImageFile);
  } else if (Request.Operation == TChildOperation::Deploy) {
    Native.Folder = NativePath(Request.Folder);
  }
  QStringList Arguments;
  for (const std::string& Argument : product::ChildArguments(Native))
    Arguments << QStr(Argument);
  return Arguments;
}

std::string TOperationRunner::Banner(const TChildRequest& Request) {
  switch (Request.Operation) {
  case TChildOperation::Build:
    return "BUILD ...";
  case TChildOperation::Extract:
    return "EXTRACT ...";
  case TChildOperation::Upload:
    return "UPLOAD ...";
  case TChildOperation::Deploy:
    return "DEPLOY ...";
  case TChildOperation::Verify:
    return "VERIFY ...";
  case TChildOperation::Download:
    return "DOWNLOAD ... into \"" + FromPath(Request.ImageFile) + "\"";
  case TChildOperation::Reset:
    return "RESET ...";
  case TChildOperation::Regions:
  case TChildOperation::Probes:
    break;
  }
  return std::string();
}

bool TOperationRunner::Start(const TChildRequest& Request) {
  if (FRunning)
    return false;
  FRunning = true;
  FRequest = Request;
  FBanner = Banner(Request);
  FLogged = false;
  FPending.clear();
  FErrorText.clear();
  FRegions.clear();
  FRegionLoaders.clear();
  FRegionCount = -1;
  FProbes.clear();
  FProbeCount = -1;
  FStatus = -1;
  FAbortRequests = 0;
  FForced = false;
  if (FProcess) {
    FProcess->disconnect(this);
    FProcess->deleteLater();
    FProcess = nullptr;
  }
  const bool List = IsListOperation(Request.Operation);
  // The reset keeps an abort request left from before, as its frame always
  // did: it then stops at its first safe point.
  const bool KeepAbort = Request.Operation == TChildOperation::Reset;
  if (!List && !KeepAbort)
    FAbortRequested = false;
  if (!List) {
    // A new operation starts at 0 %, before its child reports anything.
    emit ProgressUnit(0);
    emit ProgressPosition(0);
  }
  // A typing mistake in the region fails at once, before a child starts or
  // a probe connects.
  if (const std::optional<TRegionParts> Parts = RegionPartsOf(Request.Operation)) {
    const TParsed<TRegion> Region = ParseRegion(Request.Region, *Parts);
    if (!Region.Ok()) {
      FailLater(Region.Message());
      return true;
    }
  }
  StartProcess(ChildArguments(Request));
  if (KeepAbort && FAbortRequested) {
    FAbortRequested = false; // Abort sets it again
    Abort();
  }
  return true;
}

void TOperationRunner::FailLater(const std::string& Message) {
  QTimer::singleShot(0, this, [this, Message] {
    TOperationResult Result;
    Result.Message = Message;
    Finish(Result);
  });
}

void TOperationRunner::StartProcess(const QStringList& Arguments) {
  const QString Program = this->Program();
  if (!QFileInfo(Program).isFile()) {
    FailLater("The " + Noun(FRequest.Operation) + " program was not found beside the window: " +
              StdStr(QDir::toNativeSeparators(Program)));
    return;
  }
  FTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tesspack-child-XXXXXX");
  if (!FTempDir->isValid()) {
    FailLater("Cannot create a temporary folder for the " + Noun(FRequest.Operation) + " in " +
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
  FProcess->setProgram(Program);
  FProcess->setArguments(Arguments);
  FProcess->setProcessEnvironment(Environment);
  QProcess* Process = FProcess;
  connect(Process, &QProcess::readyReadStandardOutput, this, [this] { ReadRecords(false); });
  connect(Process, &QProcess::readyReadStandardError, this, [this] {
    FErrorText += FProcess->readAllStandardError().toStdString();
    if (FErrorText.size() > ErrorTextLimit)
      FErrorText.erase(0, FErrorText.size() - ErrorTextLimit);
  });
  connect(Process, &QProcess::finished, this, [this](int ExitCode, QProcess::ExitStatus Status) {
    OnProcessFinished(ExitCode, Status == QProcess::CrashExit);
  });
  connect(Process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart)
      OnProcessError();
  });
  FProcess->start(QIODevice::ReadWrite);
}

void TOperationRunner::Abort() {
  if (IsListOperation(FRequest.Operation) && FRunning)
    return; // a list reader has no point at which it could stop
  FAbortRequested = true;
  if (!FRunning || !FProcess)
    return;
  if (++FAbortRequests > 1) {
    Kill();
    return;
  }
  const std::string Request = std::string(MachineRecord::AbortRequest) + "\n";
  FProcess->write(Request.data(), static_cast<qint64>(Request.size()));
  if (!FAbortTimer) {
    FAbortTimer = new QTimer(this);
    FAbortTimer->setSingleShot(true);
    connect(FAbortTimer, &QTimer::timeout, this, [this] { Kill(); });
  }
  FAbortTimer->start(FAbortGraceMs);
}

void TOperationRunner::Kill() {
  if (!FRunning || !FProcess || FProcess->state() == QProcess::NotRunning)
    return;
  FForced = true;
  FProcess->kill();
}

void TOperationRunner::EmitLine(const std::string& Text) {
  FLogged = true;
  emit Line(QStr(Text));
}

void TOperationRunner::ReadRecords(bool AtEnd) {
  const QByteArray Bytes = FProcess->readAllStandardOutput();
  const char* Data = Bytes.constData();
  const size_t Size = static_cast<size_t>(Bytes.size());
  // Only the new bytes are searched; a record's bytes beyond the limit are
  // dropped up to its line end, so a child that never ends a line costs
  // neither memory nor a search over everything again.
  for (size_t At = 0; At < Size;) {
    const void* Found = std::memchr(Data + At, '\n', Size - At);
    const size_t End = Found ? static_cast<size_t>(static_cast<const char*>(Found) - Data) : Size;
    const size_t Room = RecordLimit - FPending.size();
    FPending.append(Data + At, std::min(End - At, Room));
    if (!Found)
      break;
    HandleRecord(FPending);
    FPending.clear();
    At = End + 1;
  }
  if (AtEnd && !FPending.empty()) {
    HandleRecord(FPending);
    FPending.clear();
  }
}

void TOperationRunner::HandleRecord(const std::string& Record) {
  std::string Line = Record;
  if (!Line.empty() && Line.back() == '\r') // a text-mode standard output
    Line.pop_back();
  char Tag = 0;
  std::string Value;
  if (!MachineRecord::Parse(Line, Tag, Value))
    return;
  int64_t Number = 0;
  switch (Tag) {
  case MachineRecord::LogLine:
    EmitLine(Value);
    break;
  case MachineRecord::ProgressMax:
    if (ToNumber(Value, Number))
      emit ProgressMax(Number);
    break;
  case MachineRecord::ProgressPosition:
    if (ToNumber(Value, Number))
      emit ProgressPosition(Number);
    break;
  case MachineRecord::ProgressUnit:
    if (ToNumber(Value, Number))
      emit ProgressUnit(Number);
    break;
  case MachineRecord::RegionCount:
    if (ToNumber(Value, Number)) {
      FRegionCount = static_cast<int>(Number);
      FRegions.clear();
      FRegionLoaders.clear();
    }
    break;
  case MachineRecord::Region:
    FRegions.push_back(Value);
    FRegionLoaders.emplace_back();
    break;
  case MachineRecord::RegionLoader:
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

void TOperationRunner::OnProcessFinished(int ExitCode, bool Crashed) {
  ReadRecords(true);
  TOperationResult Result;
  const std::string Program = StdStr(QDir::toNativeSeparators(this->Program()));
  if (FStatus >= 0) {
    // Whatever happened after the last record (a report at exit), the
    // operation itself has ended and said so.
    Result.Reported = true;
    Result.ExitStatus = FStatus;
  } else if (FForced) {
    Result.Message = IsImageOperation(FRequest.Operation)
                         ? "The operation was ended by force."
                         : "The device operation was ended by force; the probe may still be "
                           "connected.";
  } else if (Crashed) {
    Result.Message = "The " + Noun(FRequest.Operation) + " program crashed or was killed (code " +
                     std::to_string(ExitCode) + "): " + Program;
  } else {
    Result.Message = "The " + Noun(FRequest.Operation) +
                     " program ended without a result (exit status " + std::to_string(ExitCode) +
                     "): " + Program;
    const std::string Reason = LastLine(FErrorText);
    if (!Reason.empty())
      Result.Message += "\n" + Reason;
  }
  Finish(Result);
}

void TOperationRunner::OnProcessError() {
  TOperationResult Result;
  Result.Message = "Cannot start the " + Noun(FRequest.Operation) + " program " +
                   StdStr(QDir::toNativeSeparators(Program())) + ": " +
                   StdStr(FProcess->errorString());
  Finish(Result);
}

void TOperationRunner::Finish(TOperationResult Result) {
  if (!FRunning)
    return;
  FRunning = false;
  if (FAbortTimer)
    FAbortTimer->stop();
  // The child has ended: its files are closed, so its folder can go.
  FTempDir.reset();
  if (FRegionCount >= 0)
    emit Regions(FRegions, FRegionLoaders);
  if (FProbeCount >= 0)
    emit Probes(FProbes);
  if (!Result.Reported) {
    // The child ended without its closing lines: the runner completes the
    // frame, banner first when the child never got to it; a list reader
    // gets the error block alone.
    if (!FLogged && !FBanner.empty()) {
      EmitLine(FBanner);
      EmitLine("");
    }
    for (const std::string& Text : ErrorBlockLines(Result.Message))
      EmitLine(Text);
  }
  emit Finished(Result);
}

} // namespace tesspack::app
