// The operation host of "--json": everything the text host would print goes
// to standard output as JSON lines, one object a line, for scripts and
// editors. The first object names the format's version, the last one says
// how the run ended; Ctrl-C (or termination) is the abort request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandHost.h"
#include "cli/LineOutput.h"
#include "cli/ProgressThrottle.h"
#include "common/JsonObject.h"

namespace tesspack::cli {

// The version of the JSON lines: raised only when an event or field that
// exists changes its meaning; new events and fields may come without it.
constexpr int JsonVersion = 1;

class TJsonHost : public TCommandHost {
public:
  explicit TJsonHost(std::FILE* Out) : FOut(Out) {}

  bool IsAbortRequested() override;
  void ClearAbortRequest() override;
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  void ProcessEvents() override {}
  // A "file" object after the table line it stands for.
  void FileListed(const std::string& Name, uint64_t Size) override;
  // A "file" object for a file of list, with a package's segments (address,
  // size, stored size) or "damaged" when its segment table is cut short.
  void ImageFileListed(const common::TListedFile& File) override;
  // The message of the error block, for the closing "error" object.
  void ErrorLogged(const std::string& Message) override { FErrorMessage = Message; }

  // One "region" object per region, with its loader when one reaches it.
  void ShowRegions(const std::vector<std::string>& Regions, const std::vector<std::string>& Loaders,
                   bool Refilled, bool Failed) override;
  // One "probe" object per probe.
  void ShowProbes(const std::vector<product::TProbeRecord>& Probes) override;

  // The first object: the version, the program and the command ("" when
  // none was given).
  void Start(const std::string& Command);
  bool Started() const { return FStarted; }
  // The last object: "done" for exit status 0, else "error" with the
  // message of the error block (or Message when given: a wrong command line),
  // its line breaks as LF.
  void Finish(int ExitStatus, const std::string& Message = "");
  // Any object, as one line.
  void Send(const common::TJsonObject& Object);

  // Whether a line could not be written, and why.
  const TLineOutput& Output() const { return FOut; }

protected:
  void LogLine(const std::string& Line) override;

private:
  void SendProgress();

  TLineOutput FOut;
  std::string FErrorMessage;
  bool FStarted = false;
  int64_t FMax = 0;
  int64_t FPosition = 0;
  int64_t FSentPosition = -1;
  TProgressThrottle FThrottle;
};

} // namespace tesspack::cli
