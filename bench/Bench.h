// The frame of tesspack-bench. Each measured area is one file that
// registers a section:
//
//   static void RunImage(TBenchContext& Context) { ... Context.Report(...); }
//   TESSPACK_BENCH_SECTION("image", "build, extract and a plain copy", RunImage);
//
// main runs the sections named on the command line, or all of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Host.h"

class TBenchContext {
public:
  TBenchContext(uint64_t DataSize, std::string WorkFolder);

  // Bytes of sample data a section should work through (--size).
  uint64_t DataSize() const { return FDataSize; }
  // A path below this run's work folder, not yet created; the work folder
  // goes when the run ends (unless --keep).
  std::string NewPath(const std::string& Name) const;
  // A folder of DataSize bytes in a few hundred files of mixed sizes
  // (1 KiB to 4 MiB, in subfolders, content that does not compress much),
  // made on first use and shared by the sections of one run.
  const std::string& SampleFolder();
  // One result line: "<section>  <what>  <size>  <seconds>  <rate> MB/s".
  void Report(const std::string& Section, const std::string& What, uint64_t Bytes, double Seconds);

private:
  uint64_t FDataSize;
  std::string FWorkFolder;
  std::string FSampleFolder;
};

// Seconds since construction (steady clock).
class TStopwatch {
public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  }

private:
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// A host that keeps the log to itself: measurements should not time the
// terminal. The last lines are kept for a failure report.
class TBenchHost : public tesspack::common::TOperationHost {
public:
  bool IsAbortRequested() override { return false; }
  void ClearAbortRequest() override {}
  void SetProgressMax(int64_t) override {}
  void SetProgressPosition(int64_t) override {}
  void ProcessEvents() override {}
  int LineCount = 0;
  std::string LastLine;

protected:
  void LogLine(const std::string& Line) override;
};

using TBenchFunction = void (*)(TBenchContext& Context);

// The bench keeps its paths as UTF-8 text; these go through the core's
// one conversion. Name below Folder, the system's separator between:
std::string JoinPath(const std::string& Folder, const std::string& Name);
// The folder and the missing ones on its way (quietly, as a sample's
// folder that cannot be made fails the first write into it).
void MakeFolders(const std::string& Folder);
void RemoveFile(const std::string& FileName);

struct TBenchSection {
  const char* Name;
  const char* Description;
  TBenchFunction Run;
};

// All registered sections, sorted by name.
std::vector<TBenchSection>& BenchSections();

struct TBenchRegistrar {
  TBenchRegistrar(const char* Name, const char* Description, TBenchFunction Run);
};

#define TESSPACK_BENCH_CONCAT2(A, B) A##B
#define TESSPACK_BENCH_CONCAT(A, B) TESSPACK_BENCH_CONCAT2(A, B)
#define TESSPACK_BENCH_SECTION(Name, Description, Function)                                        \
  static const TBenchRegistrar TESSPACK_BENCH_CONCAT(BenchRegistrar, __LINE__)(Name, Description,  \
                                                                               Function)
