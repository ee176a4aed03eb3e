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

#include "common/Host.h"

namespace tesspack::cli {

class TMachineHost : public common::TOperationHost {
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

  // The region list of the probe: its count, then each region.
  // Loaders: beside each region, the loader that reaches it or "".
  void SendRegions(const std::vector<std::string>& Regions,
                   const std::vector<std::string>& Loaders);
  // The probe list: its count, then each probe's fields (serial number,
  // firmware version, target voltage, board name).
  void SendProbes(const std::vector<std::vector<std::string>>& Probes);
  // The last record: the program's exit status.
  void SendStatus(int ExitStatus);

  bool OutputFailed() const { return !FOutputError.empty(); }
  const std::string& OutputError() const { return FOutputError; }

protected:
  void LogLine(const std::string& Line) override;

private:
  void Send(char Tag, const std::string& Value);

  std::FILE* FOut;
  std::string FOutputError;
  int64_t FLastPosition = -1;
  bool FReaderStarted = false;
  bool FSeparated = false;
};

// Whether a line read from standard input is the abort request (its line
// break, LF or CR LF, already taken off).
bool IsAbortLine(const std::string& Line);

} // namespace tesspack::cli
