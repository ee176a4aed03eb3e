// One device operation carried out by the child program (tesspack-cli in
// machine mode), so that the programmer library is never loaded into the
// window's process. The child's records (MachineRecords.h) arrive through
// QProcess's signals and are handed on as events; the window never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QStringList>

class QProcess;
class QTemporaryDir;
class QTimer;

namespace tesspack::app {

// How a child ended.
struct TDeviceChildResult {
  // The child reported its exit status: its log holds DONE or the error
  // block. Otherwise Message says what happened (not started, crashed,
  // ended by force, no result) and the window writes the error block.
  bool Reported = false;
  int ExitStatus = -1;
  std::string Message;
};

// One probe of the probe list, as the library lists it.
struct TProbeListEntry {
  std::string SerialNumber;
  std::string FirmwareVersion;
  std::string Board;
};

struct TDeviceChildEvents {
  std::function<void(const std::string& Line)> Line;
  std::function<void(int64_t Value)> ProgressMax;
  std::function<void(int64_t Value)> ProgressPosition;
  std::function<void(int64_t BytesPerStep)> ProgressUnit;
  // The probe's region list (only when the device's list was read).
  // Loaders: beside each region, the external loader that reaches it or "".
  std::function<void(const std::vector<std::string>& Regions,
                     const std::vector<std::string>& Loaders)>
      Regions;
  // The probe list (only when the library's list was read).
  std::function<void(const std::vector<TProbeListEntry>& Probes)> Probes;
  // Called once, after the child has ended and its temporary folder is gone.
  std::function<void(const TDeviceChildResult& Result)> Finished;
};

class TDeviceChild : public QObject {
public:
  // How long the child may take to stop after the first abort request
  // before it is ended by force.
  static constexpr int AbortGraceMs = 10000;

  TDeviceChild(const QString& Program, const QStringList& Arguments, TDeviceChildEvents Events,
               QObject* Parent = nullptr);
  // Ends a child that still runs (without events).
  ~TDeviceChild() override;

  // Starts the child in its own temporary folder (TMPDIR, TMP and TEMP of
  // its environment), so whatever it leaves there goes when it ends. A
  // child that cannot start is reported through Finished, later, from the
  // event loop.
  void Start();
  // The first call asks the child to stop at its next safe point; the second
  // one, or the grace time running out, ends it by force.
  void Abort();
  bool IsRunning() const { return !FFinished; }
  void SetAbortGraceMs(int Value) { FAbortGraceMs = Value; }

private:
  void ReadRecords(bool AtEnd);
  void HandleRecord(const std::string& Line);
  void Kill();
  void Finish(TDeviceChildResult Result);
  void OnProcessFinished(int ExitCode, bool Crashed);
  void OnProcessError();

  QString FProgram;
  QStringList FArguments;
  TDeviceChildEvents FEvents;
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
  bool FForced = false;
  bool FFinished = false;
};

} // namespace tesspack::app
