// tesspack-bench [--size MiB] [--work FOLDER] [--keep] [SECTION...]
// Runs the named sections (all by default) on generated sample data in a
// temporary folder and prints one line per measurement.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Bench.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  CLI::App App("Tesspack speed measurements on generated data (not tests).", "tesspack-bench");
  uint64_t SizeMiB = 256;
  std::string WorkParent = fs::temp_directory_path().string();
  bool Keep = false;
  std::vector<std::string> Wanted;
  std::string SectionHelp = "Sections to run (default all):";
  // The help text lists every registered section, and the same text is printed again after an
  // unknown name.
  for (const TBenchSection& Section : BenchSections())
    SectionHelp += std::string("\n  ") + Section.Name + ": " + Section.Description;
  App.add_option("--size", SizeMiB, "MiB of sample data (default 256)")
      ->check(CLI::Range(1, 1 << 20));
  App.add_option("--work", WorkParent,
                 "Folder for the run's temporary folder (default: the system's)");
  App.add_flag("--keep", Keep, "Keep the temporary folder");
  App.add_option("SECTION", Wanted, SectionHelp);
  CLI11_PARSE(App, argc, argv);

  std::vector<TBenchSection> Run;
  // Sections run in the order named; a name given twice runs twice. Any unknown name ends the
  // program with status 2 before any section runs.
  for (const std::string& Name : Wanted) {
    bool Found = false;
    for (const TBenchSection& Section : BenchSections())
      if (Name == Section.Name) {
        Run.push_back(Section);
        Found = true;
      }
    if (!Found) {
      std::fprintf(stderr, "Unknown section \"%s\".\n\n%s\n", Name.c_str(), SectionHelp.c_str());
      return 2;
    }
  }
  if (Wanted.empty())
    Run = BenchSections();

  // A number from std::random_device gives each run its own folder name under the parent folder.
  fs::path Work =
      fs::path(WorkParent) / ("tesspack-bench-" + std::to_string(std::random_device()()));
  fs::create_directories(Work);
  int Result = 0;
  {
    TBenchContext Context(SizeMiB << 20, Work.string());
    for (const TBenchSection& Section : Run) {
      // A failing section is reported and sets exit status 1, but the sections after it still run.
      try {
        Section.Run(Context);
      } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", Section.Name, E.what());
        Result = 1;
      }
    }
  }
  if (Keep) {
    std::printf("\nwork folder kept: %s\n", Work.string().c_str());
  } else {
    // The error_code overload keeps a failed removal from throwing; the error is ignored.
    std::error_code Error;
    fs::remove_all(Work, Error);
  }
  return Result;
}
