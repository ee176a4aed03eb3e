// A program run by the bench as a child process, so that its whole life
// (start, run, exit) can be timed from outside.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Runs Program with Arguments (no shell), standard input empty, standard
// output and error into OutputFile (replaced), Environment set on top of
// ours; waits for its end and returns its exit status (128 + the signal that
// ended it). Raises EError when it cannot be started.
int RunChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& OutputFile,
                    const std::vector<std::pair<std::string, std::string>>& Environment = {});
