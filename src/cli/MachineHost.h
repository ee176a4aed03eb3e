// The operation host of the machine mode ("--machine"), in which the
// command-line program runs a device operation for the window: log lines,
// progress and the region list go to standard output as records
// (MachineRecords.h), and a line "abort" on standard input is the Abort
// button.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandHost.h"
#include "cli/LineOutput.h"

namespace tesspack::cli {

class TMachineHost : public TCommandHost {
public:
  explicit TMachineHost(std::FILE* Out) : FOut(Out) {}

  // Starts the thread that reads standard input for the abort request
  // (once; later calls do nothing).
  void StartAbortReader();
  // Once, before any library is loaded, when the records go to standard
  // output: they go on over a duplicate of it, and standard output itself
  // leads to standard error, so that nothing a library prints can spoil a
  // record.
  void SeparateRecords();

  // The abort line, Ctrl-C or termination.
  bool IsAbortRequested() override;
  void ClearAbortRequest() override;
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  void SetProgressUnit(int64_t BytesPerStep) override;
  void ProcessEvents() override {}

  // The window fills its lists from these records, not from the log.
  // A region list read: its count, then each region with its loader where
  // known (also when an error follows).
  void ShowRegions(const std::vector<std::string>& Regions, const std::vector<std::string>& Loaders,
                   bool Refilled, bool Failed) override;
  // The probe list: its count, then each probe.
  void ShowProbes(const std::vector<product::TProbeRecord>& Probes) override;
  // The last record: the program's exit status.
  void SendStatus(int ExitStatus);

  // Whether a record could not be written, and why.
  const TLineOutput& Output() const { return FOut; }

protected:
  void LogLine(const std::string& Line) override;

private:
  void Send(char Tag, const std::string& Value);

  TLineOutput FOut;
  int64_t FLastPosition = -1;
  bool FReaderStarted = false;
  bool FSeparated = false;
};

// Whether a line read from standard input is the abort request (its line
// break, LF or CR LF, already taken off).
bool IsAbortLine(const std::string& Line);

} // namespace tesspack::cli
