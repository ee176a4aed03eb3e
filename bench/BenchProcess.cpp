/*
 * Maps the header's contract onto TChildOptions: empty input, output into a new file, errors
 * joined to it, the given environment. Constructing TChildProcess starts the child, and Wait
 * blocks until it ends.
 */
#include "BenchProcess.h"

#include "common/ChildProcess.h"
#include "common/Files.h"

using namespace tesspack::common;

int RunChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& OutputFile,
                    const std::vector<std::pair<std::string, std::string>>& Environment) {
  TChildOptions Options;
  Options.Input = TChildStream::Null;
  Options.Output = TChildStream::NewFile;
  Options.OutputFile = ToPath(OutputFile);
  Options.Error = TChildStream::AsOutput;
  Options.Environment = Environment;
  TChildProcess Child(ToPath(Program), Arguments, Options);
  return Child.Wait();
}
