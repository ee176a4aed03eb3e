// Every operation of the window runs in the child program (tesspack-cli in
// machine mode): Build and Extract as well as the device operations, so the
// window has one way to run, watch and abort them and never runs an
// operation's code inside its own event loop (and never loads the
// programmer library). The child's records (MachineRecords.h) arrive
// through QProcess's signals and leave as this object's signals; nothing
// here waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "product/ChildRequest.h"

class QProcess;
class QTemporaryDir;
class QTimer;

namespace tesspack::app {

// How a run ended.
struct TOperationResult {
  // The child reported its exit status: its log holds DONE or the error
  // block. Otherwise Message says what happened (not started, crashed,
  // ended by force, no result, a region that does not read) and the runner
  // has written the error block itself.
  bool Reported = false;
  int ExitStatus = -1;
  std::string Message;
  bool Succeeded() const { return Reported && ExitStatus == 0; }
};

// One probe of the probe list, as the library lists it.
struct TProbeListEntry {
  std::string SerialNumber;
  std::string FirmwareVersion;
  std::string Board;
};

class TOperationRunner : public QObject {
  Q_OBJECT

public:
  // How long the child may take to stop after the first abort request
  // before it is ended by force.
  static constexpr int AbortGraceMs = 10000;

  explicit TOperationRunner(QObject* Parent = nullptr);
  // Ends a child that still runs (without signals).
  ~TOperationRunner() override;

  // The child program: tesspack-cli beside the window's own program unless
  // set.
  QString Program() const;
  void SetProgram(const QString& FileName) { FProgram = FileName; }
  void SetAbortGraceMs(int Value) { FAbortGraceMs = Value; }

  // The child's whole argument list for a request.
  static QStringList ChildArguments(const product::TChildRequest& Request);
  // The banner the operation's own process writes first ("BUILD ...").
  static std::string Banner(const product::TChildRequest& Request);

  // Starts the request's child in its own temporary folder (TMPDIR, TMP and
  // TEMP of its environment), so whatever it leaves there goes when it
  // ends. False, and nothing happens, while a child runs. Every outcome
  // arrives through Finished, later, from the event loop; a region text
  // that does not read fails there too, before any child starts.
  bool Start(const product::TChildRequest& Request);
  // The first call asks the child to stop at its next safe point; the
  // second one, or the grace time running out, ends it by force.
  void Abort();
  bool IsRunning() const { return FRunning; }
  // Set by Abort; an operation clears it when it starts, except Reset,
  // which then stops at its first safe point, and the two list readers,
  // which leave it alone.
  bool IsAbortRequested() const { return FAbortRequested; }

signals:
  // One log line: the operation's own, or the runner's error block when
  // the child could not give one.
  void Line(const QString& Text);
  // What one progress step is (bytes, or 0 for files), the maximum and the
  // position; each operation starts with unit 0 and position 0.
  void ProgressUnit(qint64 BytesPerStep);
  void ProgressMax(qint64 Value);
  void ProgressPosition(qint64 Value);
  // The region list (only when the device's list was read). Loaders:
  // beside each region, the external loader that reaches it or "".
  void Regions(const std::vector<std::string>& Regions, const std::vector<std::string>& Loaders);
  // The probe list (only when the library's list was read).
  void Probes(const std::vector<tesspack::app::TProbeListEntry>& Probes);
  // Once per Start, after the child has ended and its temporary folder is
  // gone.
  void Finished(const tesspack::app::TOperationResult& Result);

private:
  void StartProcess(const QStringList& Arguments);
  void FailLater(const std::string& Message);
  void ReadRecords(bool AtEnd);
  void HandleRecord(const std::string& Line);
  void EmitLine(const std::string& Text);
  void Kill();
  void Finish(TOperationResult Result);
  void OnProcessFinished(int ExitCode, bool Crashed);
  void OnProcessError();

  QString FProgram;
  product::TChildRequest FRequest;
  std::string FBanner;
  QProcess* FProcess = nullptr;
  QTimer* FAbortTimer = nullptr;
  std::unique_ptr<QTemporaryDir> FTempDir;
  std::string FPending;   // standard output not yet ended by a line break, at most 64 KiB
  std::string FErrorText; // the tail of standard error, for a child that gave no result
  std::vector<std::string> FRegions;
  std::vector<std::string> FRegionLoaders;
  int FRegionCount = -1;
  std::vector<TProbeListEntry> FProbes;
  int FProbeCount = -1;
  int FStatus = -1;
  int FAbortGraceMs = AbortGraceMs;
  int FAbortRequests = 0;
  bool FAbortRequested = false;
  bool FLogged = false;
  bool FForced = false;
  bool FRunning = false;
};

} // namespace tesspack::app
